#pragma once

#include "host/Device.h"
#include "host/WorkFiles.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

// Disks in memory behind the device seam, so that the unit tests and the fuzz targets run the
// editor without the machine's disks and see every call as it was made. A device is a byte string
// that a write changes in place; a test can make chosen sectors fail to read or to write, have
// writes reported done but not kept, take a device away or shrink it, between any two calls.
// Failures come as the shell's tools give them: a read stops at the first sector it cannot read.
class MemoryDisks : public host::Disks {
public:
    struct Disk {
        std::string bytes;
        std::string probeLine{}; // what the partitioning tool reports of it
        // The size the device reports: that of `bytes` unless a test sets another (a large disk
        // held short), none when it cannot be learnt.
        std::optional<std::uint64_t> size{};
        bool readOnly = false;
        std::map<std::uint64_t, int> unreadable{}; // sector -> the errno of its read
        std::map<std::uint64_t, int> unwritable{}; // sector -> the errno of its write
        bool writesLost = false;                   // writes are reported done and change nothing
    };

    // One call of a device, or of the copies kept aside.
    struct Call {
        enum class Kind { Geometry, Size, Read, Access, Write, Flush, Stream, KeepCopy, BringBack };
        Kind kind;
        std::string device;      // "" for the copies
        std::string sector{};    // the sector's text, for reads and writes
        std::uint64_t count = 0; // sectors of a read
        host::ReadFor purpose = host::ReadFor::Screen;
        std::vector<host::ByteRange> ranges{}; // of a streamed read
    };
    using Kind = Call::Kind;

    std::map<std::string, Disk> devices;
    std::vector<Call> calls;
    // Called before each call is carried out, with the call: a test changes the disks here.
    std::function<void(MemoryDisks&, const Call&)> beforeCall;
    // The streamed reads come round by round in pieces of this many bytes (one from each read
    // still going), with a moment of nothing between rounds, as sockets would give them.
    std::size_t pieceBytes = 1000;

    void add(const std::string& name, std::string bytes, std::string probeLine = "") {
        if (probeLine.empty())
            probeLine = "/dev/" + name + ": 0 cylinders, 255 heads, 63 sectors/track";
        const std::uint64_t size = bytes.size();
        devices[name] = {std::move(bytes), std::move(probeLine), size};
    }

    // The device's bytes cut to `bytes`, and its size with them.
    void shrink(const std::string& name, std::uint64_t bytes) {
        Disk& device = devices.at(name);
        device.bytes.resize(std::min<std::uint64_t>(bytes, device.bytes.size()));
        device.size = device.bytes.size();
    }

    // A call in words, as the tests compare them: "geometry hda", "size hda", "read hda 1 1 screen"
    // (device, first sector, count, purpose), "access hda", "write hda 1", "flush hda",
    // "stream hda 512+1000 1512" (each range's start and its count, when it has one),
    // "keep copy", "bring back copy".
    static std::string text(const Call& call) {
        switch (call.kind) {
        case Kind::Geometry: return "geometry " + call.device;
        case Kind::Size: return "size " + call.device;
        case Kind::Read:
            return "read " + call.device + " " + call.sector + " " + std::to_string(call.count) +
                   (call.purpose == host::ReadFor::Screen  ? " screen"
                    : call.purpose == host::ReadFor::Check ? " check"
                                                           : " structure");
        case Kind::Access: return "access " + call.device;
        case Kind::Write: return "write " + call.device + " " + call.sector;
        case Kind::Flush: return "flush " + call.device;
        case Kind::Stream: {
            std::string line = "stream " + call.device;
            for (const host::ByteRange& range : call.ranges) {
                line += " " + std::to_string(range.start);
                if (range.count) line += "+" + std::to_string(*range.count);
            }
            return line;
        }
        case Kind::KeepCopy: return "keep copy";
        case Kind::BringBack: return "bring back copy";
        }
        return "";
    }

    // Every call so far in words, in order; or only those of one kind.
    std::vector<std::string> log() const {
        std::vector<std::string> lines;
        for (const Call& call : calls)
            lines.push_back(text(call));
        return lines;
    }
    std::vector<std::string> log(Kind kind) const {
        std::vector<std::string> lines;
        for (const Call& call : calls)
            if (call.kind == kind) lines.push_back(text(call));
        return lines;
    }

    std::unique_ptr<host::Device> open(const std::string& name) override {
        return std::make_unique<MemoryDevice>(*this, name);
    }

    void keepCopy() override {
        record({Kind::KeepCopy, ""});
        copy(host::kBufferFileName, host::kBackupFileName);
    }

    void bringBackCopy() override {
        record({Kind::BringBack, ""});
        copy(host::kBackupFileName, host::kBufferFileName);
    }

private:
    class MemoryDevice : public host::Device {
    public:
        MemoryDevice(MemoryDisks& disks, std::string name)
            : disks_(disks)
            , name_(std::move(name)) {}

        const std::string& name() const override { return name_; }

        std::optional<std::uint64_t> size() override {
            disks_.record({Kind::Size, name_});
            const Disk* device = found();
            return device ? device->size : std::nullopt;
        }

