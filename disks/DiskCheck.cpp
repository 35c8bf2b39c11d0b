#include "disks/DiskCheck.h"

#include "disks/Source.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <utility>

namespace disks {

namespace {

// What makes two paths the same disk: the device number of a block device, or the file system
// and inode of an image, whatever links lead there.
struct Identity {
    // Needed in the comparison because the st_dev of an image is the number of the device its file
    // system lies on, and that device may be among the paths too.
    bool block;
    dev_t device;
    ino_t inode;
    bool operator==(const Identity&) const = default;
};

std::optional<std::string> problemWith(const std::string& path, const struct stat& status) {
    if (S_ISDIR(status.st_mode)) return path + " is een map, geen disk of disk-image";
    if (S_ISCHR(status.st_mode))
        return path + " is een tekenapparaat; een disk is een blokapparaat, zoals /dev/sda";
    if (S_ISBLK(status.st_mode)) return std::nullopt;
    if (!S_ISREG(status.st_mode)) return path + " is geen disk en geen disk-image";
    if (status.st_size == 0) return path + " is leeg: een disk-image heeft ten minste een sector";
    return std::nullopt;
}

} // namespace

std::optional<std::string> problemWithDisks(const std::vector<std::string>& paths) {
    std::vector<std::pair<Identity, std::string>> seen;
    for (const std::string& path : paths) {
        if (isRemote(path)) continue; // reached only once it is opened
        struct stat status {};
        if (::stat(path.c_str(), &status) != 0) {
            if (errno == ENOENT) return path + " bestaat niet";
            return path + ": " + std::strerror(errno);
        }
        if (auto problem = problemWith(path, status)) return problem;
        const bool block = S_ISBLK(status.st_mode);
        const Identity identity{block, block ? status.st_rdev : status.st_dev,
                                block ? 0 : status.st_ino};
        for (const auto& [earlier, earlierPath] : seen)
            if (earlier == identity)
                return path + " is dezelfde disk als " + earlierPath + ": noem elke disk een keer";
        seen.emplace_back(identity, path);
    }
    return std::nullopt;
}

} // namespace disks
