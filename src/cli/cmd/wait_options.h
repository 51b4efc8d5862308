#pragma once

#include "base/duration.h"
#include "cmdline/command_line.h"

namespace torvek::cmd {

// "--wait"/"--no-wait", "--timeout" and "--poll-interval", shared by both commands. The
// initial values equal the converted declared defaults.
class WaitOptions {
public:
    bool wait = true;
    base::Duration timeout = base::Duration::ofSeconds(30 * 60);
    base::Duration pollInterval = base::Duration::ofSeconds(2);

    void declare(cmdline::CommandSpec& spec);
};

}  // namespace torvek::cmd
