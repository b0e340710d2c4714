// Running another program and waiting for it: started directly from an
// argument vector (searched on PATH), never through a shell, so no argument
// is ever read as shell syntax.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace BrantovexV4 {

// The program's exit status; 127 when it could not be started, 128 + n when
// signal n ended it.
int platform_run_and_wait(const std::vector<std::string>& argv);

// How a child started by platform_spawn_and_wait runs.
struct ChildOptions {
    bool quiet = false;       // standard output and error go to /dev/null
    std::string path_prefix;  // when set, the child's PATH is this, ":", the program's PATH
};
// Starts argv (searched on PATH as execvp would when argv[0] holds no "/")
// and waits without limit. False when it could not be started; otherwise
// true with the exit status in *exit_code (1 when the child did not exit).
bool platform_spawn_and_wait(const std::vector<std::string>& argv, const ChildOptions& options,
                             int* exit_code);
// Starts argv with its standard output on a pipe (standard input and error
// are the program's own) and reads up to the first line feed, dropping
// carriage returns and keeping at most `max_chars` characters. Then the pipe
// is closed and the child waited for at most `wait_ms` (it is not killed; a
// child that outlives the wait is reaped later). True when the line is
// non-empty.
bool platform_capture_first_line(const std::vector<std::string>& argv, std::string* line,
                                 size_t max_chars, int wait_ms);
// The file that execvp would run for `name`: `name` itself when it holds a
// "/", else the first executable regular file along PATH (split at ":"; an
// empty entry is the current folder; unset PATH means "/bin:/usr/bin").
// Empty when there is none.
std::string platform_find_on_path(const std::string& name);
// Starts argv in `cwd` with standard output and error on one pipe and hands
// every line to `on_line` (carriage returns dropped, a line cut at
// `max_chars`, a last line without its line feed included), then waits
// without limit. False when it could not be started; otherwise true with the
// exit status in *exit_code (1 when the child did not exit).
bool platform_spawn_read_lines(const std::vector<std::string>& argv, const std::string& cwd,
                               size_t max_chars,
                               const std::function<void(const std::string&)>& on_line,
                               int* exit_code);
// What else platform_spawn_read_lines may do for a child.
struct ReadLinesOptions {
    int nice_increment = 0;          // the child's nice value raised by this much
    bool only_standard_fds = false;  // the child gets no descriptor beyond 0, 1 and 2
    std::function<void(const char* bytes, size_t n)> on_block;  // each block as it is read
};
bool platform_spawn_read_lines(const std::vector<std::string>& argv, const std::string& cwd,
                               size_t max_chars,
                               const std::function<void(const std::string&)>& on_line,
                               int* exit_code, const ReadLinesOptions& options);
// Starts argv in `cwd` in a session of its own, with standard input from
// /dev/null and its output appended to `log_path`, and does not wait: the
// child outlives the program. False when it could not be started.
bool platform_spawn_detached(const std::vector<std::string>& argv, const std::string& cwd,
                             const std::string& log_path);
// Opens a web address in the desktop's browser through xdg-open, started
// detached with the address as its one argument. Only "http://" and
// "https://" addresses are opened (addresses can come from mod manifests, and
// another scheme could name a local file or any handler of the desktop); a
// missing xdg-open makes this a no-op. True when xdg-open was started.
bool platform_open_web_address(const std::string& address);

}  // namespace BrantovexV4
