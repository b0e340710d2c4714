// Small texts and files shared by the binding tests.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

inline std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// A 600-character comment line whose tail, after a run of blanks, reads like
// a line of its own: a reader taking the line in fixed-size pieces would
// parse the tail.
inline std::string long_comment(const std::string& tail) {
    std::string line = "# " + std::string(200, 'x');
    return line + std::string(600 - line.size() - tail.size(), ' ') + tail;
}
