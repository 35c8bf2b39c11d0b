/*
 * Feeds raw terminal bytes to `decodeTerminalInput` and compares the events that come out with
 * tables of expected ones. `decodeAll` stands between the tests and the decoder: it calls it again
 * on what remains until it takes no more bytes, then reports the events and the number of bytes
 * held back. How long the input has been idle is a plain argument, so no test sleeps or depends on
 * a clock. The first table runs at the timeout itself, the second on both sides of it, and the
 * last test at zero idle time.
 */
#include "console/terminal/TerminalKeys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace console;

namespace {

using namespace std::chrono_literals;
using Type = TerminalEvent::Type;

// The -1 and the 0 stand in the places of the key id and the flags, which an ordinary press does
// not carry. Events are compared whole, so an expected press has to hold exactly these values.
TerminalEvent pressOf(KeyPress key) {
    return {Type::Press, key, -1, 0};
}
// Takes an int so that the tables can mix character literals with numbers such as 0xE9. Only codes
// 0 to 255 survive the cast; 256 would silently become 0.
TerminalEvent ch(int code) {
    return pressOf(KeyPress::character(static_cast<std::uint8_t>(code)));
}
TerminalEvent ext(std::uint8_t scanCode) {
    return pressOf(KeyPress::extended(scanCode));
}
// A press whose key is empty: the decoder knew the input but it types nothing. It is still an
// event, unlike input that is consumed with `hasEvent` false, such as NUL, for which the tables
// expect no entry at all.
const TerminalEvent kNoKey = pressOf({});
// A release with no key and no key id. Only the two Shift keys are expected with an id in their
// releases.
const TerminalEvent kKeyUp{Type::Release, {}, -1, 0};

struct Decoding {
    std::vector<TerminalEvent> events;
    std::size_t leftOver = 0; // bytes held back as the possible start of a sequence
};

// Takes the bytes by value because it eats them from the front. A length of 0 means the decoder
// wants more input, and is the only way out of the loop; `"q\x1b"` at 0 ms gives q with length 1,
// then 0 for the Esc, so one event and one byte left over.
Decoding decodeAll(std::string bytes, std::chrono::milliseconds idle) {
    Decoding d;
    for (;;) {
        const DecodedInput r = decodeTerminalInput(bytes, idle);
        if (r.length == 0) break;
        // Bytes can be consumed without an event, so the erase below must not depend on this test,
        // or a skipped sequence would be decoded forever.
        if (r.hasEvent) d.events.push_back(r.event);
        bytes.erase(0, r.length);
    }
    d.leftOver = bytes.size();
    return d;
}

struct KeyCase {
    const char* what;
    std::string bytes;
    std::vector<TerminalEvent> expected;
};

// Everything here arrives at once and long enough ago that nothing is still pending.
TEST(TerminalKeys, DecodeWhatEachKindOfTerminalSends) {
    using namespace ScanCode;
    // A hex escape swallows each hex digit that follows it, so the character after one must not be
    // 0-9 or a-f. The NUL case gives its length because a plain literal would end at the zero.
    // Worked rows: C3 A9 is 3 * 64 + 0x29 = 0xE9, a Latin-1 letter, while C2 85 is the control
    // code 0x85 and types nothing although it is below 256. In `27;5;106` the modifier 5 is 1 plus
    // 4 for Ctrl, and Ctrl with j (106) gives 106 & 31 = 10.
    const KeyCase cases[] = {
        {"letters and digits", "aZ7 ~", {ch('a'), ch('Z'), ch('7'), ch(' '), ch('~')}},
        {"Enter, Tab, line feed", "\r\t\n", {ch(13), ch(9), ch(10)}},
        {"Backspace as DEL and as BS", "\x7f\x08", {ch(8), ch(8)}},
        {"Ctrl+letters", "\x01\x1a\x03", {ch(1), ch(26), ch(3)}},
        {"NUL types nothing", std::string("\0a", 2), {ch('a')}},
        {"UTF-8 Latin-1 letters", "\xc3\xa9\xc3\x9f\xc2\xa0", {ch(0xE9), ch(0xDF), ch(0xA0)}},
        {"UTF-8 outside Latin-1", "\xe2\x82\xac\xc2\x85", {kNoKey, kNoKey}},
        {"Latin-1 bytes from a non-UTF-8 terminal", "\xe9x", {ch(0xE9), ch('x')}},
        {"stray continuation byte", "\x80q", {kNoKey, ch('q')}},
        {"xterm arrows", "\x1b[A\x1b[B\x1b[C\x1b[D", {ext(Up), ext(Down), ext(Right), ext(Left)}},
        {"application-mode arrows",
         "\x1bOA\x1bOB\x1bOC\x1bOD",
         {ext(Up), ext(Down), ext(Right), ext(Left)}},
        {"xterm Home and End",
         "\x1b[H\x1b[F\x1bOH\x1bOF",
         {ext(Home), ext(End), ext(Home), ext(End)}},
        {"vt220 and Linux Home and End", "\x1b[1~\x1b[4~", {ext(Home), ext(End)}},
        {"rxvt Home and End", "\x1b[7~\x1b[8~", {ext(Home), ext(End)}},
        {"Insert, Delete, PageUp, PageDown",
         "\x1b[2~\x1b[3~\x1b[5~\x1b[6~",
         {ext(Insert), ext(Delete), ext(PageUp), ext(PageDown)}},
        {"xterm F1-F4", "\x1bOP\x1bOQ\x1bOR\x1bOS", {ext(F1), ext(F2), ext(F3), ext(F4)}},
        {"rxvt and vt220 F1-F5",
         "\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~",
         {ext(F1), ext(F2), ext(F3), ext(F4), ext(F5)}},
        {"Linux console F1-F5",
         "\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E",
         {ext(F1), ext(F2), ext(F3), ext(F4), ext(F5)}},
        {"F6-F10",
         "\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~",
         {ext(F6), ext(F7), ext(F8), ext(F9), ext(F10)}},
        {"F11, F12 and shifted F-keys type nothing",
         "\x1b[23~\x1b[24~\x1b[25~\x1b[34~",
         {kNoKey, kNoKey, kNoKey, kNoKey}},
        {"modified xterm keys",
         "\x1b[1;2A\x1b[5;5~\x1b[1;5P\x1bO2Q",
         {ext(Up), ext(PageUp), ext(F1), ext(F2)}},
        {"rxvt Shift and Ctrl variants",
         "\x1b[a\x1bOd\x1b[3$\x1b[7^\x1b[8@",
         {ext(Up), ext(Left), ext(Delete), ext(Home), ext(End)}},
        {"Shift+Tab", "\x1b[Z", {ch(9)}},
        {"keypad centre types nothing", "\x1b[E\x1b[G\x1bOE", {kNoKey, kNoKey, kNoKey}},
        {"application keypad", "\x1bOp\x1bOy\x1bOM\x1bOk", {ch('0'), ch('9'), ch(13), ch('+')}},
        {"Alt+key is the key", "\x1bx\x1b\x7f", {ch('x'), ch(8)}},
        {"Esc Esc is two Esc keys", "\x1b\x1b", {ch(27), ch(27)}},
        {"xterm modifyOtherKeys", "\x1b[27;5;106~\x1b[27;2;74~", {ch(10), ch('J')}},
        {"unknown sequences are skipped", "\x1b[?1;2$yq\x1b[99Xr", {ch('q'), ch('r')}},
        {"focus reports",
         "\x1b[I\x1b[O",
         {{Type::FocusIn, {}, -1, 0}, {Type::FocusOut, {}, -1, 0}}},
        {"kitty flags answer and device attributes",
         "\x1b[?27u\x1b[?62;22c",
         {{Type::KittyFlags, {}, -1, 27}, {Type::DeviceAttributes, {}, -1, 0}}},
        {"kitty left and right Shift",
         "\x1b[57441;2u\x1b[57441;1:3u\x1b[57447;2u\x1b[57447;1:3u",
         {{Type::Press, {}, kLeftShiftKeyId, 0},
          {Type::Release, {}, kLeftShiftKeyId, 0},
          {Type::Press, {}, kRightShiftKeyId, 0},
          {Type::Release, {}, kRightShiftKeyId, 0}}},
        {"kitty text keys with their text",
         "\x1b[106;2;74u\x1b[97;;97u\x1b[101;1;233u",
         {ch('J'), ch('a'), ch(0xE9)}},
        {"kitty text outside Latin-1", "\x1b[8364;1;8364u", {kNoKey}},
        {"kitty keys without text", "\x1b[106;2u\x1b[106u\x1b[49;3u", {ch('J'), ch('j'), ch('1')}},
        {"kitty Ctrl+letters", "\x1b[97;5u\x1b[122;5u\x1b[97;6u", {ch(1), ch(26), ch(1)}},
        {"kitty Ctrl with other keys", "\x1b[91;5u\x1b[50;5u\x1b[56;5u", {ch(27), kNoKey, ch(127)}},
        {"kitty Esc, Enter, Tab, Backspace",
         "\x1b[27u\x1b[13u\x1b[9u\x1b[127u",
         {ch(27), ch(13), ch(9), ch(8)}},
        {"kitty repeat and release",
         "\x1b[97;1:2;97u\x1b[97;1:3u\x1b[1;1:3B\x1b[6;1:3~",
         {ch('a'), kKeyUp, kKeyUp, kKeyUp}},
        {"kitty F3 and modified arrows", "\x1b[13~\x1b[1;2:1D", {ext(F3), ext(Left)}},
        {"kitty keypad", "\x1b[57406;129;55u\x1b[57423u\x1b[57414u", {ch('7'), kNoKey, ch(13)}},
        {"kitty modifiers and locks alone", "\x1b[57442;5u\x1b[57358;65u", {kNoKey, kNoKey}},
    };
    for (const KeyCase& c : cases) {
        const Decoding d = decodeAll(c.bytes, kSequenceTimeout);
        EXPECT_EQ(d.events, c.expected) << c.what;
        // Without this check a row whose last sequence was never finished could pass on its events
        // alone.
        EXPECT_EQ(d.leftOver, 0u) << c.what;
    }
}

// Unlike `KeyCase`, this gives the idle time and the bytes expected to stay behind, since waiting
// is a correct outcome here.
struct TimingCase {
    const char* what;
    std::string bytes;
    std::chrono::milliseconds idle;
    std::vector<TerminalEvent> expected;
    std::size_t leftOver;
};

// The start of a sequence waits for the rest until the timeout, then counts as what it is.
TEST(TerminalKeys, TellALoneEscFromTheStartOfASequence) {
    // The timeout is inclusive: at 1 ms less the Esc is held, at the exact value it is a key.
    // Giving up has two outcomes. `\x1b[1` is dropped whole, with no event and nothing left,
    // whereas `\x1b[` and `\x1bO` are also what Alt with that key sends, so they yield the key. In
    // the last row the held bytes are Esc, the bracket, five digits and the semicolon: 8.
    const TimingCase cases[] = {
        {"Esc just typed", "\x1b", 0ms, {}, 1},
        {"Esc just before the timeout", "\x1b", kSequenceTimeout - 1ms, {}, 1},
        {"Esc at the timeout", "\x1b", kSequenceTimeout, {ch(27)}, 0},
        {"half a CSI sequence", "\x1b[1", 10ms, {}, 3},
        {"half a CSI sequence given up", "\x1b[1", kSequenceTimeout, {}, 0},
        {"Esc and [ given up is Alt+[", "\x1b[", kSequenceTimeout, {ch('[')}, 0},
        {"Esc and O given up is Alt+O", "\x1bO", kSequenceTimeout, {ch('O')}, 0},
        {"a key before a pending Esc", "q\x1b", 0ms, {ch('q')}, 1},
        {"half a UTF-8 character", "\xc3", 0ms, {}, 1},
        {"half a UTF-8 character given up is Latin-1", "\xc3", kSequenceTimeout, {ch(0xC3)}, 0},
        {"half a Linux function key", "\x1b[[", 0ms, {}, 3},
        {"half a kitty key", "\x1b[57441;", 1ms, {}, 8},
    };
    for (const TimingCase& c : cases) {
        const Decoding d = decodeAll(c.bytes, c.idle);
        EXPECT_EQ(d.events, c.expected) << c.what;
        EXPECT_EQ(d.leftOver, c.leftOver) << c.what;
    }
}

// At 0 ms idle the timeout cannot clear the 200 digits, so the decoder has to give up on length;
// otherwise unending input would block the keys behind it. Only the last event is checked: what
// the noise itself yields is left open, as long as z comes through.
TEST(TerminalKeys, EndlessSequenceIsDropped) {
    const std::string noise = "\x1b[" + std::string(200, '1') + "A";
    const Decoding d = decodeAll(noise + "z", 0ms);
    // An assertion that ends the test, because `back()` on an empty vector is undefined.
    ASSERT_FALSE(d.events.empty());
    EXPECT_EQ(d.events.back(), ch('z'));
    EXPECT_EQ(d.leftOver, 0u);
}

} // namespace
