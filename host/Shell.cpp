#include "host/Shell.h"

#include <cstdio>
#include <cstdlib>

void runShell(const std::string& commandLine) {
    std::fflush(nullptr);
    [[maybe_unused]] const int status = std::system(commandLine.c_str());
}

void deleteFile(const std::string& name) {
    std::remove(name.c_str());
}

std::string shellWord(std::string_view text) {
    const auto literal = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '/' || c == '.' || c == '_' || c == '-' || c == '+' || c == '=' || c == ',';
    };
    bool plain = !text.empty();
    for (const char c : text)
        plain = plain && literal(c);
    if (plain) return std::string(text);

    std::string quoted = "'";
    for (const char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}
