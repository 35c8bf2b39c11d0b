// The corpus: the formats a user meets next (LVM, md-RAID, XFS, Btrfs, ISO 9660, SquashFS, F2FS,
// HFS+, APFS, BitLocker, ZFS), as their own tools read them.

#include "tests/unit/StructureImages.h"

#include "structure/Bytes.h"
#include "tests/support/CaseName.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace structure;

// ---- the formats a user meets next: each at the sector wipefs names ----

std::string lower(std::string text) {
    // Only A to F change, which is enough to set the screen's hex digits against a tool's: "0A1B
    // klopt" becomes "0a1b klopt".
    for (char& c : text)
        if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// One image and what its first signature must read as. The check gets the finished description and
// the sector it came from, so it has only to compare fields and follow jumps.
struct FormatCase {
    const char* name;
    const char* file;
    const char* type;  // wipefs's name of the signature
    const char* title; // what F9 calls the sector wipefs names
    std::function<void(const CorpusImage&, const Description&, std::uint64_t sector)> check;
    bool cutShort = false; // the image ends before the volume does: its check says what is red
};

class CorpusFormat : public testing::TestWithParam<FormatCase> {};

// wipefs finds the signature, so the sector under test comes from another program and not from the
// code being tested. What the formats have in common is checked here, and the fields are left to
// the case's own check.
TEST_P(CorpusFormat, ReadsWhatTheFieldsToolsReport) {
    const CorpusImage image(GetParam().file);
    SKIP_WITHOUT(image);
    const std::vector<std::uint64_t> offsets = image.wipefsOffsets(GetParam().type);
    ASSERT_FALSE(offsets.empty());
    // wipefs gives bytes. The division rounds down to the sector that holds the signature, which
    // matters where the signature stands further on in it: byte 65600 gives sector 128.
    const std::uint64_t sector = offsets.at(0) / 512;
    const Description description = image.describe(sector, false);
    EXPECT_EQ(description.title, GetParam().title);
    if (!GetParam().cutShort) {
        EXPECT_FALSE(description.damaged()) << allText(description);
    }
    GetParam().check(image, description, sector);
}

// The checks of each format: the fields against the tool's output of the same bytes.
void checkLvm(const CorpusImage& image, const Description& label, std::uint64_t) {
    const std::string pvck = image.tool("pvck --dump headers");
    // stoull with base 16 takes the digits with or without 0x, and hexNumber writes them as the
    // eight digits the screen shows. Text that holds no number makes stoull throw, which fails the
    // test.
    const auto hex = [](const std::string& text) {
        return structure::hexNumber(std::stoull(text, nullptr, 16), 8);
    };
    EXPECT_EQ(valueOf(label, "CRC"), hex(toolValue(pvck, "label_header.crc")) + " klopt");
    std::string uuid = valueOf(label, "PV-UUID");
    EXPECT_EQ(uuid, image.blkid("UUID"));
    // blkid writes the UUID with dashes and pvck without, so the value is compared once as shown
    // and once stripped.
    uuid.erase(std::remove(uuid.begin(), uuid.end(), '-'), uuid.end());
    EXPECT_EQ(uuid, toolValue(pvck, "pv_header.pv_uuid"));
    EXPECT_EQ(valueOf(label, "Grootte"), toolValue(pvck, "pv_header.device_size") + " bytes");
    // Offsets are in bytes and jumps in sectors: 1048576 becomes 2048. Entry 0 of disk_locn is
    // held against the data area, entry 2 against the metadata area.
    EXPECT_EQ(jumpOf(label, "Gegevens"),
              std::stoull(toolValue(pvck, "pv_header.disk_locn[0].offset")) / 512);
    const std::uint64_t area = std::stoull(toolValue(pvck, "pv_header.disk_locn[2].offset")) / 512;
    EXPECT_EQ(jumpOf(label, "Metadata"), area);
    const Description header = image.describe(area, false);
    EXPECT_EQ(header.title, "LVM2-metadatagebied");
    EXPECT_FALSE(header.damaged()) << allText(header);
    EXPECT_EQ(valueOf(header, "CRC"), hex(toolValue(pvck, "mda_header_1.checksum")) + " klopt");
    EXPECT_EQ(valueOf(header, "Grootte"), toolValue(pvck, "mda_header_1.size") + " bytes");
    // The way back leads to sector 0, where this image's physical volume begins.
    EXPECT_EQ(jumpOf(header, "Fysiek volume"), 0u);
}

void checkMd(const CorpusImage& image, const Description& description, std::uint64_t) {
    const std::string examine = image.tool("mdadm --examine");
    // Newer superblocks print "Array UUID", version 0.90 a bare "UUID". The two blanks match the
    // indent before the bare name, and not the single blank inside a longer one.
    const std::string uuid = examine.find("Array UUID") != std::string::npos
                                 ? toolValue(examine, "Array UUID")
                                 : toolValue(examine, "  UUID");
    EXPECT_NE(allText(description).find(uuid), std::string::npos) << allText(description);
    const std::string sum = toolValue(examine, "Checksum");
    // mdadm drops leading zeros and the screen keeps them: "5ffb9a3 - correct" is cut at the blank
    // and padded to "05ffb9a3". The cap of 8 also covers a text without a blank, where find gives
    // npos, and keeps 8 - digits.size() from wrapping below zero.
    const std::string digits = sum.substr(0, std::min<std::size_t>(sum.find(' '), 8));
    EXPECT_EQ(lower(valueOf(description, "Controlesom")),
              std::string(8 - digits.size(), '0') + digits + " klopt");
    EXPECT_NE(toolValue(examine, "Checksum").find("correct"), std::string::npos);
    EXPECT_EQ(valueOf(description, "Niveau"), toolValue(examine, "Raid Level"));
    EXPECT_EQ(valueOf(description, "Gebeurtenissen"), toolValue(examine, "Events"));
    // Three characters, so that "0.90.00" is looked for as "0.9" and "1.2" in full.
    EXPECT_NE(description.title.find(toolValue(examine, "Version").substr(0, 3)), std::string::npos)
        << description.title;
    // Version 0.90 has no data offset, name or device UUID to print, so its check ends here.
    if (examine.find("Data Offset") == std::string::npos) return;
    EXPECT_EQ(jumpOf(description, "Gegevens"), numberAfter(examine, "Data Offset"));
    EXPECT_EQ(valueOf(description, "Naam"), "\"" + toolValue(examine, "Name") + "\"");
    EXPECT_EQ(valueOf(description, "Apparaat-UUID"), toolValue(examine, "Device UUID"));
}

void checkXfs(const CorpusImage& image, const Description& description, std::uint64_t) {
    const std::string sb = image.tool("xfs_db -r -c 'sb 0' -c print");
    EXPECT_EQ(valueOf(description, "UUID"), image.blkid("UUID"));
    // xfsprogs 6 reads no file system with version 1 inodes: blkid's fields are all there is.
    if (sb.find("blocksize") == std::string::npos) return;
    // The newline in these searches ties the name to the start of a line. Without it "dblocks"
    // would also be found inside "fdblocks".
    EXPECT_EQ(valueOf(description, "Blokgrootte"), toolValue(sb, "\nblocksize") + " bytes");
    EXPECT_EQ(valueOf(description, "Blokken"),
              toolValue(sb, "\ndblocks") + ", vrij " + toolValue(sb, "\nfdblocks"));
    EXPECT_EQ(valueOf(description, "Groepen"),
              toolValue(sb, "\nagcount") + " x " + toolValue(sb, "\nagblocks") + " blokken");
    EXPECT_EQ(valueOf(description, "UUID"), toolValue(sb, "\nuuid"));
    EXPECT_EQ(valueOf(description, "Naam"), "\"" + image.blkid("LABEL") + "\"");
    // logstart counts file system blocks: block 20 of 4096 bytes is sector 160.
    EXPECT_EQ(jumpOf(description, "Journaal"),
              numberAfter(sb, "\nlogstart") * numberAfter(sb, "\nblocksize") / 512);
    const std::string crc = toolValue(sb, "\ncrc");
    // Without a checksum in the superblock xfs_db prints a text that starts with "<no". The
    // description must then have no CRC32C line at all, rather than one marked as damaged.
    if (crc.rfind("<no", 0) == 0) {
        EXPECT_EQ(lineStarting(description, "CRC32C"), nullptr);
        return;
    }
    EXPECT_NE(crc.find("(correct)"), std::string::npos) << crc;
    // Skips the 0x and leaves out the verdict that follows the eight digits.
    EXPECT_EQ(lower(valueOf(description, "CRC32C")), crc.substr(2, 8) + " klopt");
}

void checkBtrfs(const CorpusImage& image, const Description& description, std::uint64_t) {
    const std::string sb = image.tool("btrfs inspect-internal dump-super");
    // The tab after csum keeps the search off longer names such as csum_type.
    EXPECT_EQ(lower(valueOf(description, "CRC32C")),
              toolValue(sb, "\ncsum\t").substr(2, 8) + " klopt");
    EXPECT_NE(toolValue(sb, "\ncsum\t").find("[match]"), std::string::npos);
    EXPECT_EQ(valueOf(description, "UUID"), toolValue(sb, "\nfsid"));
    EXPECT_EQ(valueOf(description, "Eigen plaats"), "byte " + toolValue(sb, "\nbytenr"));
    EXPECT_EQ(valueOf(description, "Generatie"), toolValue(sb, "\ngeneration"));
    EXPECT_EQ(valueOf(description, "Grootte"), toolValue(sb, "\ntotal_bytes") + " bytes, " +
                                                   toolValue(sb, "\nbytes_used") + " in gebruik");
    EXPECT_NE(allText(description).find(toolValue(sb, "dev_item.uuid")), std::string::npos);
    // The copy at 64 MiB, where the image reaches it, as the tool reads it.
    const std::string mirror = image.tool("btrfs inspect-internal dump-super -s 1");
    const Line* copy = lineStarting(description, "Reservekopie");
    // The pointer is used right below, so without this line the test must stop rather than go on.
    ASSERT_NE(copy, nullptr) << allText(description);
    const Description second = image.describe(*copy->jump, false);
    EXPECT_EQ(second.title, "Btrfs-superblok (reservekopie)");
    // Each superblock holds its own address, so the copy differs from the first in place and CRC.
    // Both are compared with the tool's reading of the copy, not with the values above.
    EXPECT_EQ(valueOf(second, "Eigen plaats"), "byte " + toolValue(mirror, "\nbytenr"));
    EXPECT_EQ(lower(valueOf(second, "CRC32C")),
              toolValue(mirror, "\ncsum\t").substr(2, 8) + " klopt");
    // Any of the superblock's further sectors says what it is part of.
    EXPECT_EQ(jumpOf(image.describe(*copy->jump + 3, false), "Deel van"), *copy->jump);
}

void checkIsoDescriptors(const CorpusImage& image, const Description& pvd, std::uint64_t sector) {
    // A descriptor takes 2048 bytes, four sectors of 512, so sector + 2 still lies inside the
    // first one.
    EXPECT_EQ(jumpOf(image.describe(sector + 2, false), "Deel van"), sector);
    // Keeps the last of the lines that start with "Beschrijving" and follows its jump, which must
    // reach the descriptor that closes the series.
    const Line* last = nullptr;
    for (const Line& line : pvd.lines)
        if (line.text.rfind("Beschrijving", 0) == 0) last = &line;
    ASSERT_NE(last, nullptr) << allText(pvd);
    EXPECT_EQ(image.describe(*last->jump, false).title, "ISO 9660: einde van de reeks");
}

void checkIso(const CorpusImage& image, const Description& description, std::uint64_t sector) {
    const std::string info = image.tool("isoinfo -d -i");
    EXPECT_EQ(valueOf(description, "Volumenaam"), "\"" + toolValue(info, "Volume id") + "\"");
    EXPECT_EQ(valueOf(description, "Systeem"), "\"" + toolValue(info, "System id") + "\"");
    EXPECT_EQ(wrappedValue(description, "Programma"),
              "\"" + toolValue(info, "Application id") + "\"");
    EXPECT_EQ(valueOf(description, "Blokgrootte"),
              toolValue(info, "Logical block size is") + " bytes");
    // Cut at the first blank to leave the count alone. Without a blank find gives npos, and the
    // whole value is compared.
    EXPECT_EQ(valueOf(description, "Blokken").substr(0, valueOf(description, "Blokken").find(' ')),
              toolValue(info, "Volume size is"));
    checkIsoDescriptors(image, description, sector);
}

// An image cut short of its volume: isoinfo cannot read it, blkid reads the descriptor, and
// isosize gives the volume's size, which the image does not reach.
void checkCutIso(const CorpusImage& image, const Description& description, std::uint64_t) {
    EXPECT_EQ(valueOf(description, "Volumenaam"), "\"" + image.blkid("LABEL") + "\"");
    // For ISO 9660 blkid makes its UUID from a date and time in the descriptor, so it can be set
    // against the date shown.
    EXPECT_EQ(valueOf(description, "Gemaakt"), image.blkid("UUID"));
    EXPECT_EQ(wrappedValue(description, "Uitgever"), "\"" + image.blkid("PUBLISHER_ID") + "\"");
    EXPECT_EQ(wrappedValue(description, "Programma"), "\"" + image.blkid("APPLICATION_ID") + "\"");
    EXPECT_GT(std::stoull(image.tool("isosize")), image.bytes.size());
    // Checks both ways: the "Blokken" line must be marked as damaged, and no other line may be.
    for (const Line& line : description.lines)
        EXPECT_EQ(line.damaged, line.text.rfind("Blokken", 0) == 0) << allText(description);
}

void checkSquashfs(const CorpusImage& image, const Description& description, std::uint64_t) {
    const std::string info = image.tool("unsquashfs -s");
    EXPECT_EQ(valueOf(description, "Compressie"), toolValue(info, "Compression"));
    EXPECT_EQ(valueOf(description, "Blokgrootte"), toolValue(info, "Block size") + " bytes");
    EXPECT_EQ(valueOf(description, "Inodes"), toolValue(info, "Number of inodes"));
    EXPECT_EQ(valueOf(description, "Fragmenten"), toolValue(info, "Number of fragments"));
    EXPECT_EQ(valueOf(description, "Id's"), toolValue(info, "Number of ids"));
    // Only the first number counts, as unsquashfs repeats the size in larger units after it.
    EXPECT_EQ(valueOf(description, "Grootte"),
              std::to_string(numberAfter(info, "Filesystem size")) + " bytes");
    EXPECT_EQ(valueOf(description, "Versie"), image.blkid("VERSION"));
}

void checkF2fs(const CorpusImage& image, const Description& description, std::uint64_t sector) {
    const std::string dump = image.tool("dump.f2fs -d 1");
    // Takes the number after the colon, the decimal one of the two that dump.f2fs prints. The
    // newline ties the name to the start of a line, and the blank in "segment_count " keeps out
    // longer names that begin the same way.
    const auto field = [&](const std::string& name) {
        return std::to_string(numberAfter(toolValue(dump, "\n" + name), ":"));
    };
    EXPECT_EQ(valueOf(description, "Naam"), "\"" + image.blkid("LABEL") + "\"");
    EXPECT_EQ(valueOf(description, "UUID"), image.blkid("UUID"));
    EXPECT_EQ(valueOf(description, "Versie"), image.blkid("VERSION"));
    EXPECT_EQ(valueOf(description, "Segmenten"), field("segment_count "));
    EXPECT_EQ(lower(valueOf(description, "CRC32")),
              toolValue(dump, "\ncrc").substr(3, 8) + " klopt");
    // The tool gives a power of two: 3 means 1 << 3, or 8 sectors to a block.
    const std::uint64_t perBlock = 1ull
                                   << numberAfter(toolValue(dump, "\nlog_sectors_per_block"), ":");
    // Block addresses count from the start of the volume, and the superblock stands two sectors
    // further on, hence sector - 2. With 8 sectors to a block and a volume at sector 0, block 512
    // must give sector 4096.
    for (const auto& [line, name] : {std::pair{"Checkpoint", "cp_blkaddr"},
                                     {"SIT", "sit_blkaddr"},
                                     {"NAT", "nat_blkaddr"},
                                     {"SSA", "ssa_blkaddr"},
                                     {"Hoofdgebied", "main_blkaddr"}})
        EXPECT_EQ(jumpOf(description, line), sector - 2 + std::stoull(field(name)) * perBlock)
            << line;
    const Description copy = image.describe(jumpOf(description, "Reservekopie"), false);
    EXPECT_EQ(copy.title, "F2FS-superblok (reservekopie)");
    EXPECT_EQ(jumpOf(copy, "Primair"), sector);
}

void checkHfsPlus(const CorpusImage& image, const Description& description, std::uint64_t sector) {
    EXPECT_EQ(valueOf(description, "Blokgrootte"), image.blkid("BLOCK_SIZE") + " bytes");
    // There and back: the copy is reached from the primary header and must lead to the same sector
    // again.
    const Description copy = image.describe(jumpOf(description, "Reservekopie"), false);
    EXPECT_EQ(copy.title, "HFS+-volumekop (reservekopie)");
    EXPECT_FALSE(copy.damaged()) << allText(copy);
    EXPECT_EQ(jumpOf(copy, "Primair"), sector);
}

void checkApfs(const CorpusImage& image, const Description& description, std::uint64_t) {
    EXPECT_EQ(valueOf(description, "UUID"), image.blkid("UUID"));
    EXPECT_EQ(valueOf(description, "Blokgrootte"), image.blkid("BLOCK_SIZE") + " bytes");
}

void checkBitLocker(const CorpusImage& image, const Description& description, std::uint64_t) {
    EXPECT_EQ(valueOf(description, "Versie"), image.blkid("VERSION"));
}

// Leaves the description it is given unused: that one covers the first uberblock, while the loop
// describes each one that wipefs reports.
void checkZfs(const CorpusImage& image, const Description&, std::uint64_t) {
    // Every uberblock wipefs finds, each in its label.
    for (const std::uint64_t offset : image.wipefsOffsets("zfs_member")) {
        const Description uberblock = image.describe(offset / 512, false);
        EXPECT_EQ(uberblock.title, "ZFS-uberblok") << offset;
        // A label is 256 KiB, or 512 sectors. Integer division gives the label's number and the
        // product its first sector: offset 397312 lies in label 1, so the jump is 512. This holds
        // for labels that start on a multiple of 256 KiB.
        EXPECT_EQ(jumpOf(uberblock, "Label"), offset / (256 * 1024) * 512) << offset;
        EXPECT_EQ(valueOf(uberblock, "Versie"), image.blkid("VERSION"));
        EXPECT_EQ(valueOf(uberblock, "Pool-GUID"), image.blkid("UUID"));
        EXPECT_EQ(valueOf(uberblock, "Apparaat-GUID"), image.blkid("UUID_SUB"));
        // More text may follow the name, so only its length plus the two quotes is compared.
        EXPECT_EQ(valueOf(uberblock, "Pool").substr(0, image.blkid("LABEL").size() + 2),
                  "\"" + image.blkid("LABEL") + "\"");
    }
}

// The type is wipefs's word, the title the screen's. The UDF image is looked up by its udf
// signature, yet the sector found must read as an ISO 9660 descriptor. The two XFS images share
// one check, as do the two md-RAID ones, and those checks branch on what the tool prints.
INSTANTIATE_TEST_SUITE_P(
    Images, CorpusFormat,
    testing::Values(
        FormatCase{"Lvm2", "util-linux/fs/lvm2.img.xz", "LVM2_member", "LVM2-label (fysiek volume)",
                   checkLvm},
        FormatCase{"MdRaid1", "util-linux/fs/mdraid-1.img.xz", "linux_raid_member",
                   "md-RAID-superblok, versie 1.2", checkMd},
        FormatCase{"MdRaid090", "util-linux/fs/mdraid.img.xz", "linux_raid_member",
                   "md-RAID-superblok, versie 0.90", checkMd},
        FormatCase{"Xfs", "util-linux/fs/xfs.img.xz", "xfs", "XFS-superblok", checkXfs},
        FormatCase{"XfsV5", "util-linux/fs/xfs-v5.img.xz", "xfs", "XFS-superblok", checkXfs},
        FormatCase{"Btrfs", "util-linux/fs/btrfs.img.xz", "btrfs", "Btrfs-superblok", checkBtrfs},
        FormatCase{"Iso9660", "util-linux/fs/iso.img.xz", "iso9660",
                   "ISO 9660: primaire volumebeschrijving", checkIso},
        FormatCase{"Iso9660UdfBridge", "util-linux/fs/udf.img.xz", "udf",
                   "ISO 9660: primaire volumebeschrijving", checkIso},
        FormatCase{"Iso9660CutShort", "util-linux/isosize/sample.iso.xz", "iso9660",
                   "ISO 9660: primaire volumebeschrijving", checkCutIso, true},
        FormatCase{"Squashfs", "util-linux/fs/squashfs4.img.xz", "squashfs", "SquashFS-superblok",
                   checkSquashfs},
        FormatCase{"F2fs", "util-linux/fs/f2fs.img.xz", "f2fs", "F2FS-superblok", checkF2fs},
        FormatCase{"HfsPlus", "util-linux/fs/hfsplus.img.xz", "hfsplus", "HFS+-volumekop",
                   checkHfsPlus},
        FormatCase{"Apfs", "util-linux/fs/apfs.img.xz", "apfs", "APFS-container-superblok",
                   checkApfs},
        FormatCase{"BitLocker", "util-linux/fs/bitlocker-win7.img.xz", "BitLocker",
                   "BitLocker-opstartsector", checkBitLocker},
        FormatCase{"Zfs", "util-linux/fs/zfs.img.xz", "zfs_member", "ZFS-uberblok", checkZfs}),
    CaseName());

// ---- a later sector of a structure that spans several ----

struct PartCase {
    const char* name;
    const char* file;
    const char* type;    // wipefs's name of the signature at the structure's start
    // Must stay inside the structure: 7 is the last sector of one of 4096 bytes, 3 the last of an
    // ISO 9660 descriptor of 2048.
    std::uint64_t later; // sectors after it
    const char* title;
};

class CorpusPartOf : public testing::TestWithParam<PartCase> {};

TEST_P(CorpusPartOf, SaysWhatItIsPartOfAndLeadsToItsStart) {
    const CorpusImage image(GetParam().file);
    SKIP_WITHOUT(image);
    // Takes the signature's sector as the structure's start, which holds as long as the signature
    // lies within the structure's first 512 bytes.
    const std::uint64_t start = image.wipefsOffsets(GetParam().type).at(0) / 512;
    const Description description = image.describe(start + GetParam().later, false);
    // A later sector has the same title as the first one, so the "Deel van" line has to tell the
    // two apart.
    EXPECT_EQ(description.title, GetParam().title);
    EXPECT_EQ(jumpOf(description, "Deel van"), start) << allText(description);
    EXPECT_FALSE(description.damaged()) << allText(description);
}

INSTANTIATE_TEST_SUITE_P(
    Images, CorpusPartOf,
    testing::Values(PartCase{"Apfs", "util-linux/fs/apfs.img.xz", "apfs", 5,
                             "APFS-container-superblok"},
                    PartCase{"F2fs", "util-linux/fs/f2fs.img.xz", "f2fs", 4, "F2FS-superblok"},
                    PartCase{"MdRaid090", "util-linux/fs/mdraid.img.xz", "linux_raid_member", 7,
                             "md-RAID-superblok, versie 0.90"},
                    PartCase{"Zfs", "util-linux/fs/zfs.img.xz", "zfs_member", 1, "ZFS-uberblok"},
                    PartCase{"Btrfs", "util-linux/fs/btrfs.img.xz", "btrfs", 7, "Btrfs-superblok"},
                    PartCase{"Iso9660", "util-linux/fs/iso.img.xz", "iso9660", 3,
                             "ISO 9660: primaire volumebeschrijving"}),
    CaseName());

// ---- each format's own checksum, over a copy with one bit changed ----

struct ChecksumCase {
    const char* name;
    const char* file;
    const char* type;   // wipefs's name of the signature
    // Must be a byte the checksum covers. Values from 512 up fall in a later sector, 3000 in
    // sector 5 counted from 0, so those cases also need the rest of the structure to be read.
    std::uint64_t byte; // changed, from the start of the structure's sector
    const char* line;   // the check that then fails
};

class CorpusChecksum : public testing::TestWithParam<ChecksumCase> {};

TEST_P(CorpusChecksum, FailsOnOneBitChanged) {
    // Not const, unlike the images in the other tests, since flip changes it.
    CorpusImage image(GetParam().file);
    SKIP_WITHOUT(image);
    const std::uint64_t sector = image.wipefsOffsets(GetParam().type).at(0) / 512;
    // Described before the flip: the line has to be sound at first, or a check that fails on any
    // input would pass this test. The pointer below points into this description, so it must stay
    // alive.
    const Description before = image.describe(sector, false);
    const Line* sound = lineStarting(before, GetParam().line);
    ASSERT_NE(sound, nullptr);
    EXPECT_FALSE(sound->damaged) << sound->text;
    image.flip(sector * 512 + GetParam().byte, 2);
    const Description description = image.describe(sector, false);
    const Line* failed = lineStarting(description, GetParam().line);
    ASSERT_NE(failed, nullptr) << allText(description);
    EXPECT_TRUE(failed->damaged) << allText(description);
    // The reason counts as well as the mark: "KLOPT NIET" is a sum that does not match, while an
    // unreadable sector gives "NIET TE LEZEN".
    EXPECT_NE(failed->text.find("KLOPT NIET"), std::string::npos) << failed->text;
}

INSTANTIATE_TEST_SUITE_P(
    Images, CorpusChecksum,
    testing::Values(ChecksumCase{"Btrfs", "util-linux/fs/btrfs.img.xz", "btrfs", 3000, "CRC32C"},
                    ChecksumCase{"XfsV5", "util-linux/fs/xfs-v5.img.xz", "xfs", 110, "CRC32C"},
                    ChecksumCase{"F2fs", "util-linux/fs/f2fs.img.xz", "f2fs", 2000, "CRC32"},
                    ChecksumCase{"Apfs", "util-linux/fs/apfs.img.xz", "apfs", 4000, "Fletcher-64"},
                    ChecksumCase{"MdRaid1", "util-linux/fs/mdraid-1.img.xz", "linux_raid_member",
                                 40, "Controlesom"},
                    ChecksumCase{"MdRaid090", "util-linux/fs/mdraid.img.xz", "linux_raid_member",
                                 3000, "Controlesom"},
                    ChecksumCase{"LvmLabel", "util-linux/fs/lvm2.img.xz", "LVM2_member", 100,
                                 "CRC"}),
    CaseName());

// ---- a sector the reader could not read ----

TEST(CorpusUnreadable, TheSectorThatFailedIsNamedWhereTheReaderSaysWhich) {
    const char* file = "util-linux/fs/btrfs.img.xz";
    const CorpusImage image(file);
    if (!image.present) GTEST_SKIP() << "no corpus image at " << (kCorpus / file);
    const std::uint64_t start = image.wipefsOffsets("btrfs").at(0) / 512;
    // Past the sector handed to describeSector, yet within the 4096 bytes the CRC needs, so the
    // failure can only come in through the reader.
    const std::uint64_t bad = start + 3;
    // As a failing disk reads: the sectors up to the bad one, and which one that was.
    const SectorReader failing = [&](std::uint64_t first, std::uint64_t count) {
        // Ranges wholly before or after the bad sector are passed on. A read of 8 sectors from
        // start gives (bad - first) * 512 = 1536 bytes and the number of the bad sector, and a
        // read that begins at the bad sector gives no bytes.
        if (first > bad || first + count <= bad) return image.reader()(first, count);
        return SectorsRead(image.bytes.substr(first * 512, (bad - first) * 512), bad);
    };
    const Description description =
        describeSector(image.sector(start), {start, false, image.sectors(), {}}, failing);
    const Line* crc = lineStarting(description, "CRC32C");
    ASSERT_NE(crc, nullptr) << allText(description);
    EXPECT_TRUE(crc->damaged);
    // The sector named is start + 3, counted from the start of the image and not from the
    // superblock.
    EXPECT_NE(crc->text.find("NIET TE LEZEN (sector " + std::to_string(bad) + ")"),
              std::string::npos)
        << crc->text;
}

} // namespace
