/* The few folder and file calls the save slots need: create a folder path,
 * list the names in a folder that match a shell pattern, move a file without
 * ever replacing one, and read a file's modification time. */
#ifndef BRANTOVEX_PLATFORM_DIR_FILES_H
#define BRANTOVEX_PLATFORM_DIR_FILES_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Creates every folder of path (errors such as existing folders ignored). */
void psx_make_dirs(const char* path);

/* Calls fn(name, ctx) for each regular file (not a folder) directly in dir
 * whose name matches the fnmatch pattern; returns the count, -1 when the
 * folder cannot be opened. */
int psx_list_files(const char* dir, const char* pattern, void (*fn)(const char* name, void* ctx),
                   void* ctx);

/* Moves from to to; 0 on success, -1 (errno EEXIST) when to already exists
 * or on any other failure. Never replaces an existing file. */
int psx_move_file_noreplace(const char* from, const char* to);

/* 1 with the modification time (seconds since the epoch) and size of a
 * regular file; 0 when it does not exist. */
int psx_file_stat(const char* path, int64_t* mtime, uint64_t* size);

#ifdef __cplusplus
}
#endif

#endif
