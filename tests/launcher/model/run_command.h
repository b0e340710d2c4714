// The standard output of a shell command line, for outside tools (python3,
// cmp, sha1sum) that check what the launcher wrote or computed.
#pragma once

#include <cstdio>
#include <string>

inline std::string run(const std::string& command) {
    FILE* p = popen(command.c_str(), "r");
    if (!p) return "";
    std::string out;
    char buf[256];
    while (fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
    return out;
}
