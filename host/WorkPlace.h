#pragma once

#include <string>
#include <vector>

namespace host {

// Where the work files live. The commands that fill and read them run in a private directory of
// the program's own, made afresh for each run (mode 0700, under /run, else under /tmp): no other
// user can plant a link, a FIFO or a file of theirs under a name such a command opens, or swap a
// file between the program's look at it and the command, and two runs in one working directory
// never share a buffer file. The command lines stay as they are; only the directory they run in
// is the program's own.
//
// The working directory, where the user looks, gets copies of the sector on screen (rsk01.bin)
// and of the sector kept aside (rsk01.bak), which the program writes itself, never through what
// is there; nothing reads rsk01.bin back from it. The journal and the command log stay there.
// Until the private directory is made (tests, or when none can be made) every work file is in
// the working directory, as before.

// Makes the private directory; "" once made, else why not.
std::string enterWorkPlace();
// Removes the private directory with all it holds, and the copy of the buffer file in the
// working directory. Async-signal-safe, for the ending.
void leaveWorkPlace();

// The path of work file `name` for the commands and the program: in the private directory once
// it is made.
std::string workFilePath(const std::string& name);
// The directory the commands run in: a descriptor of the private one, -1 for the current one.
int workPlaceDirectory();

// The copy of `name` in the working directory made to hold what the private file holds, or
// removed when that is gone. A name another user planted there (a link, a FIFO, a file of
// theirs) is replaced, never written through; one that cannot be replaced (a directory) is left.
// False, with workPlaceProblem() saying why, when the copy could not be made whole.
bool publishWorkFile(const std::string& name);
// The same with the bytes the private file holds, which the caller has just read.
bool publishWorkFile(const std::string& name, const std::string& bytes);

// Before the sector kept aside is brought back: the backup file in the working directory, of
// this run or an earlier one, copied into the private directory when it is a regular file of
// ours with one link. "" when it is there or there is none; otherwise the one line that says
// which file is not used and why, and the copy this run kept, if any, stays.
std::string fetchBackupFile();

// The work files in the working directory that another user planted or that are no files of
// ours (rsk01.bin, rsk01.bak), one line each saying which and why; the journal says its own.
std::vector<std::string> refusedWorkFiles();

// What went wrong the last time a copy in the working directory was made: "" when it went well.
// Says that the working directory is at fault, not the disk.
const std::string& workPlaceProblem();

} // namespace host
