/*
 * Keeps the first stretch of a work file in memory beside its open descriptor. Construction fills
 * the cache, reads inside that stretch are answered from it, and later positions cost one pread
 * each. A write goes to the file first and touches the cache only once it succeeded, so the two
 * agree. The destructor publishes the file only when at least one write went through.
 */
#include "host/BufferFile.h"

#include "host/SectorWrite.h"
#include "host/Shell.h"
#include "host/WorkFiles.h"
#include "host/WorkPlace.h"

#include <fcntl.h>
#include <unistd.h>

namespace host {

BufferFile::BufferFile()
    : BufferFile(kBufferFileName) {}

bool BufferFile::put(const std::string& bytes) {
    return putFileBytes(kBufferFileName, bytes);
}

void BufferFile::remove() {
    deleteFile(kBufferFileName);
}

BufferFile::BufferFile(const std::string& name)
    : name_(name) {
    const std::string path = workFilePath(name);
    fd_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd_ < 0) fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0) fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) return;
    // pread may give fewer bytes than asked, so it is repeated until the cache is full or the file
    // ends. A file of 100 bytes leaves size_ at 100, and position 101 then reads as 0.
    while (size_ < kCached) {
        const ssize_t got = ::pread(fd_, cache_.data() + size_, kCached - size_, size_);
        if (got <= 0) break;
        size_ += got;
    }
}

BufferFile::~BufferFile() {
    if (fd_ >= 0) ::close(fd_);
    if (written_) publishWorkFile(name_);
}

int BufferFile::readByte(long position) const {
    if (watch) watch(position);
    if (position < 1) return 0;
    if (position <= kCached) return position <= size_ ? cache_[position - 1] : 0;
    std::uint8_t byte = 0;
    if (fd_ < 0 || ::pread(fd_, &byte, 1, position - 1) != 1) return 0;
    return byte;
}

void BufferFile::writeByte(long position, int value) {
    if (watch) watch(position);
    if (position < 1 || fd_ < 0) return;
    const auto byte = static_cast<std::uint8_t>(value);
    if (::pwrite(fd_, &byte, 1, position - 1) != 1) return;
    written_ = true;
    if (position <= kCached) {
        cache_[position - 1] = byte;
        if (position > size_) size_ = position; // the gap before it reads as zeros already
    }
}

} // namespace host
