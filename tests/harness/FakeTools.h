#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace e2e {

// A directory of stand-ins for the tools the program's commands run, to be put in the PATH the
// program gets: each is a shell script, or a link to the real tool.
class FakeTools {
public:
    explicit FakeTools(std::filesystem::path directory);

    const std::filesystem::path& directory() const { return directory_; }
    // The program's PATH: this directory alone, or in front of the system's usual ones.
    std::string alone() const { return directory_.string(); }
    std::string first() const;

    // `name` as a link to the tool of that name in the system's usual directories.
    void link(const std::string& name);
    // `name` as a script with this body, run by /bin/sh.
    void script(const std::string& name, std::string_view body);

private:
    std::filesystem::path directory_;
};

// The tool `name` in the system's usual directories; throws when there is none.
std::filesystem::path systemTool(const std::string& name);

} // namespace e2e
