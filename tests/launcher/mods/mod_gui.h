// A windowless Dear ImGui context for the Mods pages: one host window over
// the display, the texts each frame renders captured through ImGui's log,
// the mouse and keys set by the test, and a fake program folder on PATH
// (zenity and xdg-open that append their arguments to a file).
#pragma once

#include <imgui.h>
#include <imgui_internal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>

#include "launcher/ui/launcher_theme.h"

struct ModGui {
    enum { kEnter = 1, kEscape = 2 };
    std::string log;
    LauncherTheme theme{};

    explicit ModGui(float w = 1280, float h = 800) {
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(w, h);
        unsigned char* px;
        int tw, th;
        io.Fonts->GetTexDataAsRGBA32(&px, &tw, &th);
        io.ClipboardUserData = &log;
        io.SetClipboardTextFn = [](void* user, const char* text) {
            *static_cast<std::string*>(user) += text;
        };
        io.KeyMap[ImGuiKey_Enter] = kEnter;
        io.KeyMap[ImGuiKey_Escape] = kEscape;
        launcher_theme_by_name(&theme, "psx");
    }
    ~ModGui() { ImGui::DestroyContext(); }

    void frame(const std::function<void()>& draw) {
        ImGui::GetIO().DeltaTime = 1.0f / 60;
        ImGui::NewFrame();
        log.clear();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration);
        ImGui::LogToClipboard(0);
        draw();
        ImGui::LogFinish();
        ImGui::End();
        ImGui::Render();
    }
    // Hover, press, release.
    void click(ImVec2 at, const std::function<void()>& draw) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = at;
        frame(draw);
        io.MouseDown[0] = true;
        frame(draw);
        io.MouseDown[0] = false;
        frame(draw);
    }
    void type(const char* text, const std::function<void()>& draw) {
        for (const char* c = text; *c; ++c) ImGui::GetIO().AddInputCharacter(*c);
        frame(draw);
    }
    void press(int key, const std::function<void()>& draw) {
        ImGuiIO& io = ImGui::GetIO();
        io.KeysDown[key] = true;
        frame(draw);
        io.KeysDown[key] = false;
        frame(draw);
    }
    bool logged(const char* text) const { return log.find(text) != std::string::npos; }
    size_t count(const char* text) const {
        size_t n = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
        return n;
    }
    // The text of the field being edited.
    static std::string active_text() {
        const ImGuiInputTextState& s = GImGui->InputTextState;
        return GImGui->ActiveId && s.ID == GImGui->ActiveId ? std::string(s.TextA.Data) : "";
    }
    // The active child window whose name holds `id`; null when none.
    static ImGuiWindow* child(const char* id) {
        for (ImGuiWindow* w : GImGui->Windows)
            if (w->Active && w->ParentWindow && std::strstr(w->Name, id)) return w;
        return nullptr;
    }
};

// zenity and xdg-open stand-ins alone on PATH: each appends its argument
// count and arguments, one a line, to calls.txt; zenity then prints `answer`.
struct FakeDesktop {
    std::filesystem::path dir;
    std::string old_path, old_display;
    bool had_display = false;
    explicit FakeDesktop(const std::string& answer = "") {
        dir = std::filesystem::temp_directory_path() / ("bx_mods_" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        const std::string record =
            "#!/bin/sh\n{ printf '%s\\n' \"$0 $#\"; for a in \"$@\"; do printf "
            "'%s\\n' \"$a\"; done; } >> \"" +
            (dir / "calls.txt").string() + "\"\n";
        write("zenity", record + (answer.empty() ? "exit 1\n" : "echo '" + answer + "'\n"));
        write("xdg-open", record);
        const char* p = std::getenv("PATH");
        old_path = p ? p : "";
        setenv("PATH", (dir.string() + ":/bin:/usr/bin").c_str(), 1);
        // The desktop dialogs are tried only where a display is named.
        const char* d = std::getenv("DISPLAY");
        had_display = d != nullptr;
        old_display = d ? d : "";
        setenv("DISPLAY", ":99", 1);
    }
    ~FakeDesktop() {
        setenv("PATH", old_path.c_str(), 1);
        if (had_display)
            setenv("DISPLAY", old_display.c_str(), 1);
        else
            unsetenv("DISPLAY");
        std::filesystem::remove_all(dir);
    }
    void write(const char* name, const std::string& body) {
        std::ofstream(dir / name) << body;
        std::filesystem::permissions(dir / name, std::filesystem::perms::owner_all);
    }
    std::string calls() const {
        std::ifstream in(dir / "calls.txt");
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    // Waits (at most 5 s) until the calls hold `text`: xdg-open runs detached.
    bool wait_for(const std::string& text) const {
        for (int i = 0; i < 500; ++i) {
            if (calls().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
};
