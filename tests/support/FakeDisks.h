#pragma once

#include "host/Shell.h"
#include "host/WorkFiles.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <string>
#include <vector>

// Stands in for sfdisk, dd and cp, so that editor tests run without disks and see every command
// line exactly as the editor built it. Devices are byte strings; a write changes them in place,
// as on a block device.
class FakeDisks {
public:
    struct Device {
        std::string bytes;
        std::string probeLine; // what sfdisk -g prints for it
    };

    std::map<std::string, Device> devices;
    std::vector<std::string> commands;

    void add(const std::string& name, std::string bytes, std::string probeLine = "") {
        if (probeLine.empty())
            probeLine = "/dev/" + name + ": 0 cylinders, 255 heads, 63 sectors/track";
        devices[name] = {std::move(bytes), std::move(probeLine)};
    }

    CommandRunner runner() {
        return [this](const std::string& line) { return run(line); };
    }

    std::vector<std::string> commandsMatching(const std::string& prefix) const {
        std::vector<std::string> found;
        std::copy_if(commands.begin(), commands.end(), std::back_inserter(found),
                     [&](const std::string& c) { return c.rfind(prefix, 0) == 0; });
        return found;
    }

private:
    static std::string read(const std::string& name) {
        std::ifstream in(name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    static bool sectorNumber(const std::string& text, std::size_t& sector) {
        if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
        sector = std::strtoull(text.c_str(), nullptr, 10);
        return true;
    }

    // The exit status dd, cp and sfdisk would give: 1 where the device or the file is missing.
    int run(const std::string& line) {
        commands.push_back(line);
        static const std::regex probe(R"(sfdisk -g /dev/(\S+) > rsk01\.chs)");
        static const std::regex readSector(
            R"(dd if=/dev/(\S+) of=(rsk01\.\w+) bs=512 count=(\d+) skip=(\S+))");
        static const std::regex writeSector(
            R"(dd if=rsk01\.bin of=/dev/(\S+) bs=512 count=1 seek=(\S+))");
        static const std::regex copy(R"(cp (\S+) (\S+))");
        std::smatch m;
        if (std::regex_match(line, m, probe)) {
            std::ofstream out(kProbeFileName, std::ios::binary);
            const auto it = devices.find(m[1]);
            if (it == devices.end()) return 1;
            out << it->second.probeLine << "\n";
        } else if (std::regex_match(line, m, readSector)) {
            const auto it = devices.find(m[1]);
            std::size_t sector = 0;
            if (it == devices.end() || !sectorNumber(m[4], sector)) return 1;
            const std::string& bytes = it->second.bytes;
            const std::size_t start = std::min(bytes.size(), sector * 512);
            std::ofstream(m[2].str(), std::ios::binary | std::ios::trunc)
                << bytes.substr(start, 512 * std::stoul(m[3]));
        } else if (std::regex_match(line, m, writeSector)) {
            const auto it = devices.find(m[1]);
            std::size_t sector = 0;
            if (it == devices.end() || !sectorNumber(m[2], sector)) return 1;
            std::string& bytes = it->second.bytes;
            const std::string block = read(kBufferFileName).substr(0, 512);
            if (sector * 512 >= bytes.size()) return 1;
            bytes.replace(sector * 512, std::min(block.size(), bytes.size() - sector * 512),
                          block.substr(0, bytes.size() - sector * 512));
        } else if (std::regex_match(line, m, copy)) {
            if (!std::filesystem::exists(m[1].str())) return 1;
            std::filesystem::copy_file(m[1].str(), m[2].str(),
                                       std::filesystem::copy_options::overwrite_existing);
        }
        return 0;
    }
};

// A disk image whose every sector is recognisable: byte i of sector s is (s + i) mod 256.
inline std::string patternDisk(std::size_t sectors) {
    std::string bytes(sectors * 512, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>((i / 512 + i % 512) & 255);
    return bytes;
}
