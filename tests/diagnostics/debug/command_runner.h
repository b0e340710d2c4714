// Runs one request through the built-in command table as the poll would,
// without the transport, and returns the reply text.
#pragma once

#include <string>

#include "reports/debug_commands.h"
#include "diagnostics/debug_reply.h"

inline std::string run_command(const std::string& request) {
    char name[64] = "";
    json_get_str(request.c_str(), "cmd", name, sizeof name);
    const DebugCommand* row = debug_command_find(s_commands, name);
    if (!row) return "(unknown)";
    debug_reply_begin();
    row->handler(json_get_int(request.c_str(), "id", 0), request.c_str());
    std::string reply(debug_reply_data(), debug_reply_length());
    debug_reply_end();
    return reply;
}

// The value text of "key" in a one-line reply ("" when absent).
inline std::string reply_field(const std::string& reply, const std::string& key) {
    char value[4096] = "";
    if (!json_get_str(reply.c_str(), key.c_str(), value, sizeof value)) return "";
    return value;
}

// The error text of a reply ("" when it has none).
inline std::string error_of(const std::string& reply) { return reply_field(reply, "error"); }

// How often `what` appears in `text`.
inline size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) n++;
    return n;
}
