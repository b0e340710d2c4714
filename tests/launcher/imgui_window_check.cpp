// The ImGui renderer of the in-game menu in a real window: SDL2 and OpenGL
// 3.3 (Mesa's llvmpipe under Xvfb) with ImGui's own SDL2 and OpenGL3 back
// ends. Checks the window and panes ImGui lays out and that the dimmed
// backdrop reached the picture. Exit 0 passes, 1 fails, 77 skips (no
// display or no OpenGL 3.3).
#include <SDL.h>
#include <SDL_opengl.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "launcher/ui/runtime_ui_imgui.h"

namespace {

// Shows the menu with a single range item, whose value get_value fixes at 125 of a possible 300,
// and renders three frames over a white clear. Each frame reads one pixel back before the swap,
// and the last reading is the one judged. After the loop an else-if chain tests ImGui's internal
// window list and that pixel, so fail reports just the first mismatch. The result waits until the
// teardown is done and then becomes the exit code.
int get_value(void*, const TarvoRuntimeUiItem*, int* out) {
    *out = 125;
    return 1;
}

int fail(const char* what) {
    std::fprintf(stderr, "imgui window check: %s\n", what);
    return 1;
}

// ImGui builds a child window's name from its parent's name, the label and an id, so the label is
// searched for inside the name. Windows stay in the list after they stop being submitted, hence
// the Active test.
bool active_child(const char* id) {
    for (ImGuiWindow* w : GImGui->Windows)
        if (w->Active && w->ParentWindow && std::strstr(w->Name, id)) return true;
    return false;
}

}  // namespace

int main() {
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "skipped: %s\n", SDL_GetError());
        return 77;
    }
    // SDL applies these attributes when the window and context are made, so they have to come
    // first.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_Window* window = SDL_CreateWindow("menu", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                          1280, 720, SDL_WINDOW_OPENGL);
    SDL_GLContext gl = window ? SDL_GL_CreateContext(window) : nullptr;
    if (!gl) {
        std::fprintf(stderr, "skipped: %s\n", SDL_GetError());
        return 77;
    }
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    ImGui_ImplSDL2_InitForOpenGL(window, gl);
    ImGui_ImplOpenGL3_Init("#version 330");

    TarvoRuntimeUiItem item{};
    item.key = "input.gyro_sensitivity";
    item.section = "Input";
    item.label = "Gyro";
    item.kind = TARVO_RUNTIME_UI_RANGE;
    item.max = 300;
    TarvoRuntimeUiConfig config{};
    config.items = &item;
    config.item_count = 1;
    config.get_value = get_value;
    config.theme_name = "psx";
    TarvoRuntimeUi* ui = tarvo_runtime_ui_create(&config);
    tarvo_runtime_ui_open(ui);

    unsigned char corner[4] = {0, 0, 0, 0};
    for (int frame = 0; frame < 3; ++frame) {
        SDL_Event e;
        while (SDL_PollEvent(&e)) ImGui_ImplSDL2_ProcessEvent(&e);
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplSDL2_NewFrame();
        ImGui::NewFrame();
        tarvo_runtime_ui_render_imgui(ui);
        ImGui::Render();
        glViewport(0, 0, 1280, 720);
        // White makes the dark backdrop measurable; over a black clear it would leave no trace.
        glClearColor(1, 1, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        // Read before the swap, after which the back buffer is undefined. OpenGL counts rows from
        // the bottom, so this is the lower left corner, well outside the menu that starts at x
        // 250.
        glReadPixels(2, 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, corner);
        SDL_GL_SwapWindow(window);
    }

    int result = 0;
    ImGuiWindow* menu = ImGui::FindWindowByName("##tarvo-runtime-ui");
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    // The size comes first because the later numbers depend on it: a centred menu sits at (1280 -
    // 780) / 2 = 250 and (720 - 672) / 2 = 24.
    if (display.x != 1280 || display.y != 720)
        result = fail("the display is not 1280 x 720");
    else if (!menu || !menu->Active)
        result = fail("no menu window");
    else if (menu->Size.x != 780 || menu->Size.y != 672 || menu->Pos.x != 250 || menu->Pos.y != 24)
        result = fail("menu window is not 780 x 672 at (250, 24)");
    else if (!active_child("##sections") || !active_child("##items"))
        result = fail("not two panes");
    else if (std::abs(corner[0] - 105) > 2 || corner[0] != corner[1] || corner[1] != corner[2])
        result = fail("the backdrop did not dim white to 105");  // 255 * (1 - 150 / 255)
    // Printed on success too; the null tests cover a menu that was never created.
    std::printf("menu %.0fx%.0f at (%.0f, %.0f), corner %d %d %d\n", menu ? menu->Size.x : 0.0f,
                menu ? menu->Size.y : 0.0f, menu ? menu->Pos.x : 0.0f, menu ? menu->Pos.y : 0.0f,
                corner[0], corner[1], corner[2]);

    // Reverse order of creation: the back ends need the ImGui context, and the OpenGL one also
    // needs a live GL context to delete its objects.
    tarvo_runtime_ui_destroy(ui);
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext();
    SDL_GL_DeleteContext(gl);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return result;
}
