#pragma once

#include <csignal>
#include <string_view>

namespace host {

// How the program ends when something outside ends it: SIGTERM, SIGHUP or SIGINT, or the
// display or the terminal its screen is on going away. It removes the buffer file as Esc does,
// and the probe file of a probe it ended in (every probe that runs to its end removes it),
// writes one line on standard error saying why, and exits with a status of failure: 128 plus
// the signal's number (what a shell reports for a program the signal killed), or 1 for a lost
// display. It exits rather than dying of the signal, so no signal leaves a core behind.
//
// The ending always happens on the main thread, the one that runs the editor and its shell
// commands, and never while a command runs: runShell holds the ending signals back until its
// command is over. Otherwise a dd still running could write the buffer file again after it
// was removed.

enum class Ending { Terminated, HungUp, Interrupted, DisplayLost, TerminalLost };

// Takes over the ending signals; called once, by the main thread, first thing. `name` begins
// the line on standard error. A signal that was ignored when the program started (nohup, a
// background job of a shell without job control) stays ignored. SIGPIPE no longer ends the
// program either: writing to a display that went away fails instead, and its error handler
// ends the program properly. The commands get the usual dispositions back, since exec resets
// every signal the program handles.
void prepareProgramEnd(std::string_view name);

// Ends the program for `why`. Async-signal-safe, and for any thread: on another thread than
// the main one it hands the ending over and waits for it, never returning.
[[noreturn]] void endProgram(Ending why);

// The ending for one of the signals that end the program.
Ending endingOfSignal(int signalNumber);

// The signals that end the program, the one that hands an ending over to the main thread
// included: what runShell holds back while its command runs.
sigset_t endingSignals();

// Where the line goes instead of standard error: the standard error the program was started
// with is kept there before the program's own output goes to the command log.
void setEndingMessageOutput(int fd);

} // namespace host
