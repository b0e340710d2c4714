/* The capture mark: at a moment of interest it writes the wide picture and
 * freezes the GP0 command ring, the present-image ring, the GPU timeline and
 * the frame history's display ring, so they keep what led up to it. */
#ifndef BRANTOVEX_REPORTS_DEBUG_CAPTURE_H
#define BRANTOVEX_REPORTS_DEBUG_CAPTURE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define DEBUG_CAPTURE_PATH_BYTES 512

typedef struct DebugCaptureState {
    int s_capture_frozen;
    uint64_t s_capture_mark_count;
    uint64_t s_capture_mark_frame;
    char s_capture_wide_path[DEBUG_CAPTURE_PATH_BYTES];
    int s_capture_wide_ok;
} DebugCaptureState;

/* Marks once: a second mark while frozen changes nothing. */
int debug_server_capture_mark(void);
/* Clears the frozen flag and lets the three rings run again. */
void debug_capture_release(void);
int debug_capture_frozen(void);
const DebugCaptureState* debug_capture_state(void);
/* Releases and forgets the mark as at start; tests only. */
void debug_capture_reset_for_tests(void);

/* Writes the native-wide displayed picture as a PNG; null on success (with
 * its size through the pointers that are not null), else the reason. */
const char* write_wide_png(const char* path, int* out_w, int* out_h);

#ifdef __cplusplus
}
#endif

#endif
