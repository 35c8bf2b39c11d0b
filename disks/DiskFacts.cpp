/*
 * Turns what stat and lsblk tell about disks into a DiskFacts record, and that record and lists of
 * partitions into the Dutch lines a user reads. For one disk, factsOf takes an image's size from
 * stat or hands lsblk's JSON to factsOfLsblkJson, and startLine words the result. For the whole
 * machine, machineList runs lsblk without a path and listDevice walks the tree of devices. Both
 * routes read the JSON through the same small helpers, which turn a missing or null field into an
 * empty value. No state is kept between calls.
 */
#include "disks/DiskFacts.h"

#include "disks/Error.h"
#include "disks/Source.h"
#include "disks/ToolRun.h"

#include "host/DiskMaps.h"
#include "host/Shell.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <sys/stat.h>

using host::diskPlaceOf;
using host::loadMap;
using host::mapFileOf;
using host::shellWord;

namespace disks {

namespace {

using Json = nlohmann::json;

// Both lsblk calls use these columns, so one set of readers fits both outputs. A field read below
// by name has to be listed here, or it comes back empty. Without --bytes a size would come as text
// such as "16G", of which bytesOf would read only the 16.
const std::vector<std::string> kColumns = {"--json", "--bytes", "--output",
                                           "NAME,PATH,TYPE,SIZE,MODEL,SERIAL,MOUNTPOINTS"};

// A field that is absent, null or not a string gives "", so callers need only test for empty.
// Spaces that pad the end of a model or serial are dropped; those inside it stay.
std::string text(const Json& device, const char* field) {
    const auto found = device.find(field);
    if (found == device.end() || !found->is_string()) return "";
    std::string value = found->get<std::string>();
    while (!value.empty() && value.back() == ' ')
        value.pop_back();
    return value;
}

// 0 stands for a size that is missing or null as well as for a true zero; listDevice leaves such a
// device out.
std::uint64_t bytesOf(const Json& device) {
    const auto found = device.find("size");
    if (found == device.end()) return 0;
    if (found->is_number_unsigned()) return found->get<std::uint64_t>();
    if (found->is_string()) return std::stoull(found->get<std::string>()); // older lsblk
    return 0;
}

// lsblk writes [null] for a device that is not mounted, so entries that are not strings are
// skipped.
std::vector<std::string> mountPoints(const Json& device) {
    std::vector<std::string> points;
    if (const auto found = device.find("mountpoints"); found != device.end() && found->is_array())
        for (const Json& point : *found)
            if (point.is_string()) points.push_back(point.get<std::string>());
    return points;
}

// Gives a reference, not a copy: it holds only as long as `device` does. The static empty array
// gives a device without children something to refer to that outlives the call.
const Json& children(const Json& device) {
    static const Json none = Json::array();
    const auto found = device.find("children");
    return found != device.end() && found->is_array() ? *found : none;
}

// The kernel names a partition after its drive followed by its number: vda3, nvme0n1p3.
int partitionNumber(const std::string& name) {
    // For "vda3" the last character that is no digit is at 2, so the number starts at 3 and gives
    // 3. A name that ends in no digit gives 0.
    const std::size_t digits = name.find_last_not_of("0123456789") + 1;
    return digits == name.size() ? 0 : std::stoi(name.substr(digits));
}

// Text that is not JSON, or has another shape, gives an empty array, so callers see "no devices"
// and need no error path.
Json parsedDevices(const std::string& json) {
    const Json parsed = Json::parse(json, nullptr, false);
    // The order counts: parsed is const, and [] on a const object needs a key that exists, so
    // contains comes first.
    if (parsed.is_discarded() || !parsed.contains("blockdevices") ||
        !parsed["blockdevices"].is_array())
        return Json::array();
    return parsed["blockdevices"];
}

// A type not named here, such as "raid1", is shown in lsblk's own word.
std::string kindText(const std::string& type) {
    if (type == "disk") return "schijf";
    if (type == "part") return "partitie";
    if (type == "loop") return "loop device";
    if (type == "rom") return "cd/dvd";
    if (type == "crypt") return "versleuteld";
    if (type == "lvm") return "lvm-volume";
    return type;
}

// The first point brings the words, later ones a comma: "/" and "/home" give "gekoppeld op /,
// /home". No points give "", which listDevice tests for.
std::string mountText(const std::vector<std::string>& points) {
    std::string line;
    for (const std::string& point : points)
        line += (line.empty() ? "gekoppeld op " : ", ") + point;
    return line;
}

// The disk's rescue map in the working directory, when it has one: the editor found unreadable
// sectors on it before.
std::string mapLine(const std::string& path) {
    // A path without a place, or a place without a map, adds no line to the list.
    const auto place = diskPlaceOf(path);
    if (!place) return "";
    const auto map = loadMap(place->disk);
    if (!map) return "";
    const std::uint64_t bad = map->badSectors();
    return "  " + std::filesystem::path(mapFileOf(place->disk)).filename().string() + ": " +
           std::to_string(bad) + (bad == 1 ? " onleesbare sector" : " onleesbare sectoren") +
           " van deze disk (GNU ddrescue-kaart)\n";
}

// Appends the device and then, two spaces further in, its children, so the list keeps the tree's
// order. A device of size 0 is left out together with everything below it.
void listDevice(const std::string& program, const Json& device, int depth, std::string& out) {
    const std::uint64_t bytes = bytesOf(device);
    if (bytes == 0) return; // an unused loop device, an empty card reader
    const std::string path = text(device, "path");
    std::string line = std::string(static_cast<std::size_t>(2 * depth), ' ') + path;
    // Pads up to column `at`, but with at least one space: a line of 25 characters asked for
    // column 20 becomes 26 long. Hence the resize never cuts text off.
    const auto column = [&line](std::size_t at) {
        line.resize(std::max(line.size() + 1, at), ' ');
    };
    column(20);
    line += sizeText(bytes);
    column(31);
    line += kindText(text(device, "type"));
    for (const auto& [label, field] : {std::pair{"model ", "model"}, {"serienummer ", "serial"}})
        if (const std::string value = text(device, field); !value.empty())
            line += ", " + std::string(label) + value;
    if (const std::string mounts = mountText(mountPoints(device)); !mounts.empty())
        line += ", " + mounts;
    // With the two spaces added below, the command starts at offset 74, or three spaces after a
    // text that already passed column 72.
    column(72);
    out += line + "  " + program + " " + shellWord(path) + "\n";
    // The map is looked up for the drives at the top of the tree only, not for their partitions.
    if (depth == 0) out += mapLine(path);
    for (const Json& child : children(device))
        listDevice(program, child, depth + 1, out);
}

} // namespace

// Reads the first device and one level of children below it. Text without devices gives the
// default facts, with 0 bytes.
DiskFacts factsOfLsblkJson(const std::string& json) {
    DiskFacts facts;
    const Json devices = parsedDevices(json);
    if (devices.empty()) return facts;
    const Json& device = devices.front();
    facts.bytes = bytesOf(device);
    facts.model = text(device, "model");
    facts.serial = text(device, "serial");
    // Number 0 marks a mount of the disk itself; startLine then prints the bare drive name.
    for (const std::string& point : mountPoints(device))
        facts.mounts.push_back({0, point});
    for (const Json& child : children(device)) {
        // Other children, such as an encrypted volume straight on the disk, have no partition
        // number to be listed under.
        if (text(child, "type") != "part") continue;
        const int number = partitionNumber(text(child, "name"));
        for (const std::string& point : mountPoints(child))
            facts.mounts.push_back({number, point});
    }
    return facts;
}

// stat follows links, so a link to an image counts as an image. Whatever is not a regular file, a
// path that stat fails on included, goes to lsblk.
DiskFacts factsOf(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode)) {
        DiskFacts facts;
        facts.image = true;
        facts.bytes = static_cast<std::uint64_t>(status.st_size);
        return facts;
    }
    std::vector<std::string> argv = {"lsblk"};
    argv.insert(argv.end(), kColumns.begin(), kColumns.end());
    // The "--" ends lsblk's options, so that a path starting with a dash is still taken as a path.
    argv.insert(argv.end(), {"--", path});
    try {
        return factsOfLsblkJson(runTool(argv));
    } catch (const SystemError&) {
        // The facts only serve to inform, so a failing lsblk leaves them empty and does not stop
        // the disk from being opened.
        return {};
    }
}

