#include "disks/DiskSet.h"

#include "disks/DriveNames.h"
#include "disks/Error.h"
#include "disks/KernelPartitions.h"

#include <sys/stat.h>

namespace disks {

namespace {

void attachLoops(OpenedDisk& disk, const std::string& file) {
    disk.wholeLoop = LoopDevice::attach(file, {.readOnly = disk.readOnly, .directIo = true});
    disk.nodes.push_back({disk.name, disk.wholeLoop->device()});
    // The table is read from the loop device, so that it is the one the editor will see.
    disk.partitionLoops = attachPartitions(file, readPartitions(disk.wholeLoop->path()),
                                           disk.readOnly, disk.unreachable);
}

void openDevice(OpenedDisk& disk) {
    struct stat status {};
    if (::stat(disk.path.c_str(), &status) != 0)
        throwSystemError("kan " + disk.path + " niet zien");
    disk.nodes.push_back({disk.name, status.st_rdev});
    const std::vector<KernelPartition> partitions = kernelPartitions(status.st_rdev);
    if (partitions.empty()) {
        // The kernel scans no table of a loop device, and none of a disk whose table changed
        // while it was in use: its partitions are loop devices over their ranges, past the
        // cache as the drive's own node is read and written.
        disk.partitionLoops =
            attachPartitions(disk.path, readPartitions(disk.path), false, disk.unreachable);
        return;
    }
    for (const KernelPartition& partition : partitions) {
        if (reachableByKeys(partition.extent.number))
            disk.nodes.push_back(
                {disk.name + std::to_string(partition.extent.number), partition.device});
        else
            disk.unreachable.push_back(partition.extent);
    }
}

void open(OpenedDisk& disk) {
    if (disk.source.kind == SourceKind::Device && !disk.readOnly) {
        openDevice(disk);
    } else if (needsServing(disk.source)) {
        disk.server = ServedDisk::serve(disk.source, disk.name, disk.readOnly);
        attachLoops(disk, disk.server->file());
    } else {
        attachLoops(disk, disk.path);
    }
    for (const AttachedPartition& partition : disk.partitionLoops)
        disk.nodes.push_back(
            {disk.name + std::to_string(partition.number), partition.loop.device()});
    if (disk.wholeLoop && disk.source.kind != SourceKind::Raw) {
        disk.facts.bytes = disk.wholeLoop->size();
        disk.facts.image = disk.source.kind != SourceKind::Device;
        disk.facts.kind = kindText(disk.source);
    }
}

} // namespace

std::vector<OpenedDisk> attachDisks(const std::vector<std::string>& paths, bool readOnly) {
    std::vector<Source> sources;
    for (std::size_t i = 0; i < paths.size() && i < kDriveNames.size(); ++i)
        sources.push_back(identifySource(paths[i]));
    std::vector<OpenedDisk> disks;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        OpenedDisk& disk = disks.emplace_back();
        disk.name = std::string(kDriveNames[i]);
        disk.path = paths[i];
        disk.source = sources[i];
        disk.readOnly = readOnly || !writable(disk.source.kind);
        if (!isRemote(disk.path)) disk.facts = factsOf(disk.path);
        try {
            open(disk);
        } catch (const Refusal& refusal) {
            throw Refusal(disk.path + " is niet te openen: " + refusal.what());
        } catch (const SystemError& error) {
            throw SystemError(disk.path + " is niet als loop device te koppelen", error.code());
        }
    }
    return disks;
}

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
    if (disk.wholeLoop && !disk.wholeLoop->directIo())
        lines.push_back(disk.name + ": " + disk.path +
                        " kan geen direct I/O; het loop device leest en schrijft via de cache");
    const std::string unreachable =
        disk.server ? unreachableList(disk.name, disk.path, disk.unreachable)
                    : unreachableLine(disk.name, disk.path, disk.facts.image, disk.unreachable);
    if (!unreachable.empty()) lines.push_back(unreachable);
    return lines;
}

} // namespace disks
