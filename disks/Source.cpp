/*
 * Turns the DISK argument into a Source, trying a remote scheme first, then a block device, then
 * an image file, and throws Refusal with a one-line reason when that cannot work. identifySource
 * picks the branch; the branch fills in the fields and uses requiredTool to check that its helper
 * programs exist, so a missing package is reported here. Nothing is remembered between calls: the
 * outcome depends on the path, what it leads to and this process's environment. The name functions
 * and writable go by SourceKind, so a new kind has to be considered in each of them.
 */
#include "disks/Source.h"

#include "disks/Environment.h"
#include "disks/Error.h"
#include "disks/ToolRun.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace disks {

namespace {

// A raw image must be a whole number of these; imageFile refuses one with a remainder.
constexpr std::uint64_t kSector = 512;

// The first bytes of an EnCase image: EWF (E01) and its second version (Ex01). qemu-img knows
// neither and would call the file raw, and a write to it would land in the evidence file's own
// structure.
constexpr std::array<std::string_view, 2> kEwfSignatures = {
    std::string_view("EVF\x09\x0d\x0a\xff\x00", 8), std::string_view("EVF2\x0d\x0a\x81\x00", 8)};

// Pairs the format name qemu-img reports with our kind. The names can differ: "vpc" is what
// qemu-img calls VHD.
struct VmFormat {
    const char* qemuName;
    SourceKind kind;
};

// imageFile refuses a format that is neither "raw" nor in this table. Its refusal spells out the
// supported formats by hand, so that text has to follow a change here.
constexpr std::array<VmFormat, 5> kVmFormats = {{{"qcow2", SourceKind::Qcow2},
                                                 {"vmdk", SourceKind::Vmdk},
                                                 {"vhdx", SourceKind::Vhdx},
                                                 {"vdi", SourceKind::Vdi},
                                                 {"vpc", SourceKind::Vhd}}};

bool startsWith(const std::string& text, std::string_view prefix) {
    // compare clamps the count to the text's own length, so a text shorter than the prefix is
    // simply unequal and nothing is read past its end.
    return text.compare(0, prefix.size(), prefix) == 0;
}

bool isEwf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    char head[8] = {};
    in.read(head, sizeof head);
    // gcount limits the view to the bytes really read. A missing, unreadable or very short file
    // therefore matches neither signature and goes on to qemu-img, whose complaint becomes the
    // refusal.
    const std::string_view read(head, static_cast<std::size_t>(in.gcount()));
    // The signatures carry an explicit length of 8 because each ends in a zero byte; without it a
    // string_view would stop there, at 7 bytes, and never equal the 8 read.
    for (const std::string_view signature : kEwfSignatures)
        if (read == signature) return true;
    return false;
}

// The first line of what a tool wrote to standard error, as SystemError carries it after the
// colon of "tool mislukte (...): ".
std::string firstLineOfComplaint(const std::string& what) {
    // For example "qemu-img mislukte (afsluitwaarde 1): cannot open\nmore" gives "cannot open".
    // The 3 skips "): " itself. Text without that mark is kept from its start, and text without a
    // newline is kept to its end.
    const std::size_t colon = what.find("): ");
    std::string text = colon == std::string::npos ? what : what.substr(colon + 3);
    text = text.substr(0, text.find('\n'));
    return text;
}

// Only a check: the path found is dropped, and a missing program ends in Refusal.
void needFuse(const std::string& purpose) {
    requiredTool("fusermount3", "fuse3", purpose);
}

// The kind has to be set before kindText is called, since the purpose is built from it: Qcow2
// gives "voor qcow2-images". The paths of the tools are not kept; the calls are there for the
// Refusal they throw.
Source vmImage(Source source, SourceKind kind) {
    source.kind = kind;
    const std::string purpose = "voor " + kindText(source) + "s";
    requiredTool("qemu-nbd", "qemu-utils", purpose);
    requiredTool("nbdfuse", "libnbd-bin", purpose);
    needFuse(purpose);
    return source;
}

