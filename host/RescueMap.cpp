/*
 * Keeps a disk's read results as byte ranges with one status character each, and turns them into
 * ddrescue mapfile text and back. Parsing builds blocks that run from byte 0 to the map's end
 * without gaps, and the text output lists those blocks again. Marking sectors bad cuts blocks at
 * the range's edges, changes the status between the cuts and then joins equal neighbours. The
 * queries take sector numbers and search the bad blocks for whole sectors. A separate function
 * writes such text straight from a run and its unreadable sectors, with no map in between.
 */
#include "host/RescueMap.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <sstream>

namespace host {

namespace {

constexpr std::uint64_t kSectorBytes = 512;
constexpr std::string_view kDiskComment = "# qdm disk: ";

bool knownStatus(char status) {
    return std::string_view("?*/-+").find(status) != std::string_view::npos;
}

// A number as ddrescue writes it (0x… hexadecimal) or as a user may have typed it (decimal).
std::optional<std::uint64_t> numberOf(std::string_view word) {
    int base = 10;
    // from_chars does not take a 0x prefix, so it is cut off first. A bare "0x" stays decimal and
    // fails at the x.
    if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) {
        word.remove_prefix(2);
        base = 16;
    }
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value, base);
    // The whole word must be used up: "12k" gives none, and so do an empty word and a number too
    // big for 64 bits.
    if (error != std::errc() || end != word.data() + word.size()) return std::nullopt;
    return value;
}

std::vector<std::string> wordsOf(std::string_view line) {
    // The braces matter: with parentheses this line would declare a function.
    std::istringstream in{std::string(line)};
    std::vector<std::string> words;
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}

// Pads to at least eight digits, so 1024 gives 0x00000400. Sixteen digits, the longest case, need
// 19 bytes with prefix and terminator.
std::string hex(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%08llX", static_cast<unsigned long long>(value));
    return text;
}

std::string block(std::uint64_t position, std::uint64_t size, char status) {
    return hex(position) + "  " + hex(size) + "  " + status + "\n";
}

} // namespace

RescueMap::RescueMap(std::uint64_t bytes) {
    // An unknown size leaves the map empty; a block of length 0 would be written out as a line
    // that parse refuses.
    if (bytes > 0) blocks_[0] = {bytes, '?'};
}

std::optional<RescueMap> RescueMap::parse(std::string_view text) {
    RescueMap map;
    bool statusSeen = false;
    std::uint64_t covered = 0;
    while (!text.empty()) {
        const std::size_t newline = text.find('\n');
        std::string_view line = text.substr(0, newline);
        text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
        // Without this, a file with CRLF line ends would leave a carriage return in the disk name
        // and the status line.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // Has to come before the general comment test, which would drop this line as well. If
        // several lines name a disk, the last one counts.
        if (line.substr(0, kDiskComment.size()) == kDiskComment) {
            map.disk_ = std::string(line.substr(kDiskComment.size()));
            continue;
        }
        if (line.empty() || line[0] == '#') continue;
        const std::vector<std::string> words = wordsOf(line);
        if (words.empty()) continue;
        if (!statusSeen) {
            // current_pos current_status [current_pass]
            if (words.size() < 2 || !numberOf(words[0]) || words[1].size() != 1)
                return std::nullopt;
            // Kept word for word, so text() writes back the position, status and pass as they were
            // read.
            map.statusLine_ = std::string(line);
            statusSeen = true;
            continue;
        }
        if (words.size() != 3 || words[2].size() != 1 || !knownStatus(words[2][0]))
            return std::nullopt;
        const auto pos = numberOf(words[0]);
        const auto size = numberOf(words[1]);
        // Blocks must come in ascending order, since one that begins before `covered` is refused.
        // The last test catches an end that wraps past 64 bits.
        if (!pos || !size || *size == 0 || *pos < covered || *pos + *size < *pos)
            return std::nullopt;
        // Keeps the blocks without gaps: after 0 to 512, a block at 1024 first adds an untried one
        // from 512 to 1024.
        if (*pos > covered) map.blocks_[covered] = {*pos, '?'};
        map.blocks_[*pos] = {*pos + *size, words[2][0]};
        covered = *pos + *size;
    }
    if (!statusSeen) return std::nullopt;
    return map;
}

std::string RescueMap::text() const {
    std::string text = "# Mapfile. Created by qdm\n";
    if (!disk_.empty()) text += std::string(kDiskComment) + disk_ + "\n";
    text += "# current_pos  current_status  current_pass\n" + statusLine_ + "\n";
    text += "#      pos        size  status\n";
    for (const auto& [first, block] : blocks_)
        text += hex(first) + "  " + hex(block.end - first) + "  " + block.status + "\n";
    return text;
}

std::uint64_t RescueMap::end() const {
    return blocks_.empty() ? 0 : blocks_.rbegin()->second.end;
}

