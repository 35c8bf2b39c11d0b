/*
 * Opens a file by name and keeps the descriptor only if the file passes the checks on type, owner
 * and links. The constructor does the work: it opens or creates without following a link, goes
 * round again when another process makes the name first, then judges the open file. Failures to
 * open are kept in the object, so a caller asks usable() before using fd(), and finds the cause in
 * missing(), refusal() or error(). The object owns the descriptor, and a move hands it over.
 */
#include "host/WorkFileOpen.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace host {

namespace {

// A planter who removes and recreates the name as fast as we do gets a few tries, then a refusal
// rather than a loop without end.
constexpr int kCreateTries = 8;

// Without O_NONBLOCK, opening a FIFO for reading would wait until a writer came.
constexpr int kCommonFlags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

std::string kindText(mode_t mode) {
    if (S_ISFIFO(mode)) return "een FIFO";
    if (S_ISDIR(mode)) return "een map";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "een apparaat";
    if (S_ISSOCK(mode)) return "een socket";
    return "geen gewoon bestand";
}

// EISDIR comes from opening a directory for writing; for reading that open succeeds, and problemOf
// turns the directory away.
std::string openFailureText(int error) {
    if (error == ELOOP) return "het is een symbolische koppeling";
    if (error == EISDIR) return "het is een map, geen gewoon bestand";
    if (error == ENXIO) return "het is geen gewoon bestand (een socket, FIFO of apparaat)";
    if (error == EROFS || error == ENOSPC || error == EDQUOT || error == EACCES)
        return workDirectoryErrorText(error);
    return std::string("het kan niet geopend worden (") + std::strerror(error) + ")";
}

// "" when the open file is one we may use.
std::string problemOf(int fd) {
    // fstat looks at the file already open, so a name swapped after the open changes nothing here.
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        return std::string("het kan niet bekeken worden (") + std::strerror(errno) + ")";
    if (!S_ISREG(status.st_mode)) {
        const std::string kind = kindText(status.st_mode);
        return "het is " + kind + (kind == "geen gewoon bestand" ? "" : ", geen gewoon bestand");
    }
    // Under sudo the effective user is normally root, so a file of the user who ran it is refused.
    if (status.st_uid != ::geteuid())
        return "het is van gebruiker " + std::to_string(status.st_uid) + ", niet van " +
               (::geteuid() == 0 ? std::string("root") : "deze gebruiker");
    if (status.st_nlink != 1)
        return "het heeft " + std::to_string(status.st_nlink) +
               " harde koppelingen, dus ook een andere naam";
    return "";
}

int createExclusive(const std::string& name, int access) {
    return ::open(name.c_str(), access | O_CREAT | O_EXCL | kCommonFlags, 0644);
}

} // namespace

std::string workDirectoryErrorText(int error) {
    switch (error) {
    case ENOSPC:
    case EDQUOT: return "de werkmap is vol";
    case EROFS: return "de werkmap is alleen-lezen";
    case EACCES:
    case EPERM: return "de werkmap laat het niet toe";
    default: return std::strerror(error);
    }
}

WorkFile::WorkFile(const std::string& name, WorkFileUse use) {
    int fd = -1;
    int error = 0;
    for (int tries = 0; fd < 0 && tries < kCreateTries; ++tries) {
        if (use == WorkFileUse::Replace) {
            // Removing a link removes the link, not what it points to; a directory stays.
            if (::unlink(name.c_str()) != 0 && errno != ENOENT) {
                // Some systems answer EPERM when unlink meets a directory; as EISDIR it gets the
                // text for a directory.
                error = errno == EPERM ? EISDIR : errno;
                break;
            }
            fd = createExclusive(name, O_RDWR);
        } else {
            const int access = use == WorkFileUse::Read ? O_RDONLY : O_RDWR | O_APPEND;
            fd = ::open(name.c_str(), access | kCommonFlags);
            // If the name appears between the two calls, the create fails with EEXIST and the next
            // round opens that file, which must still pass problemOf.
            if (fd < 0 && errno == ENOENT && use == WorkFileUse::Append)
                fd = createExclusive(name, access);
            if (fd < 0 && errno == ENOENT && use == WorkFileUse::Read) {
                missing_ = true;
                return;
            }
        }
        error = errno;
        // EEXIST: someone made the name between our look and our create; look again.
        if (fd < 0 && error != EEXIST) break;
    }
    if (fd < 0) {
        error_ = error;
        refusal_ =
            name + " wordt niet gebruikt: " +
            (error == EEXIST ? "een ander maakt het steeds opnieuw aan" : openFailureText(error));
        return;
    }
    // error_ stays 0 on this path, so directoryAtFault() is false and the refusal concerns the
    // file itself.
    if (const std::string problem = problemOf(fd); !problem.empty()) {
        ::close(fd);
        refusal_ = name + " wordt niet gebruikt: " + problem;
        return;
    }
    // A regular file never blocks; clearing the flag keeps reads and writes whole.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    fd_ = fd;
}

WorkFile::~WorkFile() {
    if (fd_ >= 0) ::close(fd_);
}

WorkFile::WorkFile(WorkFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1))
    , missing_(other.missing_)
    , error_(other.error_)
    , refusal_(std::move(other.refusal_)) {}

WorkFile& WorkFile::operator=(WorkFile&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        // The source is left with -1, so its destructor closes nothing; the descriptor held here
        // before was closed first, or it would leak.
        fd_ = std::exchange(other.fd_, -1);
        missing_ = other.missing_;
        error_ = other.error_;
        refusal_ = std::move(other.refusal_);
    }
    return *this;
}

} // namespace host
