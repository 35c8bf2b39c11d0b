#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace structure {

struct GptHeader {
    bool signature = false; // "EFI PART"
    std::uint32_t revision = 0;
    std::uint32_t headerSize = 0;
    std::uint32_t headerCrc = 0;        // as stored
    std::uint32_t headerCrcOfBytes = 0; // over the header as it is, its own CRC field as zeros
    bool headerSizeValid = false; // 92 up to the sector's 512 bytes; otherwise no CRC is taken
    std::uint64_t ownSector = 0;
    std::uint64_t otherSector = 0; // the backup header's, or the primary's in a backup
    std::uint64_t firstUsable = 0;
    std::uint64_t lastUsable = 0;
    std::string diskGuid;
    std::uint64_t entriesSector = 0;
    std::uint32_t entryCount = 0;
    std::uint32_t entrySize = 0;
    std::uint32_t entriesCrc = 0;

    bool headerCrcGood() const { return headerSizeValid && headerCrc == headerCrcOfBytes; }
    // The bytes the entry table takes, which its CRC covers.
    std::uint64_t entriesBytes() const {
        return static_cast<std::uint64_t>(entryCount) * entrySize;
    }
};

GptHeader decodeGptHeader(std::string_view sector);

// The CRC32 of the first `length` bytes of `bytes`, or none when it holds fewer.
bool crcOfPrefix(std::string_view bytes, std::uint64_t length, std::uint32_t& crc);

struct GptEntry {
    std::uint64_t index = 0; // 1-based, as the partition's number
    std::string typeGuid;
    std::string uniqueGuid;
    std::uint64_t firstSector = 0;
    std::uint64_t lastSector = 0;
    std::uint64_t attributes = 0;
    std::string name;  // UTF-16 as stored, in UTF-8; up to the first zero character
    bool used = false; // a type GUID other than all zeros
};

// The entries that lie whole in `bytes`, the first of them numbered `firstIndex`. An entry size
// below 128 gives none.
std::vector<GptEntry> decodeGptEntries(std::string_view bytes, std::uint64_t firstIndex,
                                       std::uint32_t entrySize);

// The common name of a partition type GUID; "" when unknown.
std::string gptTypeName(const std::string& typeGuid);

} // namespace structure