// Makes `at` the first byte of a block, growing the map with an untried block to reach it.
void RescueMap::split(std::uint64_t at) {
    if (at >= end()) {
        if (at > end()) blocks_[end()] = {at, '?'};
        return;
    }
    // Here `at` lies below the end, and as a block begins at byte 0 there is one at or before `at`
    // to step back to.
    auto block = std::prev(blocks_.upper_bound(at));
    if (block->first == at) return;
    // The copy takes the old end before the next line shortens the block: 0 to 4096 cut at 1024
    // becomes 0 to 1024 and 1024 to 4096, both with the old status.
    blocks_[at] = block->second;
    block->second.end = at;
}

// Joins the block at `at` with its neighbours of the same status.
void RescueMap::mergeAround(std::uint64_t at) {
    auto block = blocks_.find(at);
    if (block == blocks_.end()) return;
    if (block != blocks_.begin()) {
        auto before = std::prev(block);
        if (before->second.status == block->second.status) {
            before->second.end = block->second.end;
            // Erasing from a std::map leaves other iterators valid, so `before` can still be used.
            blocks_.erase(block);
            block = before;
        }
    }
    auto after = std::next(block);
    if (after != blocks_.end() && after->second.status == block->second.status) {
        block->second.end = after->second.end;
        blocks_.erase(after);
    }
}

void RescueMap::markBad(std::uint64_t sector, std::uint64_t count) {
    if (count == 0) return;
    const std::uint64_t first = sector * kSectorBytes;
    const std::uint64_t last = (sector + count) * kSectorBytes;
    if (blocks_.empty()) blocks_[0] = {first == 0 ? last : first, '?'};
    // After both cuts a block begins at `first` and one ends at `last`, so the loop changes whole
    // blocks and nothing outside the range.
    split(first);
    split(last);
    for (auto block = blocks_.find(first); block != blocks_.end() && block->first < last; ++block)
        block->second.status = '-';
    // Joins at most one neighbour on each side, so a range over many old blocks can leave bad
    // blocks side by side; nextBadRun reads across them. The block may now begin before `first`,
    // which is why the last one is looked up below by the byte it holds.
    mergeAround(first);
    // The block ending at `last` may now join the one after it.
    auto block = std::prev(blocks_.upper_bound(last - 1));
    mergeAround(block->first);
}

bool RescueMap::isBad(std::uint64_t sector) const {
    const auto run = nextBadRun(sector);
    // The run found ends past `sector`, so it holds the sector exactly when it does not begin
    // after it.
    return run && run->first <= sector;
}

std::optional<std::pair<std::uint64_t, std::uint64_t>>
RescueMap::nextBadRun(std::uint64_t sector) const {
    const std::uint64_t from = sector * kSectorBytes;
    // Steps back to the block that holds `from`, or to the last block when `from` is past the end.
    auto block = blocks_.upper_bound(from);
    if (block != blocks_.begin()) --block;
    for (; block != blocks_.end(); ++block) {
        if (block->second.status != '-' || block->second.end <= from) continue;
        // Bad blocks next to each other (as another tool may have left them) are one run.
        std::uint64_t end = block->second.end;
        auto next = std::next(block);
        for (; next != blocks_.end() && next->second.status == '-'; ++next)
            end = next->second.end;
        // Rounds inwards so that only sectors bad in full count: bytes 100 to 1500 give sector 1
        // alone, and 100 to 500 give none.
        const std::uint64_t firstSector = (block->first + kSectorBytes - 1) / kSectorBytes;
        const std::uint64_t endSector = end / kSectorBytes;
        if (endSector > firstSector && endSector > sector) return std::pair{firstSector, endSector};
        block = std::prev(next);
    }
    return std::nullopt;
}

std::uint64_t RescueMap::badSectors() const {
    std::uint64_t count = 0;
    // Each run ends past the sector asked for, so going on from its end always advances and counts
    // no sector twice.
    for (auto run = nextBadRun(0); run; run = nextBadRun(run->second))
        count += run->second - run->first;
    return count;
}

std::string rescueMapText(std::uint64_t first, std::uint64_t count,
                          const std::vector<std::uint64_t>& bad) {
    constexpr std::uint64_t kSector = 512;
    std::string text = "# Mapfile. Created by qdm\n"
                       "# current_pos  current_status  current_pass\n" +
                       hex((first + count) * kSector) +
                       "     +               1\n"
                       "#      pos        size  status\n";
    if (first > 0) text += block(0, first * kSector, '?');
    std::uint64_t at = first;
    std::size_t i = 0;
    // Each pass writes one block, bad or finished. With first 10, count 5 and bad 11 and 12,
    // sector 10 is "+", 11 and 12 are "-", and 13 and 14 are "+". The entries of `bad` must be
    // distinct and lie inside the run, or `end` could fall behind `at` and the size would wrap.
    while (at < first + count) {
        const bool unreadable = i < bad.size() && bad[i] == at;
        std::uint64_t end = at;
        if (unreadable) {
            while (i < bad.size() && bad[i] == end) {
                ++end;
                ++i;
            }
        } else {
            end = i < bad.size() ? bad[i] : first + count;
        }
        text += block(at * kSector, (end - at) * kSector, unreadable ? '-' : '+');
        at = end;
    }
    return text;
}

} // namespace host
