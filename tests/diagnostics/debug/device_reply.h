// Readers of the device commands' replies for the tests.
#pragma once

#include <cstdint>
#include <string>

#include "tests/diagnostics/debug/command_runner.h"

// A bare number member of a one-line reply (the reader hands it over as hex
// text); -1 when absent.
inline long long reply_number(const std::string& reply, const std::string& key) {
    const std::string text = reply_field(reply, key);
    if (text.empty()) return -1;
    return static_cast<long long>(std::stoull(text, nullptr, 0));
}

inline size_t occurrences(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) n++;
    return n;
}
