/* The debug commands that save pictures of the game as PNG files: the
 * displayed picture at native or internal resolution, the native-wide
 * picture and the whole wide surface. Emulation thread only. */
#ifndef BRANTOVEX_REPORTS_DEBUG_CMD_SCREENSHOT_H
#define BRANTOVEX_REPORTS_DEBUG_CMD_SCREENSHOT_H

#ifdef __cplusplus
extern "C" {
#endif

void handle_present_screenshot(int id, const char* req);
void handle_screenshot_file(int id, const char* req);
void handle_screenshot_hires(int id, const char* req);
void handle_screenshot_wide_hires(int id, const char* req);
void handle_wide_shot(int id, const char* req);
void handle_wide_full(int id, const char* req);

#ifdef __cplusplus
}
#endif

#endif
