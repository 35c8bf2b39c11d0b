#include "console/terminal/TerminalKeys.h"

#include <array>

namespace console {

namespace {

using Type = TerminalEvent::Type;

constexpr std::size_t kMaxSequence = 64; // longer "sequences" are line noise, not keys
constexpr int kAbsent = -1;

DecodedInput nothing(std::size_t length) {
    return {length, false, {}};
}

DecodedInput event(std::size_t length, TerminalEvent e) {
    return {length, true, e};
}

DecodedInput press(std::size_t length, KeyPress key, int keyId = -1) {
    return event(length, {Type::Press, key, keyId, 0});
}

KeyPress character(int code) {
    if (code <= 0 || code > 255) return {};
    return KeyPress::character(static_cast<std::uint8_t>(code));
}

// A character from a Unicode code point: ASCII and the Latin-1 letters, as the X11 back-end
// delivers them; everything else types nothing here.
KeyPress latin1(int codePoint) {
    if ((codePoint > 0 && codePoint < 0x80) || (codePoint >= 0xA0 && codePoint <= 0xFF))
        return character(codePoint);
    return {};
}

// What Ctrl with an ASCII key types, as terminals and X map it.
KeyPress withControl(int code) {
    if (code >= 'a' && code <= 'z') return character(code - 'a' + 1);
    if (code >= 'A' && code <= 'Z') return character(code - 'A' + 1);
    switch (code) {
    case ' ':
    case '@':
    case '2': return {}; // NUL, which is never delivered
    case '[':
    case '3': return character(27);
    case '\\':
    case '4': return character(28);
    case ']':
    case '5': return character(29);
    case '^':
    case '~':
    case '6': return character(30);
    case '_':
    case '/':
    case '7': return character(31);
    case '?':
    case '8': return character(127);
    default: return latin1(code);
    }
}

// Keys named by the number of a "CSI number ~" sequence (and rxvt's $, ^ and @ variants).
KeyPress numberedKey(int number) {
    switch (number) {
    case 1:
    case 7: return KeyPress::extended(ScanCode::Home);
    case 2: return KeyPress::extended(ScanCode::Insert);
    case 3: return KeyPress::extended(ScanCode::Delete);
    case 4:
    case 8: return KeyPress::extended(ScanCode::End);
    case 5: return KeyPress::extended(ScanCode::PageUp);
    case 6: return KeyPress::extended(ScanCode::PageDown);
    case 11:
    case 12:
    case 13:
    case 14:
    case 15: return KeyPress::extended(static_cast<std::uint8_t>(ScanCode::F1 + (number - 11)));
    case 17:
    case 18:
    case 19:
    case 20:
    case 21: return KeyPress::extended(static_cast<std::uint8_t>(ScanCode::F6 + (number - 17)));
    default: return {}; // F11, F12, the shifted function keys, paste brackets
    }
}

// Keys named by the final letter of a CSI or SS3 sequence.
KeyPress letterKey(char final) {
    switch (final) {
    case 'A':
    case 'a': return KeyPress::extended(ScanCode::Up);
    case 'B':
    case 'b': return KeyPress::extended(ScanCode::Down);
    case 'C':
    case 'c': return KeyPress::extended(ScanCode::Right);
    case 'D':
    case 'd': return KeyPress::extended(ScanCode::Left);
    case 'H': return KeyPress::extended(ScanCode::Home);
    case 'F': return KeyPress::extended(ScanCode::End);
    case 'P': return KeyPress::extended(ScanCode::F1);
    case 'Q': return KeyPress::extended(ScanCode::F2);
    case 'R': return KeyPress::extended(ScanCode::F3);
    case 'S': return KeyPress::extended(ScanCode::F4);
    case 'Z': return KeyPress::character(CharCode::Tab); // Shift+Tab
    default: return {};
    }
}

// The keypad in application mode (SS3 sequences): its characters, with Num Lock as it were on.
KeyPress keypadKey(char final) {
    if (final >= 'p' && final <= 'y') return character('0' + (final - 'p'));
    switch (final) {
    case 'M': return KeyPress::character(CharCode::Enter);
    case 'X': return character('=');
    case 'j': return character('*');
    case 'k': return character('+');
    case 'l': return character(',');
    case 'm': return character('-');
    case 'n': return character('.');
    case 'o': return character('/');
    default: return letterKey(final);
    }
}

// The numbers of one control sequence: fields split by ';', sub-fields by ':'.
struct Parameters {
    static constexpr int kFields = 4;
    static constexpr int kSubfields = 3;
    std::array<std::array<int, kSubfields>, kFields> values;
    bool any = false;

