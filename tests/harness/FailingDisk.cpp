/*
 * Serves a disk image as an ordinary file whose reads and writes can be made to fail while it is
 * in use. Requests go from the mounted file through nbdfuse and a Unix socket to nbdkit, which
 * answers them from a shell script or from its file plugin. The script and the methods meet only
 * in small files in dir_, consulted as requests come in, so a change needs no restart. serve
 * brings up nbdkit before nbdfuse, and stop takes them down in reverse.
 */
#include "tests/harness/FailingDisk.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <unistd.h>

namespace e2e {

namespace {

using namespace std::chrono_literals;

// The plugin's script: nbdkit runs it once per request, with the method and its arguments. The
// chosen sectors are lines "first last" in the files `reads` and `writes`.
std::string scriptFor(const std::filesystem::path& dir) {
    // A request fails when its sector range overlaps a listed one. 1024 bytes at offset 512 give
    // first = 1 and last = (512 + 1024 - 1) / 512 = 2, so a line "2 5" matches and "3 5" does not.
    // A read is logged and delayed before this test, so failing reads are logged and delayed too.
    const std::string d = dir.string();
    return "#!/bin/sh\n"
           "d='" +
           d +
           "'\n"
           "touches() { # file count offset\n"
           "  [ -s \"$d/$1\" ] || return 1\n"
           "  first=$(( $3 / 512 )); last=$(( ($3 + $2 - 1) / 512 ))\n"
           "  while read -r a b; do\n"
           "    [ \"$a\" -le \"$last\" ] && [ \"$b\" -ge \"$first\" ] && return 0\n"
           "  done < \"$d/$1\"\n"
           "  return 1\n"
           "}\n"
           "case \"$1\" in\n"
           "get_size) stat -L -c %s \"$d/image\" ;;\n"
           "can_write|can_flush) exit 0 ;;\n"
           "thread_model) echo parallel ;;\n"
           "pread)\n"
           "  if [ -f \"$d/reads.log\" ]; then echo \"$4 $3\" >> \"$d/reads.log\"; fi\n"
           "  if [ -s \"$d/delay\" ]; then sleep \"$(cat \"$d/delay\")\"; fi\n"
           "  if touches reads \"$3\" \"$4\"; then echo 'EIO unreadable sector' >&2; exit 1; fi\n"
           "  if [ $(( $4 + $3 )) -gt \"$(stat -L -c %s \"$d/image\")\" ]; then\n"
           "    echo 'EIO past the end of the image' >&2; exit 1\n"
           "  fi\n"
           "  exec dd if=\"$d/image\" skip=\"$4\" count=\"$3\" iflag=skip_bytes,count_bytes "
           "status=none ;;\n"
           "pwrite)\n"
           "  if touches writes \"$3\" \"$4\"; then echo 'EIO sector cannot be written' >&2; exit "
           "1; fi\n"
           "  exec dd of=\"$d/image\" seek=\"$4\" count=\"$3\" oflag=seek_bytes "
           "iflag=count_bytes,fullblock conv=notrunc status=none ;;\n"
           "flush) sync \"$d/image\" ;;\n"
           "*) exit 2 ;;\n"
           "esac\n";
}

int run(const std::string& command) {
    return std::system(command.c_str());
}

std::string quoted(const std::filesystem::path& path) {
    return "'" + path.string() + "'";
}

void writeSectors(const std::filesystem::path& file, const FailingDisk::Sectors& sectors) {
    const std::filesystem::path fresh = file.string() + ".new";
    {
        // The inner block closes the stream, so the whole list is in the file before the rename
        // puts it in place.
        std::ofstream out(fresh);
        for (const auto& [first, last] : sectors)
            out << first << " " << last << "\n";
    }
    std::filesystem::rename(fresh, file); // whole, never half-written under a running request
}

// Looks every 20 ms for about ten seconds, and returns false if the file has not appeared by then.
bool waitFor(const std::filesystem::path& file) {
    for (auto waited = 0ms; waited < 10s; waited += 20ms) {
        if (std::filesystem::exists(file)) return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

// Not ended, and not an ended process nobody has reaped yet.
bool alive(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string number, name, state;
    return pid > 0 && in >> number >> name >> state && state != "Z";
}

// Gives -1 when the file is missing or empty and 0 when it holds no number; callers must take only
// a positive result as a process.
pid_t pidIn(const std::filesystem::path& file) {
    std::ifstream in(file);
    pid_t pid = -1;
    in >> pid;
    return pid;
}

} // namespace

std::optional<std::string> FailingDisk::unavailable() {
    for (const char* tool : {"nbdkit", "nbdfuse", "fusermount3"}) {
        if (run(std::string("command -v ") + tool + " >/dev/null 2>&1") != 0)
            return std::string("no ") + tool +
                   " in PATH (Debian packages nbdkit, libnbd-bin and fuse3)";
    }
    if (!std::filesystem::exists("/dev/fuse")) return "no /dev/fuse";
    return std::nullopt;
}

FailingDisk::FailingDisk(const std::filesystem::path& image)
    : mount_(dir_.path() / "mnt") {
    // The script writes to this copy and cutTo shortens it, so the caller's image keeps its
    // contents. The parameter hides the method of the same name, hence this->.
    std::filesystem::copy_file(image, this->image());
    const std::filesystem::path script = dir_.path() / "fail.sh";
    // The temporary stream closes at the end of the statement, so the script is complete before
    // nbdkit is started on it.
    std::ofstream(script) << scriptFor(dir_.path());
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    serve("sh " + quoted(script));
}

FailingDisk::FailingDisk(const std::filesystem::path& image, const std::filesystem::path& map)
    : mount_(dir_.path() / "mnt") {
    serve("-r --filter=ddrescue file file=" + quoted(image) + " ddrescue-mapfile=" + quoted(map));
}

// nbdkit goes to the background by itself, so its exit status tells whether it started. nbdfuse is
// put there by the shell, whose status says nothing about it; its pid file and the mounted file
// show that it is up.
void FailingDisk::serve(const std::string& server) {
    std::filesystem::create_directory(mount_);
    const std::filesystem::path d = dir_.path();
    if (run("nbdkit -U " + quoted(d / "k.sock") + " -P " + quoted(d / "k.pid") + " " + server +
            " >" + quoted(d / "nbdkit.log") + " 2>&1") != 0 ||
        !waitFor(d / "k.pid"))
        throw std::runtime_error("nbdkit did not start; see " + (d / "nbdkit.log").string());
    // nbdfuse tells every failed request on its error output: into a log, not the test's.
    if (run("nbdfuse -P " + quoted(d / "f.pid") + " " + quoted(file()) + " 'nbd+unix:///?socket=" +
            (d / "k.sock").string() + "' >" + quoted(d / "nbdfuse.log") + " 2>&1 &") != 0 ||
        !waitFor(d / "f.pid") || !waitFor(file())) {
        // A constructor that throws gets no destructor call, so the servers already started must
        // be ended here.
        stop();
        throw std::runtime_error("nbdfuse did not start; see " + (d / "nbdfuse.log").string());
    }
}

FailingDisk::~FailingDisk() {
    stop();
}

// nbdfuse goes first because it still needs nbdkit to answer requests. Each pid file is removed
// once its process has been dealt with, so a second call finds nothing to do.
void FailingDisk::stop() {
    const std::filesystem::path d = dir_.path();
    // Unmounting ends nbdfuse; it must not be killed while its mount stands.
    if (std::filesystem::exists(d / "f.pid")) {
        const pid_t fuse = pidIn(d / "f.pid");
        // Unmounting fails while the file is still in use, so it is tried up to 100 times, 50 ms
        // apart.
        for (int tries = 0; tries < 100; ++tries) {
            if (run("fusermount3 -u " + quoted(mount_) + " 2>/dev/null") == 0) break;
            std::this_thread::sleep_for(50ms);
        }
        for (int tries = 0; tries < 100 && alive(fuse); ++tries)
            std::this_thread::sleep_for(20ms);
        std::filesystem::remove(d / "f.pid");
    }
    if (std::filesystem::exists(d / "k.pid")) {
        const pid_t server = pidIn(d / "k.pid");
        // The check matters: kill with -1 would signal every process it may reach, and with 0 the
        // test's own process group.
        if (server > 0) ::kill(server, SIGTERM);
        for (int tries = 0; tries < 100 && alive(server); ++tries)
            std::this_thread::sleep_for(20ms);
        std::filesystem::remove(d / "k.pid");
    }
}

// The new list replaces the earlier one. An empty list leaves an empty file, which the script
// takes as no bad sectors.
void FailingDisk::failReads(const Sectors& sectors) {
    writeSectors(dir_.path() / "reads", sectors);
}

void FailingDisk::failWrites(const Sectors& sectors) {
    writeSectors(dir_.path() / "writes", sectors);
}

void FailingDisk::delayReads(double seconds) {
    std::ofstream(dir_.path() / "delay", std::ios::trunc) << seconds << "\n";
}

// The script logs only if this file exists, so creating it turns logging on; calling again empties
// the log.
void FailingDisk::logReads() {
    std::ofstream(dir_.path() / "reads.log", std::ios::trunc);
}

std::vector<std::pair<std::uint64_t, std::uint64_t>> FailingDisk::readsLogged() const {
    std::ifstream in(dir_.path() / "reads.log");
    std::vector<std::pair<std::uint64_t, std::uint64_t>> reads;
    // Offset comes before length, as the script writes them. The loop ends at the first incomplete
    // pair, and a log that was never started gives an empty result.
    for (std::uint64_t offset = 0, length = 0; in >> offset >> length;)
        reads.emplace_back(offset, length);
    return reads;
}

// A read that crosses the new end fails whole: after a cut to 1024, 1024 bytes at offset 512 would
// end at 1536 and get EIO, not the first half.
void FailingDisk::cutTo(std::uint64_t bytes) {
    std::filesystem::resize_file(image(), bytes);
}

} // namespace e2e
