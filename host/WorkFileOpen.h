#pragma once

#include <cerrno>
#include <string>

namespace host {

// Opening a work file so that nobody else can turn it against us. The working directory may be
// one that others can write in (/tmp, or the home of the user who ran sudo): there a work file's
// name can be a link to a file of root's, a FIFO that never answers, a directory, or a file of
// theirs. A work file is therefore opened without following a link and without waiting on a
// FIFO or device, and used only when it is then a regular file of our own with a single link.
enum class WorkFileUse {
    Read,    // an existing file, for reading; a missing one is no fault
    Append,  // reading and appending, created when missing (the journal, the command log)
    Replace, // created afresh, for reading and writing: a leftover is removed first, never opened
};

// What a failed write or create in the working directory says in Dutch: "de werkmap is vol",
// "de werkmap is alleen-lezen"; the system's own text for anything else.
std::string workDirectoryErrorText(int error);

class WorkFile {
public:
    WorkFile(const std::string& name, WorkFileUse use);
    ~WorkFile();
    WorkFile(WorkFile&& other) noexcept;
    WorkFile& operator=(WorkFile&& other) noexcept;
    WorkFile(const WorkFile&) = delete;
    WorkFile& operator=(const WorkFile&) = delete;

    bool usable() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    // For Read: no file of that name was there (nothing refused).
    bool missing() const { return missing_; }
    // Why the file is not used, as one line that names it ("rsk01.bak wordt niet gebruikt: het is
    // een symbolische koppeling"); "" when it is usable or merely missing.
    const std::string& refusal() const { return refusal_; }
    // The errno of an open that failed (a full or read-only directory, say); 0 when the file was
    // opened and then refused, or is usable.
    int error() const { return error_; }
    // The failed open was the directory's fault (full, read-only, not ours to write in), not the
    // file's.
    bool directoryAtFault() const {
        return error_ == ENOSPC || error_ == EDQUOT || error_ == EROFS || error_ == EACCES;
    }

private:
    int fd_ = -1;
    bool missing_ = false;
    int error_ = 0;
    std::string refusal_;
};

} // namespace host
