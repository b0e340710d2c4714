/*
 * Runs apply on a zeroed launcher record and flattens the outcome into ApplySeen, so that a test
 * can check it without handling the record itself. Callbacks are not called here: they become yes
 * or no flags, by a null test or, for the two persist callbacks, by comparison with the host's own
 * functions. Texts and disc paths are handed on as pointers, so what they point to must outlive
 * the local record.
 */
#include "codegen/codegen_apply_harness.h"

#include <string.h>

void harness_apply(const CodegenHostConfig* config, ApplySeen* seen) {
    TarvoLauncherCConfig record;
    memset(&record, 0, sizeof record);
    /* Callers may pass an uninitialised struct; after this, disc path slots beyond the roster read
       as null. */
    memset(seen, 0, sizeof *seen);
    if (config == NULL)
        psx_game_codegen_setup_apply(&record);
    else
        brantovex_codegen_host_apply(&record, config);
    seen->setup_offered = record.setup_offered;
    seen->force_setup = record.force_setup;
    seen->setup_required = record.setup_required;
    seen->generate_offered = record.generate_offered;
    seen->build_after_generate = record.build_after_generate;
    seen->relaunch_after_build = record.relaunch_after_build;
    seen->toolchain_offered = record.toolchain_offered;
    seen->has_generate = record.generate != NULL;
    seen->has_rebuild = record.rebuild != NULL;
    seen->has_pgo = record.pgo_optimize != NULL;
    seen->has_toolchain_callbacks =
        record.toolchain_ready != NULL && record.ensure_toolchain != NULL &&
        record.toolchain_update_available != NULL && record.toolchain_repair_note != NULL;
    seen->has_persist_setup = record.persist_setup == host_persist_setup;
    seen->persist_user_null = record.persist_setup_user == NULL;
    seen->has_persist_discs = record.persist_discs == host_persist_setup_discs;
    seen->disc_count = record.disc_count;
    seen->disc_numbers_ok = 1;
    /* Stops at 8, the size of disc_paths, while disc_count above is reported unclipped. Numbers
       must run from 1 in roster order and labels stay null; an empty roster leaves disc_numbers_ok
       at 1. */
    for (int i = 0; i < record.disc_count && i < 8; ++i) {
        seen->disc_paths[i] = record.discs[i].default_path;
        if (record.discs[i].disc_number != i + 1 || record.discs[i].label != NULL)
            seen->disc_numbers_ok = 0;
    }
    seen->generate_title = record.generate_title;
    seen->generate_progress = record.generate_progress;
    seen->generate_done = record.generate_done;
    seen->generate_label = record.generate_label;
    seen->generate_note = record.generate_note;
    seen->rebuild_progress = record.rebuild_progress;
    seen->rebuild_exit_note = record.rebuild_exit_note;
    seen->pgo_progress = record.pgo_progress;
    seen->pgo_exit_note = record.pgo_exit_note;
    /* Fields the host never fills stay zero. */
    seen->untouched = record.title == NULL && record.console_name == NULL &&
                      record.bios_verify == NULL && record.mods == NULL &&
                      record.prepare_disc == NULL && record.fmv_timing_optimize == NULL &&
                      record.bios_prepare == NULL && record.host_persists_setup == 0;
}
