#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace structure {

// A cylinder, head and sector triple as the partition table stores it.
struct Chs {
    int cylinder = 0;
    int head = 0;
    int sector = 0;
    friend bool operator==(const Chs&, const Chs&) = default;
};

// The heads and sectors per track that CHS fields are counted in.
struct ChsGeometry {
    int heads = 255;
    int sectorsPerTrack = 63;
};

struct PartitionEntry {
    std::uint8_t bootFlag = 0;       // 0x80 active, 0 not; anything else is damage
    std::uint8_t type = 0;           // 0: the entry is unused
    std::uint32_t relativeStart = 0; // as stored: from the table's own base
    std::uint32_t sectors = 0;
    std::uint64_t firstSector = 0; // on the drive: the base plus the stored start
    Chs firstChs;
    Chs lastChs;
    // Both CHS fields are what the entry's sectors, counted from the drive's start, give in the
    // geometry. Unchecked where the table's device does not say where it lies on its drive.
    bool chsChecked = false;
    bool chsAgrees = false;

    bool used() const { return type != 0 || sectors != 0; }
    std::uint64_t lastSector() const { return firstSector + sectors - (sectors != 0); }
};

// The four entries at byte 446 of an MBR or of an extended boot record.
struct PartitionTable {
    bool signature = false; // 55 AA at byte 510
    std::array<PartitionEntry, 4> entries;
    // Only a 0xEE entry, from sector 1: the guard a GPT puts in front of itself.
    bool protective = false;
    // What the CHS fields were checked in: the drive's, or one the entries all agree with.
    ChsGeometry geometry;
    bool geometryFromTable = false;
};

// Whether the sector can be a partition table: the signature, and boot flags that are 0 or 0x80.
bool looksLikePartitionTable(std::string_view sector);

// `base` is what the entries' starts count from on the drive: 0 for the MBR. In an extended
// boot record the first entry counts from the record's own sector and the second (the link to
// the next record) from the start of the extended partition: `linkBase`. These are sectors of
// the device the table lies on; CHS counts from the drive's start, which is `startOnDrive` on the
// drive (0 for the drive itself), none when unknown.
PartitionTable decodePartitionTable(std::string_view sector, std::uint64_t base,
                                    std::uint64_t linkBase, ChsGeometry geometry,
                                    std::optional<std::uint64_t> startOnDrive);

// The partition type's usual name in Dutch or as the field knows it; "" when unknown.
std::string partitionTypeName(std::uint8_t type);

bool isExtendedType(std::uint8_t type);

// A partition's sectors, first to last, both included.
struct SectorRange {
    std::uint64_t first = 0;
    std::uint64_t last = 0;
};

// The pairs of ranges (by index, the lower first) that share a sector.
std::vector<std::pair<std::size_t, std::size_t>>
overlappingRanges(const std::vector<SectorRange>& ranges);

// The chain of extended boot records in the extended partition that starts at `start` on the
// drive and takes `sectors`: each record's link names the next one, counted from `start`.
struct EbrChain {
    enum class End {
        Last,       // a record without a link: the chain ends as it should
        Loops,      // a link names a record the chain already passed
        TooLong,    // more records than any tool makes: the kernel gives up at this length too
        Outside,    // a link names a sector outside the extended partition
        Unreadable, // a record could not be read, or holds no table
    };
    std::vector<std::uint64_t> records; // the sectors of the records followed, in order
    End end = End::Last;
    std::uint64_t named = 0; // for Loops and Outside: the sector the last link named
};
inline constexpr std::size_t kLongestEbrChain = 100;

// `readSector` gives the 512 bytes of a drive sector, or fewer where it cannot.
EbrChain followEbrChain(std::uint64_t start, std::uint64_t sectors,
                        const std::function<std::string(std::uint64_t)>& readSector);

} // namespace structure
