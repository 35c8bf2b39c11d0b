/*
 * Opens the disks given on the command line as the drives hda to sdd and words what the user
 * should know of them. attachDisks identifies all sources first and then sends each disk through
 * open, which uses the kernel's own device nodes, loop devices over the path, or loop devices over
 * the file of a server. Each route leaves its result in disk.nodes, which driveMapOf gathers, and
 * in disk.table, which tableWarningsNotice and startLines report on. Each OpenedDisk owns its loop
 * devices and server, so the disks have to live as long as their nodes are in use.
 */
#include "disks/DiskSet.h"

#include "disks/DriveNames.h"
#include "disks/Error.h"
#include "disks/KernelPartitions.h"

#include "host/CommandLog.h"
#include "host/WorkFiles.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

using host::kCommandLogFileName;
using host::startCommandLog;

namespace disks {

namespace {

// The size in bytes as the kernel gives it; st_size of a block device does not tell it.
std::uint64_t deviceBytes(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throwSystemError("kan " + path + " niet openen");
    std::uint64_t bytes = 0;
    const int status = ::ioctl(fd, BLKGETSIZE64, &bytes);
    // Kept before close, which may overwrite errno.
    const int error = errno;
    ::close(fd);
    if (status < 0) throw SystemError("kan de grootte van " + path + " niet lezen", error);
    return bytes;
}

// The loop device over the whole file comes first, because its path and size are what attachTable
// works with. `file` is the disk's own path or the file its server offers.
void attachLoops(OpenedDisk& disk, const std::string& file) {
    disk.wholeLoop = LoopDevice::attach(file, {.readOnly = disk.readOnly, .directIo = true});
    disk.nodes.push_back({disk.name, disk.wholeLoop->device()});
    // The table is read from the loop device, so that it is the one the editor will see.
    disk.table =
        attachTable(file, disk.wholeLoop->path(), disk.wholeLoop->size(), disk.readOnly, disk.name);
}

// Reached only for a device that may be written. It sets no wholeLoop, which open and startLines
// rely on to tell this route from the others.
void openDevice(OpenedDisk& disk) {
    struct stat status {};
    if (::stat(disk.path.c_str(), &status) != 0)
        throwSystemError("kan " + disk.path + " niet zien");
    // st_rdev is the number of the device itself; st_dev would be that of the file system its node
    // lies on.
    disk.nodes.push_back({disk.name, status.st_rdev});
    const std::vector<KernelPartition> partitions = kernelPartitions(status.st_rdev);
    if (partitions.empty()) {
        // The kernel scans no table of a loop device, and none of a disk whose table changed
        // while it was in use: its partitions are loop devices over their ranges, past the
        // cache as the drive's own node is read and written.
        disk.table = attachTable(disk.path, disk.path, deviceBytes(disk.path), false, disk.name);
        return;
    }
    // With kernel nodes table.partitions stays empty. Partition 5 becomes a node such as hda5,
    // while partition 10, which no key reaches, is only noted for the start lines.
    for (const KernelPartition& partition : partitions) {
        if (reachableByKeys(partition.extent.number))
            disk.nodes.push_back(
                {disk.name + std::to_string(partition.extent.number), partition.device});
        else
            disk.table.unreachable.push_back(partition.extent);
    }
}

// The order of the tests counts: a device opened read-only fails the first one and ends up behind
// read-only loop devices.
void open(OpenedDisk& disk) {
    if (disk.source.kind == SourceKind::Device && !disk.readOnly) {
        openDevice(disk);
    } else if (needsServing(disk.source)) {
        // The server is stored in the disk before anything is attached to its file, so that it
        // lives on under the loop devices.
        disk.server = ServedDisk::serve(disk.source, disk.name, disk.readOnly);
        attachLoops(disk, disk.server->file());
    } else {
        attachLoops(disk, disk.path);
    }
    // Adds the loop devices of partitions for all routes; where the kernel's nodes were used this
    // list is empty, so no name comes twice.
    for (const AttachedPartition& partition : disk.table.partitions)
        disk.nodes.push_back(
            {disk.name + std::to_string(partition.number), partition.loop.device()});
    // factsOf saw the file, not the disk inside it: a qcow2 file of 2 GiB may hold a disk of 20
    // GiB. The size of the loop device is the one that counts. A raw image is its own disk and
    // keeps its facts.
    if (disk.wholeLoop && disk.source.kind != SourceKind::Raw) {
        disk.facts.bytes = disk.wholeLoop->size();
        disk.facts.image = disk.source.kind != SourceKind::Device;
        disk.facts.kind = kindText(disk.source);
    }
}

} // namespace

std::vector<OpenedDisk> attachDisks(const std::vector<std::string>& paths, bool readOnly) {
    std::vector<Source> sources;
    // Stops at the eight names there are, so a ninth path gets no source and no drive. As all
    // sources are identified before the first attach, a refusal here leaves nothing to undo.
    for (std::size_t i = 0; i < paths.size() && i < kDriveNames.size(); ++i)
        sources.push_back(identifySource(paths[i]));
    std::vector<OpenedDisk> disks;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        // Filled in place; the reference holds until the next emplace_back, which comes only in
        // the next round.
        OpenedDisk& disk = disks.emplace_back();
        disk.name = std::string(kDriveNames[i]);
        disk.path = paths[i];
        disk.source = sources[i];
        disk.readOnly = readOnly || !writable(disk.source.kind);
        // A URI is no path that stat or lsblk could look up.
        if (!isRemote(disk.path)) disk.facts = factsOf(disk.path);
        try {
            open(disk);
        } catch (const Refusal& refusal) {
            throw Refusal(disk.path + " is niet te openen: " + refusal.what());
        } catch (const SystemError& error) {
            // Keeps the errno value, but puts this text in place of the earlier one.
            throw SystemError(disk.path + " is niet als loop device te koppelen", error.code());
        }
    }
    return disks;
}

