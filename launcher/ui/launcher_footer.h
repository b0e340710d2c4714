// The launcher's footer: the rule, the view's left-hand control, the
// secondary button and PLAY (RESUME in resume mode). The decisions of PLAY
// are apart from the drawing.
#ifndef BRANTOVEX_LAUNCHER_UI_LAUNCHER_FOOTER_H
#define BRANTOVEX_LAUNCHER_UI_LAUNCHER_FOOTER_H

#include <cstddef>

struct LauncherModel;

// PLAY is enabled when the launch gate or the BIOS block holds (a press
// then explains the BIOS problem).
bool launcher_play_enabled(const LauncherModel* model);
// What a press of PLAY does: the BIOS prompt, the mod commit for the
// effective media path and the launch, or the mods page after a failed ROM
// patch preparation.
void launcher_play_pressed(LauncherModel* model);
// The tooltip of a disabled PLAY, written into out.
void launcher_play_tooltip(const LauncherModel* model, char* out, size_t size);
// The mod selection committed for the effective disc; false with the
// provider's reason in `mod_status`. True without a provider or commit.
bool launcher_commit_mods(LauncherModel* model);

#endif