std::string sizeText(std::uint64_t bytes) {
    static constexpr std::array<const char*, 7> kUnits = {"B",   "KiB", "MiB", "GiB",
                                                          "TiB", "PiB", "EiB"};
    std::size_t unit = 0;
    double value = static_cast<double>(bytes);
    // The second test stops at the last unit, so kUnits is never read past its end. 1610612736
    // bytes are divided three times and leave 1.5, shown as "1,5 GiB".
    while (value >= 1024 && unit + 1 < kUnits.size()) {
        value /= 1024;
        ++unit;
    }
    char number[32];
    // Tests the exact quotient, not the rounded one: 1024 bytes give "1 KiB", but 1025 bytes give
    // "1,0 KiB", which shows that something was rounded away.
    const bool whole = value == static_cast<double>(static_cast<std::uint64_t>(value));
    std::snprintf(number, sizeof number, whole ? "%.0f" : "%.1f", value);
    std::string result = number;
    if (const auto point = result.find('.'); point != std::string::npos) result[point] = ',';
    return result + " " + kUnits[unit];
}

std::string startLine(const std::string& name, const std::string& path, const DiskFacts& facts,
                      bool readOnly) {
    std::string line = name + " = " + path + ", " + sizeText(facts.bytes);
    // The kind is shown for an image only; for a device it is passed over even when filled in.
    if (facts.image) line += ", " + (facts.kind.empty() ? std::string("disk-image") : facts.kind);
    if (!facts.model.empty()) line += ", model " + facts.model;
    if (!facts.serial.empty()) line += ", serienummer " + facts.serial;
    if (readOnly) line += ", alleen lezen";
    std::string mounts;
    // Mounts {0, "/"} and {1, "/boot"} of hda give "; hda gekoppeld op /, hda1 gekoppeld op
    // /boot".
    for (const Mount& mount : facts.mounts)
        mounts += (mounts.empty() ? "; " : ", ") + name +
                  (mount.partition ? std::to_string(mount.partition) : "") + " gekoppeld op " +
                  mount.mountPoint;
    return line + mounts;
}

