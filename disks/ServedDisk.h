#pragma once

#include "disks/HelperProcess.h"
#include "disks/Source.h"

#include <memory>
#include <string>
#include <vector>

namespace disks {

// A disk that is no plain file or device (a VM image, an EnCase image, an NBD export, a disk
// over SSH), served as one file by the tools of its kind: qemu-nbd or nbdkit speaking NBD on a
// Unix socket, nbdfuse making that a file, or ewfmount. A loop device over that file is then a
// block device like any other. The helpers run in a mount namespace of qdm's own, so that their
// FUSE mounts are seen by no one else and go with the last of them; the helpers themselves end
// with qdm (HelperProcess).
class ServedDisk {
public:
    // Starts the helpers for `source` under the drive name `drive`. Throws Refusal, with the
    // helper's own complaint, when one does not come up (a server that cannot be reached, an
    // image that qemu-nbd or ewfmount will not open), and SystemError for a failing system call.
    static std::unique_ptr<ServedDisk> serve(const Source& source, const std::string& drive,
                                             bool readOnly);

    ServedDisk(const ServedDisk&) = delete;
    ServedDisk& operator=(const ServedDisk&) = delete;
    // Ends the helpers, the last started first. The loop device over the file must be gone by
    // then.
    ~ServedDisk();

    // The file that holds the disk's bytes, for a loop device.
    const std::string& file() const { return file_; }
    // Whether the file can only be read (an EnCase image, --read-only).
    bool readOnly() const { return readOnly_; }

private:
    ServedDisk() = default;
    void add(const std::vector<std::string>& argv, const std::string& name,
             const std::string& readyFile);
    void stopAll(); // the last started first

    std::string directory_;
    std::vector<HelperProcess> helpers_;
    std::vector<std::string> names_; // of the helpers, for a refusal
    std::string file_;
    bool readOnly_ = false;
};

// Whether `source` needs helpers (anything but a block device or a raw image).
bool needsServing(const Source& source);

// Puts this process, which must have no other threads yet, into a mount namespace of its own
// with a private tmpfs on /run/qdm for the helpers' sockets and mounts. Done once, before the
// first helper starts; a later call does nothing.
void enterHelperNamespace();

} // namespace disks
