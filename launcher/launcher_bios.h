// The BIOS the game runs on: the built-in open BIOS ("" path) or the
// player's image, its status from the host's check, the choice of a new
// image with its confirmation and trial, the Play prompt, and the
// preparation that brings a retail image into the build. UI thread only.
#pragma once

struct LauncherModel;

// launcher_model_refresh_bios_status is declared in launcher_media.h, which
// asks for it after a change of media.
bool launcher_model_bios_applies(const LauncherModel* model);
bool launcher_model_bios_missing(const LauncherModel* model);
// null or "": back to the built-in BIOS.
void launcher_model_request_bios_path(LauncherModel* model, const char* path);
void launcher_model_bios_confirm_accept(LauncherModel* model);
void launcher_model_bios_confirm_cancel(LauncherModel* model);
bool launcher_model_bios_blocks_play(const LauncherModel* model);
void launcher_model_bios_play_prompt(LauncherModel* model);
void launcher_model_bios_play_cancel(LauncherModel* model);
void launcher_model_bios_play_use_openbios(LauncherModel* model);
void launcher_model_bios_play_generate(LauncherModel* model);
bool launcher_model_bios_prepare_available(const LauncherModel* model);
const char* launcher_model_bios_prepare_title(const LauncherModel* model);
const char* launcher_model_bios_prepare_note(const LauncherModel* model);
const char* launcher_model_bios_prepare_button(const LauncherModel* model);
// Job 5 on `bios_path`.
void launcher_model_begin_bios_prepare(LauncherModel* model);
// Stores the full path (or "") with no confirmation, re-checks, writes the
// sidecars.
void launcher_model_set_bios_path(LauncherModel* model, const char* path);

// A trial ends: back to the previous path, or kept for good. Both do
// nothing without a running trial.
void launcher_model_bios_revert_trial(LauncherModel* model);
void launcher_model_bios_commit_trial(LauncherModel* model);
// Closes wizard, confirmation and prompt and goes the way the host offers:
// BIOS job, tool-chain step, code generation, or back to the wizard.
void launcher_model_bios_prepare_sequence(LauncherModel* model);
