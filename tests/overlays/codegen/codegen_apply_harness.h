/* A C caller of the code-generation host, as the launcher's start is: it
 * zero-fills the launcher's record, hands it to apply and reports what it
 * finds there. */
#ifndef BRANTOVEX_TESTS_CODEGEN_APPLY_HARNESS_H
#define BRANTOVEX_TESTS_CODEGEN_APPLY_HARNESS_H

#include "overlays/codegen_host.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ApplySeen {
    int setup_offered, force_setup, setup_required;
    int generate_offered, build_after_generate, relaunch_after_build, toolchain_offered;
    int has_generate, has_rebuild, has_pgo, has_toolchain_callbacks;
    int has_persist_setup, has_persist_discs, persist_user_null;
    int disc_count, disc_numbers_ok;
    const char* generate_title;
    const char* generate_progress;
    const char* generate_done;
    const char* generate_label;
    const char* generate_note;
    const char* rebuild_progress;
    const char* rebuild_exit_note;
    const char* pgo_progress;
    const char* pgo_exit_note;
    const char* disc_paths[8];
    int untouched; /* every other field of the record is still zero */
} ApplySeen;

/* Through psx_game_codegen_setup_apply when `config` is null. */
void harness_apply(const CodegenHostConfig* config, ApplySeen* seen);

#ifdef __cplusplus
}
#endif

#endif
