// A windowless Dear ImGui context for the launcher widgets: one window
// covering the display, the built-in font, the mouse set by the test.
#pragma once

#include <imgui.h>

struct ImGuiFrame {
    ImGuiFrame(float w = 1280, float h = 800) {
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(w, h);
        io.DeltaTime = 1.0f / 60;
        unsigned char* px;
        int tw, th;
        io.Fonts->GetTexDataAsRGBA32(&px, &tw, &th);
    }
    ~ImGuiFrame() { ImGui::DestroyContext(); }

    // Opens a frame with one full-display window; end() closes both.
    void begin() {
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration);
    }
    void end() {
        ImGui::End();
        ImGui::Render();
    }
};
