#include "disks/DiskSet.h"

#include "disks/DriveNames.h"
#include "disks/Error.h"

#include "host/CommandLog.h"
#include "host/WorkFiles.h"

namespace disks {

std::vector<OpenedDisk> attachDisks(const std::vector<std::string>& paths, bool readOnly) {
    std::vector<OpenedDisk> disks;
    for (std::size_t i = 0; i < paths.size() && i < kDriveNames.size(); ++i) {
        const std::string& path = paths[i];
        try {
            disks.push_back({std::string(kDriveNames[i]), path, factsOf(path),
                             attachDisk(path, readOnly, std::string(kDriveNames[i]))});
        } catch (const SystemError& error) {
            throw SystemError(path + " is niet als loop device te koppelen", error.code());
        }
    }
    return disks;
}

std::string tableWarningsNotice(const std::vector<OpenedDisk>& disks) {
    std::string log;
    std::string names;
    std::string first;
    for (const OpenedDisk& disk : disks) {
        const std::string& warnings = disk.loops.tableWarnings;
        if (warnings.find_first_not_of(" \n") == std::string::npos) continue;
        log += "sfdisk over de partitietabel van " + disk.name + " (" + disk.path + "):\n" +
               warnings + (warnings.back() == '\n' ? "" : "\n");
        names += (names.empty() ? "" : ", ") + disk.name;
        if (first.empty()) {
            const std::size_t start = warnings.find_first_not_of(" \n");
            first = warnings.substr(start, warnings.find('\n', start) - start);
        }
    }
    if (log.empty()) return "";
    const std::string problem = startCommandLog(log);
    return "sfdisk waarschuwt over de partitietabel van " + names + ": \"" + first + "\"" +
           (problem.empty() ? std::string("; alles staat in ") + kCommandLogFileName
                            : "; " + problem);
}

DriveMap driveMapOf(const std::vector<OpenedDisk>& disks) {
    DriveMap drives;
    for (const OpenedDisk& disk : disks) {
        drives.add(disk.name, disk.loops.whole);
        for (const AttachedPartition& partition : disk.loops.partitions)
            drives.add(disk.name + std::to_string(partition.number), partition.loop);
    }
    return drives;
}

} // namespace disks
