// qdm DISK... for NBD exports, on a Unix socket, over TCP and of a file behind SSH, served by
// the real nbdkit, and a server that goes away under it.

#include "tests/e2e/DiskSources.h"
#include "tests/e2e/DiskSteps.h"
#include "tests/harness/DiskImage.h"

#include "disks/Environment.h"
#include "disks/Error.h"
#include "disks/HelperProcess.h"
#include "disks/ToolRun.h"

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <fstream>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace e2e {
namespace {

namespace fs = std::filesystem;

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

} // namespace
} // namespace e2e
