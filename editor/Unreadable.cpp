#include "editor/Unreadable.h"

#include "editor/Editor.h"
#include "editor/Notice.h"
#include "editor/NumberText.h"

#include "host/BufferFile.h"
#include "host/DiskMaps.h"
#include "host/ProgramEnd.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

namespace editor {

using host::BufferFile;
using host::diskPlaceOf;
using host::loadMap;
using host::mapFileOf;
using host::RescueMap;
using host::saveMap;

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kPatience = std::chrono::seconds(1);

std::string secondsText(double seconds) {
    return std::to_string(static_cast<long long>(std::lround(seconds))) + " s";
}

} // namespace

host::ReadResult patientRead(EditorState& state, host::Device& device,
                             const host::SectorNumber& first, std::uint64_t count,
                             host::ReadFor purpose, double* seconds) {
    const Clock::time_point began = Clock::now();
    std::mutex lock;
    std::condition_variable done;
    std::optional<host::ReadResult> result;
    // An ending from outside waits for the read, as it waits for any command: what the read
    // leaves in the work files cannot then come after the ending removed them.
    const sigset_t ending = host::endingSignals();
    sigset_t before;
    ::pthread_sigmask(SIG_BLOCK, &ending, &before);
    // The read runs beside the editor's thread, which only waits for it, and says so.
    std::thread reader([&] {
        host::ReadResult got = device.pread(first, count, purpose);
        const std::lock_guard hold(lock);
        result = std::move(got);
        done.notify_all();
    });
    bool said = false;
    {
        std::unique_lock hold(lock);
        while (
            !done.wait_until(hold, Clock::now() + kPatience, [&] { return result.has_value(); })) {
            said = true;
            showNotice(
                state,
                " Sector " + first.text + " van " + device.name() + " wordt nog gelezen (" +
                    secondsText(std::chrono::duration<double>(Clock::now() - began).count()) +
                    "); de schijf antwoordt traag");
        }
    }
    reader.join();
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (said) clearNotice(state);
    if (seconds) *seconds = std::chrono::duration<double>(Clock::now() - began).count();
    return std::move(*result);
}

std::string readFailureText(host::Device& device, int error, double seconds) {
    std::string why;
    // A loop device with nothing behind it any more is still a block device, of no size.
    const bool missing = device.access() == host::Access::Missing;
    if (missing || device.size() == std::optional<std::uint64_t>(0) || error == ENOENT ||
        error == ENODEV || error == ENXIO || error == ENOMEDIUM)
        why = "de schijf is er niet (meer)";
    else if (error == ETIMEDOUT)
        why = "time-out (ETIMEDOUT)";
    else if (error == EIO)
        why = "leesfout (EIO)";
    else
        why = std::string(strerrorname_np(error) ? strerrorname_np(error) : "fout") + " " +
              std::to_string(error);
    if (seconds >= 1) why += " na " + secondsText(seconds);
    return why;
}

std::optional<DeviceMap> deviceMap(const std::string& device) {
    const auto place = diskPlaceOf("/dev/" + device);
    if (!place) return std::nullopt;
    DeviceMap found{loadMap(place->disk).value_or(RescueMap(place->diskBytes)),
                    std::filesystem::path(mapFileOf(place->disk)).filename().string(),
                    place->firstSector};
    found.map.setDisk(place->disk);
    return found;
}

std::uint64_t noteUnreadable(const std::string& device, std::uint64_t first, std::uint64_t count) {
    auto found = deviceMap(device);
    if (!found || count == 0) return 0;
    std::uint64_t fresh = 0;
    for (std::uint64_t s = first; s < first + count; ++s)
        fresh += !found->map.isBad(found->firstSector + s);
    if (fresh == 0) return 0;
    found->map.markBad(found->firstSector + first, count);
    saveMap(found->map);
    return fresh;
}

void readScreenSector(EditorState& state) {
    state.screenUnreadable = false;
    const host::SectorNumber sector{decimalText(state.sectorNumber)};
    const auto device = openDevice(state);
    double seconds = 0;
    const host::ReadResult read =
        patientRead(state, *device, sector, 1, host::ReadFor::Screen, &seconds);
    // A sector the device has is said to be unreadable; a position it has not (past its end, a
    // fraction, below 0) or a drive that never answered keeps its own notice.
    const auto number = sector.value();
    // A device that gives nothing where it had a sector (a loop device with nothing behind it
    // any more) did not read it either.
    const bool cutShort = read.ok() && read.bytes.size() < host::kSectorBytes && state.deviceBytes;
    if ((read.ok() && !cutShort) || !number || state.probedDevice != deviceName(state) ||
        (state.deviceBytes && *number >= *state.deviceBytes / host::kSectorBytes))
        return;
    state.screenUnreadable = true;
    BufferFile::put(std::string(host::kSectorBytes, '\0'));
    const auto map = deviceMap(deviceName(state));
    const bool knownBefore = map && map->map.isBad(map->firstSector + *number);
    noteUnreadable(deviceName(state), *number, 1);
    if (state.noticeShown) return;
    std::string text =
        " Sector " + sector.text + " van " + deviceName(state) + " kan niet gelezen worden: " +
        readFailureText(*device, cutShort ? ENXIO : read.failed.front().error, seconds);
    text += knownBefore ? "; al eerder onleesbaar (" + map->file + ")" : "; ?? = onleesbaar";
    showNotice(state, text, NoticeKind::Warning);
}

void startFromZerosWhenUnreadable(EditorState& state) {
    if (!state.screenUnreadable) return;
    state.screenUnreadable = false;
    drawDump(state);
    showNotice(state,
               " Sector " + decimalText(state.sectorNumber) +
                   " kon niet gelezen worden: bewerken begint met nullen; F2 schrijft alle 512",
               NoticeKind::Warning);
}

} // namespace editor
