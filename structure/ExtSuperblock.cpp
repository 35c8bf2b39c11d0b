/*
 * Decodes the first sector of an ext superblock into plain values and puts its feature and state
 * bits into words. decodeExtSuperblock is the gate: it yields nothing unless the magic and block
 * size fit. The text methods then work from the stored bit masks alone, so they can be called in
 * any order.
 */
#include "structure/ExtSuperblock.h"

#include "structure/Bytes.h"

namespace structure {

namespace {

struct FeatureName {
    std::uint32_t bit;
    const char* name;
};

// Three separate tables, because the same bit means something else in each mask: 0x4 is
// has_journal here but needs_recovery among the incompatible ones. A set bit without an entry is
// left out of the text.
const FeatureName kCompatible[] = {
    {0x1, "dir_prealloc"},    {0x2, "imagic_inodes"}, {0x4, "has_journal"},
    {0x8, "ext_attr"},        {0x10, "resize_inode"}, {0x20, "dir_index"},
    {0x200, "sparse_super2"}, {0x400, "fast_commit"}, {0x800, "stable_inodes"},
    {0x1000, "orphan_file"},
};
const FeatureName kIncompatible[] = {
    {0x1, "compression"},  {0x2, "filetype"},       {0x4, "needs_recovery"},
    {0x8, "journal_dev"},  {0x10, "meta_bg"},       {0x40, "extent"},
    {0x80, "64bit"},       {0x100, "mmp"},          {0x200, "flex_bg"},
    {0x400, "ea_inode"},   {0x1000, "dirdata"},     {0x2000, "metadata_csum_seed"},
    {0x4000, "large_dir"}, {0x8000, "inline_data"}, {0x10000, "encrypt"},
    {0x20000, "casefold"},
};
const FeatureName kReadOnlyCompatible[] = {
    {0x1, "sparse_super"}, {0x2, "large_file"},         {0x8, "huge_file"},
    {0x10, "uninit_bg"},   {0x20, "dir_nlink"},         {0x40, "extra_isize"},
    {0x100, "quota"},      {0x200, "bigalloc"},         {0x400, "metadata_csum"},
    {0x1000, "read-only"}, {0x2000, "project"},         {0x4000, "shared_blocks"},
    {0x8000, "verity"},    {0x10000, "orphan_present"},
};

void appendNames(std::string& out, std::uint32_t bits, const FeatureName* names,
                 std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        if (!(bits & names[i].bit)) continue;
        // `out` carries over from one table to the next, so the blank is also right between the
        // tables and none comes first.
        if (!out.empty()) out += ' ';
        out += names[i].name;
    }
}

} // namespace

std::string ExtSuperblock::name() const {
    if (incompatible & 0x8) return "jbd"; // journal_dev: an external journal, no file system
    // What ext2 and ext3 know: filetype and meta_bg, ext3 needs_recovery too; sparse_super,
    // large_file and btree_dir. Any other incompatible or read-only bit takes ext4.
    const std::uint32_t ext3Incompatible = 0x2 | 0x4 | 0x10;
    const std::uint32_t ext3ReadOnly = 0x1 | 0x2 | 0x4;
    // This test must precede the journal's, since ext4 usually has a journal too. Incompatible
    // 0x2, read-only 0x3 and compatible 0x4 give ext3; adding extent (0x40) to the incompatible
    // bits gives ext4.
    if ((incompatible & ~ext3Incompatible) || (readOnlyCompatible & ~ext3ReadOnly)) return "ext4";
    if (compatible & 0x4) return "ext3";
    return "ext2";
}

std::string ExtSuperblock::featureNames() const {
    std::string out;
    appendNames(out, compatible, kCompatible, std::size(kCompatible));
    appendNames(out, incompatible, kIncompatible, std::size(kIncompatible));
    appendNames(out, readOnlyCompatible, kReadOnlyCompatible, std::size(kReadOnlyCompatible));
    return out;
}

std::string ExtSuperblock::stateText() const {
    std::string text = (state & 1) ? "schoon" : "niet schoon";
    if (state & 2) text += ", met fouten";
    return text;
}

std::optional<ExtSuperblock> decodeExtSuperblock(std::string_view sector) {
    const Bytes bytes(sector);
    const std::uint32_t logBlockSize = bytes.le32(24);
    // The limit also protects the shift below, which takes its count from the disk: 2 gives 4096
    // bytes, and 6, the largest allowed, 65536.
    if (bytes.le16(56) != 0xEF53 || logBlockSize > 6) return {};
    ExtSuperblock block;
    block.blockSize = 1024ull << logBlockSize;
    block.inodes = bytes.le32(0);
    block.blocks = bytes.le32(4);
    block.freeBlocks = bytes.le32(12);
    block.freeInodes = bytes.le32(16);
    block.firstDataBlock = bytes.le32(20);
    block.state = bytes.le16(58);
    block.blockGroup = bytes.le16(90);
    block.compatible = bytes.le32(92);
    block.incompatible = bytes.le32(96);
    block.readOnlyCompatible = bytes.le32(100);
    block.uuid = bytes.uuid(104);
    block.volumeName = bytes.text(120, 16);
    block.lastMounted = bytes.text(136, 64);
    // With 64bit the high halves of the counts lie further on in the superblock.
    if (block.incompatible & 0x80) {
        // The low halves are already in place, so the high ones are only or-ed in: low 0 with high
        // 1 makes 4294967296 blocks. The cast must come before the shift, as a 32-bit value cannot
        // be shifted by 32.
        block.blocks |= static_cast<std::uint64_t>(bytes.le32(336)) << 32;
        block.freeBlocks |= static_cast<std::uint64_t>(bytes.le32(344)) << 32;
    }
    return block;
}

} // namespace structure
