// Frames of a windowless ImGui context driven by the mouse: an item is found
// by moving the mouse over its window until ImGui reports the item's id
// hovered (disabled items report it too), then it can be clicked.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>
#include <functional>

#include "launcher/imgui_frame.h"

struct ImGuiProbe {
    struct Item {
        bool found = false;
        bool disabled = false;
        ImVec2 at;
    };

    ImGuiFrame frame_host;
    std::function<void()> draw;

    explicit ImGuiProbe(float w = 1280, float h = 800) : frame_host(w, h) {}

    void frame() {
        frame_host.begin();
        draw();
        frame_host.end();
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) frame();
    }

    // The active window named `name` at the end of its path ("a/name_1234"
    // for a child, or the whole name).
    static ImGuiWindow* window(const char* name) {
        const size_t n = std::strlen(name);
        for (ImGuiWindow* w : GImGui->Windows) {
            if (!w->Active) continue;
            if (std::strcmp(w->Name, name) == 0) return w;
            const char* slash = std::strrchr(w->Name, '/');
            if (slash && std::strncmp(slash + 1, name, n) == 0 && slash[1 + n] == '_') return w;
        }
        return nullptr;
    }

    // The item `label` of window `in`, inside the id scope `scope` (or none).
    Item find(const char* in, const char* label, const char* scope = nullptr) {
        return find_id(in, [&](ImGuiID window_id) {
            return ImHashStr(label, 0, scope ? ImHashStr(scope, 0, window_id) : window_id);
        });
    }
    // The same inside the id scope of the number `scope` (ImGui::PushID(int)).
    Item find(const char* in, const char* label, int scope) {
        return find_id(in, [&](ImGuiID window_id) {
            return ImHashStr(label, 0, ImHashData(&scope, sizeof scope, window_id));
        });
    }
    Item find_id(const char* in, const std::function<ImGuiID(ImGuiID)>& item_id) {
        frames(3);  // content-sized children settle
        ImGuiWindow* w = window(in);
        if (!w) return {};
        const ImGuiID id = item_id(w->ID);
        const ImVec2 a = w->Pos, b = ImVec2(w->Pos.x + w->Size.x, w->Pos.y + w->Size.y);
        ImGuiIO& io = ImGui::GetIO();
        for (float y = a.y + 3; y < b.y; y += 6)
            for (float x = a.x + 4; x < b.x; x += 16) {
                io.MousePos = ImVec2(x, y);
                frame();
                if (GImGui->HoveredId == id) return {true, GImGui->HoveredIdDisabled, ImVec2(x, y)};
            }
        return {};
    }

    void click(ImVec2 at) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = at;
        frame();
        io.MouseDown[0] = true;
        frame();
        io.MouseDown[0] = false;
        frame();
    }

    // Whether a tooltip shows after `n` frames with the mouse at `at`.
    bool tooltip_after(ImVec2 at, int n) {
        ImGui::GetIO().MousePos = at;
        frames(n);
        ImGuiWindow* t = window("##Tooltip_00");
        return t && t->Active;
    }
};