        void geometry(host::DiskGeometry& geometry) override {
            disks_.record({Kind::Geometry, name_});
            const Disk* device = found();
            host::readGeometryLine(device ? host::lastLine(device->probeLine + "\n") : "",
                                   geometry);
        }

        host::ReadResult pread(const host::SectorNumber& first, std::uint64_t count,
                               host::ReadFor purpose) override {
            disks_.record({Kind::Read, name_, first.text, count, purpose});
            const Disk* device = found();
            const std::optional<std::uint64_t> start = first.value();
            host::ReadResult result;
            if (!device || !start) {
                // Nothing opened, nothing read: the buffer file stays as it was.
                for (std::uint64_t k = 0; k < count; ++k)
                    result.failed.push_back({start.value_or(0) + k, device ? EINVAL : ENOENT});
                return result;
            }
            const std::string& bytes = device->bytes;
            for (std::uint64_t k = 0; k < count; ++k) {
                const std::uint64_t at = (*start + k) * host::kSectorBytes;
                if (at >= bytes.size()) break;
                if (const auto bad = device->unreadable.find(*start + k);
                    bad != device->unreadable.end()) {
                    for (std::uint64_t rest = k; rest < count; ++rest)
                        result.failed.push_back({*start + rest, bad->second});
                    break;
                }
                result.bytes += bytes.substr(at, host::kSectorBytes);
            }
            if (purpose == host::ReadFor::Screen)
                std::ofstream(host::kBufferFileName, std::ios::binary | std::ios::trunc)
                    << result.bytes;
            return result;
        }

        host::Access access() override {
            disks_.record({Kind::Access, name_});
            const Disk* device = found();
            if (!device) return host::Access::Missing;
            return device->readOnly ? host::Access::ReadOnly : host::Access::Writable;
        }

        host::WriteResult pwrite(const host::SectorNumber& sector,
                                 std::string_view bytes) override {
            disks_.record({Kind::Write, name_, sector.text, 1});
            Disk* device = found();
            const std::optional<std::uint64_t> at = sector.value();
            if (!device) return {ENOENT};
            if (device->readOnly) return {EROFS};
            if (!at) return {EINVAL};
            if (const auto bad = device->unwritable.find(*at); bad != device->unwritable.end())
                return {bad->second};
            const std::uint64_t start = *at * host::kSectorBytes;
            if (start >= device->bytes.size()) return {ENOSPC};
            if (device->writesLost) return {};
            const std::size_t room = device->bytes.size() - start;
            device->bytes.replace(start, std::min(bytes.size(), room), bytes.substr(0, room));
            return {};
        }

        host::WriteResult flush() override {
            disks_.record({Kind::Flush, name_});
            return {};
        }

        // A read ends with status 1 at a sector it cannot read, or at once on a missing device.
        void streamRead(const std::vector<host::ByteRange>& ranges,
                        const host::StreamConsumer& consume) override {
            Call call{Kind::Stream, name_};
            call.ranges = ranges;
            disks_.record(call);
            std::vector<Read> reads;
            const Disk* device = found();
            for (const host::ByteRange& range : ranges)
                reads.push_back(device ? rangeRead(*device, range) : Read{"", 1});
            const auto hand = [&](std::size_t i, const host::StreamPiece& piece) {
                const host::StreamReply reply = consume(piece);
                if (reply == host::StreamReply::StopThis && i < reads.size())
                    reads[i].going = false;
                return reply != host::StreamReply::StopAll;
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
                    const std::string piece = read.bytes.substr(0, disks_.pieceBytes);
                    read.bytes.erase(0, piece.size());
                    if (!hand(i, {i, piece})) return;
                }
                if (any && !hand(reads.size(), {})) return;
            }
        }

    private:
        struct Read {
            std::string bytes;
            int status = 0;
            bool going = true;
        };

        // The range's bytes up to the first unreadable sector in it.
        static Read rangeRead(const Disk& device, const host::ByteRange& range) {
            Read read;
            const std::uint64_t start = std::min<std::uint64_t>(range.start, device.bytes.size());
            std::uint64_t end = range.count ? start + *range.count : device.bytes.size();
            end = std::min<std::uint64_t>(end, device.bytes.size());
            for (const auto& [sector, error] : device.unreadable) {
                const std::uint64_t at = sector * host::kSectorBytes;
                if (at + host::kSectorBytes > start && at < end) {
                    end = std::max(start, at);
                    read.status = 1;
                    break;
                }
            }
            read.bytes = device.bytes.substr(start, end - start);
            return read;
        }

        Disk* found() {
            const auto device = disks_.devices.find(name_);
            return device == disks_.devices.end() ? nullptr : &device->second;
        }

        MemoryDisks& disks_;
        std::string name_;
    };

    void record(const Call& call) {
        if (beforeCall) beforeCall(*this, call);
        calls.push_back(call);
    }

    static void copy(const char* from, const char* to) {
        std::error_code failed;
        std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing,
                                   failed);
    }
};
