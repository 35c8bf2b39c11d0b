#include "host/Commands.h"

#include "host/Shell.h"
#include "host/WorkFiles.h"

namespace {
std::string devicePath(const std::string& device) {
    return shellWord("/dev/" + device);
}
} // namespace

std::string probeCommand(const std::string& device) {
    return "sfdisk -g " + devicePath(device) + " > " + kProbeFileName;
}

std::string sizeCommand(const std::string& device) {
    return "blockdev --getsize64 " + devicePath(device) + " > " + kSizeFileName;
}

std::string readSectorCommand(const std::string& device, const std::string& sector) {
    return "dd if=" + devicePath(device) + " of=" + kBufferFileName +
           " bs=512 count=1 skip=" + shellWord(sector);
}

std::string writeSectorCommand(const std::string& device, const std::string& sector) {
    return std::string("dd if=") + kBufferFileName + " of=" + devicePath(device) +
           " bs=512 count=1 seek=" + shellWord(sector);
}

std::string saveCopyCommand() {
    return std::string("cp ") + kBufferFileName + " " + kBackupFileName;
}

std::string restoreCopyCommand() {
    return std::string("cp ") + kBackupFileName + " " + kBufferFileName;
}
