#pragma once

#include "host/Shell.h"
#include "host/StreamShell.h"
#include "host/WorkFiles.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Stands in for the tools behind the editor's command lines (sfdisk, blockdev, dd, cp), so that the
// unit tests and the fuzz targets run the editor without disks and see every line exactly as it was
// built. Devices are byte strings; a write changes them in place, as on a block device.
//
// Each command form is one row of `forms()`: a kind and a handler that reads the line's words and
// says whether the line was of its form. A new form is a new kind, a handler and a row. A line of
// no known form does nothing and succeeds; its kind, Unknown, lets a caller refuse it.
class FakeDisks {
public:
    enum class Command { Probe, Size, Read, Query, Write, SaveCopy, RestoreCopy, Unknown };

    struct Device {
        std::string bytes;
        std::string probeLine; // what sfdisk -g prints for it
        // What blockdev --getsize64 prints: the size of `bytes` unless a test sets another (a
        // large disk held short), none to make the tool fail.
        std::optional<std::uint64_t> size;
        bool readOnly = false; // blockdev --getro says 1, and dd cannot write it
    };

    // What one line did: its form, and the exit status the real tool would give.
    struct Outcome {
        Command command = Command::Unknown;
        int status = 0;
    };

    // How every write of the buffer file to a device begins: it asks the sector size first.
    inline static const std::string kWriteStart = "case \"$(blockdev --getss";

    std::map<std::string, Device> devices;
    std::vector<std::string> commands; // every line run, in order

    void add(const std::string& name, std::string bytes, std::string probeLine = "") {
        if (probeLine.empty())
            probeLine = "/dev/" + name + ": 0 cylinders, 255 heads, 63 sectors/track";
        const std::uint64_t size = bytes.size();
        devices[name] = {std::move(bytes), std::move(probeLine), size, false};
    }

    Outcome run(const std::string& line) {
        commands.push_back(line);
        const Words words = split(line);
        for (const Form& form : forms()) {
            if (const std::optional<int> status = (this->*form.handle)(words))
                return {form.command, *status};
        }
        return {};
    }

    CommandRunner runner() {
        return [this](const std::string& line) { return run(line).status; };
    }

    // The bulk reads, delivered round by round in pieces of `pieceBytes` (one from each read
    // still going), with a moment of nothing between rounds, as pipes would.
    StreamRunner streamRunner(std::size_t pieceBytes = 1000) {
        return [this, pieceBytes](const std::vector<std::string>& lines,
                                  const StreamConsumer& consume) {
            stream(lines, consume, pieceBytes);
        };
    }

    std::vector<std::string> commandsMatching(const std::string& prefix) const {
        std::vector<std::string> found;
        std::copy_if(commands.begin(), commands.end(), std::back_inserter(found),
                     [&](const std::string& c) { return c.starts_with(prefix); });
        return found;
    }

private:
    using Words = std::vector<std::string_view>;
    // The exit status when the line was of the handler's form, nothing otherwise.
    using Handler = std::optional<int> (FakeDisks::*)(const Words&);
    struct Form {
        Command command;
        Handler handle;
    };

    static const std::vector<Form>& forms() {
        static const std::vector<Form> table = {
            {Command::Probe, &FakeDisks::probe},
            {Command::Size, &FakeDisks::size},
            {Command::Read, &FakeDisks::readSector},
            {Command::Query, &FakeDisks::writableQuery},
            {Command::Query, &FakeDisks::deviceQuery},
            {Command::Write, &FakeDisks::writeSector},
            {Command::SaveCopy, &FakeDisks::saveCopy},
            {Command::RestoreCopy, &FakeDisks::restoreCopy},
        };
        return table;
    }

    // sfdisk -g /dev/<device> > rsk01.chs
    std::optional<int> probe(const Words& w) {
        if (!matches(w, {"sfdisk", "-g", {}, ">", kProbeFileName})) return std::nullopt;
        const Device* device = deviceOf(w[2]);
        std::ofstream out(kProbeFileName, std::ios::binary | std::ios::trunc);
        if (!device) return 1;
        out << device->probeLine << "\n";
        return 0;
    }

    // blockdev --getsize64 /dev/<device> > rsk01.siz
    std::optional<int> size(const Words& w) {
        if (!matches(w, {"blockdev", "--getsize64", {}, ">", kSizeFileName})) return std::nullopt;
        const Device* device = deviceOf(w[2]);
        std::ofstream out(kSizeFileName, std::ios::binary | std::ios::trunc);
        if (!device || !device->size) return 1;
        out << *device->size << "\n";
        return 0;
    }

