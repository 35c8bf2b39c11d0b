#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace host {

// Byte access to the buffer file, "rsk01.bin": positions are 1-based, and a position at or past
// the end of the file reads as 0. Opening tries read-write, then creating it empty, then
// read-only (writes are then lost). The file is closed when the object goes.
//
// The first 512 bytes are read once at opening; nothing else changes the file while it is open,
// so reading them back costs no system call. Writes go to the file at once.
class BufferFile {
public:
    BufferFile(); // the buffer file of the working directory, rsk01.bin
    explicit BufferFile(const std::string& name);
    ~BufferFile();
    BufferFile(const BufferFile&) = delete;
    BufferFile& operator=(const BufferFile&) = delete;

    int readByte(long position) const;
    void writeByte(long position, int value);

    // The buffer file made to hold exactly `bytes` (false when it could not be written), and
    // removed.
    static bool put(const std::string& bytes);
    static void remove();

    // Shown every position read or written, when set: the fuzz target's look at the positions
    // the editor uses. The program leaves it unset.
    using PositionWatch = void (*)(long position);
    static inline PositionWatch watch = nullptr;

private:
    static constexpr long kCached = 512;
    std::string name_;
    bool written_ = false; // the copy in the working directory is brought up to date at the end
    int fd_ = -1;
    long size_ = 0; // the file's length, as far as it matters for the cached positions
    std::array<std::uint8_t, kCached> cache_{};
};

} // namespace host