// Partitions 10 and 20 of hda give "hda: partities hda10, hda20 van ... zijn"; a single one takes
// "partitie" and "is". An empty list gives "", which startLines takes as no line at all.
std::string unreachableList(const std::string& name, const std::string& path,
                            const std::vector<PartitionExtent>& partitions) {
    if (partitions.empty()) return "";
    std::string list;
    for (const PartitionExtent& partition : partitions)
        list += (list.empty() ? "" : ", ") + name + std::to_string(partition.number);
    return name + ": " + (partitions.size() == 1 ? "partitie " : "partities ") + list + " van " +
           path + (partitions.size() == 1 ? " is" : " zijn") +
           " met de toetsen niet te bereiken (alleen 1-9 en 11-19)";
}

std::string unreachableLine(const std::string& name, const std::string& path, bool image,
                            const std::vector<PartitionExtent>& partitions) {
    if (partitions.empty()) return "";
    // The advice works out one example, the first partition; the others are named in the list
    // only.
    const PartitionExtent& first = partitions.front();
    // An image's partition has no node of its own: the loop device losetup prints is one, over
    // exactly the partition's bytes.
    std::string advice;
    // losetup takes both the offset and the size limit in bytes, so start and length go in
    // unconverted.
    if (image) {
        advice = "open de partitie zelf als DISK: losetup -f --show -o " +
                 std::to_string(first.start) + " --sizelimit " + std::to_string(first.length) +
                 " " + shellWord(path) + " geeft het loop device van " + name +
                 std::to_string(first.number);
    } else {
        // The kernel's name of the drive, not that of a link to it, is the one its partitions'
        // names are made from.
        std::error_code unknown;
        // This overload reports failure in `unknown` instead of throwing; the path as given then
        // serves.
        std::string drive = std::filesystem::canonical(path, unknown).string();
        if (unknown) drive = path;
        // The kernel puts a "p" between a drive name that ends in a digit and the number:
        // /dev/nvme0n1 gives /dev/nvme0n1p10, /dev/sda gives /dev/sda10. The test for empty guards
        // back().
        advice = "open de partitie zelf als DISK, zoals " + drive +
                 (drive.empty() || (drive.back() >= '0' && drive.back() <= '9') ? "p" : "") +
                 std::to_string(first.number);
    }
    return unreachableList(name, path, partitions) + "; " + advice;
}