    // dd if=/dev/<device> of=<file> bs=512 count=<sectors> skip=<sector> iflag=direct 2>/dev/null
    //   || { blockdev --flushbufs /dev/<device>; dd ... skip=<sector>; }
    // into the buffer file or the compare file (one sector), or the structure view's file. The
    // stand-in's devices have no cache, so the direct read always answers and the fallback never
    // runs.
    std::optional<int> readSector(const Words& w) {
        if (w.size() != 20 || w[0] != "dd" || !w[1].starts_with("if=") ||
            (w[2] != of(kBufferFileName) && w[2] != of(kCompareFileName) &&
             w[2] != of(kStructureFileName)) ||
            w[3] != "bs=512" || !w[4].starts_with("count=") || !w[5].starts_with("skip="))
            return std::nullopt;
        const std::optional<std::size_t> count = sectorOf(w[4].substr(6));
        if (!count || (*count != 1 && w[2] != of(kStructureFileName))) return std::nullopt;
        const std::string device(w[1].substr(3));
        if (!matches(Words(w.begin() + 6, w.end()),
                     {"iflag=direct", "2>/dev/null", "||", "{", "blockdev", "--flushbufs",
                      device + ";", std::string(w[0]), std::string(w[1]), std::string(w[2]),
                      std::string(w[3]), std::string(w[4]), std::string(w[5]) + ";", "}"}))
            return std::nullopt;
        const Device* found = deviceOf(device);
        const std::optional<std::size_t> sector = sectorOf(w[5].substr(5));
        if (!found || !sector) return 1;
        const std::size_t start = std::min(found->bytes.size(), *sector * 512);
        std::ofstream(std::string(w[2].substr(3)), std::ios::binary | std::ios::trunc)
            << found->bytes.substr(start, *count * 512);
        return 0;
    }

    // [ -b /dev/<device> ] && [ "$(blockdev --getro /dev/<device>)" != 1 ]
    std::optional<int> writableQuery(const Words& w) {
        if (!matches(
                w,
                {"[", "-b", {}, "]", "&&", "[", "\"$(blockdev", "--getro", {}, "!=", "1", "]"}) ||
            w[8] != std::string(w[2]) + ")\"")
            return std::nullopt;
        const Device* device = deviceOf(w[2]);
        return device && !device->readOnly ? 0 : 1;
    }

    // [ -b /dev/<device> ]
    std::optional<int> deviceQuery(const Words& w) {
        if (!matches(w, {"[", "-b", {}, "]"})) return std::nullopt;
        return deviceOf(w[2]) ? 0 : 1;
    }

    // case "$(blockdev --getss /dev/<device>)" in 512|'') dd if=rsk01.bin of=/dev/<device>
    //   bs=512 count=1 seek=<sector> conv=notrunc,nocreat,fsync oflag=direct;;
    //   *) blockdev --flushbufs /dev/<device> && dd ...fsync;; esac
    // The stand-in's devices have no cache, so either way the bytes land at once.
    std::optional<int> writeSector(const Words& w) {
        if (w.size() != 27 || !w[8].starts_with("of=") || !w[11].starts_with("seek="))
            return std::nullopt;
        const std::string path(w[8].substr(3));
        const std::vector<std::string> write = {"dd",
                                                std::string("if=") + kBufferFileName,
                                                std::string(w[8]),
                                                "bs=512",
                                                "count=1",
                                                std::string(w[11]),
                                                "conv=notrunc,nocreat,fsync"};
        std::vector<std::string> expected = {"case",       "\"$(blockdev", "--getss",
                                             path + ")\"", "in",           "512|'')"};
        expected.insert(expected.end(), write.begin(), write.end());
        expected.insert(expected.end(),
                        {"oflag=direct;;", "*)", "blockdev", "--flushbufs", path, "&&"});
        expected.insert(expected.end(), write.begin(), write.end());
        expected.back() += ";;";
        expected.push_back("esac");
        if (!matches(w, expected)) return std::nullopt;
        Device* device = deviceOf(path);
        const std::optional<std::size_t> sector = sectorOf(w[11].substr(5));
        if (!device || device->readOnly || !sector || !std::filesystem::exists(kBufferFileName))
            return 1;
        std::string& bytes = device->bytes;
        const std::size_t start = *sector * 512;
        if (start >= bytes.size()) return 1;
        const std::string block = contents(kBufferFileName).substr(0, 512);
        bytes.replace(start, std::min(block.size(), bytes.size() - start),
                      block.substr(0, bytes.size() - start));
        return 0;
    }

