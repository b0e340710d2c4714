// The launcher run's pictures in a real OpenGL context (Mesa's llvmpipe
// under Xvfb): a profile's wordmark, and the five cartridges and the
// accessory picture only for a console with accessory ports, all from
// assets/img beside the program; freeing them leaves every slot empty.
// Exit 0 passes, 1 fails, 77 skips (no display or no OpenGL 3.3).
#include <SDL_opengl.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "launcher/launcher_model.h"
#include "launcher/launcher_profiles.h"
#include "launcher/platform/launcher_platform.h"
#include "launcher/ui/launcher_pictures.h"
#include "launcher/ui/launcher_widgets.h"

namespace {

int g_failures = 0;

void check(bool ok, const std::string& what) {
    if (ok) return;
    std::fprintf(stderr, "pictures check: %s\n", what.c_str());
    ++g_failures;
}

// A w x h 32-bit TGA, top-left origin, every pixel one colour.
void write_tga(const std::string& path, int w, int h) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    const unsigned char header[18] = {0,
                                      0,
                                      2,
                                      0,
                                      0,
                                      0,
                                      0,
                                      0,
                                      0,
                                      0,
                                      0,
                                      0,
                                      static_cast<unsigned char>(w),
                                      0,
                                      static_cast<unsigned char>(h),
                                      0,
                                      32,
                                      0x28};
    std::fwrite(header, 1, sizeof header, f);
    const unsigned char pixel[4] = {40, 80, 200, 255};
    for (int i = 0; i < w * h; ++i) std::fwrite(pixel, 1, sizeof pixel, f);
    std::fclose(f);
}

bool loaded(const LauncherTexture& t, int w, int h) {
    return t.id != 0 && t.width == w && t.height == h;
}

}  // namespace

int main() {
    const std::filesystem::path img = asset("assets/img");
    std::filesystem::create_directories(img);
    write_tga((img / "wordmark_test.tga").string(), 6, 2);
    for (const char* cart :
         {"cart_empty.tga", "cart_red.tga", "cart_blue.tga", "cart_yellow.tga", "cart_green.tga"})
        write_tga((img / cart).string(), 3, 4);
    write_tga((img / "tpak_empty.tga").string(), 5, 5);

    LauncherPlatform p;
    if (!launcher_platform_open(&p, "Pictures", 320, 200)) return 77;
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    int major = 0;
    if (!version || std::sscanf(version, "%d", &major) != 1 || major < 3) {
        launcher_platform_close(&p);
        return 77;
    }

    auto m = std::make_unique<LauncherModel>();
    LauncherSystemProfile n64 = kSystemProfileN64;
    n64.wordmark_image = "wordmark_test.tga";
    m->profile = &n64;
    m->player_count = 2;
    m->host.tpak_count = 2;
    launcher_pictures_load(m.get());
    check(loaded(g_wordmark, 6, 2), "the profile's wordmark is not loaded");
    for (int i = 0; i < 5; ++i)
        check(loaded(g_cart[i], 3, 4), "cartridge picture " + std::to_string(i) + " is missing");
    check(loaded(g_tpak, 5, 5), "the accessory picture is missing");
    launcher_pictures_free();
    check(g_wordmark.id == 0 && g_cart[0].id == 0 && g_cart[4].id == 0 && g_tpak.id == 0,
          "freeing left a picture behind");

    // The PlayStation has no accessory ports and names no wordmark.
    m->profile = &kSystemProfilePsx;
    m->host.tpak_count = 0;
    launcher_pictures_load(m.get());
    check(g_wordmark.id == 0, "a wordmark without a name");
    for (const LauncherTexture& t : g_cart) check(t.id == 0, "a cartridge without ports");
    check(g_tpak.id == 0, "an accessory picture without ports");
    launcher_pictures_free();

    launcher_platform_close(&p);
    std::filesystem::remove_all(img.parent_path());
    if (g_failures == 0) std::printf("pictures check: passed\n");
    return g_failures == 0 ? 0 : 1;
}