    Parameters() {
        for (auto& field : values)
            field.fill(kAbsent);
    }
    int get(int field, int subfield, int fallback) const {
        const int v = values[static_cast<std::size_t>(field)][static_cast<std::size_t>(subfield)];
        return v == kAbsent ? fallback : v;
    }
    int modifiers() const { return get(1, 0, 1) - 1; }
    Type eventType() const { return get(1, 1, 1) == 3 ? Type::Release : Type::Press; }
};

constexpr int kShift = 1;
constexpr int kControl = 4;

// The kitty protocol's "CSI code ; modifiers:event ; text u".
DecodedInput kittyKey(std::size_t length, const Parameters& p) {
    const int code = p.get(0, 0, 0);
    const int text = p.get(2, 0, kAbsent);
    const int mods = p.modifiers();
    TerminalEvent e{p.eventType(), {}, -1, 0};
    if (code == 57441) e.keyId = kLeftShiftKeyId;
    if (code == 57447) e.keyId = kRightShiftKeyId;
    if (e.type == Type::Release) return event(length, e);

    if (code == 27 || code == 13 || code == 9 || code == 8) {
        e.key = character(code);
    } else if (code == 127) {
        e.key = KeyPress::character(CharCode::Backspace);
    } else if (code == 57414) { // the keypad's Enter
        e.key = KeyPress::character(CharCode::Enter);
    } else if (code >= 57344) {
        // Private-use codes are keys without text of their own: modifiers, locks, F13 and on,
        // and the keypad, which carries its text only while Num Lock is on.
        if (code >= 57399 && code <= 57416 && text != kAbsent) e.key = latin1(text);
    } else if (text != kAbsent) {
        e.key = latin1(text);
    } else if (mods & kControl) {
        e.key = withControl(code);
    } else if ((mods & kShift) && code >= 'a' && code <= 'z') {
        e.key = character(code - 'a' + 'A');
    } else {
        e.key = latin1(code);
    }
    return event(length, e);
}

DecodedInput csiEvent(std::size_t length, char prefix, const Parameters& p, char final) {
    if (prefix == '?') {
        if (final == 'u') return event(length, {Type::KittyFlags, {}, -1, p.get(0, 0, 0)});
        if (final == 'c') return event(length, {Type::DeviceAttributes, {}, -1, 0});
        return nothing(length);
    }
    if (prefix != 0) return nothing(length);
    if (!p.any && final == 'I') return event(length, {Type::FocusIn, {}, -1, 0});
    if (!p.any && final == 'O') return event(length, {Type::FocusOut, {}, -1, 0});
    if (final == 'u') return kittyKey(length, p);

    KeyPress key;
    if (final == '~' && p.get(0, 0, 0) == 27) {
        // xterm's modifyOtherKeys: CSI 27 ; modifiers ; code ~
        const int code = p.get(2, 0, 0);
        key = (p.modifiers() & kControl) ? withControl(code) : latin1(code);
    } else if (final == '~' || final == '$' || final == '^' || final == '@') {
        key = numberedKey(p.get(0, 0, 0));
    } else if (std::string_view("ABCDEFGHPQRSZabcd").find(final) != std::string_view::npos) {
        key = letterKey(final);
    } else {
        return nothing(length); // not a key: an answer to some query not asked here
    }
    return event(length, {p.eventType(), p.eventType() == Type::Release ? KeyPress{} : key, -1, 0});
}

enum class Scan { Complete, Incomplete, Malformed };

// Reads parameter bytes from `i` up to the final byte of a CSI or SS3 sequence.
Scan scanParameters(std::string_view bytes, std::size_t& i, char prefix, Parameters& p,
                    char& final) {
    int field = 0;
    int subfield = 0;
    for (; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c >= '0' && c <= '9') {
            p.any = true;
            if (field < Parameters::kFields && subfield < Parameters::kSubfields) {
                int& v =
                    p.values[static_cast<std::size_t>(field)][static_cast<std::size_t>(subfield)];
                v = (v == kAbsent ? 0 : v) * 10 + (c - '0');
                if (v > 1'000'000) v = 1'000'000;
            }
        } else if (c == ';') {
            p.any = true;
            ++field;
            subfield = 0;
        } else if (c == ':') {
            ++subfield;
        } else if ((c == '$' && prefix == 0) || (c >= 0x40 && c <= 0x7E)) {
            // rxvt ends its Shift-modified keys with '$', which in answers to queries (with a
            // prefix) is an intermediate
            final = c;
            ++i;
            return Scan::Complete;
        } else if (c >= 0x20 && c <= 0x2F) {
            continue; // intermediates: no key sequence this decoder knows has them
        } else {
            return Scan::Malformed;
        }
        if (i >= kMaxSequence) return Scan::Malformed;
    }
    return Scan::Incomplete;
}

// Too early to tell, or, once the time is up, as much as can be made of a sequence cut short:
// an Esc with one more byte is that byte typed with Alt; a longer remnant is dropped.
DecodedInput cutShort(std::string_view bytes, std::size_t scanned, std::chrono::milliseconds idle) {
    if (idle < kSequenceTimeout) return nothing(0);
    if (bytes.size() == 2) return press(2, latin1(static_cast<unsigned char>(bytes[1])));
    return nothing(scanned);
}

DecodedInput decodeCsi(std::string_view bytes, std::chrono::milliseconds idle) {
    std::size_t i = 2;
    if (i < bytes.size() && bytes[i] == '[') { // the Linux console's F1-F5: ESC [ [ A-E
        if (i + 1 >= bytes.size()) return cutShort(bytes, bytes.size(), idle);
        const char c = bytes[i + 1];
        if (c >= 'A' && c <= 'E')
            return press(4,
                         KeyPress::extended(static_cast<std::uint8_t>(ScanCode::F1 + (c - 'A'))));
        return nothing(4);
    }
    char prefix = 0;
    if (i < bytes.size() &&
        (bytes[i] == '?' || bytes[i] == '<' || bytes[i] == '=' || bytes[i] == '>'))
        prefix = bytes[i++];
    Parameters p;
    char final = 0;
    switch (scanParameters(bytes, i, prefix, p, final)) {
    case Scan::Complete: return csiEvent(i, prefix, p, final);
    case Scan::Incomplete: return cutShort(bytes, bytes.size(), idle);
    case Scan::Malformed: return nothing(i);
    }
    return nothing(i);
}

DecodedInput decodeSs3(std::string_view bytes, std::chrono::milliseconds idle) {
    std::size_t i = 2;
    Parameters p;
    char final = 0;
    switch (scanParameters(bytes, i, 0, p, final)) {
    case Scan::Complete: return press(i, keypadKey(final));
    case Scan::Incomplete: return cutShort(bytes, bytes.size(), idle);
    case Scan::Malformed: return nothing(i);
    }
    return nothing(i);
}

// A byte from 0x80 on: UTF-8, or failing that a Latin-1 byte from a terminal that sends those.
DecodedInput decodeUtf8(std::string_view bytes, std::chrono::milliseconds idle) {
    const auto lead = static_cast<unsigned char>(bytes[0]);
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    const bool validLead = lead >= 0xC2 && lead <= 0xF4;
    int codePoint = lead & (0x3F >> (length - 1));
    std::size_t i = 1;
    for (; validLead && i < length && i < bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if ((c & 0xC0) != 0x80) break;
        codePoint = codePoint << 6 | (c & 0x3F);
    }
    if (validLead && i == length) return press(length, latin1(codePoint));
    if (validLead && i == bytes.size() && idle < kSequenceTimeout) return nothing(0);
    return press(1, lead >= 0xA0 ? character(lead) : KeyPress{});
}

} // namespace

DecodedInput decodeTerminalInput(std::string_view bytes, std::chrono::milliseconds idle) {
    if (bytes.empty()) return nothing(0);
    const auto first = static_cast<unsigned char>(bytes[0]);
    if (first == 0x1B) {
        if (bytes.size() == 1)
            return idle < kSequenceTimeout ? nothing(0)
                                           : press(1, KeyPress::character(CharCode::Esc));
        if (bytes[1] == '[') return decodeCsi(bytes, idle);
        if (bytes[1] == 'O') return decodeSs3(bytes, idle);
        if (bytes[1] == 0x1B) return press(1, KeyPress::character(CharCode::Esc));
        // Alt with a key: the key alone, as the X11 back-end delivers it
        DecodedInput rest = decodeTerminalInput(bytes.substr(1), idle);
        if (rest.length != 0) ++rest.length;
        return rest;
    }
    if (first == 0x7F || first == 0x08) return press(1, KeyPress::character(CharCode::Backspace));
    if (first == 0x00) return nothing(1);
    if (first < 0x80) return press(1, character(first));
    return decodeUtf8(bytes, idle);
}

} // namespace console
