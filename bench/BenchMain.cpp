// The benchmark: the real program, measured from outside, beside the commands it runs timed
// the way it runs them, in the same run. It prints figures; it asserts nothing.
//
//   qdm_bench [--keys N] [SECTION ...]   every section when none is named

#include "bench/CommandFloor.h"
#include "bench/Sections.h"

#include "tests/harness/Prerequisites.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr bench::Section kSections[] = {
    {"window", "the window under Xvfb, typed at through XTest and watched through DAMAGE",
     bench::windowSection},
    {"terminal", "the terminal back-end in a tmux pane, through a tmux client on a pty",
     bench::terminalSection},
    {"search", "F10 over a 2 GiB loop device against dd of the same device, and Esc's stop",
     bench::searchSection},
    {"write", "a confirmed write and the direct read beside the bare dd commands",
     bench::writeSection},
    {"range", "a run of 256 MiB saved and written by qdm against dd of the same run",
     bench::rangeSection},
    {"sources", "a block device, a qcow2 and an NBD export as the command line gives them",
     bench::sourcesSection},
    {"badsectors", "F10 over 256 MiB with 100 unreadable sectors against none bad",
     bench::badSectorSection},
};

int usage() {
    std::fprintf(stderr, "usage: qdm_bench [--keys N] [SECTION ...]; sections:\n");
    for (const bench::Section& section : kSections)
        std::fprintf(stderr, "  %-10s %s\n", section.name, section.what);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    // This must come before the words are parsed: CommandFloor starts this same executable with
    // its own option first, and the loop below would answer that with the usage text.
    if (int status = 0; bench::helperMain(argc, argv, status)) return status;

    bench::BenchOptions options;
    std::vector<const bench::Section*> chosen;
    for (int i = 1; i < argc; ++i) {
        const std::string_view word = argv[i];
        if (word == "--keys" && i + 1 < argc) {
            // Text that is no number gives 0 and is raised to 1, as is a negative count. A --keys
            // in last place has no value, so it falls through to the section lookup and ends in
            // usage.
            options.keys = std::max(std::atoi(argv[++i]), 1);
            continue;
        }
        const bench::Section* found = nullptr;
        for (const bench::Section& section : kSections)
            if (word == section.name) found = &section;
        if (!found) return usage();
        chosen.push_back(found);
    }
    if (chosen.empty())
        for (const bench::Section& section : kSections)
            chosen.push_back(&section);

    // Asked only after the words were understood, so a misspelt section gets the usage text even
    // on a machine that cannot run the benchmark.
    if (const auto reason = e2e::endToEndUnavailable()) {
        std::fprintf(stderr, "qdm_bench: cannot run here: %s\n", reason->c_str());
        return 2;
    }
    // A section named twice runs twice. The first one that throws ends the run with status 1, and
    // those after it are not started.
    for (const bench::Section* section : chosen) {
        try {
            section->run(options);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "qdm_bench: %s: %s\n", section->name, error.what());
            return 1;
        }
    }
    return 0;
}
