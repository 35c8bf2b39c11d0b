/*
 * Decodes swap and LUKS headers from sectors the caller has read. Swap takes two calls, because
 * its signature and its details lie in different sectors: the first makes the header, the second
 * fills in the rest.
 */
#include "structure/LinuxHeaders.h"

#include "structure/Bytes.h"

namespace structure {

std::optional<SwapHeader> decodeSwapSignature(std::string_view signatureSector) {
    const Bytes bytes(signatureSector);
    // Ten characters from byte 502 end exactly at the sector's byte 512.
    for (const char* signature : {"SWAPSPACE2", "SWAP-SPACE"})
        if (bytes.holds(502, signature)) return SwapHeader{signature, 0, false, 0, 0, "", ""};
    return {};
}

void decodeSwapInfo(std::string_view infoSector, SwapHeader& header) {
    const Bytes bytes(infoSector);
    // Version 1 shows the byte order: 00 00 00 01 is big-endian. If neither order gives 1,
    // little-endian is used.
    header.bigEndian = bytes.le32(0) != 1 && bytes.be32(0) == 1;
    const auto u32 = [&](std::size_t at) {
        return header.bigEndian ? bytes.be32(at) : bytes.le32(at);
    };
    header.version = u32(0);
    header.lastPage = u32(4);
    header.badPages = u32(8);
    header.uuid = bytes.uuid(12);
    header.label = bytes.text(28, 16);
}

std::optional<LuksHeader> decodeLuksHeader(std::string_view sector) {
    const Bytes bytes(sector);
    if (!bytes.holds(0, "LUKS\xBA\xBE") && !bytes.holds(0, "SKUL\xBA\xBE")) return {};
    LuksHeader header;
    header.version = bytes.be16(6);
    header.secondary = bytes.holds(0, "SKUL");
    header.uuid = bytes.text(168, 40);
    // Any version other than 1 is read by the LUKS2 layout.
    if (header.version == 1) {
        header.cipher = bytes.text(8, 32) + "-" + bytes.text(40, 32);
        header.hash = bytes.text(72, 32);
        header.payloadSector = bytes.be32(104);
    } else {
        header.headerBytes = bytes.be64(8);
        header.sequence = bytes.be64(16);
        header.label = bytes.text(24, 48);
        header.hash = bytes.text(72, 32);
        header.offsetBytes = bytes.be64(256);
    }
    return header;
}

} // namespace structure
