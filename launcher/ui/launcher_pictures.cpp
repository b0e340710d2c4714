// The panels' pictures, loaded from assets/img beside the program when a
// launcher run starts; a missing file leaves its slot at zero.
#include "launcher/ui/launcher_pictures.h"

#include <cstdio>
#include <string>

#include "launcher/launcher_model.h"
#include "launcher/launcher_peripherals.h"
#include "launcher/launcher_profiles.h"
#include "launcher/ui/launcher_widgets.h"

// Static storage makes each slot start at zero, which the panels read as not loaded. Loading
// assigns over a slot without releasing it, so launcher_pictures_free belongs between two loads.
LauncherTexture g_boxart{};
LauncherTexture g_memcard{};
LauncherTexture g_verdict_ok{}, g_verdict_warn{}, g_verdict_bad{}, g_verdict_none{};
LauncherTexture g_tpak{};
LauncherTexture g_cart[5]{};
LauncherTexture g_pad{}, g_pad_analog{}, g_pad_digital{}, g_brand{}, g_wordmark{};

namespace {

LauncherTexture load(const std::string& relative) {
    return launcher_texture_load(asset(relative.c_str()).c_str());
}

// A 32-bit TGA carries its own alpha; anything else has its top-left
// colour keyed out.
LauncherTexture load_pad(const std::string& relative) {
    // The file is opened twice, here for its 18-byte TGA header and again by the loader. Byte 16
    // of that header is the bits per pixel. A missing or shorter file fails the size test and goes
    // to the colour-key loader.
    const std::string path = asset(relative.c_str());
    unsigned char header[18] = {};
    size_t got = 0;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        got = std::fread(header, 1, sizeof header, f);
        std::fclose(f);
    }
    if (got == sizeof header && header[16] == 32) return launcher_texture_load(path.c_str());
    return launcher_texture_load_colorkey(path.c_str(), 24);
}

// Host and profile strings may be null or empty, and both count as no picture named.
bool named(const char* name) { return name != nullptr && name[0] != 0; }

const char* const kCartFiles[5] = {"cart_empty.tga", "cart_red.tga", "cart_blue.tga",
                                   "cart_yellow.tga", "cart_green.tga"};

}  // namespace

void launcher_pictures_load(const LauncherModel* m) {
    const LauncherSystemProfile* p = m ? m->profile : nullptr;
    g_boxart = m && named(m->host.boxart_path)
                   ? launcher_texture_load(asset(m->host.boxart_path).c_str())
                   : load("assets/img/boxart.tga");
    // The pad always has a picture to try: without a profile, or with a null or empty pad_image,
    // it is pad.tga. The analog and digital pads have no such default, so their slots are not
    // written.
    g_pad = load_pad(std::string("assets/img/") +
                     (p && named(p->pad_image) ? p->pad_image : "pad.tga"));
    if (p && named(p->pad_image_analog))
        g_pad_analog = load(std::string("assets/img/") + p->pad_image_analog);
    if (p && named(p->pad_image_digital))
        g_pad_digital = load(std::string("assets/img/") + p->pad_image_digital);
    // Here null and empty differ: null asks for the default brand mark, while an empty string
    // means no brand picture at all.
    if (!p || p->brand_image == nullptr)
        g_brand = load("assets/img/brand_mark.tga");
    else if (named(p->brand_image))
        g_brand = load(std::string("assets/img/") + p->brand_image);
    if (p && named(p->wordmark_image))
        g_wordmark = load(std::string("assets/img/") + p->wordmark_image);
    // Accessory ports only on consoles that have them.
    if (m && launcher_model_pak_ports(m) > 0) {
        for (int i = 0; i < 5; ++i) g_cart[i] = load(std::string("assets/img/") + kCartFiles[i]);
        g_tpak = load("assets/img/tpak_empty.tga");
    }
    g_verdict_ok = load("assets/img/verdict_ok.tga");
    g_verdict_warn = load("assets/img/verdict_warn.tga");
    g_verdict_bad = load("assets/img/verdict_bad.tga");
    g_verdict_none = load("assets/img/verdict_none.tga");
    g_memcard = load("assets/img/memcard.tga");
}

void launcher_pictures_free() {
    // Every slot is passed on, loaded or not, so the conditions of the load need not be repeated
    // here. A picture added above has to be added here too.
    for (LauncherTexture* t :
         {&g_boxart, &g_pad, &g_pad_analog, &g_pad_digital, &g_brand, &g_verdict_ok,
          &g_verdict_warn, &g_verdict_bad, &g_verdict_none, &g_memcard, &g_wordmark})
        launcher_texture_free(t);
    for (LauncherTexture& t : g_cart) launcher_texture_free(&t);
    launcher_texture_free(&g_tpak);
}
