/* The debug server's command table: name to handler, searched in order. */
#ifndef BRANTOVEX_REPORTS_DEBUG_COMMANDS_H
#define BRANTOVEX_REPORTS_DEBUG_COMMANDS_H

#ifdef __cplusplus
extern "C" {
#endif

typedef struct DebugCommand {
    const char* name;
    /* Receives the request id and the whole request line (never null). */
    void (*handler)(int id, const char* request);
} DebugCommand;

/* The commands the server answers, ended by a row of nulls. */
extern const DebugCommand s_commands[];

/* The first row named exactly `name`, or null. */
const DebugCommand* debug_command_find(const DebugCommand* table, const char* name);

#ifdef __cplusplus
}
#endif

#endif
