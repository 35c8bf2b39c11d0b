#pragma once

// Standard input from /dev/null, standard output and error into the command log
// (kCommandLogFileName), for as long as the screen is on the terminal the program was started
// on: nothing the shell commands print may land in the picture. The standard error the program
// was started with is kept for the line that says why the program ended, which belongs where
// the user sees it once the terminal is given back.
void sendStandardStreamsToCommandLog();
