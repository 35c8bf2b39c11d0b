#include "host/Geometry.h"

#include "host/Commands.h"
#include "host/WorkFiles.h"
#include "host/WorkPlace.h"

#include <fstream>
#include <iterator>

namespace host {

std::string lastLine(std::string_view output) {
    if (output.empty()) return "";
    // Only a line feed ends a line, and only a carriage return right before one is dropped: a
    // last line without a line feed keeps all of its characters.
    const bool ended = output.back() == '\n';
    if (ended) output.remove_suffix(1);
    const auto start = output.rfind('\n');
    std::string_view line = start == std::string_view::npos ? output : output.substr(start + 1);
    if (ended && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    return std::string(line);
}

namespace {

// The number in front of a keyword: from `offset` characters left of the keyword's first
// occurrence, back to the nearest blank, then the decimal number just right of that blank.
// Never looks outside the line.
double numberBefore(const std::string& line, std::string_view keyword, long offset) {
    const auto found = line.find(keyword);
    if (found == std::string::npos) return 0;
    long scan = static_cast<long>(found) - offset; // 0-based index of the scan's start
    if (scan < -1) scan = -1;
    while (scan >= 0 && line[static_cast<std::size_t>(scan)] != ' ')
        --scan;

    double value = 0;
    bool fraction = false;
    double scale = 1;
    std::size_t at = static_cast<std::size_t>(scan + 1);
    bool negative = false;
    if (at < line.size() && (line[at] == '-' || line[at] == '+')) negative = line[at++] == '-';
    for (; at < line.size(); ++at) {
        const char c = line[at];
        if (c == '.' && !fraction) {
            fraction = true;
        } else if (c >= '0' && c <= '9') {
            if (fraction) {
                scale /= 10;
                value += (c - '0') * scale;
            } else {
                value = value * 10 + (c - '0');
            }
        } else {
            break;
        }
    }
    return negative ? -value : value;
}

} // namespace

void readGeometryLine(const std::string& line, DiskGeometry& geometry) {
    geometry.line = line;
    if (line.find("linders") == std::string::npos) return;
    geometry.cylinders = numberBefore(line, "linders", 4);
    geometry.heads = line.find("heads") != std::string::npos ? numberBefore(line, "heads", 2)
                                                             : numberBefore(line, "koppen", 2);
    geometry.sectorsPerTrack = numberBefore(line, "sector", 2);
}

void probeGeometry(const CommandRunner& run, const std::string& device, DiskGeometry& geometry) {
    run(probeCommand(device));
    std::string output;
    if (std::ifstream capture{workFilePath(kProbeFileName), std::ios::binary})
        output.assign(std::istreambuf_iterator<char>(capture), {});
    deleteFile(kProbeFileName);
    readGeometryLine(lastLine(output), geometry);
}

} // namespace host
