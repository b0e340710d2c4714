/* The launcher's desktop dialogs: open (with a check of the chosen file's
 * extension), save, folder and game file, through zenity. Each writes the
 * chosen path into the caller's buffer (emptied first, cut to its size). */
#ifndef BRANTOVEX_LAUNCHER_PLATFORM_LAUNCHER_FILE_DIALOGS_H
#define BRANTOVEX_LAUNCHER_PLATFORM_LAUNCHER_FILE_DIALOGS_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The try_ functions: -1 for a null buffer, a size of 0 or a dialog that
 * cannot be started (the caller falls back to the built-in browser); 0
 * cancelled or refused; 1 chosen. The others: 1 chosen, else 0. */
int launcher_try_pick_file(const char* title, const char* const* patterns, int pattern_count,
                           const char* description, char* buf, size_t size);
int launcher_pick_file(const char* title, const char* const* patterns, int pattern_count,
                       const char* description, char* buf, size_t size);
int launcher_try_pick_save_file(const char* title, const char* const* patterns, int pattern_count,
                                const char* description, char* buf, size_t size);
int launcher_pick_save_file(const char* title, const char* const* patterns, int pattern_count,
                            const char* description, char* buf, size_t size);
int launcher_try_pick_folder(const char* title, char* buf, size_t size);
int launcher_pick_folder(const char* title, char* buf, size_t size);
int launcher_pick_rom(char* buf, size_t size);

/* Whether the chosen file's extension matches one of the "*.ext" patterns
 * ("*" and "*.*" take anything). */
int launcher_file_extension_allowed(const char* path, const char* const* patterns,
                                    int pattern_count);
/* 1 when zenity is on PATH and a display is there. */
int launcher_native_file_picker_available(void);
/* With TARVO_UI_PICKER_SELFTEST on: one game-file dialog and its report on
 * the standard output; 1 when it ran. */
int launcher_file_picker_selftest(void);

#ifdef __cplusplus
}
#endif

#endif
