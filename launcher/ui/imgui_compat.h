// The few Dear ImGui calls of newer releases that the in-game menu uses,
// written over the 1.86 interface that Debian ships. A general ImGui shim of
// the launcher can take these over as they are.
#ifndef BRANTOVEX_LAUNCHER_UI_IMGUI_COMPAT_H
#define BRANTOVEX_LAUNCHER_UI_IMGUI_COMPAT_H

#include <imgui.h>

namespace imgui_compat {

// ImGui::IsKeyPressed(ImGuiKey) of 1.87+: 1.86 asks by the back end's own key
// index, which io.KeyMap holds for each ImGuiKey.
inline bool key_pressed(ImGuiKey key) {
    const int index = ImGui::GetKeyIndex(key);
    return index >= 0 && ImGui::IsKeyPressed(index, false);
}

// ImGuiSelectableFlags_AllowOverlap of 1.89.7+.
constexpr ImGuiSelectableFlags kSelectableAllowOverlap = ImGuiSelectableFlags_AllowItemOverlap;

}  // namespace imgui_compat

#endif
