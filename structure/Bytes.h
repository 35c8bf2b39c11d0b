#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace structure {

// Little- and big-endian fields of a byte string; every byte outside the string reads as 0, so
// that a decoder never reads past what it was given, however damaged the sector.
class Bytes {
public:
    explicit Bytes(std::string_view bytes)
        : bytes_(bytes) {}

    std::size_t size() const { return bytes_.size(); }
    std::uint8_t u8(std::size_t at) const {
        return at < bytes_.size() ? static_cast<std::uint8_t>(bytes_[at]) : 0;
    }
    std::uint16_t le16(std::size_t at) const {
        return static_cast<std::uint16_t>(u8(at) | u8(at + 1) << 8);
    }
    std::uint32_t le32(std::size_t at) const {
        return le16(at) | static_cast<std::uint32_t>(le16(at + 2)) << 16;
    }
    std::uint64_t le64(std::size_t at) const {
        return le32(at) | static_cast<std::uint64_t>(le32(at + 4)) << 32;
    }
    std::uint16_t be16(std::size_t at) const {
        return static_cast<std::uint16_t>(u8(at) << 8 | u8(at + 1));
    }
    std::uint32_t be32(std::size_t at) const {
        return static_cast<std::uint32_t>(be16(at)) << 16 | be16(at + 2);
    }
    std::uint64_t be64(std::size_t at) const {
        return static_cast<std::uint64_t>(be32(at)) << 32 | be32(at + 4);
    }
    // Whether the bytes from `at` on are `text`.
    bool holds(std::size_t at, std::string_view text) const {
        return at <= bytes_.size() && bytes_.substr(at, text.size()) == text;
    }
    // `length` bytes from `at` on, up to the first zero byte, trailing blanks dropped.
    std::string text(std::size_t at, std::size_t length) const;
    // The same in a DOS code page: every byte from 0x80 on as the CP437 glyph the screen shows
    // for it (which code page wrote it, the bytes do not say), in UTF-8.
    std::string cp437Text(std::size_t at, std::size_t length) const;
    // A GUID stored as Microsoft and the GPT store it (the first three groups little-endian),
    // in its usual written form with upper-case digits.
    std::string guid(std::size_t at) const;
    // 16 bytes in the order written, as a UUID: 8-4-4-4-12 lower-case digits.
    std::string uuid(std::size_t at) const;

private:
    std::string_view bytes_;
};

// The sector count `bytes` takes, rounded up.
inline std::uint64_t sectorsFor(std::uint64_t bytes) {
    return bytes / 512 + (bytes % 512 != 0);
}

std::string hexNumber(std::uint64_t value, int digits); // upper case, zero-padded

} // namespace structure
