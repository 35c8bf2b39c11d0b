/*
 * Builds exceptions that keep the error code and add its system text, unless the code is 0.
 */
#include "sandbox/Error.h"

#include <cerrno>
#include <cstring>

namespace sandbox {

SandboxError::SandboxError(const std::string& what, int code)
    : std::runtime_error(code ? what + ": " + std::strerror(code) : what)
    , code_(code) {}

void throwSystemError(const std::string& what) {
    throw SandboxError(what, errno);
}

} // namespace sandbox
