/*
 * Builds a complete PNG in memory and writes it in one go. Pixels become palette indexes packed
 * two to a byte, the rows are compressed as one zlib stream, and each part is wrapped in a chunk
 * with its length and checksum. A pixel outside the palette throws before the output file is
 * opened, so an existing file is then left as it was.
 */
#include "tests/harness/PngFile.h"

#include <zlib.h>

#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string>

namespace e2e {

namespace {

constexpr int kColours = 16;

// Most significant byte first, whatever the host's order: 640 (0x280) gives the bytes 00 00 02 80.
void putBigEndian(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out += static_cast<char>((value >> shift) & 0xFF);
}

void putChunk(std::string& out, const char* type, const std::string& data) {
    // The length counts the data alone, while the checksum below covers the type and the data.
    putBigEndian(out, static_cast<std::uint32_t>(data.size()));
    const std::string typed = type + data;
    out += typed;
    putBigEndian(out,
                 static_cast<std::uint32_t>(::crc32(0, reinterpret_cast<const Bytef*>(typed.data()),
                                                    static_cast<uInt>(typed.size()))));
}

// Two pixels a byte, each row after filter byte 0 (none).
std::string scanlines(const ScreenImage& image) {
    std::string raw;
    for (int y = 0; y < image.height(); ++y) {
        raw += '\0';
        for (int x = 0; x < image.width(); x += 2) {
            int pair = 0;
            for (int half = 0; half < 2; ++half) {
                // With an odd width the last byte has no second pixel; its low half is filled with
                // index 0.
                const int index =
                    x + half < image.width() ? paletteIndex(image.pixel(x + half, y)) : 0;
                if (index < 0 || index >= kColours)
                    throw std::runtime_error("pixel (" + std::to_string(x + half) + ", " +
                                             std::to_string(y) + ") is not a palette colour");
                // The left pixel ends up in the high four bits: indexes 1 and 14 give 0x1E.
                pair = pair << 4 | index;
            }
            raw += static_cast<char>(pair);
        }
    }
    return raw;
}

// The zlib stream PNG wants for the image data, at the best compression.
std::string zlibStream(const std::string& raw) {
    // An upper bound for the buffer; compress2 replaces it with the real length, to which the
    // string is then cut.
    uLongf size = ::compressBound(static_cast<uLong>(raw.size()));
    std::string packed(size, '\0');
    if (::compress2(reinterpret_cast<Bytef*>(packed.data()), &size,
                    reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()),
                    Z_BEST_COMPRESSION) != Z_OK)
        throw std::runtime_error("zlib could not compress the image");
    packed.resize(size);
    return packed;
}

} // namespace

void writePng(const std::filesystem::path& path, const ScreenImage& image) {
    std::string header;
    putBigEndian(header, static_cast<std::uint32_t>(image.width()));
    putBigEndian(header, static_cast<std::uint32_t>(image.height()));
    // The explicit length keeps the zero bytes, at the first of which a plain literal would end.
    header += std::string("\x04\x03\x00\x00\x00", 5); // 4 bits, palette, deflate, no filter, flat
    std::string palette;
    for (int index = 0; index < kColours; ++index) {
        const PixelRgb rgb = paletteRgb(index);
        palette += static_cast<char>(rgb >> 16 & 0xFF);
        palette += static_cast<char>(rgb >> 8 & 0xFF);
        palette += static_cast<char>(rgb & 0xFF);
    }

    std::string png = "\x89PNG\r\n\x1a\n";
    // PNG fixes this order: the header first, the palette before the image data, the end chunk
    // last.
    putChunk(png, "IHDR", header);
    putChunk(png, "PLTE", palette);
    putChunk(png, "IDAT", zlibStream(scanlines(image)));
    putChunk(png, "IEND", "");

    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(png.data(), static_cast<std::streamsize>(png.size()));
    // Flushing here brings out a write error that the destructor would swallow.
    if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

} // namespace e2e
