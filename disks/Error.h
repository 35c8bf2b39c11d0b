#pragma once

#include <stdexcept>
#include <string>

namespace disks {

// A step of setting up a loop device or a sandboxed process failed; `code` is the errno value
// the system call gave, 0 when no system call was at fault.
class SystemError : public std::runtime_error {
public:
    SystemError(const std::string& what, int code);
    int code() const { return code_; }

private:
    int code_;
};

// `what`, a colon and the text of the current errno, thrown as a SystemError.
[[noreturn]] void throwSystemError(const std::string& what);

} // namespace disks
