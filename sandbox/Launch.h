#pragma once

#include "disks/SetupStep.h"

#include <string>
#include <sys/types.h>
#include <vector>

namespace sandbox {

struct LaunchPlan {
    std::vector<disks::SetupStep> steps;
    std::string program; // an absolute path; "" to exit with status 0 after the steps
    std::vector<std::string> argv;
    std::vector<std::string> environment;
};

// Forks a child that leads a process group of its own, dies with the calling process, does the
// steps in order and then executes the program. Returns once the program runs; a step or the
// exec that fails is thrown as a disks::SystemError, after the child is reaped.
pid_t launch(const LaunchPlan& plan);

} // namespace sandbox