    // cp rsk01.bin rsk01.bak
    std::optional<int> saveCopy(const Words& w) {
        if (!matches(w, {"cp", kBufferFileName, kBackupFileName})) return std::nullopt;
        return copy(kBufferFileName, kBackupFileName);
    }

    // cp rsk01.bak rsk01.bin
    std::optional<int> restoreCopy(const Words& w) {
        if (!matches(w, {"cp", kBackupFileName, kBufferFileName})) return std::nullopt;
        return copy(kBackupFileName, kBufferFileName);
    }

    // The words of a line, split at single spaces as the editor joins them.
    static Words split(std::string_view line) {
        Words words;
        for (std::size_t start = 0; start <= line.size();) {
            const std::size_t end = std::min(line.find(' ', start), line.size());
            words.push_back(line.substr(start, end - start));
            start = end + 1;
        }
        return words;
    }

    // The line has exactly these words; an empty expected word stands for any word.
    static bool matches(const Words& words, const std::vector<std::string>& expected) {
        return std::equal(words.begin(), words.end(), expected.begin(), expected.end(),
                          [](std::string_view word, const std::string& want) {
                              return want.empty() || word == want;
                          });
    }

    static std::string of(const char* file) { return std::string("of=") + file; }

    // The device of a shell word "/dev/<name>", plain or in single quotes.
    Device* deviceOf(std::string_view word) {
        if (word.size() >= 2 && word.front() == '\'' && word.back() == '\'')
            word = word.substr(1, word.size() - 2);
        if (word.find('\'') != std::string_view::npos || !word.starts_with("/dev/")) return nullptr;
        const auto found = devices.find(std::string(word.substr(5)));
        return found == devices.end() ? nullptr : &found->second;
    }

    // dd takes only a plain count of sectors; anything else makes it stop before any copying.
    static std::optional<std::size_t> sectorOf(std::string_view text) {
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

    // exec dd if=/dev/<device> bs=128K iflag=skip_bytes[,count_bytes] skip=<byte> [count=<bytes>]
    // status=none: what it writes, or nothing when the line is of no such form or its device is
    // missing.
    std::optional<std::string> bulkRead(const std::string& line) {
        const Words w = split(line);
        const bool counted = w.size() == 8;
        if ((w.size() != 7 && !counted) || w[0] != "exec" || w[1] != "dd" ||
            !w[2].starts_with("if=") || w[3] != "bs=128K" ||
            w[4] != (counted ? "iflag=skip_bytes,count_bytes" : "iflag=skip_bytes") ||
            !w[5].starts_with("skip=") || (counted && !w[6].starts_with("count=")) ||
            w.back() != "status=none")
            return std::nullopt;
        const Device* device = deviceOf(w[2].substr(3));
        const std::optional<std::size_t> skip = sectorOf(w[5].substr(5));
        const std::optional<std::size_t> count =
            counted ? sectorOf(w[6].substr(6)) : std::optional<std::size_t>(SIZE_MAX);
        if (!device || !skip || !count) return std::nullopt;
        return device->bytes.substr(std::min(*skip, device->bytes.size()), *count);
    }

    void stream(const std::vector<std::string>& lines, const StreamConsumer& consume,
                std::size_t pieceBytes) {
        struct Read {
            std::string bytes;
            int status = 0;
            bool going = true;
        };
        std::vector<Read> reads;
        for (const std::string& line : lines) {
            commands.push_back(line);
            const std::optional<std::string> bytes = bulkRead(line);
            reads.push_back({bytes.value_or(""), bytes ? 0 : 1});
        }
        const auto hand = [&](std::size_t i, const StreamPiece& piece) {
            const StreamReply reply = consume(piece);
            if (reply == StreamReply::StopThis && i < reads.size()) reads[i].going = false;
            return reply != StreamReply::StopAll;
        };
        for (bool any = true; any;) {
            any = false;
            for (std::size_t i = 0; i < reads.size(); ++i) {
                Read& read = reads[i];
                if (!read.going) continue;
                any = true;
                if (read.bytes.empty()) {
                    read.going = false;
                    if (!hand(i, {i, {}, true, read.status})) return;
                    continue;
                }
                const std::string piece = read.bytes.substr(0, pieceBytes);
                read.bytes.erase(0, piece.size());
                if (!hand(i, {i, piece})) return;
            }
            if (any && !hand(reads.size(), {})) return;
        }
    }

    static int copy(const char* from, const char* to) {
        std::error_code failed;
        std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing,
                                   failed);
        return failed ? 1 : 0;
    }
};
