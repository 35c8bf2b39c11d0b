/*
 * Decodes a GPT header and its partition entries and computes the checksums that tell whether they
 * are intact. The header is read from one sector and gives the place, count, size and CRC of the
 * entry table. The caller fetches that table and passes its bytes to crcOfPrefix and
 * decodeGptEntries. Nothing is refused here for a bad signature or CRC: the results are handed
 * back for the caller to judge.
 */
#include "structure/Gpt.h"

#include "structure/Bytes.h"

#include <zlib.h>

#include <algorithm>
#include <string>

namespace structure {

namespace {

std::uint32_t crc32Of(std::string_view bytes) {
    // This call gives zlib's starting value, so an empty input has CRC 0. Each round passes the
    // CRC so far back in, which makes the result the same as one pass over all the bytes.
    uLong crc = crc32(0L, Z_NULL, 0);
    // zlib takes at most a uInt at a time.
    for (std::size_t at = 0; at < bytes.size(); at += 1u << 30) {
        const std::size_t length = std::min<std::size_t>(bytes.size() - at, 1u << 30);
        crc = crc32(crc, reinterpret_cast<const Bytef*>(bytes.data() + at),
                    static_cast<uInt>(length));
    }
    return static_cast<std::uint32_t>(crc);
}

// One UTF-16LE code unit sequence as UTF-8; unpaired surrogates become U+FFFD.
std::string utf8OfUtf16(const Bytes& bytes, std::size_t at, std::size_t units) {
    std::string out;
    // Each continuation byte carries six bits, the first byte the rest. U+20AC takes the third
    // branch: 0xE0 | 2, 0x80 | 2, 0x80 | 0x2C, which is E2 82 AC.
    const auto append = [&out](std::uint32_t c) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | c >> 6);
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | c >> 12);
            out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | c >> 18);
            out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
            out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    };
    for (std::size_t i = 0; i < units; ++i) {
        const std::uint32_t unit = bytes.le16(at + 2 * i);
        if (unit == 0) break;
        // The test on i + 1 keeps the look ahead inside the field: a high surrogate in the last
        // unit counts as unpaired.
        if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < units) {
            const std::uint32_t low = bytes.le16(at + 2 * (i + 1));
            if (low >= 0xDC00 && low < 0xE000) {
                // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra ++i skips
                // the low half, which would otherwise be added again as U+FFFD.
                append(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        append(unit >= 0xD800 && unit < 0xE000 ? 0xFFFD : unit);
    }
    return out;
}

} // namespace

GptHeader decodeGptHeader(std::string_view sector) {
    const Bytes bytes(sector);
    GptHeader header;
    header.signature = bytes.holds(0, "EFI PART");
    header.revision = bytes.le32(8);
    header.headerSize = bytes.le32(12);
    header.headerCrc = bytes.le32(16);
    header.ownSector = bytes.le64(24);
    header.otherSector = bytes.le64(32);
    header.firstUsable = bytes.le64(40);
    header.lastUsable = bytes.le64(48);
    header.diskGuid = bytes.guid(56);
    header.entriesSector = bytes.le64(72);
    header.entryCount = bytes.le32(80);
    header.entrySize = bytes.le32(84);
    header.entriesCrc = bytes.le32(88);
    // 92 bytes is where the last field read above ends (88 + 4). The upper bounds make sure the
    // substr below yields the full headerSize bytes.
    header.headerSizeValid =
        header.headerSize >= 92 && header.headerSize <= 512 && header.headerSize <= sector.size();
    if (header.headerSizeValid) {
        std::string copy(sector.substr(0, header.headerSize));
        // The stored CRC was taken with its own four bytes at 16 as zeros, so they are blanked in
        // a copy, without changing its length.
        copy.replace(16, 4, 4, '\0');
        header.headerCrcOfBytes = crc32Of(copy);
    }
    return header;
}

bool crcOfPrefix(std::string_view bytes, std::uint64_t length, std::uint32_t& crc) {
    // Compared in 64 bits, before the cast could cut the length short. On failure `crc` keeps the
    // value the caller gave it.
    if (bytes.size() < length) return false;
    crc = crc32Of(bytes.substr(0, static_cast<std::size_t>(length)));
    return true;
}

std::vector<GptEntry> decodeGptEntries(std::string_view bytes, std::uint64_t firstIndex,
                                       std::uint32_t entrySize) {
    std::vector<GptEntry> entries;
    // The name field ends at 56 + 2 * 36 = 128, so a smaller entry would run into the next one.
    // This also stops a size of 0, with which the loop would never advance.
    if (entrySize < 128) return entries;
    const Bytes view(bytes);
    // The size test comes first because the unsigned subtraction would wrap for a shorter input.
    // With 128-byte entries, 512 bytes give offsets 0, 128, 256 and 384; a partial entry at the
    // end is dropped.
    for (std::size_t at = 0; bytes.size() >= entrySize && at <= bytes.size() - entrySize;
         at += entrySize) {
        GptEntry entry;
        // Unused entries are stored as well, so the number follows from the position in the table.
        entry.index = firstIndex + entries.size();
        entry.typeGuid = view.guid(at);
        entry.uniqueGuid = view.guid(at + 16);
        entry.firstSector = view.le64(at + 32);
        entry.lastSector = view.le64(at + 40);
        entry.attributes = view.le64(at + 48);
        entry.name = utf8OfUtf16(view, at + 56, 36);
        entry.used = entry.typeGuid != "00000000-0000-0000-0000-000000000000";
        entries.push_back(entry);
    }
    return entries;
}

std::string gptTypeName(const std::string& typeGuid) {
    static const struct {
        const char* guid;
        const char* name;
    } names[] = {
        {"C12A7328-F81F-11D2-BA4B-00A0C93EC93B", "EFI-systeempartitie"},
        {"21686148-6449-6E6F-744E-656564454649", "BIOS-opstartpartitie"},
        {"0FC63DAF-8483-4772-8E79-3D69D8477DE4", "Linux-bestandssysteem"},
        {"0657FD6D-A4AB-43C4-84E5-0933C84B4F4F", "Linux swap"},
        {"E6D6D379-F507-44C2-A23C-238F2A3DF928", "Linux LVM"},
        {"A19D880F-05FC-4D3B-A006-743F0F84911E", "Linux RAID"},
        {"933AC7E1-2EB4-4F13-B844-0E14E2AEF915", "Linux /home"},
        {"4F68BCE3-E8CD-4DB1-96E7-FBCAF984B709", "Linux root (x86-64)"},
        {"CA7D7CCB-63ED-4C53-861C-1742536059CC", "Linux LUKS"},
        {"EBD0A0A2-B9E5-4433-87C0-68B6B72699C7", "Microsoft basic data"},
        {"E3C9E316-0B5C-4DB8-817D-F92DF00215AE", "Microsoft gereserveerd"},
        {"DE94BBA4-06D1-4D40-A16A-BFD50179D6AC", "Windows herstelomgeving"},
        {"48465300-0000-11AA-AA11-00306543ECAC", "Apple HFS+"},
        {"7C3457EF-0000-11AA-AA11-00306543ECAC", "Apple APFS"},
        {"516E7CB4-6ECF-11D6-8FF8-00022D09712B", "FreeBSD-gegevens"},
    };
    // An exact comparison of text: a GUID in lower case would not be found.
    for (const auto& known : names)
        if (typeGuid == known.guid) return known.name;
    return "";
}

} // namespace structure
