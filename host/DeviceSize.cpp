/*
 * Learns a device's size by running a command that prints it into a work file, then parsing that
 * file's text strictly.
 */
#include "host/DeviceSize.h"

#include "host/Commands.h"
#include "host/WorkFiles.h"
#include "host/WorkPlace.h"

#include <charconv>
#include <fstream>
#include <iterator>

namespace host {

std::optional<std::uint64_t> readSizeOutput(std::string_view output) {
    std::uint64_t bytes = 0;
    const char* end = output.data() + output.size();
    const auto [stop, error] = std::from_chars(output.data(), end, bytes);
    // The number has to reach the end of the text or a newline: "4096\n" gives 4096, while "4096
    // B", an empty text or a number beyond 64 bits gives none.
    if (error != std::errc() || (stop != end && *stop != '\n')) return std::nullopt;
    return bytes;
}

std::optional<std::uint64_t> probeDeviceBytes(const CommandRunner& run, const std::string& device) {
    const int status = run(sizeCommand(device));
    std::string output;
    if (std::ifstream capture{workFilePath(kSizeFileName), std::ios::binary})
        output.assign(std::istreambuf_iterator<char>(capture), {});
    // Removed before the status is looked at, so that a failed command leaves no file behind
    // either.
    deleteFile(kSizeFileName);
    if (status != 0) return std::nullopt;
    return readSizeOutput(output);
}

} // namespace host
