/*
 * Builds disk images with shell commands, loads each into `bytes` for the decoder, and asks
 * outside tools about the same file on disk. The free functions pick single values out of a
 * Description or out of a tool's printed text, so that a test can hold one against the other.
 */
#include "tests/unit/StructureImages.h"

#include "tests/support/CommandOutput.h"

#include <cstdlib>
#include <regex>
#include <sstream>

using namespace structure;

ToolImage::ToolImage(std::uint64_t mebibytes, const std::string& make) {
    const std::string line = "truncate -s " + std::to_string(mebibytes) + "M img && " + make;
    if (std::system(line.c_str()) != 0) ADD_FAILURE() << "failed: " << line;
    bytes = readFile("img");
}

// A dot does not match a newline, so each value ends with its own line.
std::map<std::string, std::string> ToolImage::blkid() const {
    std::map<std::string, std::string> values;
    const std::string text = commandOutput("blkid -p -o export img");
    static const std::regex pair(R"((\w+)=(.*))");
    for (std::sregex_iterator m(text.begin(), text.end(), pair), end; m != end; ++m)
        values[(*m)[1]] = (*m)[2];
    return values;
}

// Without the file `present` stays false and `bytes` is left alone, which SKIP_WITHOUT turns into
// a skipped test. The `%512` rounds the size up: 1000 bytes become 1024.
CorpusImage::CorpusImage(const std::string& name) {
    const std::filesystem::path packed = kCorpus / name;
    if (!std::filesystem::exists(packed)) return;
    const std::string line = "xz -dc '" + packed.string() + "' > img && truncate -s %512 img";
    present = std::system(line.c_str()) == 0;
    bytes = readFile("img");
}

std::string CorpusImage::tool(const std::string& command, bool errors) const {
    const std::string line = command + " '" + (work.path() / "img").string() + "'";
    return commandOutput(errors ? "(" + line + " 2>&1)" : line);
}

std::string CorpusImage::blkid(const std::string& tag) const {
    std::string value = tool("blkid -p -o value -s " + tag);
    if (!value.empty() && value.back() == '\n') value.pop_back();
    return value;
}

std::vector<std::uint64_t> CorpusImage::wipefsOffsets(const std::string& type) const {
    std::istringstream lines(tool("wipefs -n --noheadings -O OFFSET,TYPE"));
    std::vector<std::uint64_t> offsets;
    // Reads word pairs, so both columns must be one word each; base 16 accepts the 0x prefix,
    // making 0x1fe 510.
    std::string offset, found;
    while (lines >> offset >> found)
        if (found == type) offsets.push_back(std::stoull(offset, nullptr, 16));
    return offsets;
}

std::uint64_t numberAfter(const std::string& text, const std::string& label) {
    const std::size_t at = text.find(label);
    if (at == std::string::npos) {
        ADD_FAILURE() << "no \"" << label << "\" in:\n" << text;
        return 0;
    }
    // Digits inside the label are passed over, but the search does not stop at the line's end; a
    // digit must follow somewhere.
    return std::stoull(text.substr(text.find_first_of("0123456789", at + label.size())));
}

std::uint64_t jumpOf(const Description& description, const std::string& start) {
    const Line* line = lineStarting(description, start);
    if (!line || !line->jump) {
        ADD_FAILURE() << "no jump \"" << start << "\" in:\n" << allText(description);
        return ~0ull;
    }
    return *line->jump;
}

// Values start at column 20: "Sectoren totaal" is padded with five blanks before its number.
std::string valueOf(const Description& description, const std::string& name) {
    const Line* line = lineStarting(description, name);
    return line && line->text.size() > 20 ? line->text.substr(20) : std::string();
}

std::string wrappedValue(const Description& description, const std::string& name) {
    std::string value;
    bool in = false;
    for (const Line& line : description.lines) {
        // A line that starts with a blank continues the value; the first other line ends it.
        if (line.text.rfind(name, 0) == 0)
            in = true;
        else if (!in || line.text[0] != ' ')
            in = false;
        if (in) value += (value.empty() ? "" : " ") + line.text.substr(20);
        if (!in && !value.empty()) break;
    }
    return value;
}

std::string toolValue(const std::string& text, const std::string& label) {
    const std::size_t at = text.find(label);
    if (at == std::string::npos) return "<no " + label + ">";
    // A newline is not skipped, so an empty value gives "" and not the next line's text.
    const std::size_t from = text.find_first_not_of(" \t:=", at + label.size());
    std::string value = text.substr(from, text.find('\n', from) - from);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
        value.pop_back();
    return value;
}
