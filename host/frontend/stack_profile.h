/* The frontend's stack profile as JSON for the crash report. Not built yet;
 * diagnostics/standin_frontend.cpp writes an empty one. */
#ifndef BRANTOVEX_HOST_FRONTEND_STACK_PROFILE_H
#define BRANTOVEX_HOST_FRONTEND_STACK_PROFILE_H

#ifdef __cplusplus
extern "C" {
#endif

/* Bytes written, at most size - 1 and terminated. */
int stack_profile_json(char* buf, int size);

#ifdef __cplusplus
}
#endif

#endif
