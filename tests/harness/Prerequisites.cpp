/*
 * Probes the sandbox first and Xvfb second, and keeps the first reason found in a static, so later
 * calls in the same process repeat that answer without probing again.
 */
#include "tests/harness/Prerequisites.h"

#include "tests/harness/XvfbServer.h"

#include "sandbox/Availability.h"

namespace e2e {

std::optional<std::string> endToEndUnavailable() {
    static const std::optional<std::string> reason = []() -> std::optional<std::string> {
        if (auto sandboxReason = sandbox::sandboxUnavailable()) return sandboxReason;
        if (findXvfb().empty()) return "no Xvfb in PATH (Debian package xvfb)";
        return std::nullopt;
    }();
    return reason;
}

} // namespace e2e