// Settles the kind by content, never by file name. The EWF test comes first because it must win
// over qemu-img's answer; after that the reported format decides between raw, a VM image and a
// refusal.
Source imageFile(const std::string& path) {
    Source source;
    source.path = path;
    if (isEwf(path)) {
        source.kind = SourceKind::Ewf;
        requiredTool("ewfmount", "ewf-tools", "voor E01-images");
        needFuse("voor E01-images");
        return source;
    }
    const std::string qemuImg =
        requiredTool("qemu-img", "qemu-utils", "om na te gaan wat voor image " + path + " is");
    // An absolute path: qemu takes a "name:" in front of a relative one for a protocol.
    const std::string absolute = std::filesystem::absolute(path).string();
    std::string json;
    try {
        // qemuImg is already a path from this process's PATH, so runTool takes it as it is instead
        // of searching its own standard directories.
        json = runTool({qemuImg, "info", "--output=json", absolute});
    } catch (const SystemError& error) {
        const std::string complaint = firstLineOfComplaint(error.what());
        // Searching for an English word works because runTool sets LC_ALL=C, which keeps the
        // tool's messages untranslated.
        if (complaint.find("lock") != std::string::npos)
            throw Refusal(path + " is in gebruik: een ander proces houdt het op slot (" +
                          complaint + ")");
        throw Refusal("qemu-img kan " + path + " niet lezen: " + complaint);
    }
    // With exceptions off, malformed JSON gives a discarded value that is not an object. The
    // format then stays empty and the file is refused at the end with "?" as its format.
    const nlohmann::json info = nlohmann::json::parse(json, nullptr, false);
    const std::string format =
        info.is_object() && info.contains("format") && info["format"].is_string()
            ? info["format"].get<std::string>()
            : "";
    source.format = format;
    // Recorded before the format is looked at, so it survives the move into vmImage.
    if (info.is_object() && info.contains("backing-filename") &&
        info["backing-filename"].is_string())
        source.backing = info["backing-filename"].get<std::string>();
    if (format == "raw") {
        source.kind = SourceKind::Raw;
        struct stat status {};
        // A file of 1000 bytes leaves 1000 % 512 = 488 and is refused; an empty file leaves 0 and
        // passes. If stat fails, the length check is skipped.
        if (::stat(path.c_str(), &status) == 0) {
            if (const auto rest = static_cast<std::uint64_t>(status.st_size) % kSector; rest != 0)
                throw Refusal(path + " is " + std::to_string(status.st_size) +
                              " bytes lang, geen veelvoud van 512: de laatste " +
                              std::to_string(rest) +
                              " bytes vallen in geen enkele sector (vul het aan met truncate -s "
                              "tot een veelvoud van 512, als dat mag)");
        }
        return source;
    }
    // The first matching name wins, and source is moved only on the way out, so the loop never
    // touches it afterwards.
    for (const VmFormat& vm : kVmFormats)
        if (format == vm.qemuName) return vmImage(std::move(source), vm.kind);
    throw Refusal(path + " is een image in het formaat " + (format.empty() ? "?" : format) +
                  ", dat qdm niet opent (wel: ruw, qcow2, VMDK, VHDX, VDI, VHD en E01)");
}

// The URI is kept whole in path and not taken apart or contacted here; only the presence of the
// tools is checked.
Source nbdExport(const std::string& uri) {
    Source source;
    source.kind = SourceKind::Nbd;
    source.path = uri;
    requiredTool("nbdfuse", "libnbd-bin", "voor NBD-exports");
    needFuse("voor NBD-exports");
    return source;
}

