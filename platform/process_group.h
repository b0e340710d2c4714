// A child that works beside the program: started from an argument vector
// (never through a shell) in a process group of its own, at lowered
// priority, ending with the thread that started it, with its standard
// output and error on one pipe and no standard input.
#pragma once

#include <string>
#include <vector>

namespace BrantovexV4 {

enum class GroupSpawn {
    started,
    no_pipe,   // the pipe could not be made: nothing was started
    no_child,  // the program was not found, or fork, chdir or exec failed
};

struct GroupChild {
    int pid = 0;      // also the id of its process group
    int out_fd = -1;  // read end of the merged output
};

// Starts argv (argv[0] found on PATH as execvp would; a relative path with a
// "/" is taken from `cwd`) in `cwd` (empty: the
// program's own), with `env_add` ("KEY=VALUE", replacing any KEY of the
// program's environment) in the child's environment only and the nice value
// raised by `nice_increment`. The death signal is tied to the calling thread,
// so call it from a thread that lives as long as the child should.
GroupSpawn platform_spawn_group(const std::vector<std::string>& argv, const std::string& cwd,
                                const std::vector<std::string>& env_add, int nice_increment,
                                GroupChild* child);
// SIGKILL to every process of the group (0 does nothing).
void platform_kill_group(int pgid);
// Waits for the child without limit: its exit status, 128 + n when signal n
// ended it, -1 when it cannot be waited for.
int platform_wait_child(int pid);

}  // namespace BrantovexV4
