// Helpers of the crash tests: a fresh folder per test, running the helper
// program there, and reading the report through python3's json module.
#pragma once

#include <string>
#include <vector>

namespace diagtest {

// A new empty folder under the system's temporary folder.
std::string make_temp_dir();

// Removes a folder made by make_temp_dir together with the report files.
void remove_temp_dir(const std::string& dir);

struct ChildEnd {
    bool exited = false;
    int status = -1;  // exit status when exited
    int signal = 0;   // ending signal otherwise
};

// Runs the helper program in `dir` with `args` and waits for its end.
ChildEnd run_child(const std::string& dir, const std::vector<std::string>& args);

// Starts the helper in `dir`, waits for its "ready" line, sends `sig`, and
// waits for its end.
ChildEnd run_child_and_signal(const std::string& dir, const std::vector<std::string>& args,
                              int sig);

// Loads `report` with python3's json module and evaluates each expression
// on it (the report is `d`); returns the JSON text of each result, or one
// line starting "invalid report" when the file does not load.
std::vector<std::string> query_report(const std::string& report,
                                      const std::vector<std::string>& exprs);

}  // namespace diagtest
