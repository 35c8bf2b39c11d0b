#pragma once

#include "host/Device.h"
#include "host/Shell.h"
#include "host/StreamShell.h"

#include <memory>
#include <string>

namespace host {

// The machine's disks through the shell: each call of a device runs the command lines of
// host/Commands.h, and reads what they leave in the work files.
class ShellDisks : public Disks {
public:
    explicit ShellDisks(CommandRunner runCommand, StreamRunner streamCommands = streamShell)
        : run(std::move(runCommand))
        , stream(std::move(streamCommands)) {}

    std::unique_ptr<Device> open(const std::string& name) override;
    void keepCopy() override;
    void bringBackCopy() override;

    CommandRunner run;   // runs each command line and gives its exit status
    StreamRunner stream; // runs the streamed reads
};

} // namespace host
