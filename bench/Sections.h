#pragma once

namespace bench {

// What the command line asks of every part of the benchmark.
struct BenchOptions {
    int keys = 300; // PageDowns timed, where a part times keys
};

// One part of the benchmark: its name on the command line, a line on what it measures, and the
// function that sets up what it needs, measures and prints.
struct Section {
    const char* name;
    const char* what;
    void (*run)(const BenchOptions& options);
};

// The window back-end under Xvfb: key→pixels against the command floor, idle, drawing, Expose,
// memory, auto-repeat.
void windowSection(const BenchOptions& options);
// The terminal back-end in a tmux pane, typed at through a tmux client on a pseudo-terminal.
void terminalSection(const BenchOptions& options);
// F10 over a 2 GiB loop device against dd of the same device, cached and not; Esc's stop.
void searchSection(const BenchOptions& options);
// A confirmed write against the bare dd write, and the direct sector read against the buffered.
void writeSection(const BenchOptions& options);
// A run of 256 MiB saved and written by qdm's command line against dd of the same run.
void rangeSection(const BenchOptions& options);
// F10 over 256 MiB with 100 unreadable sectors in ten runs against the same disk with none bad.
void badSectorSection(const BenchOptions& options);

// Disks as the command line gives them: search on a block device against dd of it, key→pixels
// on a qcow2 against the editor's read on that stack, start to the first sector per kind.
void sourcesSection(const BenchOptions& options);

} // namespace bench
