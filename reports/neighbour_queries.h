/* What the debug server asks of the program around it. The server sits
 * beside the runtime, not above the program that runs it, so the program
 * (or the headless runner, or a test) hands these in; a null entry falls
 * back to the plain behaviour named beside it. */
#ifndef BRANTOVEX_REPORTS_NEIGHBOUR_QUERIES_H
#define BRANTOVEX_REPORTS_NEIGHBOUR_QUERIES_H

#ifdef __cplusplus
extern "C" {
#endif

typedef struct DebugServerNeighbours {
    /* The orderly teardown at exit (netplay, rewind, memory cards, audio,
     * the debug server); null: nothing beyond stopping the server. */
    int (*shutdown_runtime)(void);
    /* Ends the process with the status; null: exit(). */
    void (*exit_process)(int status);
} DebugServerNeighbours;

/* Copies the record; null clears every entry. */
void debug_server_set_neighbours(const DebugServerNeighbours* neighbours);

#ifdef __cplusplus
}
#endif

#endif
