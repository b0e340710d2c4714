/* Brackets work that touches guest memory for a tool (the debug server's
 * commands) so that it does not enter the lockstep record. */
#ifndef BRANTOVEX_RUNTIME_DISPATCH_LOCKSTEP_SUPPRESS_H
#define BRANTOVEX_RUNTIME_DISPATCH_LOCKSTEP_SUPPRESS_H

#ifdef __cplusplus
extern "C" {
#endif

void ls_suppress_begin(void);
void ls_suppress_end(void);

#ifdef __cplusplus
}
#endif

#endif