namespace {

// "hda7 tm hda60, hda62": runs of numbers that follow each other as one.
std::string partitionRuns(const std::string& name, const std::vector<int>& numbers) {
    // Joins only neighbours in the vector, so the order given decides the runs. 7, 8, 9, 12 become
    // "hda7 tm hda9, hda12"; a run of just two is written with a comma, "hda7, hda8".
    std::string text;
    for (std::size_t i = 0; i < numbers.size();) {
        std::size_t j = i;
        while (j + 1 < numbers.size() && numbers[j + 1] == numbers[j] + 1)
            ++j;
        text += (text.empty() ? "" : ", ") + name + std::to_string(numbers[i]);
        if (j > i) text += (j == i + 1 ? ", " : " tm ") + name + std::to_string(numbers[j]);
        i = j + 1;
    }
    return text;
}

} // namespace

// The first overlapping entry reserves a place among the lines, with its own reason. That line
// stands if it remains the only one; if more follow, it is replaced by a summary of them all. The
// other refusals keep their order around it.
std::vector<std::string> refusedLines(const std::string& name,
                                      const std::vector<RefusedPartition>& refused) {
    std::vector<std::string> lines;
    std::vector<int> repeats;
    std::vector<int> repeated;
    std::optional<std::size_t> place; // of the shared line among the others
    for (const RefusedPartition& entry : refused) {
        const std::string line =
            name + std::to_string(entry.extent.number) + " wordt niet gekoppeld: " + entry.reason;
        if (entry.overlaps == 0) {
            lines.push_back(line);
            continue;
        }
        // An index is kept, not a reference, since a later push_back may move the strings.
        if (!place) {
            place = lines.size();
            lines.push_back(line);
        }
        repeats.push_back(entry.extent.number);
        // Many entries can overlap the same earlier partition; it is named once.
        if (std::find(repeated.begin(), repeated.end(), entry.overlaps) == repeated.end())
            repeated.push_back(entry.overlaps);
    }
    if (repeats.size() > 1) {
        // Sorted so that partitionRuns can join them: 7, 5, 6 become "hda5 tm hda7".
        std::sort(repeated.begin(), repeated.end());
        lines[*place] = partitionRuns(name, repeats) + " worden niet gekoppeld: ze overlappen " +
                        partitionRuns(name, repeated) + " (loopt de keten van bootrecords rond?)";
    }
    return lines;
}

// Text without usable devices gives "", so machineList then shows only the other kinds of source.
std::string machineListOfLsblkJson(const std::string& program, const std::string& json) {
    std::string out;
    for (const Json& device : parsedDevices(json))
        listDevice(program, device, 0, out);
    return out;
}

// No path is passed, so lsblk reports the whole machine. Unlike in factsOf nothing is caught here:
// an error thrown by runTool reaches the caller.
std::string machineList(const std::string& program) {
    std::vector<std::string> argv = {"lsblk"};
    argv.insert(argv.end(), kColumns.begin(), kColumns.end());
    return machineListOfLsblkJson(program, runTool(argv)) + sourceKindsList(program);
}

} // namespace disks
