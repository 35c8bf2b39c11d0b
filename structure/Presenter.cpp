/*
 * Turns values into the text lines of a description. Builder gathers them in its description,
 * wrapping what is too wide and lining up continuations under the value column that field sets.
 * The free functions format numbers and checksums, or wrap a sector reader so that an unset one is
 * handled in one place.
 */
#include "structure/Presenter.h"

#include "structure/Bytes.h"

#include <algorithm>

namespace structure {

namespace {

// The characters `text` shows: names from the disk are in UTF-8, a character per sequence.
std::size_t characters(std::string_view text) {
    // Bytes of the form 10xxxxxx continue a sequence and are not counted: C3 A9 is one character.
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

// The bytes that the first `count` characters of `text` take.
std::size_t bytesOfCharacters(std::string_view text, std::size_t count) {
    std::size_t at = 0;
    for (std::size_t seen = 0; at < text.size(); ++at) {
        if ((static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) continue;
        // Stops on the first byte of the character after the last one wanted, so a cut there never
        // splits a sequence. Shorter text gives its full size.
        if (seen++ == count) break;
    }
    return at;
}

} // namespace

std::string number(std::uint64_t value) {
    return std::to_string(value);
}

std::string crcText(std::uint32_t value) {
    return hexNumber(value, 8);
}

std::string storedOrder(std::uint32_t crc) {
    // Reverses the four bytes: 0x12345678 is written with the digits 78563412.
    return hexNumber((crc & 0xFF) << 24 | (crc & 0xFF00) << 8 | (crc >> 8 & 0xFF00) | crc >> 24, 8);
}

std::string field(const std::string& name, const std::string& value) {
    std::string text = name;
    // A name that fills the column or exceeds it is kept whole, and the value follows it without a
    // blank.
    if (text.size() < kNameWidth) text.resize(kNameWidth, ' ');
    return text + value;
}

void Builder::add(std::string text, std::optional<std::uint64_t> jump, bool damaged, bool onDrive) {
    while (characters(text) > kLineWidth) {
        std::size_t cut = bytesOfCharacters(text, kLineWidth);
        const std::size_t blank = text.rfind(' ', cut);
        // A blank inside the name column is no use as a cut: the rest would be indented again and
        // the loop would make no headway. Without a later blank the text is cut mid-word at the
        // line width.
        if (blank != std::string::npos && blank > kNameWidth) cut = blank;
        description.lines.push_back({text.substr(0, cut), jump, damaged, onDrive});
        // Only the first piece carries the jump; the damage mark goes on every piece.
        jump.reset();
        const std::size_t rest = text.find_first_not_of(' ', cut);
        if (rest == std::string::npos) return;
        text = std::string(kNameWidth, ' ') + text.substr(rest);
    }
    description.lines.push_back({std::move(text), jump, damaged, onDrive});
}

void Builder::words(const std::string& name, const std::string& list) {
    std::string current;
    bool first = true;
    const auto flush = [&] {
        line(field(first ? name : "", current));
        first = false;
        current.clear();
    };
    std::size_t start = 0;
    while (start < list.size()) {
        std::size_t end = list.find(' ', start);
        if (end == std::string::npos) end = list.size();
        const std::string word = list.substr(start, end - start);
        // The 1 is the blank that would join the word to the line.
        if (!current.empty() && kNameWidth + current.size() + 1 + word.size() > kLineWidth) flush();
        if (!current.empty()) current += ' ';
        current += word;
        start = end + 1;
    }
    // An empty list still gives one line, with the name alone.
    if (!current.empty() || first) flush();
}

void Builder::checksum(const std::string& name, const std::string& stored,
                       const std::string& computed) {
    // The texts are compared, not the numbers, so both must be formatted alike.
    const bool same = stored == computed;
    line(field(name, stored + (same ? " klopt" : " KLOPT NIET (berekend " + computed + ")")),
         !same);
}

std::string readOrEmpty(const SectorReader& read, std::uint64_t first, std::uint64_t count) {
    // An unset reader gives an empty string, which a caller's check on the size catches like a
    // failed read.
    return read ? read(first, count).bytes : std::string();
}

Description partOf(const std::string& title, const std::string& what, std::uint64_t start) {
    Builder out;
    out.description.known = true;
    out.description.title = title;
    out.jump(field("Deel van", what + " vanaf sector " + number(start)), start);
    return out.description;
}

std::string unreadableText(const SectorReader& read, std::uint64_t first, std::uint64_t count) {
    // Reads the range again just to learn which sector failed, so building this text costs a read.
    const std::optional<std::uint64_t> failed = read ? read(first, count).unreadable : std::nullopt;
    return " NIET TE LEZEN" + (failed ? " (sector " + number(*failed) + ")" : std::string());
}

} // namespace structure
