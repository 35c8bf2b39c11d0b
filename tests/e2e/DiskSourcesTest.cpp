// qdm DISK... for disks that are no raw image: VM images, EnCase images, NBD exports, served by
// the real qemu-nbd, nbdkit, nbdfuse and ewfmount; what is left after each ending; the sources
// it refuses.

#include "tests/e2e/DiskSteps.h"
#include "tests/harness/DiskImage.h"
#include "tests/harness/Eventually.h"
#include "tests/harness/FakeTools.h"
#include "tests/harness/QdmTest.h"
#include "tests/support/CaseName.h"

#include "disks/Environment.h"
#include "disks/Error.h"
#include "disks/HelperProcess.h"
#include "disks/ToolRun.h"

#include "sandbox/SandboxProcess.h"

#include <arpa/inet.h>
#include <csignal>
#include <fstream>
#include <iterator>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace e2e {
namespace {

namespace fs = std::filesystem;

constexpr const char* kQdmProgram = QDM_PROGRAM;
constexpr std::uint64_t kGuestSectors = 4096;

std::string fileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string firstLine(const fs::path& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// The tools a test needs that this machine lacks, as the line of its skip; "" when all are here.
std::string missingTools(const std::vector<std::string>& tools) {
    std::string missing;
    for (const std::string& tool : tools)
        if (disks::findInPath(tool, disks::kStandardPath).empty()) missing += " " + tool;
    return missing;
}

#define SKIP_WITHOUT(...)                                                                          \
    if (const std::string missing = missingTools({__VA_ARGS__}); !missing.empty()) {               \
        std::fprintf(stderr, "*** SKIPPED: the test needs%s ***\n", missing.c_str());              \
        GTEST_SKIP() << "the test needs" << missing;                                               \
    }

// What qdm started for its disks, seen from outside while it runs: its children (the helpers)
// and the loop devices it holds open.
struct Helpers {
    std::vector<pid_t> processes;
    std::vector<std::string> loops; // loop0, loop7, ...
};

Helpers helpersOf(pid_t qdm) {
    Helpers found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string stat = fileText(entry.path() / "stat");
        const std::size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        int parent = 0;
        if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent) == 2 && parent == qdm)
            found.processes.push_back(std::stoi(name));
    }
    std::error_code error;
    for (const auto& entry :
         fs::directory_iterator("/proc/" + std::to_string(qdm) + "/fd", error)) {
        const std::string target = fs::read_symlink(entry.path(), error).string();
        if (target.starts_with("/dev/loop")) found.loops.push_back(target.substr(5));
    }
    return found;
}

