#pragma once

#include <cstdio>
#include <string>

// What a shell command prints on its standard output; its error output is dropped. For tests
// that hold what the editor shows against what the field's own tools report.
inline std::string commandOutput(const std::string& command) {
    std::string text;
    FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
    if (!pipe) return text;
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        text.append(buffer, got);
    ::pclose(pipe);
    return text;
}