std::string tableWarningsNotice(const std::vector<OpenedDisk>& disks) {
    std::string log;
    std::string names;
    std::string first;
    for (const OpenedDisk& disk : disks) {
        const std::string& warnings = disk.table.warnings;
        // Passes over warnings that are empty or blank, so back() below has a character to read.
        if (warnings.find_first_not_of(" \n") == std::string::npos) continue;
        log += "sfdisk over de partitietabel van " + disk.name + " (" + disk.path + "):\n" +
               warnings + (warnings.back() == '\n' ? "" : "\n");
        names += (names.empty() ? "" : ", ") + disk.name;
        if (first.empty()) {
            const std::size_t start = warnings.find_first_not_of(" \n");
            // From the first visible character to the end of its line; without a newline substr
            // stops at the end of the text.
            first = warnings.substr(start, warnings.find('\n', start) - start);
        }
    }
    if (log.empty()) return "";
    // An empty answer means the log could be started; otherwise the problem takes the place of the
    // file's name in the notice.
    const std::string problem = startCommandLog(log);
    return "sfdisk waarschuwt over de partitietabel van " + names + ": \"" + first + "\"" +
           (problem.empty() ? std::string("; alles staat in ") + kCommandLogFileName
                            : "; " + problem);
}

// DriveMap refuses a name it already holds. Names stay apart because each disk has its own drive
// name and its partitions add their number to it.
DriveMap driveMapOf(const std::vector<OpenedDisk>& disks) {
    DriveMap drives;
    for (const OpenedDisk& disk : disks)
        for (const DriveNode& node : disk.nodes)
            drives.add(node.name, node.device);
    return drives;
}

std::vector<std::string> startLines(const OpenedDisk& disk) {
    std::vector<std::string> lines = {startLine(disk.name, disk.path, disk.facts, disk.readOnly)};
    if (disk.source.kind == SourceKind::Ewf)
        lines.push_back(disk.name + ": een E01-image wordt alleen gelezen, nooit geschreven");
    if (!disk.source.backing.empty())
        lines.push_back(disk.name + ": schrijven komt alleen in " + disk.path + ", niet in " +
                        disk.source.backing);
    // A disk on the kernel's own nodes has no wholeLoop, and so nothing to report here.
    if (disk.wholeLoop && !disk.wholeLoop->directIo())
        lines.push_back(disk.name + ": " + disk.path +
                        " kan geen direct I/O; het loop device leest en schrijft via de cache");
    const std::vector<PartitionExtent>& unreachable = disk.table.unreachable;
    // A served disk has no file of the user's that losetup could open at an offset, so its line
    // carries no advice.
    const std::string line =
        disk.server ? unreachableList(disk.name, disk.path, unreachable)
                    : unreachableLine(disk.name, disk.path, disk.facts.image, unreachable);
    if (!line.empty()) lines.push_back(line);
    for (const std::string& refused : refusedLines(disk.name, disk.table.refused))
        lines.push_back(refused);
    return lines;
}

} // namespace disks
