// The console's printing and line entry under arbitrary bytes and keys. Invariants: no crash or
// undefined behaviour, the cursor and the line-entry mark on the screen after every operation
// and at every wait, every changed row reported to the back-end, and an entry that holds only
// the characters line entry inserts, with its mark gone once it ends.

#include "console/Console.h"
#include "fuzz/Invariant.h"
#include "fuzz/KeyStream.h"
#include "fuzz/PictureCheck.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>

namespace CharCode = console::CharCode;
using console::Console;
using console::KeyPress;

namespace {

std::string bytesOf(ByteReader& bytes) {
    std::string text(bytes.next(), '\0');
    for (char& c : text)
        c = static_cast<char>(bytes.next());
    return text;
}

template <typename Int>
Int integerOf(ByteReader& bytes) {
    std::make_unsigned_t<Int> value = 0;
    for (std::size_t i = 0; i < sizeof(Int); ++i)
        value = static_cast<std::make_unsigned_t<Int>>(value << 8 | bytes.next());
    return static_cast<Int>(value);
}

// Keys up to the Enter or line feed that ends the entry; one is added when the bytes run out.
void queueEntryKeys(ByteReader& bytes, ScriptedInput& input) {
    for (;;) {
        const KeyEvent event =
            bytes.empty() ? KeyEvent{KeyEvent::Type::Key, KeyPress::character(CharCode::Enter)}
                          : nextKeyEvent(bytes);
        input.append(event);
        if (event.key.is(KeyPress::character(CharCode::Enter)) ||
            event.key.is(KeyPress::character(CharCode::LineFeed)))
            return;
    }
}

void readEntry(Console& console, ScriptedInput& input, ByteReader& bytes) {
    queueEntryKeys(bytes, input);
    const std::string entry = console.readLine();
    require(std::all_of(entry.begin(), entry.end(),
                        [](char c) { return static_cast<std::uint8_t>(c) >= 32; }),
            "the entry holds a control character");
    require(!console.snapshot().lineCursor().visible, "the line-entry mark outlived the entry");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Console console;
    ScriptedInput input(console);
    PictureCheck checkPicture(console);
    input.onWait = [&] { checkPicture(); };
    ByteReader bytes(data, size);
    while (!bytes.empty()) {
        switch (bytes.next() % 10) {
        case 0: {
            const auto row = integerOf<std::int8_t>(bytes);
            console.locate(row, integerOf<std::int8_t>(bytes));
            break;
        }
        case 1: {
            const auto row = integerOf<std::int32_t>(bytes);
            console.locate(row, integerOf<std::int32_t>(bytes));
            break;
        }
        case 2: {
            const auto foreground = bytes.next();
            console.setColor(foreground, bytes.next());
            break;
        }
        case 3: console.print(bytesOf(bytes)); break;
        case 4: console.printLine(bytesOf(bytes)); break;
        case 5: console.newLine(); break;
        case 6: console.printNumber(integerOf<std::int32_t>(bytes)); break;
        case 7: console.printNumber(std::bit_cast<double>(integerOf<std::uint64_t>(bytes))); break;
        case 8:
            console.print(std::string(bytes.next() * 16u, static_cast<char>(bytes.next())));
            break;
        default: readEntry(console, input, bytes); break;
        }
        checkPicture();
    }
    return 0;
}
