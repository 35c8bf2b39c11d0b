// The geometry probe's reading of whatever sfdisk printed. Invariants: the last line is the
// output's own last line, the counts change only for a line that holds "linders" and are never
// NaN, and the probe through the probe file reads the same as the parser alone and leaves no
// file behind.

#include "fuzz/Invariant.h"

#include "host/Geometry.h"
#include "host/WorkFiles.h"

#include "tests/support/WorkDirectory.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

using host::DiskGeometry;
using host::kProbeFileName;
using host::lastLine;
using host::probeGeometry;
using host::readGeometryLine;

namespace {

// The output ends with the line, then nothing, a line feed, or a carriage return and a line feed;
// the line starts the output or follows a line feed.
void checkLastLine(std::string_view output, const std::string& line) {
    require(line.find('\n') == std::string::npos, "the last line holds a line feed");
    bool found = false;
    for (const std::string_view end : {"", "\n", "\r\n"}) {
        const std::string tail = line + std::string(end);
        if (!output.ends_with(tail)) continue;
        const std::size_t start = output.size() - tail.size();
        found = found || start == 0 || output[start - 1] == '\n';
    }
    require(found, "the last line is not the output's last line");
    require(!output.empty() || line.empty(), "empty output gave a line");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const WorkDirectory work; // the probe file goes to the current directory
    const std::string output(reinterpret_cast<const char*>(data), size);
    const std::string line = lastLine(output);
    checkLastLine(output, line);

    constexpr double kBefore = -7; // a count no line can give
    DiskGeometry geometry{kBefore, kBefore, kBefore, "before"};
    readGeometryLine(line, geometry);
    require(geometry.line == line, "the geometry does not keep the line it was read from");
    if (line.find("linders") == std::string::npos) {
        require(geometry.cylinders == kBefore && geometry.heads == kBefore &&
                    geometry.sectorsPerTrack == kBefore,
                "a line without \"linders\" changed the counts");
    } else {
        require(!std::isnan(geometry.cylinders) && !std::isnan(geometry.heads) &&
                    !std::isnan(geometry.sectorsPerTrack),
                "a count is NaN");
    }

    DiskGeometry probed{kBefore, kBefore, kBefore, "before"};
    probeGeometry(
        [&](const std::string&) {
            writeFile(kProbeFileName, output);
            return 0;
        },
        "hda", probed);
    require(probed.line == geometry.line && sameNumber(probed.cylinders, geometry.cylinders) &&
                sameNumber(probed.heads, geometry.heads) &&
                sameNumber(probed.sectorsPerTrack, geometry.sectorsPerTrack),
            "the probe read its file otherwise than the parser reads the output");
    require(!std::filesystem::exists(kProbeFileName), "the probe left its file behind");
    return 0;
}
