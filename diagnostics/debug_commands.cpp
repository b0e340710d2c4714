#include "diagnostics/debug_commands.h"

#include <cstring>

// Command families add their rows here.
extern "C" const DebugCommand s_commands[] = {
    {nullptr, nullptr},
};

extern "C" const DebugCommand* debug_command_find(const DebugCommand* table, const char* name) {
    if (!table || !name) return nullptr;
    for (const DebugCommand* row = table; row->name; row++)
        if (std::strcmp(row->name, name) == 0) return row;
    return nullptr;
}
