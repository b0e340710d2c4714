/* The frontend's stack profile as JSON, for the crash report. */
#ifndef BRANTOVEX_HOST_FRONTEND_STACK_PROFILE_H
#define BRANTOVEX_HOST_FRONTEND_STACK_PROFILE_H

#ifdef __cplusplus
extern "C" {
#endif

/* Never writes past size bytes (the text stays valid JSON, or is empty when
 * even its header does not fit); returns the bytes written without the
 * terminator. */
int stack_profile_json(char* buf, int size);

#ifdef __cplusplus
}
#endif

#endif
