#include "host/RescueMap.h"

#include <cstdio>

namespace {

std::string hex(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%08llX", static_cast<unsigned long long>(value));
    return text;
}

std::string block(std::uint64_t position, std::uint64_t size, char status) {
    return hex(position) + "  " + hex(size) + "  " + status + "\n";
}

} // namespace

std::string rescueMapText(std::uint64_t first, std::uint64_t count,
                          const std::vector<std::uint64_t>& bad) {
    constexpr std::uint64_t kSector = 512;
    std::string text = "# Mapfile. Created by qdm\n"
                       "# current_pos  current_status  current_pass\n" +
                       hex((first + count) * kSector) +
                       "     +               1\n"
                       "#      pos        size  status\n";
    if (first > 0) text += block(0, first * kSector, '?');
    std::uint64_t at = first;
    std::size_t i = 0;
    while (at < first + count) {
        const bool unreadable = i < bad.size() && bad[i] == at;
        std::uint64_t end = at;
        if (unreadable) {
            while (i < bad.size() && bad[i] == end) {
                ++end;
                ++i;
            }
        } else {
            end = i < bad.size() ? bad[i] : first + count;
        }
        text += block(at * kSector, (end - at) * kSector, unreadable ? '-' : '+');
        at = end;
    }
    return text;
}
