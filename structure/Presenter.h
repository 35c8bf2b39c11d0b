#pragma once

// What every format's presenter shares: the popup's line layout, and the entry each format has
// in the table that decides which structure a sector holds.

#include "structure/Describe.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace structure {

inline constexpr std::size_t kNameWidth = 20;

std::string number(std::uint64_t value);
std::string crcText(std::uint32_t value);
// A little-endian CRC's four bytes in the order they lie on the disk, as the tools of Btrfs and XFS
// write it.
std::string storedOrder(std::uint32_t crc);
// "name                value", the name in a column of its own.
std::string field(const std::string& name, const std::string& value);

struct Builder {
    Description description;

    void line(std::string text, bool damaged = false) {
        add(std::move(text), std::nullopt, damaged, false);
    }
    void jump(std::string text, std::uint64_t sector, bool damaged = false) {
        add(std::move(text), sector, damaged, false);
    }
    void jumpOnDrive(std::string text, std::uint64_t sector) {
        add(std::move(text), sector, false, true);
    }
    // A line longer than the popup goes on under the value column, broken after a blank where
    // there is one: names and numbers from a disk can be of any length.
    void add(std::string text, std::optional<std::uint64_t> jump, bool damaged, bool onDrive);
    // Long lists of words over as many lines as they need.
    void words(const std::string& name, const std::string& list);
    // A check of the structure's own checksum: what it stores, and whether that is what its
    // bytes give.
    void checksum(const std::string& name, const std::string& stored, const std::string& computed);
};

std::string readOrEmpty(const SectorReader& read, std::uint64_t first, std::uint64_t count);
// A later sector of a structure that spans several: what it is part of (`title`, `what`), and
// the way to its first sector.
Description partOf(const std::string& title, const std::string& what, std::uint64_t start);
// " NIET TE LEZEN", naming the sector that failed where the reader said which.
std::string unreadableText(const SectorReader& read, std::uint64_t first, std::uint64_t count);

// One format: whether the sector at its place holds the format's structure, and what that says.
// `detect` may read what `describe` reads again: the reads of one description are remembered.
struct Presenter {
    bool (*detect)(std::string_view sector, const SectorPlace& place, const SectorReader& read);
    Description (*describe)(std::string_view sector, const SectorPlace& place,
                            const SectorReader& read);
};

extern const Presenter kGptHeaderPresenter;
extern const Presenter kGptEntriesPresenter;
extern const Presenter kLuksPresenter;
extern const Presenter kBootSectorPresenter;
extern const Presenter kExtPresenter;
extern const Presenter kSwapPresenter;
extern const Presenter kPartitionTablePresenter;
extern const Presenter kBitLockerPresenter;
extern const Presenter kXfsPresenter;
extern const Presenter kBtrfsPresenter;
extern const Presenter kIsoPresenter;
extern const Presenter kSquashfsPresenter;
extern const Presenter kF2fsPresenter;
extern const Presenter kHfsPlusPresenter;
extern const Presenter kApfsPresenter;
extern const Presenter kMdRaidPresenter;
extern const Presenter kLvmPresenter;
extern const Presenter kZfsPresenter;

} // namespace structure
