#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace editor {

// The bytes a search looks for, as typed: hexadecimal bytes ("55 AA", "55AA", "eb 3c 90") or a
// text in double quotes ("NTFS"); or why the typed line is not a pattern.
struct SearchPattern {
    std::string bytes; // empty when the line is not a pattern
    std::string error; // the one-line message for the notice row then
};

// At most one sector long: a longer pattern could never be shown marked on one screen.
inline constexpr std::size_t kMaxPatternBytes = 512;

SearchPattern parsePattern(std::string_view line);

// The typed form of a pattern for the notice row: hexadecimal bytes with blanks between them.
std::string patternText(std::string_view bytes);

// Where `needle` (not empty) first starts in `haystack`, or std::string_view::npos.
std::size_t findBytes(std::string_view haystack, std::string_view needle);

} // namespace editor
