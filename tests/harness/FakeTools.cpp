/*
 * Fills a directory with commands that come before the real ones in a PATH. Links are resolved
 * through a fixed list of system directories, and scripts are written beside them. The same list,
 * in the same order, forms the tail of the longer PATH, so a name not put in the directory still
 * finds the tool a link would point to.
 */
#include "tests/harness/FakeTools.h"

#include <fstream>
#include <stdexcept>
#include <unistd.h>

namespace e2e {

namespace {
constexpr const char* kSystemDirectories[] = {"/usr/sbin", "/usr/bin", "/sbin", "/bin"};
} // namespace

std::filesystem::path systemTool(const std::string& name) {
    for (const char* directory : kSystemDirectories) {
        const std::filesystem::path candidate = std::filesystem::path(directory) / name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    throw std::runtime_error("no " + name + " in the system's directories");
}

FakeTools::FakeTools(std::filesystem::path directory)
    : directory_(std::move(directory)) {
    std::filesystem::create_directories(directory_);
}

std::string FakeTools::first() const {
    std::string path = directory_.string();
    for (const char* directory : kSystemDirectories)
        path += std::string(":") + directory;
    return path;
}

void FakeTools::link(const std::string& name) {
    // Throws when the directory already holds `name`, or when no system directory has the tool.
    std::filesystem::create_symlink(systemTool(name), directory_ / name);
}

void FakeTools::script(const std::string& name, std::string_view body) {
    const std::filesystem::path path = directory_ / name;
    // The temporary stream closes at the end of this statement, so the script is complete before
    // it becomes executable.
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    std::filesystem::permissions(
        path, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                  std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                  std::filesystem::perms::others_exec);
}

} // namespace e2e
