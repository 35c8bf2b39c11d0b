#pragma once

namespace host {

// The work files, in the directory the program was started in.
inline constexpr const char* kBufferFileName = "rsk01.bin"; // the sector on screen
inline constexpr const char* kBackupFileName = "rsk01.bak"; // the sector kept aside; outlives runs
inline constexpr const char* kProbeFileName = "rsk01.chs";  // geometry output, during one probe
inline constexpr const char* kSizeFileName = "rsk01.siz";   // device size output, during one probe
// Further sectors the structure view reads (a GPT's entries, a backup boot sector), during one
// look at them.
inline constexpr const char* kStructureFileName = "rsk01.stv";
// The output of the shell commands while the screen is on the terminal; started afresh by each
// run.
inline constexpr const char* kCommandLogFileName = "rsk01.log";
// The sector as the device holds it, and the device's read-only flag, during one write.
inline constexpr const char* kCompareFileName = "rsk01.cmp";
// The partitioning tool's dump of a disk's table, while it is copied beside the table's sectors.
inline constexpr const char* kTableDumpFileName = "rsk01.sfd";
// Every overwritten sector, before and after; outlives runs, so a write can be taken back.
inline constexpr const char* kJournalFileName = "rsk01.jnl";

// The files that live only for the length of one command or one look: an ending removes them all,
// whenever it comes.
inline constexpr const char* kPassingFileNames[] = {kBufferFileName,  kProbeFileName,
                                                    kSizeFileName,    kStructureFileName,
                                                    kCompareFileName, kTableDumpFileName};

} // namespace host