bool gone(pid_t pid) {
    const std::string stat = fileText("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t close = stat.rfind(')');
    return close == std::string::npos || stat.substr(close + 2, 1) == "Z";
}

// Nothing that qdm started for `served` (the name of the file it served) is left: its helpers
// ended, and no loop device is over a file of that name any more.
testing::AssertionResult nothingLeft(const Helpers& helpers, const std::string& served) {
    for (const pid_t pid : helpers.processes)
        if (!gone(pid))
            return testing::AssertionFailure()
                   << "helper " << pid
                   << " still runs: " << fileText("/proc/" + std::to_string(pid) + "/cmdline");
    for (const auto& entry : fs::directory_iterator("/sys/block")) {
        const std::string backing = firstLine(entry.path() / "loop" / "backing_file");
        if (backing.ends_with("/" + served))
            return testing::AssertionFailure()
                   << entry.path().filename() << " is still attached to " << backing;
    }
    for (std::istringstream table(fileText("/proc/self/mountinfo")); table;) {
        std::string line;
        std::getline(table, line);
        if (line.find(" /run/qdm") != std::string::npos)
            return testing::AssertionFailure() << "a mount of qdm's is seen outside: " << line;
    }
    return testing::AssertionSuccess();
}

class DiskSourcesTest : public QdmTest {
protected:
    QdmRun& open(const std::vector<std::string>& arguments) {
        return start({}, {.arguments = arguments});
    }

    // The pattern image as a VM image of `format`, under a name that says nothing of it.
    fs::path guestImage(const std::string& format, const std::string& name) {
        const fs::path raw = makeImage("guest.raw", kGuestSectors);
        const fs::path image = testDir() / name;
        std::vector<std::string> convert = {"qemu-img", "convert", "-f", "raw", "-O", format};
        if (format == "vpc") convert.insert(convert.end(), {"-o", "force_size=on"});
        convert.insert(convert.end(), {raw.string(), image.string()});
        disks::runTool(convert);
        return image;
    }

    // Esc, status 0, and nothing of the helpers left.
    void end(QdmRun& run, const std::string& served) {
        const Helpers helpers = helpersOf(run.pid());
        run.x().tap("Escape");
        const auto status = run.waitForExit();
        ASSERT_TRUE(status) << "qdm still runs";
        EXPECT_EQ(status->text(), "exit status 0");
        EXPECT_TRUE(eventually([&] { return bool(nothingLeft(helpers, served)); }))
            << nothingLeft(helpers, served).message();
    }

    // The raw guest with its first byte 0x41, as an edit of it should leave the guest's disk.
    fs::path editedGuest() {
        const fs::path expected = testDir() / "expected.raw";
        fs::copy_file(testDir() / "guest.raw", expected);
        std::fstream(expected, std::ios::binary | std::ios::in | std::ios::out).put('\x41');
        return expected;
    }
};

struct FormatCase {
    const char* name;
    const char* format; // qemu-img's name
    const char* kind;   // as the start line says it
};

const std::vector<FormatCase> kFormats = {
    {"Qcow2", "qcow2", "qcow2-image"}, {"Vmdk", "vmdk", "VMDK-image"},
    {"Vhdx", "vhdx", "VHDX-image"},    {"Vdi", "vdi", "VDI-image"},
    {"Vhd", "vpc", "VHD-image"},
};

class VmImageTest : public DiskSourcesTest, public testing::WithParamInterface<FormatCase> {};

// The drive is the guest's disk, not the container: its first sector is the guest's, and the
// edit lands in the guest's disk with the image still sound.
TEST_P(VmImageTest, IsTheGuestsDiskAndAnEditLandsInsideIt) {
    SKIP_WITHOUT("qemu-img", "qemu-nbd", "nbdfuse", "fusermount3");
    const FormatCase& test = GetParam();
    const std::string name = std::string("guest-") + test.name + ".img";
    const fs::path image = guestImage(test.format, name);
    QdmRun& run = open({image.string()});
    editAndWrite(run, "hda", patternSector(0));
    EXPECT_TRUE(run.waitForScreen([](const ScreenImage& screen) {
        return showsText(screen, 35, "Geschreven en gecontroleerd: sector 0 van hda", 2);
    }));
    EXPECT_NE(run.output().find("hda = " + image.string() + ", 2 MiB, " + test.kind),
              std::string::npos)
        << run.output();
    end(run, name);
    const std::string compared =
        disks::runTool({"qemu-img", "compare", "-f", "raw", "-F", test.format,
                        editedGuest().string(), image.string()});
    EXPECT_NE(compared.find("Images are identical"), std::string::npos) << compared;
    if (std::string(test.format) != "vpc") { // qemu-img checks no VHD
        EXPECT_NO_THROW(disks::runTool({"qemu-img", "check", "-q", image.string()}));
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, VmImageTest, testing::ValuesIn(kFormats), CaseName());

// The journal and undo work on a VM image as on any disk: u takes the edit back inside the
// guest's disk.
TEST_F(DiskSourcesTest, AnEditOfAQcow2IsTakenBackWithUndo) {
    SKIP_WITHOUT("qemu-img", "qemu-nbd", "nbdfuse", "fusermount3");
    const fs::path image = guestImage("qcow2", "undone.img");
    QdmRun& run = open({image.string()});
    editAndWrite(run, "hda", patternSector(0));
    ASSERT_TRUE(run.waitForScreen(showing("hda", "0000000000  41")));
    run.x().tap("u");
    ASSERT_TRUE(run.waitForScreen([](const ScreenImage& screen) {
        return showsText(screen, 11, "  Schrijfactie ongedaan maken", 35);
    }));
    confirmWithShiftJA(run);
    EXPECT_TRUE(run.waitForScreen([](const ScreenImage& screen) {
        return showsText(screen, 35, "Geschreven en gecontroleerd: sector 0 van hda", 2);
    }));
    EXPECT_TRUE(run.waitForScreen(showing("hda", firstRowOf(patternSector(0)))));
    end(run, "undone.img");
    const std::string compared =
        disks::runTool({"qemu-img", "compare", "-f", "raw", "-F", "qcow2",
                        (testDir() / "guest.raw").string(), image.string()});
    EXPECT_NE(compared.find("Images are identical"), std::string::npos) << compared;
}

TEST_F(DiskSourcesTest, AQcow2WithABackingFileTakesTheEditInItsTopLayerAlone) {
    SKIP_WITHOUT("qemu-img", "qemu-io", "qemu-nbd", "nbdfuse", "fusermount3");
    const fs::path base = guestImage("qcow2", "base.qcow2");
    const fs::path top = testDir() / "top-layer.img";
    disks::runTool({"qemu-img", "create", "-q", "-f", "qcow2", "-b", base.string(), "-F", "qcow2",
                    top.string()});
    const std::string baseBefore = fileText(base);
    QdmRun& run = open({top.string()});
    editAndWrite(run, "hda", patternSector(0));
    EXPECT_TRUE(run.waitForScreen([](const ScreenImage& screen) {
        return showsText(screen, 35, "Geschreven en gecontroleerd: sector 0 van hda", 2);
    }));
    EXPECT_NE(run.output().find("hda: schrijven komt alleen in " + top.string() + ", niet in " +
                                base.string()),
              std::string::npos)
        << run.output();
    end(run, "top-layer.img");
    EXPECT_TRUE(fileText(base) == baseBefore) << "the backing file changed";
    EXPECT_NO_THROW(disks::runTool({"qemu-io", "-f", "qcow2", "-c", "read -P 0x41 0 1", "-c",
                                    "read -P 0x01 1 1", top.string()}))
        << "the top layer does not hold the edit over the base's bytes";
    EXPECT_NO_THROW(disks::runTool({"qemu-img", "check", "-q", top.string()}));
}

TEST_F(DiskSourcesTest, AnE01IsReadOnlyAndAWriteChangesNothing) {
    SKIP_WITHOUT("ewfacquire", "ewfmount", "fusermount3");
    const fs::path raw = makeImage("evidence.raw", kGuestSectors);
    const fs::path target = testDir() / "evidence";
    disks::runTool({"ewfacquire", "-u", "-q", "-t", target.string(), "-f", "encase6", "-c", "none",
                    raw.string()});
    const fs::path image = testDir() / "evidence.E01";
    const std::string before = fileText(image);
    QdmRun& run = open({image.string()});
    editAndWrite(run, "hda", patternSector(0));
    EXPECT_TRUE(run.waitForScreen([](const ScreenImage& screen) {
        return showsText(screen, 35, "Niet geschreven: hda is alleen-lezen (read-only)", 2);
    }));
    EXPECT_TRUE(run.waitForScreen(showing("hda", firstRowOf(patternSector(0)))));
    const std::string output = run.output();
    EXPECT_NE(output.find("hda = " + image.string() + ", 2 MiB, E01-image, alleen lezen"),
              std::string::npos)
        << output;
    EXPECT_NE(output.find("hda: een E01-image wordt alleen gelezen, nooit geschreven"),
              std::string::npos)
        << output;
    end(run, "ewf1");
    EXPECT_TRUE(fileText(image) == before) << "the E01 changed";
}

// An NBD server of the test's own: nbdkit serving `file` on a Unix socket or on 127.0.0.1.
class NbdServer {
public:
    NbdServer(const fs::path& dir, const fs::path& file, int port = 0) {
        std::vector<std::string> argv = {disks::findInPath("nbdkit", disks::kStandardPath), "-f",
                                         "-P", (dir / "nbdkit.pid").string()};
        if (port)
            argv.insert(argv.end(), {"-i", "127.0.0.1", "-p", std::to_string(port)});
        else
            argv.insert(argv.end(), {"-U", socket(dir)});
        argv.insert(argv.end(), {"file", file.string()});
        server_.emplace(disks::HelperProcess::start(argv, (dir / "nbdkit.log").string()));
        const fs::path pid = dir / "nbdkit.pid";
        if (!server_->waitUntil([&] { return !firstLine(pid).empty(); }, kSettleTimeout))
            throw std::runtime_error("nbdkit does not come up: " + server_->lastComplaint());
    }
    static std::string socket(const fs::path& dir) { return (dir / "nbd.sock").string(); }
    void stop() { server_.reset(); }

private:
    std::optional<disks::HelperProcess> server_;
};

// A port on 127.0.0.1 that nobody listens on just now.
int freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

TEST_F(DiskSourcesTest, AnNbdExportOnAUnixSocketIsADiskThatTakesTheEdit) {
    SKIP_WITHOUT("nbdkit", "nbdfuse", "fusermount3");
    const fs::path file = makeImage("exported.raw", kGuestSectors);
    std::string expected = fileText(file);
    expected[0] = 0x41;
    NbdServer server(testDir(), file);
    const std::string uri = "nbd+unix:///?socket=" + NbdServer::socket(testDir());
    QdmRun& run = open({uri});
    editAndWrite(run, "hda", patternSector(0));
    EXPECT_TRUE(run.waitForScreen([](const ScreenImage& screen) {
        return showsText(screen, 35, "Geschreven en gecontroleerd: sector 0 van hda", 2);
    }));
    EXPECT_NE(run.output().find("hda = " + uri + ", 2 MiB, NBD-export"), std::string::npos)
        << run.output();
    end(run, "nbd-export");
    EXPECT_TRUE(fileText(file) == expected) << "the export differs elsewhere than at byte 0";
}

TEST_F(DiskSourcesTest, AnNbdExportOverTcpIsADisk) {
    SKIP_WITHOUT("nbdkit", "nbdfuse", "fusermount3");
    const fs::path file = makeImage("exported.raw", kGuestSectors);
    const int port = freePort();
    NbdServer server(testDir(), file, port);
    QdmRun& run = open({"nbd://127.0.0.1:" + std::to_string(port) + "/"});
    EXPECT_TRUE(run.waitForScreen(showing("hda", firstRowOf(patternSector(0)))));
    run.x().tap("Next");
    EXPECT_TRUE(
        run.waitForScreen(showing("hda", "0000000200" + firstRowOf(patternSector(1)).substr(10))));
}

// An SSH server of the test's own on 127.0.0.1, with a throwaway host key and a throwaway key of
// root's that it accepts; `home` is the home that holds that key and the server's known_hosts
// line, to stand in for root's own in qdm's mount namespace.
class SshServer {
public:
    explicit SshServer(const fs::path& dir)
        : home(dir / "home")
        , port(freePort()) {
        fs::create_directories(home / ".ssh");
        disks::runTool(
            {"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", (dir / "host_key").string()});
        disks::runTool({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f",
                        (home / ".ssh" / "id_ed25519").string()});
        fs::copy_file(home / ".ssh" / "id_ed25519.pub", dir / "authorized_keys");
        std::ofstream(dir / "sshd_config")
            << "Port " << port << "\nListenAddress 127.0.0.1\nHostKey "
            << (dir / "host_key").string() << "\nAuthorizedKeysFile "
            << (dir / "authorized_keys").string()
            << "\nPermitRootLogin prohibit-password\nPasswordAuthentication no\n"
               "KbdInteractiveAuthentication no\nStrictModes no\nUsePAM no\nPidFile "
            << (dir / "sshd.pid").string() << "\nSubsystem sftp internal-sftp\n";
        const std::string hostKey = fileText(dir / "host_key.pub");
        std::ofstream(home / ".ssh" / "known_hosts")
            << "[127.0.0.1]:" << port << " " << hostKey.substr(0, hostKey.rfind(' ')) << "\n";
        // sshd wants its privilege separation directory, which only its service makes: one in a
        // /run of its own.
        const std::string log = (dir / "sshd.log").string();
        server_.emplace(
            disks::HelperProcess::start({disks::findInPath("unshare", disks::kStandardPath),
                                         "--mount", "--propagation", "private", "sh", "-c",
                                         "mount -t tmpfs none /run && mkdir /run/sshd && exec " +
                                             disks::findInPath("sshd", disks::kStandardPath) +
                                             " -D -e -f " + (dir / "sshd_config").string()},
                                        log));
        if (!server_->waitUntil(
                [&] { return fileText(log).find("Server listening") != std::string::npos; },
                kSettleTimeout))
            throw std::runtime_error("sshd does not come up: " + fileText(log));
    }

    // Runs qdm with `home` as root's home, in a mount namespace of its own.
    std::vector<std::string> launcher() const {
        return {"unshare",
                "--mount",
                "--propagation",
                "private",
                "sh",
                "-c",
                "mount --bind " + home.string() + " /root && exec \"$@\"",
                "sh"};
    }

    const fs::path home;
    const int port;

private:
    std::optional<disks::HelperProcess> server_;
};

bool nbdkitHasSsh() {
    try {
        disks::runTool({"nbdkit", "ssh", "--version"});
        return true;
    } catch (const disks::SystemError&) {
        return false;
    }
}

TEST_F(DiskSourcesTest, AFileBehindSshIsADiskThatTakesTheEdit) {
    SKIP_WITHOUT("nbdkit", "nbdfuse", "fusermount3", "sshd", "ssh-keygen", "unshare");
    if (!nbdkitHasSsh()) {
        std::fprintf(stderr, "*** SKIPPED: nbdkit has no ssh plugin here ***\n");
        GTEST_SKIP() << "nbdkit has no ssh plugin here";
    }
    const fs::path file = makeImage("remote.raw", kGuestSectors);
    std::string expected = fileText(file);
    expected[0] = 0x41;
    const SshServer server(testDir());
    const std::string uri = "ssh://root@127.0.0.1:" + std::to_string(server.port) + file.string();
    QdmRun& run = start({}, {.launcher = server.launcher(), .arguments = {uri}});
    editAndWrite(run, "hda", patternSector(0));
    EXPECT_TRUE(run.waitForScreen([](const ScreenImage& screen) {
        return showsText(screen, 35, "Geschreven en gecontroleerd: sector 0 van hda", 2);
    }));
    EXPECT_NE(run.output().find("hda = " + uri + ", 2 MiB, via ssh"), std::string::npos)
        << run.output();
    end(run, "remote.raw");
    EXPECT_TRUE(fileText(file) == expected) << "the remote file differs elsewhere than at byte 0";
}

// A server that goes away under qdm: the drive's reads fail, none hangs and none gives zeros.
TEST_F(DiskSourcesTest, AServerThatGoesAwayMakesReadsFailInsteadOfHangingOrGivingZeros) {
    SKIP_WITHOUT("nbdkit", "nbdfuse", "fusermount3");
    const fs::path file = makeImage("exported.raw", kGuestSectors);
    NbdServer server(testDir(), file);
    QdmRun& run = open({"nbd+unix:///?socket=" + NbdServer::socket(testDir())});
    ASSERT_TRUE(run.waitForScreen(showing("hda", firstRowOf(patternSector(0)))));
    const Helpers helpers = helpersOf(run.pid());
    ASSERT_EQ(helpers.loops.size(), 1u);
    server.stop();
    const fs::path copy = testDir() / "read.bin";
    const auto started = std::chrono::steady_clock::now();
    // timeout: a read that hangs fails the test instead of holding it up.
    const std::string command = "timeout 20 dd if=/dev/" + helpers.loops.front() +
                                " of=" + copy.string() + " bs=512 count=1 skip=7 iflag=direct";
    EXPECT_THROW(disks::runTool({"sh", "-c", command}), disks::SystemError)
        << "the read succeeded and gave " << fileText(copy).size() << " bytes";
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(15))
        << "the read only ended by the timeout";
    EXPECT_TRUE(fileText(copy).empty()) << "the failed read still wrote bytes";
}

struct EndingCase {
    const char* name;
    int signal; // 0 for Esc
};

const std::vector<EndingCase> kEndings = {
    {"Escape", 0}, {"Terminated", SIGTERM}, {"HungUp", SIGHUP}, {"Killed", SIGKILL}};

class ServedEndingTest : public DiskSourcesTest, public testing::WithParamInterface<EndingCase> {};

// However qdm ends, the servers, FUSE mounts and loop devices it started for a disk go with it.
TEST_P(ServedEndingTest, LeavesNoHelperMountOrLoopDevice) {
    SKIP_WITHOUT("qemu-img", "qemu-nbd", "nbdfuse", "fusermount3");
    const std::string name = std::string("ending-") + GetParam().name + ".img";
    const fs::path image = guestImage("qcow2", name);
    QdmRun& run = open({image.string()});
    ASSERT_TRUE(run.waitForScreen(showing("hda", firstRowOf(patternSector(0)))));
    const Helpers helpers = helpersOf(run.pid());
    EXPECT_EQ(helpers.processes.size(), 2u) << "qemu-nbd and nbdfuse";
    EXPECT_EQ(helpers.loops.size(), 1u);
    if (GetParam().signal)
        run.signal(GetParam().signal);
    else
        run.x().tap("Escape");
    ASSERT_TRUE(run.waitForExit()) << "qdm still runs";
    EXPECT_TRUE(eventually([&] { return bool(nothingLeft(helpers, name)); }))
        << nothingLeft(helpers, name).message();
    EXPECT_NO_THROW(disks::runTool({"qemu-img", "check", "-q", image.string()}));
}

INSTANTIATE_TEST_SUITE_P(Endings, ServedEndingTest, testing::ValuesIn(kEndings), CaseName());

// A source qdm refuses: one line, status 2, nothing left running or attached.
struct SourceRefusalCase {
    const char* name;
    std::vector<std::string> tools; // what making the case takes
    std::string argument;           // relative to the test's directory; "{dir}" is its path
    const char* message;
    bool onlyQemuImg = false; // qdm finds no tool but qemu-img in its PATH
};

const std::vector<SourceRefusalCase> kRefusals = {
    {"LockedImage",
     {"qemu-img", "qemu-nbd"},
     "locked.qcow2",
     "locked.qcow2 is in gebruik: een ander proces houdt het op slot"},
    {"UnknownFormat",
     {"qemu-img"},
     "old.qed",
     "old.qed is een image in het formaat qed, dat qdm niet opent"},
    {"MissingServer",
     {"qemu-img"},
     "plain.qcow2",
     "qemu-nbd ontbreekt voor qcow2-images (installeer het Debian-pakket qemu-utils)",
     true},
    {"UnreachableServer",
     {"nbdfuse"},
     "nbd+unix:///?socket={dir}/nobody.sock",
     "nbd+unix:///?socket={dir}/nobody.sock is niet te openen: nbdfuse stopte meteen"},
    {"PasswordInTheUri",
     {"nbdkit", "nbdfuse"},
     "ssh://root:secret@127.0.0.1/disk.img",
     "ssh://root:secret@127.0.0.1/disk.img bevat een wachtwoord: qdm gebruikt alleen je eigen "
     "ssh-sleutels en known_hosts"},
};

class SourceRefusalTest : public DiskSourcesTest,
                          public testing::WithParamInterface<SourceRefusalCase> {};

std::string withTestDir(std::string text, const fs::path& dir) {
    for (std::size_t at = text.find("{dir}"); at != std::string::npos; at = text.find("{dir}"))
        text.replace(at, 5, dir.string());
    return text;
}

TEST_P(SourceRefusalTest, SaysWhyWithStatus2AndLeavesNothingRunning) {
    const SourceRefusalCase& test = GetParam();
    if (const std::string missing = missingTools(test.tools); !missing.empty()) {
        std::fprintf(stderr, "*** SKIPPED: the test needs%s ***\n", missing.c_str());
        GTEST_SKIP() << "the test needs" << missing;
    }
    std::optional<disks::HelperProcess> locker;
    if (test.tools.front() == "qemu-img") {
        disks::runTool(
            {"qemu-img", "create", "-q", "-f", "qcow2", (testDir() / "locked.qcow2"), "1M"});
        disks::runTool(
            {"qemu-img", "create", "-q", "-f", "qcow2", (testDir() / "plain.qcow2"), "1M"});
        disks::runTool({"qemu-img", "create", "-q", "-f", "qed", (testDir() / "old.qed"), "1M"});
    }
    if (test.name == std::string("LockedImage")) {
        // qemu-nbd holds the image open for writing, as a running VM does.
        locker.emplace(
            disks::HelperProcess::start({disks::findInPath("qemu-nbd", disks::kStandardPath),
                                         "--socket=" + (testDir() / "lock.sock").string(),
                                         "--pid-file=" + (testDir() / "lock.pid").string(), "-f",
                                         "qcow2", (testDir() / "locked.qcow2").string()},
                                        (testDir() / "lock.log").string()));
        ASSERT_TRUE(locker->waitUntil([&] { return !firstLine(testDir() / "lock.pid").empty(); },
                                      kSettleTimeout));
    }
    FakeTools tools(testDir() / "tools");
    tools.link("qemu-img");

    sandbox::SandboxOptions options;
    options.argv = {kQdmProgram, withTestDir(test.argument, testDir())};
    options.machineDev = true;
    options.workingDirectory = testDir();
    options.environment = {
        "PATH=" + (test.onlyQemuImg ? tools.alone() : std::string(disks::kStandardPath)),
        "LC_ALL=C"};
    options.inputFile = "/dev/null";
    options.outputFile = testDir() / "qdm.log";
    sandbox::SandboxProcess qdm = sandbox::SandboxProcess::start(options);
    const pid_t pid = qdm.pid();
    const auto status = qdm.wait(kExitTimeout);
    ASSERT_TRUE(status) << "qdm still runs";
    EXPECT_EQ(status->text(), "exit status 2");
    const std::string output = fileText(testDir() / "qdm.log");
    EXPECT_NE(output.find(std::string("qdm: ") + withTestDir(test.message, testDir())),
              std::string::npos)
        << output;
    EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << output;
    EXPECT_TRUE(helpersOf(pid).processes.empty()) << "a helper of qdm still runs";
}

INSTANTIATE_TEST_SUITE_P(Sources, SourceRefusalTest, testing::ValuesIn(kRefusals), CaseName());

} // namespace
} // namespace e2e
