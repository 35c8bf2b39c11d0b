#pragma once

// The work files, in the directory the program was started in.
inline constexpr const char* kBufferFileName = "rsk01.bin"; // the sector on screen
inline constexpr const char* kBackupFileName = "rsk01.bak"; // the sector kept aside; outlives runs
inline constexpr const char* kProbeFileName = "rsk01.chs";  // geometry output, during one probe
inline constexpr const char* kSizeFileName = "rsk01.siz";   // device size output, during one probe
