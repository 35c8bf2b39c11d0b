#include "disks/ServedDisk.h"

#include "disks/Error.h"

#include <filesystem>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>

namespace disks {

namespace {

namespace fs = std::filesystem;

constexpr const char* kHelperRoot = "/run/qdm";
// Long enough for an SSH login and a slow server's first answer; a refusal comes much sooner.
constexpr auto kReadyTimeout = std::chrono::seconds(30);

void makeDirectory(const std::string& path) {
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        throwSystemError("kan de map " + path + " niet maken");
}

bool nonEmptyFile(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && status.st_size > 0;
}

bool exists(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0;
}

// The name the served file gets: the image's own, so that the loop device's backing file (and
// with it a journal record's identity) says which image it was.
std::string servedName(const Source& source) {
    std::string name = fs::path(source.kind == SourceKind::Ssh ? source.remotePath : source.path)
                           .filename()
                           .string();
    if (name.empty() || source.kind == SourceKind::Nbd) name = "nbd-export";
    return name;
}

} // namespace

bool needsServing(const Source& source) {
    return source.kind != SourceKind::Device && source.kind != SourceKind::Raw;
}

void enterHelperNamespace() {
    static bool entered = false;
    if (entered) return;
    if (::unshare(CLONE_NEWNS) != 0) throwSystemError("kan geen mount namespace maken");
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        throwSystemError("kan de mounts niet privé maken");
    makeDirectory(kHelperRoot);
    if (::mount("qdm", kHelperRoot, "tmpfs", MS_NOSUID | MS_NODEV, "mode=700") != 0)
        throwSystemError(std::string("kan tmpfs niet op ") + kHelperRoot + " mounten");
    entered = true;
}

std::unique_ptr<ServedDisk> ServedDisk::serve(const Source& source, const std::string& drive,
                                              bool readOnly) {
    enterHelperNamespace();
    std::unique_ptr<ServedDisk> served(new ServedDisk);
    served->directory_ = std::string(kHelperRoot) + "/" + drive;
    const std::string& dir = served->directory_;
    makeDirectory(dir);
    served->readOnly_ = readOnly || !writable(source.kind);
    const bool ro = served->readOnly_;
    const std::string absolute = source.kind == SourceKind::Nbd || source.kind == SourceKind::Ssh
                                     ? source.path
                                     : fs::absolute(source.path).string();

    // A server on a Unix socket of its own, for nbdfuse to reach.
    std::string uri = source.path;
    if (source.kind == SourceKind::Ewf) {
        const std::string mount = dir + "/ewf";
        makeDirectory(mount);
        // -v keeps ewfmount in the foreground, a child whose end the kernel ties to ours.
        served->add(
            {requiredTool("ewfmount", "ewf-tools", "voor E01-images"), "-v", absolute, mount},
            "ewfmount", mount + "/ewf1");
        served->file_ = mount + "/ewf1";
        return served;
    }
    if (source.kind == SourceKind::Ssh) {
        const std::string socket = dir + "/ssh.sock";
        std::vector<std::string> argv = {requiredTool("nbdkit", "nbdkit", "voor ssh://"),
                                         "-f",
                                         "-U",
                                         socket,
                                         "-P",
                                         dir + "/nbdkit.pid"};
        if (ro) argv.push_back("-r");
        argv.insert(argv.end(), {"ssh", "host=" + source.host, "path=" + source.remotePath});
        if (!source.user.empty()) argv.push_back("user=" + source.user);
        if (!source.port.empty()) argv.push_back("port=" + source.port);
        served->add(argv, "nbdkit", dir + "/nbdkit.pid");
        uri = "nbd+unix:///?socket=" + socket;
    } else if (source.kind != SourceKind::Nbd) {
        const std::string socket = dir + "/nbd.sock";
        std::vector<std::string> argv = {
            requiredTool("qemu-nbd", "qemu-utils", "voor VM-images"), "--socket=" + socket,
            "--pid-file=" + dir + "/qemu-nbd.pid", "--format=" + source.format};
        if (ro) argv.push_back("--read-only");
        argv.push_back(absolute);
        served->add(argv, "qemu-nbd", dir + "/qemu-nbd.pid");
        uri = "nbd+unix:///?socket=" + socket;
    }
    const std::string mount = dir + "/nbd";
    makeDirectory(mount);
    served->file_ = mount + "/" + servedName(source);
    std::vector<std::string> argv = {requiredTool("nbdfuse", "libnbd-bin", "voor NBD"), "-P",
                                     dir + "/nbdfuse.pid"};
    if (ro) argv.push_back("-r");
    argv.insert(argv.end(), {served->file_, uri});
    served->add(argv, "nbdfuse", dir + "/nbdfuse.pid");
    return served;
}

// Waits for `readyFile`: a pid file the helper writes once it serves (it is empty until then), or
// the file a FUSE mount shows once it is there.
void ServedDisk::add(const std::vector<std::string>& argv, const std::string& name,
                     const std::string& readyFile) {
    helpers_.push_back(HelperProcess::start(argv, directory_ + "/" + name + ".log"));
    names_.push_back(name);
    HelperProcess& helper = helpers_.back();
    const bool pidFile = readyFile.ends_with(".pid");
    const bool ready = helper.waitUntil(
        [&] { return pidFile ? nonEmptyFile(readyFile) : exists(readyFile); }, kReadyTimeout);
    if (ready) return;
    const bool ended = !helper.running();
    std::string why = name + (ended ? " stopte meteen" : " kwam niet op");
    if (const std::string complaint = helper.lastComplaint(); !complaint.empty())
        why += ": " + complaint;
    // A server that is reached only once nbdfuse connects (nbdkit's ssh plugin) says the cause
    // in its own log: the host that cannot be reached, the key that is refused.
    for (std::size_t i = 0; i + 1 < helpers_.size(); ++i)
        if (const std::string complaint = helpers_[i].lastComplaint(); !complaint.empty())
            why += "; " + names_[i] + ": " + complaint;
    stopAll();
    throw Refusal(why);
}

void ServedDisk::stopAll() {
    while (!helpers_.empty())
        helpers_.pop_back();
    names_.clear();
}

ServedDisk::~ServedDisk() {
    stopAll();
}

} // namespace disks
