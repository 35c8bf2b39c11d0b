#pragma once

#include <string>
#include <string_view>

namespace host {

// All of `bytes` onto `fd`, going on after an interrupted or partial write; false with errno
// set when it stops short (ENOSPC for a write that took nothing, as a full file system gives).
bool writeAll(int fd, std::string_view bytes);

// The directory that holds `path`, synced: a new file's entry is on disk only once it is.
bool syncDirectoryOf(const std::string& path);

} // namespace host
