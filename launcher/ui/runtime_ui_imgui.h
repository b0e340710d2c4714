/* The in-game settings menu as a Dear ImGui overlay: a dimmed backdrop, a
 * centred window with the sections and the rows of the current section, a
 * hint line, "Resume", and the toast. Call it once per frame inside an ImGui
 * frame; nothing in this program opens one for it yet. */
#ifndef BRANTOVEX_LAUNCHER_UI_RUNTIME_UI_IMGUI_H
#define BRANTOVEX_LAUNCHER_UI_RUNTIME_UI_IMGUI_H

#include "launcher/ui/tarvo_runtime_ui.h"

#ifdef __cplusplus
extern "C" {
#endif

void tarvo_runtime_ui_render_imgui(TarvoRuntimeUi* ui);

#ifdef __cplusplus
}
#endif

#endif
