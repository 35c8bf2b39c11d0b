#include "host/WorkPlace.h"

#include "host/FileWrite.h"
#include "host/WorkFileOpen.h"
#include "host/WorkFiles.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace host {

namespace {

// Set once, before any ending can come; read by the ending.
char gPlace[64] = "";
int gPlaceFd = -1;
bool gEntered = false;

std::string gProblem;

// The names the private directory can hold: every work file but the journal and the log, which
// stay in the working directory.
constexpr const char* kPrivateNames[] = {kBufferFileName,   kBackupFileName,    kProbeFileName,
                                         kSizeFileName,     kStructureFileName, kCompareFileName,
                                         kTableDumpFileName};

bool isPrivate(const std::string& name) {
    for (const char* candidate : kPrivateNames)
        if (name == candidate) return true;
    return false;
}

// The bytes of a file of ours; none when it cannot be read (or is not there).
std::optional<std::string> readWhole(int fd) {
    std::string bytes;
    char chunk[4096];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::nullopt;
        if (got == 0) return bytes;
        bytes.append(chunk, static_cast<std::size_t>(got));
    }
}

std::optional<std::string> privateBytes(const std::string& name) {
    const int fd = ::open(workFilePath(name).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::optional<std::string> bytes = readWhole(fd);
    ::close(fd);
    return bytes;
}

// `bytes` as the whole of working-directory file `name`, made afresh; "" or why not.
// A descriptor held for the whole run, moved out of the low numbers: a command line names the
// descriptors it inherits by number (">&9"), and the shell takes only one digit there.
int heldHigh(int fd) {
    if (fd < 0) return fd;
    const int high = ::fcntl(fd, F_DUPFD_CLOEXEC, 100);
    if (high < 0) return fd;
    ::close(fd);
    return high;
}

// The copy of the buffer file made last, held open: while the name still leads to it, a new
// sector goes into it in place, two system calls instead of a new file each key.
struct HeldCopy {
    int fd = -1;
    dev_t device = 0;
    ino_t inode = 0;
};
HeldCopy gBufferCopy;

bool stillThere(const HeldCopy& copy, const std::string& name) {
    struct stat status {};
    return copy.fd >= 0 && ::lstat(name.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
           status.st_dev == copy.device && status.st_ino == copy.inode;
}

bool putInPlace(const HeldCopy& copy, const std::string& bytes) {
    const auto size = static_cast<off_t>(bytes.size());
    return ::pwrite(copy.fd, bytes.data(), bytes.size(), 0) == size &&
           ::ftruncate(copy.fd, size) == 0;
}

void letGo(HeldCopy& copy) {
    if (copy.fd >= 0) ::close(copy.fd);
    copy = {};
}

std::string putShared(const std::string& name, const std::string& bytes) {
    const bool buffer = name == kBufferFileName;
    if (buffer && stillThere(gBufferCopy, name) && putInPlace(gBufferCopy, bytes)) return "";
    if (buffer) letGo(gBufferCopy);
    WorkFile file(name, WorkFileUse::Replace);
    if (!file.usable())
        return file.directoryAtFault()
                   ? name + " kan niet bijgehouden worden: " + workDirectoryErrorText(file.error())
                   : file.refusal();
    if (!writeAll(file.fd(), bytes)) {
        const int error = errno;
        ::unlink(name.c_str()); // no copy rather than a short one
        return name + " kan niet bijgehouden worden: " + workDirectoryErrorText(error);
    }
    struct stat status {};
    if (buffer && ::fstat(file.fd(), &status) == 0)
        gBufferCopy = {heldHigh(::fcntl(file.fd(), F_DUPFD_CLOEXEC, 0)), status.st_dev,
                       status.st_ino};
    return "";
}

} // namespace

std::string enterWorkPlace() {
    if (gEntered) return "";
    for (const char* parent : {"/run", "/tmp"}) {
        std::string pattern = std::string(parent) + "/qdm.XXXXXX";
        if (!::mkdtemp(pattern.data())) continue;
        const int fd = ::open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            ::rmdir(pattern.c_str());
            continue;
        }
        std::strncpy(gPlace, pattern.c_str(), sizeof gPlace - 1);
        gPlaceFd = heldHigh(fd);
        gEntered = true;
        // Whatever way the program ends (std::exit included); the ending calls it itself.
        std::atexit(leaveWorkPlace);
        return "";
    }
    return std::string("geen eigen map voor de werkbestanden te maken in /run of /tmp: ") +
           std::strerror(errno);
}

void leaveWorkPlace() {
    if (!gEntered) return;
    for (const char* name : kPrivateNames)
        ::unlinkat(gPlaceFd, name, 0);
    ::rmdir(gPlace);
    // Only the copy this run made: a name someone put there since is not ours to remove.
    if (stillThere(gBufferCopy, kBufferFileName)) ::unlink(kBufferFileName);
}

std::string workFilePath(const std::string& name) {
    if (!gEntered || !isPrivate(name)) return name;
    return std::string(gPlace) + "/" + name;
}

int workPlaceDirectory() {
    return gEntered ? gPlaceFd : -1;
}

bool publishWorkFile(const std::string& name) {
    if (!gEntered) return true;
    const std::optional<std::string> bytes = privateBytes(name);
    if (!bytes) {
        // Gone privately: the copy goes too. Once this run has made one, only that one; before,
        // whatever an earlier run left (a link is removed, not followed; a directory stays).
        struct stat status {};
        const bool ours =
            name != kBufferFileName || gBufferCopy.fd < 0 || stillThere(gBufferCopy, name);
        if (ours && ::lstat(name.c_str(), &status) == 0 && !S_ISDIR(status.st_mode))
            ::unlink(name.c_str());
        if (name == kBufferFileName) letGo(gBufferCopy);
        gProblem.clear();
        return true;
    }
    return publishWorkFile(name, *bytes);
}

bool publishWorkFile(const std::string& name, const std::string& bytes) {
    if (!gEntered) return true;
    gProblem = putShared(name, bytes);
    return gProblem.empty();
}

std::string fetchBackupFile() {
    if (!gEntered) return "";
    const WorkFile shared(kBackupFileName, WorkFileUse::Read);
    if (shared.missing()) return "";
    if (!shared.usable()) return shared.refusal();
    const std::optional<std::string> bytes = readWhole(shared.fd());
    if (!bytes) return std::string(kBackupFileName) + " kan niet gelezen worden";
    const std::string path = workFilePath(kBackupFileName);
    ::unlink(path.c_str());
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    const bool kept = fd >= 0 && writeAll(fd, *bytes);
    if (fd >= 0) ::close(fd);
    return kept ? "" : std::string(kBackupFileName) + " kan niet overgenomen worden";
}

std::vector<std::string> refusedWorkFiles() {
    std::vector<std::string> lines;
    struct stat status {};
    // The start removed any leftover: only what could not be removed is still there.
    // A file that stays (a read-only directory) is said with the first copy that fails.
    if (::lstat(kBufferFileName, &status) == 0 && S_ISDIR(status.st_mode))
        lines.push_back(std::string(kBufferFileName) + " wordt niet gebruikt: het is een map");
    const WorkFile backup(kBackupFileName, WorkFileUse::Read);
    if (!backup.refusal().empty()) lines.push_back(backup.refusal());
    return lines;
}

const std::string& workPlaceProblem() {
    return gProblem;
}

} // namespace host
