/*
 * Imitates in memory what a few shell command lines would do to disks, so that a run touches work
 * files but no device. run() splits a line at its blanks, compares the words with the known forms
 * and hands the device and sector texts to read() or write(), or calls copy(). Bytes travel
 * between devices_ and the work files, so a write takes whatever the latest read, copy or caller
 * left in the buffer file. The result tells which form was recognised, not whether any bytes
 * moved.
 */
#pragma once

#include "host/WorkFiles.h"

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Stands in for sfdisk, dd and cp in the fuzz targets: a few small devices in memory, and a
// reader that knows the editor's command lines word for word. A line of any other form is
// reported as Unknown rather than guessed at, so that the targets can tell exactly which lines
// could have changed a disk.
class StandInDisks {
public:
    // Unknown also covers a known form with a malformed device word; nothing has been changed when
    // it is returned.
    enum class Command { Probe, Read, Query, Write, SaveCopy, RestoreCopy, Unknown };

    // Every run starts from the same disks, copied from one set made once.
    StandInDisks()
        : devices_(initialDevices()) {}

    Command run(const std::string& line) {
        const std::vector<std::string_view> words = split(line);
        const auto is = [&](std::initializer_list<std::string_view> expected) {
            return std::equal(words.begin(), words.end(), expected.begin(), expected.end());
        };
        if (words.size() == 5 && words[0] == "sfdisk" && words[1] == "-g" && words[3] == ">" &&
            words[4] == kProbeFileName) {
            const auto device = deviceOf(words[2]);
            if (!device) return Command::Unknown;
            // The file is emptied even for a device that is not in the map, as the shell's
            // redirection does before sfdisk fails; whoever reads it then finds no line.
            std::ofstream probe(kProbeFileName, std::ios::binary | std::ios::trunc);
            if (const auto found = devices_.find(*device); found != devices_.end())
                probe << found->second.probeLine << "\n";
            return Command::Probe;
        }
        // The fourth word holds the device, so it is compared with itself here. The count check
        // keeps words[3] from being read in a shorter line, and the && keeps the suffix test
        // behind it.
        if (is({"[", "\"$(blockdev", "--getro", words.size() == 7 ? words[3] : "", "=", "0",
                "]"}) &&
            words[3].ends_with(")\"")) {
            if (!deviceOf(words[3].substr(0, words[3].size() - 2))) return Command::Unknown;
            return Command::Query;
        }
        if (words.size() == 4 && words[0] == "[" && words[1] == "-b" && words[3] == "]") {
            if (!deviceOf(words[2])) return Command::Unknown;
            return Command::Query;
        }
        if (words.size() >= 6 && words[0] == "dd" && words[3] == "bs=512" &&
            words[4] == "count=1") {
            // The words are views into line, so the end of the sixth one gives the length of the
            // first dd command, whose text must come back unchanged in the fallback.
            const std::string plain = line.substr(
                0, static_cast<std::size_t>(words[5].data() + words[5].size() - line.data()));
            const std::string_view of = words[2];
            if ((of == std::string("of=") + kBufferFileName ||
                 of == std::string("of=") + kCompareFileName) &&
                line.substr(plain.size()) ==
                    " iflag=direct 2>/dev/null || { blockdev --flushbufs " +
                        std::string(after(words[1], "if=").value_or("")) + "; " + plain + "; }") {
                const auto device = deviceOf(after(words[1], "if="));
                const auto sector = after(words[5], "skip=");
                if (!device || !sector) return Command::Unknown;
                read(*device, *sector, std::string(of.substr(3)));
                return Command::Read;
            }
            if (words.size() == 7 && words[1] == std::string("if=") + kBufferFileName &&
                words[6] == "conv=notrunc,nocreat,fsync") {
                const auto device = deviceOf(after(words[2], "of="));
                const auto sector = after(words[5], "seek=");
                if (!device || !sector) return Command::Unknown;
                // A sector text that is no number, or a device that is not in the map, still
                // counts as Write although no byte changes.
                write(*device, *sector);
                return Command::Write;
            }
            return Command::Unknown;
        }
        if (is({"cp", kBufferFileName, kBackupFileName})) {
            copy(kBufferFileName, kBackupFileName);
            return Command::SaveCopy;
        }
        if (is({"cp", kBackupFileName, kBufferFileName})) {
            copy(kBackupFileName, kBufferFileName);
            return Command::RestoreCopy;
        }
        return Command::Unknown;
    }

private:
    struct Device {
        std::string bytes;
        std::string probeLine;
    };

