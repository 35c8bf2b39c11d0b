#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace structure {

// A Linux swap area's header: the signature ends its first page (4 KiB on most machines, 8 KiB
// or more on some), in the page's last sector; what version 1 says of itself lies 1024 bytes
// into the page, the 3rd sector, in the byte order of the machine that wrote it. Version 0
// ("SWAP-SPACE") keeps only a bitmap of the good pages in front of its signature.
struct SwapHeader {
    std::string signature; // "SWAPSPACE2", or the old "SWAP-SPACE"
    std::uint32_t version = 0;
    bool bigEndian = false;
    std::uint32_t lastPage = 0;
    std::uint32_t badPages = 0;
    std::string uuid;
    std::string label;
};

// `signatureSector` is the last sector of the area's first page, `infoSector` its 3rd.
std::optional<SwapHeader> decodeSwapSignature(std::string_view signatureSector);
void decodeSwapInfo(std::string_view infoSector, SwapHeader& header);

// A LUKS header (version 1 or 2) at the start of an encrypted partition.
struct LuksHeader {
    std::uint16_t version = 0;
    bool secondary = false;          // LUKS2's second copy, "SKUL" in front
    std::string label;               // LUKS2 only
    std::string cipher;              // LUKS1: name and mode, "aes-xts-plain64"
    std::string hash;                // LUKS1: the key's hash; LUKS2: the header's checksum's
    std::uint64_t payloadSector = 0; // LUKS1: where the encrypted data starts
    std::uint64_t headerBytes = 0;   // LUKS2: the binary and JSON area; the copy follows it
    std::uint64_t sequence = 0;      // LUKS2
    std::uint64_t offsetBytes = 0;   // LUKS2: where this copy lies, 0 for the primary header
    std::string uuid;
};

std::optional<LuksHeader> decodeLuksHeader(std::string_view sector);

} // namespace structure
