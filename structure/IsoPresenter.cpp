// ISO 9660: the volume descriptors from byte 32768 on, 2048 bytes each, the primary one first
// and a terminator last.

#include "structure/Presenter.h"

#include "structure/Bytes.h"

namespace structure {

namespace {

constexpr std::uint64_t kFirstDescriptor = 64; // byte 32768, in sectors of 512
constexpr std::uint64_t kDescriptorSectors = 4;
constexpr std::uint64_t kMostDescriptors = 16; // read at once; a set is rarely longer

bool isDescriptor(std::string_view bytes) {
    const Bytes b(bytes);
    return b.holds(1, "CD001") && b.u8(6) == 1;
}

// The descriptor's first sector, for any of its four, in the run that starts at byte 32768.
std::optional<std::uint64_t> descriptorStart(std::string_view sector, const SectorPlace& place,
                                             const SectorReader& read) {
    const std::uint64_t end = kFirstDescriptor + kMostDescriptors * kDescriptorSectors;
    if (place.sector < kFirstDescriptor || place.sector >= end) return std::nullopt;
    const std::uint64_t start =
        place.sector - (place.sector - kFirstDescriptor) % kDescriptorSectors;
    if (start == place.sector) {
        if (isDescriptor(sector)) return start;
        return std::nullopt;
    }
    if (isDescriptor(readOrEmpty(read, start, 1))) return start;
    return std::nullopt;
}

std::string descriptorName(std::uint8_t type) {
    switch (type) {
    case 0: return "opstartrecord";
    case 1: return "primaire volumebeschrijving";
    case 2: return "aanvullende volumebeschrijving";
    case 3: return "volumepartitie";
    case 255: return "einde van de reeks";
    default: return "type " + number(type);
    }
}

// The date and time the tools show as its UUID: "2009-09-24-10-34-40-00".
std::string dateText(const Bytes& bytes, std::size_t at) {
    const std::string digits = bytes.text(at, 16);
    if (digits.size() != 16) return "\"" + digits + "\"";
    return digits.substr(0, 4) + "-" + digits.substr(4, 2) + "-" + digits.substr(6, 2) + "-" +
           digits.substr(8, 2) + "-" + digits.substr(10, 2) + "-" + digits.substr(12, 2) + "-" +
           digits.substr(14, 2);
}

bool isIso(std::string_view sector, const SectorPlace& place, const SectorReader& read) {
    return descriptorStart(sector, place, read).has_value();
}

Description describeIso(std::string_view sector, const SectorPlace& place,
                        const SectorReader& read) {
    Builder out;
    out.description.known = true;
    const std::uint64_t start = *descriptorStart(sector, place, read);
    std::string descriptor = readOrEmpty(read, start, kDescriptorSectors);
    if (descriptor.size() < 512) descriptor = std::string(sector);
    const Bytes bytes(descriptor);
    const std::uint8_t type = bytes.u8(0);
    out.description.title = "ISO 9660: " + descriptorName(type);
    if (start != place.sector) return partOf(out.description.title, "de beschrijving", start);
    // The volume begins 16 blocks of 2048 bytes before the first descriptor.
    const std::uint64_t volume = start - kFirstDescriptor;
    if (type == 1) {
        // The last field shown, the creation date, ends at byte 829.
        const bool whole = descriptor.size() >= 829;
        out.line(field("Volumenaam", "\"" + bytes.text(40, 32) + "\""));
        out.line(field("Systeem", "\"" + bytes.text(8, 32) + "\""));
        const std::uint32_t blockSize = bytes.le16(128);
        const std::uint64_t blocks = bytes.le32(80);
        out.line(field("Blokgrootte", number(blockSize) + " bytes"),
                 blockSize != 2048 && blockSize != 512 && blockSize != 1024);
        out.line(field("Blokken",
                       number(blocks) + " (" + number(blocks * blockSize / 512) + " sectoren)"),
                 place.deviceSectors && volume + blocks * blockSize / 512 > *place.deviceSectors);
        if (whole) {
            out.line(field("Gemaakt", dateText(bytes, 813)));
            out.line(field("Uitgever", "\"" + bytes.text(318, 128) + "\""));
            out.line(field("Programma", "\"" + bytes.text(574, 128) + "\""));
        } else {
            out.line(field("Rest",
                           "sector " + number(start + descriptor.size() / 512) + " NIET TE LEZEN"),
                     true);
        }
        const std::uint64_t root = volume + std::uint64_t{bytes.le32(158)} * blockSize / 512;
        out.jump(field("Hoofdmap", "blok " + number(bytes.le32(158)) + ", sector " + number(root)),
                 root);
    }
    // The set: every descriptor up to the terminator, which each one's popup can reach.
    const std::string set =
        readOrEmpty(read, kFirstDescriptor + volume, kMostDescriptors * kDescriptorSectors);
    bool ended = false;
    bool broken = false; // a sector that is no descriptor where the set goes on
    for (std::uint64_t i = 0; !ended && (i + 1) * 2048 <= set.size(); ++i) {
        const std::string_view next = std::string_view(set).substr(i * 2048, 2048);
        broken = !isDescriptor(next);
        if (broken) break;
        const std::uint64_t at = volume + kFirstDescriptor + i * kDescriptorSectors;
        const auto nextType = static_cast<std::uint8_t>(next[0]);
        ended = nextType == 255;
        if (at != place.sector) out.jump(field("Beschrijving", descriptorName(nextType)), at);
    }
    // Where the device ends before the set does, the rest is not there to see: no fault of its.
    if (!ended && type != 255) {
        if (broken || set.size() == kMostDescriptors * kDescriptorSectors * 512)
            out.line(field("Einde van de reeks", "NIET GEVONDEN"), true);
        else
            out.line(field("Einde van de reeks", "ligt voorbij het einde van het apparaat"));
    }
    return out.description;
}

} // namespace

const Presenter kIsoPresenter = {isIso, describeIso};

} // namespace structure
