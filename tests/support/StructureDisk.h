#pragma once

#include "structure/Describe.h"

#include <cstdint>
#include <regex>
#include <string>
#include <vector>

// The structure view's tests: a disk's bytes as the device on screen, and what they read of a
// description, a line by its start and the whole text for a failure's message.

// The bytes of a disk, as the device on screen.
struct Disk {
    std::string bytes;

    std::uint64_t sectors() const { return bytes.size() / 512; }
    std::string sector(std::uint64_t n) const {
        return n < sectors() ? bytes.substr(n * 512, 512) : std::string();
    }
    void flip(std::uint64_t byte, int bit = 0) { bytes[byte] ^= static_cast<char>(1 << bit); }
    // The image as the device on screen: reads past its end give what is there, or nothing.
    structure::SectorReader reader() const {
        return [this](std::uint64_t first, std::uint64_t count) {
            if (first >= sectors()) return std::string();
            return bytes.substr(first * 512, count * 512);
        };
    }
    structure::Description describe(std::uint64_t n, bool wholeDrive = true) const {
        return structure::describeSector(sector(n), {n, wholeDrive, sectors(), {}}, reader());
    }
};

// The line of a description that starts with `start` (after the name column's blanks).
inline const structure::Line* lineStarting(const structure::Description& description,
                                           const std::string& start) {
    for (const structure::Line& line : description.lines)
        if (line.text.rfind(start, 0) == 0) return &line;
    return nullptr;
}

inline std::string allText(const structure::Description& description) {
    std::string text = description.title + "\n";
    for (const structure::Line& line : description.lines)
        text += line.text + (line.damaged ? "  <- beschadigd" : "") + "\n";
    return text;
}

// A partition as sfdisk --json lists it.
struct Partition {
    std::string node;
    std::uint64_t start = 0;
    std::uint64_t size = 0;
    std::string type;
    std::string uuid;
    std::string name;
};

// The partitions of sfdisk --json's output, in its order.
inline std::vector<Partition> partitionsOfJson(const std::string& json) {
    std::vector<Partition> partitions;
    static const std::regex object(R"(\{([^{}]*"node"[^{}]*)\})");
    for (std::sregex_iterator m(json.begin(), json.end(), object), end; m != end; ++m) {
        const std::string body = (*m)[1];
        // A text in quotes, or a number.
        const auto value = [&](const std::string& key) {
            std::smatch v;
            const std::regex pattern("\"" + key + R"x(":\s*(?:"([^"]*)"|(\d+)))x");
            if (!std::regex_search(body, v, pattern)) return std::string();
            return v[1].matched ? v[1].str() : v[2].str();
        };
        partitions.push_back({value("node"), std::stoull("0" + value("start")),
                              std::stoull("0" + value("size")), value("type"), value("uuid"),
                              value("name")});
    }
    return partitions;
}
