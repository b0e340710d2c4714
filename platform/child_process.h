// Running another program and waiting for it: started directly from an
// argument vector (searched on PATH), never through a shell, so no argument
// is ever read as shell syntax.
#pragma once

#include <string>
#include <vector>

namespace BrantovexV4 {

// The program's exit status; 127 when it could not be started, 128 + n when
// signal n ended it.
int platform_run_and_wait(const std::vector<std::string>& argv);

}  // namespace BrantovexV4
