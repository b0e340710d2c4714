// The first-run setup wizard ("First-run setup") and the setup progress modal
// that stands in for it while the background job runs. Both are drawn by
// draw_setup_wizard_modal (launcher_backend.h) once a frame; the decisions
// below are the ones its pages and buttons are built from. Main thread,
// inside an ImGui frame.
#pragma once

#include <cstddef>

#include "launcher/ui/launcher_theme.h"

struct LauncherModel;

// The links of the wizard: the portable tool-chain repository, its releases
// and the disc-dumping tool's project page.
extern const char* const kSetupToolchainRepoLabel;  // owner/name
extern const char* const kSetupToolchainRepoUrl;
extern const char* const kSetupToolchainReleasesUrl;
extern const char* const kSetupDumperUrl;

// "Setup progress": the running job's title, status, bar and message.
void draw_setup_progress_modal(LauncherModel* model, const LauncherTheme& theme);
// The wizard's two pick answers; a null path (cancelled) changes nothing.
void setup_toolchain_zip_picked(LauncherModel* model, const char* path);
void setup_disc_picked(LauncherModel* model, const char* path);

// 1 PlayStation, 2 Game Boy Advance, 3 Super Nintendo, 0 anything else, from
// the host's system name.
int setup_console_kind(const char* system_name);
// The media page ends with the BIOS regeneration buttons instead of the
// finish button.
bool setup_wizard_regen_buttons(const LauncherModel* model);
// Why the finish button is disabled (its hover text), or null.
const char* setup_finish_disabled_reason(const LauncherModel* model, char* buf, size_t size);
// "Find other discs" with `ready` of `count` discs located.
bool setup_find_discs_enabled(int ready, int count);
// The extension of a chosen track image (".bin" or ".img" in any case, dot
// included) that earns the wizard's warning; null for any other path.
const char* setup_track_image_extension(const char* path);

// "Installed: %s   Latest: %s" with an em dash for an empty text.
const char* setup_versions_line(const char* installed, const char* latest, char out[160]);

// A status line drawn as a warning.
bool setup_status_is_warning(const char* status);
// `status` fitted into `max_height` when wrapped at `width` (current ImGui
// font): whole, or cut at a character boundary and ended with "…". Returns
// out.
const char* setup_fit_status(const char* status, float width, float max_height, char out[260]);
