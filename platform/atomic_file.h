/* Replacing a file the player cares about without ever leaving it half
 * written: the bytes go to a temporary file in the same folder, are flushed
 * to disk, and the temporary file is renamed over the old one. */
#ifndef BRANTOVEX_PLATFORM_ATOMIC_FILE_H
#define BRANTOVEX_PLATFORM_ATOMIC_FILE_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Returns 0 when the file now holds exactly `size` bytes of `data`; -1 on
 * any failure, with the old file (if any) untouched and errno set. */
int psx_write_file_atomic(const char* path, const void* data, size_t size);

/* Moves `from` onto `to`, replacing it in one step, and syncs the folder so
 * the move survives a crash; 0 on success, -1 with errno set. */
int psx_rename_durable(const char* from, const char* to);

/* Removes the temporary files a killed process left beside `path` (named
 * "<file name>.tmp-" and six letters or digits, as the writer above makes
 * them); returns how many were removed. */
int psx_remove_stale_temp_files(const char* path);

#ifdef __cplusplus
}
#endif

#endif
