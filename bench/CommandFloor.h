#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace bench {

// How a command floor starts a command line: through the program's runShell, as the program's
// streamed reads start theirs (streamShell: its spawn, a socket on its standard output), or as a
// shell runs a command typed in.
enum class FloorSpawn { RunShell, StreamShell, LikeAShell };

// Where and how a command floor runs its command lines.
struct FloorPlace {
    // The process whose mount namespace, root, working directory, standard descriptors and
    // environment the command lines get; -1 for the benchmark's own.
    pid_t process = -1;
    // The working directory when `process` is -1.
    std::string directory;
    // NAME=value set on top of that environment (LC_ALL=C, say).
    std::vector<std::string> overrides;
    // Where the command lines' output goes when `process` is -1.
    std::string logFile;
    FloorSpawn spawn = FloorSpawn::RunShell;
};

// A helper process that runs command lines one at a time through the program's own
// runShell or streamShell, from a place such as the program's own: the same spawn, the same
// shell, the same namespace and environment, so that what it times is what the program's
// commands cost. Or as a user's shell would run them, for the figure a user knows.
// The helper is this very executable started again with the arguments helperMain takes.
class CommandFloor {
public:
    explicit CommandFloor(const FloorPlace& place);
    ~CommandFloor();
    CommandFloor(const CommandFloor&) = delete;
    CommandFloor& operator=(const CommandFloor&) = delete;

    // Runs `commandLine` and gives how long the runShell or streamShell call took, in
    // milliseconds.
    double run(const std::string& commandLine);
    // The variables that decide a command's locale and where its programs are found (LANG,
    // LC_*, LANGUAGE, PATH) as the commands get them, read back through `scratch`, a file
    // both sides can reach; "NAME=value" words, or "(none)".
    std::string localeAndPath(const std::string& scratch);
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int requests_ = -1;
    int replies_ = -1;
};

// The three floors a key is held against: the program's own command line run from the
// program's place, with its environment and spawn; the same with the C locale on top of that
// environment; and the user's, as a shell the user typed it into would run it, from
// `bareDirectory` with its output in bareDirectory.log.
struct KeyFloors {
    KeyFloors(pid_t program, const std::string& bareDirectory);
    CommandFloor editor;
    CommandFloor cLocale;
    CommandFloor user;
};

// The helper's side: true when `argv` asks for a helper, which then has run to its end with
// `status` its exit status.
bool helperMain(int argc, char** argv, int& status);

// The variables of process `pid`'s own environment that decide a locale and where programs
// are found, as CommandFloor::localeAndPath gives them.
std::string localeAndPathOf(pid_t pid);

// How two processes' surroundings differ, one line each ("" when not at all): mount
// namespace, root, working directory, environment.
std::string differences(pid_t a, pid_t b);

} // namespace bench
