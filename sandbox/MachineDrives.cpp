/*
 * Tries eight fixed names in the given directory and keeps those that exist.
 */
#include "sandbox/MachineDrives.h"

namespace sandbox {

std::vector<std::string> machineDrives(const std::filesystem::path& dev) {
    std::vector<std::string> found;
    for (const char* type : {"hd", "sd"}) {
        for (const char letter : {'a', 'b', 'c', 'd'}) {
            const std::string name = type + std::string(1, letter);
            // With an error code, a failed look counts as absent instead of throwing.
            std::error_code ignored;
            if (std::filesystem::exists(dev / name, ignored)) found.push_back(name);
        }
    }
    return found;
}

} // namespace sandbox
