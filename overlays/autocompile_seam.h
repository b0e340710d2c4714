/* Background compilation and the compile backend choice as the overlay
 * set-up and autocapture reach them. They are not in this tree yet:
 * overlays/autocompile_seam.cpp answers for them (no command is ever run,
 * the provider is never busy and refuses every request).
 * Delete this header and its .cpp when they arrive. */
#ifndef BRANTOVEX_OVERLAYS_AUTOCOMPILE_SEAM_H
#define BRANTOVEX_OVERLAYS_AUTOCOMPILE_SEAM_H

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
void autocompile_configure(const char* cmd, const char* cwd);
int autocompile_toolchain_available(void);
void code_provider_init(const char* backend_name, int gcc_toolchain);
const CodeProvider* code_provider_active(void);
/* 1 gcc, 3 tcc. */
int overlay_backend_resolve(const char* requested, int gcc_toolchain);
const char* overlay_backend_name(int code);

#ifdef __cplusplus
}

void autocompile_configure_argv(const std::vector<std::string>& argv, const char* cwd);
#endif

#endif
