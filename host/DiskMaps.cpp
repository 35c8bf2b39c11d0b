/*
 * Ties rescue maps to a disk's identity instead of its device name. diskPlaceOf follows sysfs from
 * a block device to the disk beneath it and gives an identity text with the sector where the
 * device begins. mapFileOf looks for the map that records the same text, and both loadMap and
 * saveMap choose their file through it. The texts are compared literally, so a change in how the
 * identity is composed would orphan the maps already saved.
 */
#include "host/DiskMaps.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace host {

namespace {

namespace fs = std::filesystem;

std::string valueOf(const fs::path& file) {
    std::ifstream in(file);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

// A missing, empty or non-numeric file counts as 0, since stoull throws on it.
std::uint64_t numberOf(const fs::path& file) {
    try {
        return std::stoull(valueOf(file));
    } catch (const std::exception&) {
        return 0;
    }
}

std::string mapName(int index) {
    return index == 1 ? "rsk01.map" : "rsk01." + std::to_string(index) + ".map";
}

std::optional<RescueMap> mapIn(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    return RescueMap::parse(text);
}

} // namespace

std::optional<DiskPlace> diskPlaceOf(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 || !S_ISBLK(status.st_mode)) return std::nullopt;
    std::error_code failed;
    // The entry under /sys/dev/block is a symbolic link; resolving it gives the real directory,
    // where a partition lies inside its disk's directory and parent_path leads to the disk.
    fs::path directory = fs::canonical("/sys/dev/block/" + std::to_string(major(status.st_rdev)) +
                                           ":" + std::to_string(minor(status.st_rdev)),
                                       failed);
    if (failed) return std::nullopt;
    std::uint64_t first = 0;
    if (fs::exists(directory / "partition")) {
        first = numberOf(directory / "start");
        directory = directory.parent_path();
    }
    DiskPlace place;
    if (fs::exists(directory / "loop" / "backing_file")) {
        // The loop offset is in bytes, while a partition's start is in sectors of 512.
        first += numberOf(directory / "loop" / "offset") / 512;
        const std::string backing = valueOf(directory / "loop" / "backing_file");
        // A loop device over a disk (the editor's own way to show one) lies on that disk.
        if (auto under = diskPlaceOf(backing)) {
            // Starts add up along the chain: a partition at sector 2048 of a loop device with
            // offset 1048576 (2048 sectors), over a partition at 4096, begins at sector 8192 of
            // the disk.
            under->firstSector += first;
            return under;
        }
        place.disk = "file " + backing;
        struct stat file {};
        if (::stat(backing.c_str(), &file) == 0)
            place.diskBytes = static_cast<std::uint64_t>(file.st_size);
    } else {
        for (const auto& [label, value] :
             {std::pair{"model", valueOf(directory / "device" / "model")},
              std::pair{"serial", valueOf(directory / "device" / "serial")},
              std::pair{"wwn", valueOf(directory / "wwid")}}) {
            if (value.empty()) continue;
            if (!place.disk.empty()) place.disk += ", ";
            place.disk += std::string(label) + " " + value;
        }
        // With no model, serial or wwn the kernel's name has to serve, so such a map is found
        // again only while the disk keeps that name.
        if (place.disk.empty()) place.disk = "device " + directory.filename().string();
        place.diskBytes = numberOf(directory / "size") * 512;
    }
    place.firstSector = first;
    return place;
}

std::string mapFileOf(const std::string& disk, const std::string& directory) {
    // Names are tried in order until one is missing or holds this disk's map. A file that does not
    // parse or belongs to another disk is passed over, so saving does not replace it: with
    // rsk01.map taken by another disk, the answer may be rsk01.2.map.
    for (int index = 1;; ++index) {
        const fs::path file = fs::path(directory) / mapName(index);
        std::error_code failed;
        if (!fs::exists(file, failed)) return file.string();
        const auto map = mapIn(file);
        if (map && map->disk() == disk) return file.string();
    }
}

std::optional<RescueMap> loadMap(const std::string& disk, const std::string& directory) {
    auto map = mapIn(mapFileOf(disk, directory));
    // The file is read a second time here, after mapFileOf looked at it, so its disk is compared
    // again.
    if (map && map->disk() != disk) return std::nullopt;
    return map;
}

// A file made afresh (never written through a link or a file another user planted under its
// name), synced, and renamed over the map.
bool saveMap(const RescueMap& map, const std::string& directory) {
    const std::string file = mapFileOf(map.disk(), directory);
    // Lies in the same directory as the map, because rename replaces a file in one step only
    // within a file system.
    const std::string fresh = file + ".new";
    ::unlink(fresh.c_str());
    const int fd =
        ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const std::string text = map.text();
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) break;
        done += static_cast<std::size_t>(wrote);
    }
    // The data is synced before the rename, so the map's name does not come to stand for contents
    // that are not yet on the disk. After any failure the fresh file is removed and the earlier
    // map stays as it was.
    const bool kept = done == text.size() && ::fsync(fd) == 0;
    ::close(fd);
    if (!kept || std::rename(fresh.c_str(), file.c_str()) != 0) {
        ::unlink(fresh.c_str());
        return false;
    }
    return true;
}

} // namespace host
