#pragma once

#include "tests/support/TempDir.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace e2e {

// A disk with sectors that cannot be read, or written: an image file served by nbdkit's sh
// plugin, whose script fails with EIO every read (or write) that touches a chosen sector,
// made a file again by nbdfuse. Attach that file as a loop device with direct I/O, or the
// failure spreads to the pages and read-ahead windows around the sector. The script looks at
// the image and the chosen sectors at every request, so a test can change them while the disk
// is in use: more sectors bad, the image cut short (what lies past its end fails too).
//
// Everything it starts lives in a directory of its own and goes with the object, also when a
// test fails half-way; the loop device over it must be gone first.
class FailingDisk {
public:
    using Sectors = std::vector<std::pair<std::uint64_t, std::uint64_t>>; // first, last

    // Why it cannot be made here (nbdkit, nbdfuse or fusermount3 missing), or none.
    static std::optional<std::string> unavailable();

    // Serves a copy of `image`. Throws std::runtime_error when a part of it does not come up.
    explicit FailingDisk(const std::filesystem::path& image);
    // Serves `image` itself, read-only, with nbdkit's file plugin and ddrescue filter: the reads
    // fail where the GNU ddrescue map `map` says the sectors are bad, at the plugin's full speed
    // (no script per request). failReads, failWrites, cutTo and logReads do nothing there.
    FailingDisk(const std::filesystem::path& image, const std::filesystem::path& map);
    ~FailingDisk();
    FailingDisk(const FailingDisk&) = delete;
    FailingDisk& operator=(const FailingDisk&) = delete;

    // The file to attach: the served image, through FUSE.
    std::filesystem::path file() const { return mount_ / "disk"; }
    // The image itself, as the served disk holds it: compare it byte for byte after a case.
    std::filesystem::path image() const { return dir_.path() / "image"; }

    void failReads(const Sectors& sectors);
    void failWrites(const Sectors& sectors);
    // Cuts the image to `bytes`: reads past its new end fail.
    void cutTo(std::uint64_t bytes);

    // From now on every read that reaches the disk takes this long first (0: none), as on a
    // dying disk.
    void delayReads(double seconds);
    // From now on every read that reaches the disk is noted, as its byte offset and length.
    void logReads();
    std::vector<std::pair<std::uint64_t, std::uint64_t>> readsLogged() const;

private:
    void serve(const std::string& server);
    void stop();

    TempDir dir_;
    std::filesystem::path mount_;
};

} // namespace e2e
