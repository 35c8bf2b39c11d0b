#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace host {

// Commands whose standard output the program reads as it comes, several at once: the bulk
// reads of a search, which would take hours as one command per sector.

// One piece of what the commands gave: bytes of command `index`'s output; or, with `ended`, that
// it has ended with `status` (as runShell gives it); or, with `index` kIdle, only that a moment
// has passed, so that the reader can look at the keyboard.
struct StreamPiece {
    static constexpr std::size_t kIdle = static_cast<std::size_t>(-1);
    std::size_t index = kIdle;
    std::string_view bytes;
    bool ended = false;
    int status = 0;
};

// What the reader wants after a piece: more, the command of this piece stopped (it has what it
// needs from it), or every command stopped.
enum class StreamReply { More, StopThis, StopAll };

using StreamConsumer = std::function<StreamReply(const StreamPiece& piece)>;

// Runs the command lines at once through /bin/sh -c, each with its standard output into a socket
// of its own, and hands what they write to `consume` until all have ended or been stopped.
// Each command's pieces come in order on a thread of its own, at the same time as the other
// commands' pieces: one thread cannot take what several reads of the page cache deliver. The
// idle pieces come on the calling thread, every few milliseconds whatever else comes. A
// stopped command is killed with every process it started and reaped before this returns, so no
// process is left behind; nothing is handed after a StopAll. Standard input and error are the
// program's.
void streamShell(const std::vector<std::string>& commandLines, const StreamConsumer& consume);

// Whatever runs the streamed command lines: streamShell, or a stand-in in tests.
using StreamRunner = std::function<void(const std::vector<std::string>& commandLines,
                                        const StreamConsumer& consume)>;

} // namespace host
