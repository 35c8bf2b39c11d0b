/*
 * Turns a typed line into the bytes to look for, turns bytes back into text, and finds them in a
 * block of memory. Parsing picks one of two forms by the first character that is not a blank, and
 * each form either gives bytes or a message, never both. The functions keep no state between
 * calls.
 */
#include "editor/SearchPattern.h"

#include <cstdint>
#include <cstring>

namespace editor {

namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

SearchPattern failure(std::string message) {
    // Empty bytes are the sign of failure that searchDevice tests, so a successful parse must hold
    // at least one byte.
    return {"", std::move(message)};
}

SearchPattern quotedText(std::string_view line) {
    // The last quote closes the text, so quotes may stand inside it: "a"b" gives a"b. Position 0
    // means that only the opening quote is there.
    const std::size_t close = line.rfind('"');
    if (close == 0) return failure("Tekst zonder afsluitend aanhalingsteken: \" erachter typen");
    const std::string_view text = line.substr(1, close - 1);
    if (line.find_first_not_of(" \t", close + 1) != std::string_view::npos)
        return failure("Na het afsluitende aanhalingsteken mag niets meer staan");
    if (text.empty()) return failure("Lege tekst: tussen de aanhalingstekens staat niets");
    if (text.size() > kMaxPatternBytes)
        return failure("Tekst langer dan een sector: hooguit 512 tekens");
    return {std::string(text), ""};
}

// Blanks separate groups of digits; each group gives whole bytes, two digits each.
SearchPattern hexBytes(std::string_view line) {
    std::string bytes;
    std::size_t i = 0;
    while (i < line.size()) {
        if (isBlank(line[i])) {
            ++i;
            continue;
        }
        // The last group has no blank after it; npos is then cut back to the line's length.
        const std::size_t end = std::min(line.find_first_of(" \t", i), line.size());
        const std::string_view group = line.substr(i, end - i);
        for (const char c : group) {
            if (hexDigit(c) < 0)
                return failure(std::string("Geen hexadecimaal cijfer: '") + c +
                               "'; tekst tussen aanhalingstekens zetten");
        }
        // Counted per group, so "5 5" is refused rather than joined to 55.
        if (group.size() % 2 != 0)
            return failure("Oneven aantal hexadecimale cijfers in \"" + std::string(group) +
                           "\": elke byte heeft er twee");
        // "eb" gives 14 * 16 + 11 = 235.
        for (std::size_t k = 0; k < group.size(); k += 2)
            bytes += static_cast<char>(hexDigit(group[k]) * 16 + hexDigit(group[k + 1]));
        i = end;
    }
    if (bytes.size() > kMaxPatternBytes)
        return failure("Patroon langer dan een sector: hooguit 512 bytes");
    return {bytes, ""};
}

} // namespace

SearchPattern parsePattern(std::string_view line) {
    const std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string_view::npos)
        return failure("Leeg patroon: hexadecimale bytes of \"tekst\" typen");
    line.remove_prefix(start);
    if (line.front() == '"') return quotedText(line);
    return hexBytes(line);
}

std::string patternText(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (const char c : bytes) {
        // A plain char may be signed; bytes from 80 hex up would then give a negative index.
        const auto byte = static_cast<std::uint8_t>(c);
        if (!text.empty()) text += ' ';
        text += kDigits[byte >> 4];
        text += kDigits[byte & 15];
    }
    return text;
}

// Sixteen places at a time: a place is a candidate when it holds the needle's first byte and,
// at the distance `k`, the needle's byte there, which is chosen to differ from the first where
// any does, so that runs of one value (empty disk space) give no candidates for most needles.
std::size_t findBytes(std::string_view haystack, std::string_view needle) {
    using Block = std::uint8_t __attribute__((vector_size(16)));
    const std::size_t m = needle.size();
    if (m == 0 || haystack.size() < m) return std::string_view::npos;
    // For AA AA 55 AA this settles on k = 2. If all bytes are equal it falls back to the last one,
    // which for a single byte is the first itself.
    std::size_t k = m - 1;
    while (k > 0 && needle[k] == needle[0])
        --k;
    if (k == 0) k = m - 1;

    const auto first = static_cast<std::uint8_t>(needle[0]);
    const auto other = static_cast<std::uint8_t>(needle[k]);
    // Subtracting a zero vector spreads the one value over all sixteen places.
    const Block firsts = first - Block{};
    const Block others = other - Block{};
    const char* data = haystack.data();
    const std::size_t lastStart = haystack.size() - m; // the last place a match can begin
    std::size_t i = 0;
    // The second load ends at i + k + 15, at most lastStart + m - 1, which is the haystack's last
    // byte.
    for (; i + 15 <= lastStart; i += 16) {
        Block a;
        Block b;
        std::memcpy(&a, data + i, 16);
        std::memcpy(&b, data + i + k, 16);
        const auto hits = (a == firsts) & (b == others);
        // Two 64-bit halves test all sixteen places at once; most blocks without a candidate end
        // here.
        std::uint64_t half[2];
        std::memcpy(half, &hits, 16);
        if ((half[0] | half[1]) == 0) continue;
        // Goes upwards, so the first place confirmed is the earliest match.
        for (std::size_t j = 0; j < 16; ++j) {
            if (hits[j] && std::memcmp(data + i + j, needle.data(), m) == 0) return i + j;
        }
    }
    // The at most fifteen places left, where a full block of starts no longer fits; a short
    // haystack is searched here alone.
    for (; i <= lastStart; ++i) {
        if (data[i] == needle[0] && std::memcmp(data + i, needle.data(), m) == 0) return i;
    }
    return std::string_view::npos;
}

} // namespace editor