// ssh://[USER@]HOST[:PORT]/PATH
Source sshFile(const std::string& uri) {
    Source source;
    source.kind = SourceKind::Ssh;
    source.path = uri;
    // What follows the scheme is cut at its first slash. "me@nas:2222/dev/sdb" gives user "me",
    // host "nas", port "2222" and remotePath "/dev/sdb", with the slash kept.
    const std::string rest = uri.substr(std::strlen("ssh://"));
    const std::size_t slash = rest.find('/');
    // Both a missing slash and a slash with nothing after it count as no path.
    if (slash == std::string::npos || slash + 1 == rest.size())
        throw Refusal(uri + " noemt geen pad: ssh://[GEBRUIKER@]HOST[:POORT]/PAD");
    std::string authority = rest.substr(0, slash);
    source.remotePath = rest.substr(slash);
    // The last '@' ends the user part, and that part is removed before the host is parsed, so a
    // colon in it cannot be taken for the one before the port.
    if (const std::size_t at = authority.rfind('@'); at != std::string::npos) {
        source.user = authority.substr(0, at);
        authority.erase(0, at + 1);
        if (source.user.find(':') != std::string::npos)
            throw Refusal(uri + " bevat een wachtwoord: qdm gebruikt alleen je eigen ssh-sleutels "
                                "en known_hosts");
    }
    // An IPv6 address needs its brackets because it contains colons itself. In "[::1]:22" the
    // bracket closes at index 4, so the host is characters 1 to 3, "::1", and the port starts at
    // index 6. The brackets are not stored.
    if (authority.starts_with('[')) { // [::1]:22
        const std::size_t close = authority.find(']');
        source.host = authority.substr(1, close - 1);
        if (close != std::string::npos && close + 1 < authority.size() &&
            authority[close + 1] == ':')
            source.port = authority.substr(close + 2);
    } else if (const std::size_t colon = authority.find(':'); colon != std::string::npos) {
        source.host = authority.substr(0, colon);
        source.port = authority.substr(colon + 1);
    } else {
        source.host = authority;
    }
    // This also catches an unbracketed "::1", whose first colon leaves nothing in front of it.
    if (source.host.empty()) throw Refusal(uri + " noemt geen host");
    // An empty port passes, and means that the URI named none.
    if (source.port.find_first_not_of("0123456789") != std::string::npos)
        throw Refusal(uri + ": de poort " + source.port + " is geen getal");
    requiredTool("nbdkit", "nbdkit", "voor ssh://");
    requiredTool("nbdfuse", "libnbd-bin", "voor ssh://");
    needFuse("voor ssh://");
    return source;
}

} // namespace

// The match is case-sensitive and only at the start. It includes ssh, so identifySource has to
// test for ssh itself first.
bool isRemote(const std::string& path) {
    for (const std::string_view scheme :
         {"nbd://", "nbd+unix://", "nbds://", "nbds+unix://", "ssh://"})
        if (startsWith(path, scheme)) return true;
    return false;
}

Source identifySource(const std::string& path) {
    if (startsWith(path, "ssh://")) return sshFile(path);
    if (isRemote(path)) return nbdExport(path);
    struct stat status {};
    // stat follows symbolic links, so a link to a block device counts as the device. A path that
    // does not exist falls through to imageFile and is refused there.
    if (::stat(path.c_str(), &status) == 0 && S_ISBLK(status.st_mode)) {
        // The kind stays at its default, Device, and no tools are required.
        Source source;
        source.path = path;
        return source;
    }
    return imageFile(path);
}

// Falls back on kindName for the image kinds, so those names are spelled in one place. vmImage
// adds an "s" to this text for its plural.
std::string kindText(const Source& source) {
    switch (source.kind) {
    case SourceKind::Device: return "";
    case SourceKind::Raw: return "disk-image";
    case SourceKind::Qcow2:
    case SourceKind::Vmdk:
    case SourceKind::Vhdx:
    case SourceKind::Vdi:
    case SourceKind::Vhd:
    case SourceKind::Ewf: return kindName(source.kind) + "-image";
    case SourceKind::Nbd: return "NBD-export";
    case SourceKind::Ssh: return "via ssh";
    }
    // Reached only by a value outside the enumerators, as every kind returns above.
    return "";
}

