/* Background overlay compilation: the compile command runs as a child while
 * the game plays; every library it announces is mapped on a publish thread
 * and registered on the main thread, one per frame. The rest of the system
 * reaches it through the code provider table. */
#ifndef BRANTOVEX_OVERLAYS_AUTOCOMPILE_H
#define BRANTOVEX_OVERLAYS_AUTOCOMPILE_H

#include <stddef.h>

#ifdef __cplusplus
#include <string>
#include <vector>
extern "C" {
#endif

typedef struct CodeProvider {
    const char* name;
    int (*configured)(void);
    int (*request)(void);
    int (*busy)(void);
    void (*poll)(void);
} CodeProvider;

void autocompile_set_cache_paths(const char* cache_dir, const char* captures);
/* The command text is split into words (double and single quotes and
 * backslash, no shell, no expansion); the first word is found on PATH. */
void autocompile_configure(const char* cmd, const char* cwd);
int autocompile_configured(void);
int autocompile_busy(void);
int autocompile_request(void);
void autocompile_poll_main(void);
int autocompile_shutdown(void);
int autocompile_status_json(char* buf, size_t size);
const char* autocompile_degraded_reason(void);
int autocompile_toolchain_available(void);
void code_provider_init(const char* backend_name, int gcc_toolchain);
const CodeProvider* code_provider_active(void);

#ifdef __cplusplus
}

// The same with a command that is already an argument vector.
void autocompile_configure_argv(const std::vector<std::string>& argv, const char* cwd);
// The words of a command text: blanks separate words; double quotes keep
// everything but a backslash before a double quote or a backslash; single
// quotes keep everything; elsewhere a backslash keeps the next character.
std::vector<std::string> autocompile_split_words(const char* text);
#endif

#endif
