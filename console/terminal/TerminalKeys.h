#pragma once

#include "console/KeyPress.h"

#include <chrono>
#include <cstddef>
#include <string_view>

namespace console {

// What one input sequence from a terminal means. Terminals send keys as bytes: text in UTF-8,
// control characters, and escape sequences in the dialects of xterm (also in its application
// cursor mode), the Linux console, rxvt and the kitty keyboard protocol; they also answer queries
// on the same stream.
struct TerminalEvent {
    enum class Type : std::uint8_t {
        Press,            // a key went down or repeated; `key` is what it types, possibly none
        Release,          // only the kitty protocol reports these
        KittyFlags,       // the answer to the kitty protocol's flags query; `value` holds them
        DeviceAttributes, // the answer to the primary device attributes query
        FocusIn,
        FocusOut,
        SwitchConsole, // the Linux console in medium-raw mode: go to console `value`
    };

    Type type = Type::Press;
    KeyPress key;
    // The physical key, as a Linux input key code, when the terminal names it: so far only the
    // Shift keys under the kitty protocol. -1 when unknown.
    int keyId = -1;
    int value = 0;

    friend constexpr bool operator==(const TerminalEvent&, const TerminalEvent&) = default;
};

// The Linux input key codes of the two Shift keys.
inline constexpr int kLeftShiftKeyId = 42;
inline constexpr int kRightShiftKeyId = 54;

// How long the bytes of one sequence may lag behind its first: an Esc that nothing follows for
// this long is the Esc key, not the start of a sequence.
inline constexpr std::chrono::milliseconds kSequenceTimeout{50};

struct DecodedInput {
    // Bytes taken from the front of the input; 0 when they may still be the start of a sequence
    // and it is too early to tell.
    std::size_t length = 0;
    // What they mean; absent for bytes that mean nothing here (an unknown sequence, a NUL).
    bool hasEvent = false;
    TerminalEvent event;
};

// Decodes the first event of `bytes`, of which the last arrived `idle` ago. A pure function:
// the caller keeps the bytes not yet taken and calls again when more arrive or time passes.
DecodedInput decodeTerminalInput(std::string_view bytes, std::chrono::milliseconds idle);

} // namespace console