std::string kindName(SourceKind kind) {
    switch (kind) {
    case SourceKind::Device: return "device";
    case SourceKind::Raw: return "raw";
    case SourceKind::Qcow2: return "qcow2";
    case SourceKind::Vmdk: return "VMDK";
    case SourceKind::Vhdx: return "VHDX";
    case SourceKind::Vdi: return "VDI";
    case SourceKind::Vhd: return "VHD";
    case SourceKind::Ewf: return "E01";
    case SourceKind::Nbd: return "nbd";
    case SourceKind::Ssh: return "ssh";
    }
    return "";
}

// Builds the text from a table of its own, separate from the checks in the functions above; when a
// kind comes to need another tool, both have to change.
std::string sourceKindsList(const std::string& program) {
    struct Tool {
        const char* name;
        const char* package;
    };
    struct Kind {
        const char* name;
        std::string example;
        std::vector<Tool> tools;
    };
    const Tool qemuImg{"qemu-img", "qemu-utils"};
    const Tool qemuNbd{"qemu-nbd", "qemu-utils"};
    const Tool nbdfuse{"nbdfuse", "libnbd-bin"};
    const Tool fuse{"fusermount3", "fuse3"};
    const std::vector<Kind> kinds = {
        {"device", program + " /dev/sdb", {}},
        {"raw", program + " schijf.img", {qemuImg}},
        {"qcow2",
         program + " vm.qcow2   (ook VMDK, VHDX, VDI, VHD)",
         {qemuImg, qemuNbd, nbdfuse, fuse}},
        {"E01", program + " bewijs.E01   (alleen lezen)", {{"ewfmount", "ewf-tools"}, fuse}},
        {"nbd",
         program + " nbd://HOST[:POORT]/EXPORT of 'nbd+unix:///EXPORT?socket=PAD'",
         {nbdfuse, fuse}},
        {"ssh",
         program + " ssh://[GEBRUIKER@]HOST[:POORT]/PAD",
         {{"nbdkit", "nbdkit"}, nbdfuse, fuse}},
    };
    // The same search rule as requiredTool, so a tool listed as present is also found when a disk
    // is opened.
    const char* path = std::getenv("PATH");
    std::string out = "\nOok als DISK te openen:\n";
    for (const Kind& kind : kinds) {
        std::string line = std::string("  ") + kind.name;
        // Pads the name to a fixed width so that the examples line up; a name may take at most 8
        // characters, or resize would cut it.
        line.resize(10, ' ');
        line += kind.example;
        std::string packages;
        std::string missing;
        for (const Tool& tool : kind.tools) {
            // Names each package once: qemu-img and qemu-nbd together give a single "qemu-utils".
            // The test is by substring, so no package name may be part of another in the same row.
            if (packages.find(tool.package) == std::string::npos)
                packages += (packages.empty() ? "" : ", ") + std::string(tool.package);
            if (findInPath(tool.name, path ? path : kStandardPath).empty() &&
                missing.find(tool.package) == std::string::npos)
                missing += (missing.empty() ? "" : ", ") + std::string(tool.package);
        }
        if (!packages.empty()) {
            // Packages start at column 72, or two blanks after an example that runs further. The
            // device row has no tools and gets no package text.
            line.resize(std::max<std::size_t>(line.size() + 2, 72), ' ');
            line += "pakket " + packages;
        }
        if (!missing.empty()) line += " (ontbreekt: " + missing + ")";
        out += line + "\n";
    }
    return out;
}

// A property of the kind alone; it says nothing about the permissions of a particular file or
// server.
bool writable(SourceKind kind) {
    return kind != SourceKind::Ewf;
}

std::string requiredTool(const std::string& name, const std::string& package,
                         const std::string& purpose) {
    const char* path = std::getenv("PATH");
    // An unset PATH falls back on kStandardPath, but one that is set is used as it stands, even
    // when empty.
    const std::string found = findInPath(name, path ? path : kStandardPath);
    if (found.empty())
        throw Refusal(name + " ontbreekt " + purpose + " (installeer het Debian-pakket " + package +
                      ")");
    return found;
}

} // namespace disks
