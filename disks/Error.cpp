/*
 * Builds the exception text from a step's description, adding the errno text only for a nonzero
 * code.
 */
#include "disks/Error.h"

#include <cerrno>
#include <cstring>

namespace disks {

SystemError::SystemError(const std::string& what, int code)
    : std::runtime_error(code ? what + ": " + std::strerror(code) : what)
    , code_(code) {}

void throwSystemError(const std::string& what) {
    throw SystemError(what, errno);
}

} // namespace disks
