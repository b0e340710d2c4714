// Drawing pieces the controller surfaces share: theme colours as ImGui
// colours, a dim label aligned with framed controls, a bordered section, and
// a binding button that shows a capture prompt on the accent colour.
#pragma once

#include <imgui.h>

#include <cstdio>

#include "launcher/ui/launcher_theme.h"

inline ImVec4 im_colour(const LauncherRgba& c) { return ImVec4(c.r, c.g, c.b, c.a); }

// A label in text_dim before a control, followed by the theme's gap.
inline void dim_label(const LauncherTheme& th, const char* text) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(im_colour(th.text_dim), "%s", text);
    ImGui::SameLine(0, th.space_m);
}

// A full-width bordered section that grows with its content (1.86 children
// keep the height they are given, so a framed group stands in for one).
struct ControllerSection {
    ImVec2 start;
    float width;
};

inline ControllerSection begin_section(const char* id) {
    const float pad = ImGui::GetStyle().WindowPadding.x;
    ControllerSection s{ImGui::GetCursorScreenPos(), ImGui::GetContentRegionAvail().x};
    ImGui::PushID(id);
    ImGui::Dummy(ImVec2(0, pad - ImGui::GetStyle().ItemSpacing.y));
    ImGui::Indent(pad);
    ImGui::BeginGroup();
    return s;
}

inline void end_section(const ControllerSection& s) {
    const float pad = ImGui::GetStyle().WindowPadding.x;
    ImGui::EndGroup();
    ImGui::Unindent(pad);
    ImGui::Dummy(ImVec2(0, pad - ImGui::GetStyle().ItemSpacing.y));
    const float bottom = ImGui::GetCursorScreenPos().y - ImGui::GetStyle().ItemSpacing.y;
    ImGui::GetWindowDrawList()->AddRect(s.start, ImVec2(s.start.x + s.width, bottom),
                                        ImGui::GetColorU32(ImGuiCol_Border),
                                        ImGui::GetStyle().ChildRounding);
    ImGui::PopID();
}

// A button that reads `prompt` on the accent colour while `prompting`.
inline bool binding_button(const LauncherTheme& th, const char* id, const char* label,
                           const char* prompt, bool prompting, ImVec2 size) {
    if (prompting) ImGui::PushStyleColor(ImGuiCol_Button, im_colour(th.accent));
    char text[160];
    std::snprintf(text, sizeof text, "%s###%s", prompting ? prompt : label, id);
    const bool clicked = ImGui::Button(text, size);
    if (prompting) ImGui::PopStyleColor();
    return clicked;
}

// On the same line, a `width`-wide item ending at the section's right edge.
inline void right_align(const ControllerSection& s, float width) {
    ImGui::SameLine();
    const float x = s.start.x + s.width - ImGui::GetStyle().WindowPadding.x - width;
    if (x > ImGui::GetCursorScreenPos().x)
        ImGui::SetCursorScreenPos(ImVec2(x, ImGui::GetCursorScreenPos().y));
}
