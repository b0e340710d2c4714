/* The players the player chose to ignore or block in the online lobby, kept
 * in moderation.ini beside the program and keyed by the lobby's account id
 * (a name is only a label). Launcher thread only. */
#ifndef BRANTOVEX_LAUNCHER_TARVO_MODERATION_H
#define BRANTOVEX_LAUNCHER_TARVO_MODERATION_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

void tarvo_moderation_load(const char* dir);
int tarvo_moderation_save(void);
int tarvo_moderation_level(const char* id);
int tarvo_moderation_is_ignored(const char* id);
int tarvo_moderation_is_blocked(const char* id);
/* Level 1 ignores, 2 blocks, 0 removes; an id that would not read back as
 * the same key is refused. */
void tarvo_moderation_set(const char* id, const char* name, int level);
int tarvo_moderation_count(void);
int tarvo_moderation_get(int index, char* id_out, size_t id_size, char* name_out, size_t name_size,
                         int* level_out);
/* The blocked ids joined by ";"; returns the whole list's length even when
 * `out` is null or too small (only whole ids are written). */
size_t tarvo_moderation_blocked_list(char* out, size_t size);

#ifdef __cplusplus
}
#endif

#endif
