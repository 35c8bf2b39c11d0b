#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace disks {

// What a DISK of the command line holds, and so how it becomes a drive.
enum class SourceKind {
    Device, // a block device: the drive is the device itself
    Raw,    // an image file that is the disk's bytes as they stand
    Qcow2,  // VM images, served by qemu-nbd
    Vmdk,
    Vhdx,
    Vdi,
    Vhd,
    Ewf, // an EnCase image (E01, Ex01), always read-only
    Nbd, // an export of an NBD server
    Ssh, // a file or disk on another machine, reached over SSH
};

struct Source {
    SourceKind kind = SourceKind::Device;
    std::string path;    // as given
    std::string format;  // qemu-img's name of a VM image's format ("qcow2", "vpc", ...)
    std::string backing; // a VM image's backing file, "" for none
    // Of an SSH source: where, as the URI names it.
    std::string user;
    std::string host;
    std::string port;
    std::string remotePath;
};

// A DISK that qdm will not open, with the one line that says why (a missing tool names its
// Debian package); the exit status is 2, as for any command line qdm refuses.
class Refusal : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Whether `path` is a URI of a remote disk (nbd://, nbd+unix://, nbds://, ssh://) rather than a
// file's path.
bool isRemote(const std::string& path);

// What `path` is: a block device, an image of a format qemu-img names, an EnCase image, or a
// remote disk. Asks qemu-img (`qemu-img info`) about every image file, since a VM image's name
// says nothing reliable about its format. Throws Refusal for an image in a format qdm does not
// open, one that another process holds locked, a raw image that is not a whole number of
// sectors, or a source whose tools are missing.
Source identifySource(const std::string& path);

// How the start line names the kind: "disk-image", "qcow2-image", "NBD-export", ...; "" for a
// block device.
std::string kindText(const Source& source);

// The short name `qdm --list` and the tests use: device, raw, qcow2, VMDK, VHDX, VDI, VHD, E01,
// nbd, ssh.
std::string kindName(SourceKind kind);

// The kinds of DISK qdm opens, one line each with its short name, how it is given and the
// Debian packages it needs, saying which of those are missing here: the end of `qdm --list`.
std::string sourceKindsList(const std::string& program);

// Whether a source of this kind can be written at all.
bool writable(SourceKind kind);

// The program `name` (qemu-nbd, nbdfuse, ...) as the PATH of this process finds it (the
// system's usual directories where there is no PATH); throws Refusal naming `package` when it
// is missing, for `purpose` ("voor qcow2-images", ...).
std::string requiredTool(const std::string& name, const std::string& package,
                         const std::string& purpose);

} // namespace disks
