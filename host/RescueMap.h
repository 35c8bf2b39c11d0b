#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace host {

// What is known of one disk's sectors, in the mapfile format of GNU ddrescue, so that the user
// can go on with ddrescue (or ddrescuelog) where the editor left off, and the editor itself need
// not read known-bad areas again.
//
// The editor only ever learns that sectors cannot be read: it marks them "-" (bad sector) and
// leaves everything else as it found it. A map that ddrescue has worked on keeps what ddrescue
// wrote in it ("+" for copied, "*" and "/" for areas it still means to trim and scrape), since
// ddrescue would otherwise copy again what it has or skip what it still owes.
class RescueMap {
public:
    struct Block {
        std::uint64_t end = 0; // one past its last byte
        char status = '?';
    };

    // A map of nothing tried on a disk of `bytes` bytes (0 when the size is not known: the map
    // then ends where its last bad sector does).
    explicit RescueMap(std::uint64_t bytes = 0);

    // Reads a mapfile; none when it is not one (no status line, a block that is not a number
    // pair with a known status, blocks that overlap). Blocks that leave a gap are taken as they
    // stand, the gap as not tried. Comment lines are kept only for the one that names the disk.
    static std::optional<RescueMap> parse(std::string_view text);
    // The mapfile: the comment lines, the status line and every block from byte 0 on.
    std::string text() const;

    // The line "# qdm disk: …" that says whose map it is; empty when none.
    const std::string& disk() const { return disk_; }
    void setDisk(std::string disk) { disk_ = std::move(disk); }

    // Marks `count` sectors of 512 bytes from `sector` on as bad; the map grows to cover them.
    void markBad(std::uint64_t sector, std::uint64_t count = 1);
    // Whether every byte of the sector is marked bad.
    bool isBad(std::uint64_t sector) const;
    // The first run of sectors marked bad that ends past `sector`, as first sector and end (one
    // past its last); none when no bad sector lies at or past it. A run that contains `sector`
    // is given as it is, beginning before it.
    std::optional<std::pair<std::uint64_t, std::uint64_t>> nextBadRun(std::uint64_t sector) const;
    // How many sectors are marked bad.
    std::uint64_t badSectors() const;
    // One past the last byte the map covers.
    std::uint64_t end() const;

private:
    void split(std::uint64_t at);
    void mergeAround(std::uint64_t at);

    std::map<std::uint64_t, Block> blocks_; // by first byte; they tile [0, end) without gaps
    std::string statusLine_ = "0x00000000     ?               1";
    std::string disk_;
};

// A GNU ddrescue mapfile of a saved run of sectors: the run's sectors finished ("+") but for
// the unreadable ones ("-"), everything before the run not tried ("?"); positions in bytes from
// the device's start, as ddrescue keeps them, so that ddrescue can go on from it and
// ddrescuelog read it. `bad` in ascending order.
std::string rescueMapText(std::uint64_t first, std::uint64_t count,
                          const std::vector<std::uint64_t>& bad);

} // namespace host
