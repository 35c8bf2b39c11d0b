/*
 * Turns a captured screen into a 16-colour palette PNG without an image library. The pixels are
 * packed into rows, compressed by the gzip tool and rewrapped as a zlib stream, and the chunks are
 * joined in memory before anything reaches the disk. A pixel outside the palette, unexpected gzip
 * output or a failed write ends in a std::runtime_error.
 */
#include "tests/e2e/PngFile.h"

#include "disks/ToolRun.h"

#include <array>
#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string>

namespace e2e {

namespace {

constexpr int kColours = 16;

void putBigEndian(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out += static_cast<char>((value >> shift) & 0xFF);
}

std::uint32_t crc32(const std::string& bytes) {
    // Built on the first call and kept: entry n is the remainder of byte n after eight shifts, so
    // the loop below takes a whole byte per step.
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> entries{};
        for (std::uint32_t n = 0; n < entries.size(); ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = c & 1 ? 0xEDB88320U ^ (c >> 1) : c >> 1;
            entries[n] = c;
        }
        return entries;
    }();
    std::uint32_t crc = 0xFFFFFFFFU;
    for (const char byte : bytes)
        crc = table[(crc ^ static_cast<unsigned char>(byte)) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFU;
}

std::uint32_t adler32(const std::string& bytes) {
    std::uint32_t a = 1;
    std::uint32_t b = 0;
    for (const char byte : bytes) {
        // The cast matters where char is signed: a byte from 0x80 up would otherwise count as
        // negative. Reducing both sums at each step keeps them within 16 bits; the single byte
        // 0x61 gives 0x00620062.
        a = (a + static_cast<unsigned char>(byte)) % 65521;
        b = (b + a) % 65521;
    }
    return b << 16 | a;
}

void putChunk(std::string& out, const char* type, const std::string& data) {
    // The length counts the data alone, while the checksum covers the type too, so even the empty
    // IEND has one.
    putBigEndian(out, static_cast<std::uint32_t>(data.size()));
    const std::string typed = type + data;
    out += typed;
    putBigEndian(out, crc32(typed));
}

// Two pixels a byte, each row after filter byte 0 (none).
std::string scanlines(const ScreenImage& image) {
    std::string raw;
    for (int y = 0; y < image.height(); ++y) {
        raw += '\0';
        for (int x = 0; x < image.width(); x += 2) {
            int pair = 0;
            for (int half = 0; half < 2; ++half) {
                const int index =
                    x + half < image.width() ? paletteIndex(image.pixel(x + half, y)) : 0;
                if (index < 0 || index >= kColours)
                    throw std::runtime_error("pixel (" + std::to_string(x + half) + ", " +
                                             std::to_string(y) + ") is not a palette colour");
                // The left pixel takes the high half: indices 3 and 10 give 0x3A. An odd width
                // pads its last byte with index 0.
                pair = pair << 4 | index;
            }
            raw += static_cast<char>(pair);
        }
    }
    return raw;
}

// The zlib stream PNG wants, made of the deflate stream inside gzip's output: gzip -n writes a
// 10-byte header with no name and no time, and ends with 8 bytes of its own checks.
std::string zlibStream(const std::string& raw) {
    const std::string gzip = disks::runTool({"gzip", "-9", "-n", "-c"}, raw);
    constexpr std::size_t kHeader = 10;
    constexpr std::size_t kTrailer = 8;
    // The fourth byte, the flags, must be 0: optional fields would make the header longer than 10
    // bytes.
    if (gzip.size() < kHeader + kTrailer ||
        gzip.compare(0, 4, std::string("\x1f\x8b\x08\x00", 4)) != 0)
        throw std::runtime_error("gzip wrote something other than a plain deflate stream");
    std::string zlib = "\x78\xDA";
    zlib.append(gzip, kHeader, gzip.size() - kHeader - kTrailer);
    // Taken over the uncompressed rows, not the deflate bytes.
    putBigEndian(zlib, adler32(raw));
    return zlib;
}

} // namespace

void writePng(const std::filesystem::path& path, const ScreenImage& image) {
    std::string header;
    putBigEndian(header, static_cast<std::uint32_t>(image.width()));
    putBigEndian(header, static_cast<std::uint32_t>(image.height()));
    // The explicit 5 keeps the zero bytes, at which a plain literal would end.
    header += std::string("\x04\x03\x00\x00\x00", 5); // 4 bits, palette, deflate, no filter, flat
    std::string palette;
    for (int index = 0; index < kColours; ++index) {
        const PixelRgb rgb = paletteRgb(index);
        palette += static_cast<char>(rgb >> 16 & 0xFF);
        palette += static_cast<char>(rgb >> 8 & 0xFF);
        palette += static_cast<char>(rgb & 0xFF);
    }

    std::string png = "\x89PNG\r\n\x1a\n";
    putChunk(png, "IHDR", header);
    putChunk(png, "PLTE", palette);
    putChunk(png, "IDAT", zlibStream(scanlines(image)));
    putChunk(png, "IEND", "");

    // Opened only once the picture is complete, so a failed conversion leaves an existing file
    // untouched.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(png.data(), static_cast<std::streamsize>(png.size()));
    if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

} // namespace e2e
