#pragma once

#include <string>

namespace host {

// Standard input from /dev/null, standard output and error into the command log
// (kCommandLogFileName), for as long as the screen is on the terminal the program was started
// on: nothing the shell commands print may land in the picture. The standard error the program
// was started with is kept for the line that says why the program ended, which belongs where
// the user sees it once the terminal is given back.
void sendStandardStreamsToCommandLog();

// Starts this run's command log with `text` (what sfdisk said of a disk's table): the terminal's
// output then follows it instead of starting the log afresh. Gives "" once it is written, else
// the one line that says why it is not.
std::string startCommandLog(const std::string& text);

} // namespace host
