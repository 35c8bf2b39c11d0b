// A pane program that does nothing but answer: it puts the terminal in the state qdm's painter
// draws in, then answers every read of keys with the next of the frames it was given, in turn,
// in one write. Timed through tmux beside qdm, it shows what the tmux path costs by itself.

#include "console/terminal/TerminalPainter.h"

#include <fstream>
#include <iterator>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <vector>

using console::TerminalPainter;

namespace {

void writeAll(std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(STDOUT_FILENO, text.data(), text.size());
        if (n <= 0) return;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> frames;
    for (int i = 1; i < argc; ++i) {
        std::ifstream file(argv[i], std::ios::binary);
        frames.emplace_back(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    if (frames.empty()) return 2;
    termios mode{};
    if (::tcgetattr(STDIN_FILENO, &mode) == 0) {
        ::cfmakeraw(&mode);
        ::tcsetattr(STDIN_FILENO, TCSANOW, &mode);
    }
    writeAll(TerminalPainter::enterSequence());
    char keys[256];
    for (std::size_t next = 0; ::read(STDIN_FILENO, keys, sizeof keys) > 0; ++next)
        writeAll(frames[next % frames.size()]);
}