    // Geometries that put End on the last sector, before sector 0, beyond the data, and on a
    // fraction; wordings in English, in Dutch and without counts. Byte i of sector s is
    // (s + i) mod 256, so that every sector is recognisable.
    static const std::map<std::string, Device>& initialDevices() {
        static const std::map<std::string, Device> devices = [] {
            std::map<std::string, Device> made;
            const auto add = [&](const std::string& name, std::size_t sectors,
                                 std::string probeLine) {
                std::string bytes(sectors * 512, '\0');
                for (std::size_t i = 0; i < bytes.size(); ++i)
                    bytes[i] = static_cast<char>((i / 512 + i % 512) & 255);
                made[name] = {std::move(bytes), std::move(probeLine)};
            };
            // Cylinders times heads times sectors gives 1 * 2 * 32 = 64 here, exactly the device's
            // sectors; hda1 gives 0, and sda far more than its 16.
            add("hda", 64, "/dev/hda: 1 cylinders, 2 heads, 32 sectors/track");
            add("hda1", 8, "/dev/hda1: 0 cylinders, 255 heads, 63 sectors/track");
            add("hdb", 8, "/dev/hdb: 2 cilinders, 1 koppen, 4 sectoren/spoor");
            add("sda", 16, "/dev/sda: 1000000000000 cylinders, 255 heads, 63 sectors/track");
            add("sdb3", 4, "/dev/sdb3: geometry unknown");
            add("sdc12", 2, "/dev/sdc12: 3.5 cylinders, 2 heads, 1 sectors/track");
            return made;
        }();
        return devices;
    }

    static std::vector<std::string_view> split(std::string_view line) {
        std::vector<std::string_view> words;
        // Empty words are kept: two blanks in a row or one at the end give an empty word, so a
        // line with different spacing matches no form. The <= lets the word after a final blank,
        // and the single one of an empty line, be stored.
        for (std::size_t start = 0; start <= line.size();) {
            const std::size_t end = std::min(line.find(' ', start), line.size());
            words.push_back(line.substr(start, end - start));
            start = end + 1;
        }
        return words;
    }

    static std::optional<std::string_view> after(std::string_view word, std::string_view prefix) {
        if (!word.starts_with(prefix)) return std::nullopt;
        return word.substr(prefix.size());
    }

    // The device name of a shell word "/dev/<name>", plain or in single quotes.
    static std::optional<std::string> deviceOf(std::optional<std::string_view> word) {
        if (!word) return std::nullopt;
        std::string_view text = *word;
        // At least two characters, or a lone quote would count as both the opening and the closing
        // one.
        if (text.size() >= 2 && text.front() == '\'' && text.back() == '\'')
            text = text.substr(1, text.size() - 2);
        if (text.find('\'') != std::string_view::npos || !text.starts_with("/dev/"))
            return std::nullopt;
        return std::string(text.substr(5));
    }

    // dd takes only a plain count of sectors; anything else makes it stop before any copying.
    static std::optional<std::size_t> sectorOf(std::string_view text) {
        // At most 15 digits keep the number below 10^15, so that sector * 512 in read() and
        // write() stays below 5.2 * 10^17 and fits in 64 bits.
        if (text.empty() || text.size() > 15 ||
            text.find_first_not_of("0123456789") != std::string_view::npos)
            return std::nullopt;
        std::size_t sector = 0;
        for (const char c : text)
            sector = sector * 10 + static_cast<std::size_t>(c - '0');
        return sector;
    }

    static std::string contents(const char* name) {
        std::ifstream in(name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    void read(const std::string& device, std::string_view sectorText, const std::string& file) {
        const auto found = devices_.find(device);
        const auto sector = sectorOf(sectorText);
        // Returns before the file is opened, so that the bytes of an earlier read stay in it.
        if (found == devices_.end() || !sector) return;
        const std::string& bytes = found->second.bytes;
        // Held at the device's end because substr throws for a start beyond it. Sector 63 of hda
        // gives its last 512 bytes; sector 64 starts at 32768, the device's size, and leaves the
        // file empty.
        const std::size_t start = std::min(bytes.size(), *sector * 512);
        std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes.substr(start, 512);
    }

    void write(const std::string& device, std::string_view sectorText) {
        const auto found = devices_.find(device);
        const auto sector = sectorOf(sectorText);
        if (found == devices_.end() || !sector || !std::filesystem::exists(kBufferFileName)) return;
        std::string& bytes = found->second.bytes;
        const std::size_t start = *sector * 512;
        if (start >= bytes.size()) return;
        const std::string block = contents(kBufferFileName).substr(0, 512);
        // Both lengths are cut to what is left of the device, so its size never changes; a buffer
        // file of 100 bytes replaces just the first 100 of the sector.
        bytes.replace(start, std::min(block.size(), bytes.size() - start),
                      block.substr(0, bytes.size() - start));
    }

    static void copy(const char* from, const char* to) {
        std::error_code ignored;
        // Without a source file the target keeps its old content.
        if (std::filesystem::exists(from))
            std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing,
                                       ignored);
    }

    std::map<std::string, Device> devices_;
};
