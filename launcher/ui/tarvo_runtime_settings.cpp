// The standard catalogue of the in-game settings menu: one item per feature
// bit the host offers, then the host's own items.
#include "launcher/ui/tarvo_runtime_ui.h"

#include <bit>
#include <cstdlib>
#include <cstring>

namespace {

// The menu items keep pointers to these arrays, so they need static storage. Without a value list
// and with min 0, the position is the value: 2 is Exclusive.
constexpr const char* kFullscreenChoices[] = {"Windowed", "Borderless", "Exclusive"};
constexpr const char* kTextureFilterChoices[] = {"Nearest", "Linear"};
constexpr const char* kFmvFilterChoices[] = {"Nearest", "Bilinear", "Sharp", "Bicubic"};

// Bit 2, the view mode, is built from the host's view modes at run time.
constexpr int kViewModeBit = 2;
// The items whose max comes from the host when it gives one above zero.
constexpr int kWindowScaleBit = 1;
constexpr int kResolutionScaleBit = 7;

struct Standard {
    // Position tested in features; a table row can move without changing it.
    int bit;
    TarvoRuntimeUiItem item;
};

constexpr int S = TARVO_RUNTIME_UI_SWITCH, R = TARVO_RUNTIME_UI_RANGE, C = TARVO_RUNTIME_UI_CHOICE,
              A = TARVO_RUNTIME_UI_ACTION;

// In menu order (bit 16 sits among the graphics items).
const Standard kStandard[] = {
    {0,
     {"display.fullscreen", "Display", "Fullscreen", "Choose windowed or fullscreen output.", C, 0,
      2, 1, kFullscreenChoices, 3, nullptr}},
    {1,
     {"display.window_scale", "Display", "Window scale", "Resize the window in native-size steps.",
      R, 1, 8, 1, nullptr, 0, nullptr}},
    {2,
     {"display.view_mode", "Display", "View mode",
      "Native, fixed widescreen, or live window aspect.", C, 0, 2, 1, nullptr, 0, nullptr}},
    {3,
     {"display.widescreen_hud", "Display", "Edge HUD", "Anchor status groups to widescreen edges.",
      S, 0, 1, 1, nullptr, 0, nullptr}},
    {4,
     {"graphics.integer_scale", "Graphics", "Integer scaling",
      "Snap output to whole native-pixel multiples.", S, 0, 1, 1, nullptr, 0, nullptr}},
    {5,
     {"graphics.linear_filter", "Graphics", "Linear filter", "Smooth the final game image.", S, 0,
      1, 1, nullptr, 0, nullptr}},
    {6,
     {"graphics.texture_filter", "Graphics", "Texture filtering",
      "Choose nearest or linear sampling.", C, 0, 1, 1, kTextureFilterChoices, 2, nullptr}},
    {16,
     {"graphics.fmv_filter", "Graphics", "FMV filtering",
      "Choose how full-motion video is scaled up.", C, 0, 3, 1, kFmvFilterChoices, 4, nullptr}},
    {7,
     {"graphics.resolution_scale", "Graphics", "Resolution scale",
      "Set the internal rendering resolution.", R, 1, 8, 1, nullptr, 0, nullptr}},
    {8,
     {"graphics.color_correction", "Graphics", "Color correction",
      "Use display-aware handheld color correction.", S, 0, 1, 1, nullptr, 0, nullptr}},
    {9,
     {"graphics.lcd_ghosting", "Graphics", "LCD ghosting", "Simulate the original LCD response.", S,
      0, 1, 1, nullptr, 0, nullptr}},
    {10,
     {"audio.enabled", "Audio", "Audio", "Enable or mute game audio output.", S, 0, 1, 1, nullptr,
      0, nullptr}},
    {11,
     {"audio.volume", "Audio", "Volume", "Set the in-game mixer volume.", R, 0, 100, 5, nullptr, 0,
      nullptr}},
    {12,
     {"system.resume", "System", "Resume game", "Close settings and return to the game.", A, 0, 0,
      0, nullptr, 0, nullptr}},
    {13,
     {"system.save_state", "System", "Save state", "Save the current state.", A, 0, 0, 0, nullptr,
      0, nullptr}},
    {14,
     {"system.load_state", "System", "Load state", "Load the current state slot.", A, 0, 0, 0,
      nullptr, 0, nullptr}},
    {15,
     {"system.reset", "System", "Reset game", "Reset the emulated machine.", A, 0, 0, 0, nullptr, 0,
      nullptr}},
};

const char* or_default(const char* text, const char* fallback) { return text ? text : fallback; }

}  // namespace

// Builds the item list on the heap, passes it to tarvo_runtime_ui_create and ties its memory to
// the menu. Returns null on a null config, nothing to offer or a failed allocation;
// tarvo_runtime_ui_destroy frees these arrays along with the menu.
extern "C" TarvoRuntimeUi* tarvo_runtime_ui_create_standard(
    const TarvoRuntimeSettingsConfig* config) {
    if (!config) return nullptr;
    // An upper bound: set bits with no catalogue row are counted as well, and extra_count counts
    // only with a list. Features 0x5 with 2 extras reserve 4 items.
    const size_t capacity = static_cast<size_t>(std::popcount(config->features)) +
                            (config->extra_items ? config->extra_count : 0);
    if (!capacity) return nullptr;
    auto* items =
        static_cast<TarvoRuntimeUiItem*>(std::calloc(capacity, sizeof(TarvoRuntimeUiItem)));
    // Three slots cover native, fixed widescreen and adaptive, the most choices the view mode item
    // can get.
    auto* labels = static_cast<const char**>(std::calloc(3, sizeof(char*)));
    auto* values = static_cast<int*>(std::calloc(3, sizeof(int)));
    TarvoRuntimeUi* ui = nullptr;
    size_t count = 0;
    // A failed allocation skips to the shared cleanup below with ui still null.
    if (items && labels && values) {
        for (const Standard& s : kStandard) {
            if (!(config->features >> s.bit & 1)) continue;
            TarvoRuntimeUiItem& item = items[count++];
            item = s.item;
            if (s.bit == kWindowScaleBit)
                item.max = config->window_scale_max > 0 ? config->window_scale_max : 8;
            if (s.bit == kResolutionScaleBit)
                item.max = config->resolution_scale_max > 0 ? config->resolution_scale_max : 8;
            if (s.bit == kViewModeBit) {
                // The labels are packed but each value keeps its mode number, so leaving a mode
                // out doesn't renumber the rest. With view_modes 4 the item gets Native, Adaptive
                // and the values 0, 2.
                size_t n = 0;
                labels[n] = or_default(config->native_label, "Native");
                values[n++] = 0;
                if (config->view_modes & 2) {
                    labels[n] = or_default(config->widescreen_label, "16:9 fixed");
                    values[n++] = 1;
                }
                if (config->view_modes & 4) {
                    labels[n] = or_default(config->adaptive_label, "Adaptive");
                    values[n++] = 2;
                }
                item.choice_labels = labels;
                item.choice_values = values;
                // A count above zero makes the menu step through this list; the item's max of 2
                // then has no effect.
                item.choice_count = n;
            }
        }
        if (config->extra_items && config->extra_count) {
            // Only the item structs are copied; the strings and choice arrays they point to remain
            // the host's and must outlive the menu.
            std::memcpy(items + count, config->extra_items, config->extra_count * sizeof *items);
            count += config->extra_count;
        }
        // A local copy leaves the host's config untouched while its items are replaced.
        TarvoRuntimeUiConfig ui_config = config->ui;
        ui_config.items = items;
        ui_config.item_count = count;
        // Returns null when count is 0, as when features holds only bits without a catalogue row.
        ui = tarvo_runtime_ui_create(&ui_config);
    }
    if (!ui) {
        std::free(items);
        std::free(labels);
        std::free(values);
        return nullptr;
    }
    // Only now does the menu own the arrays; until here a failure has to free them above, since
    // create doesn't take them over.
    ui->owned_items = items;
    ui->owned_labels = labels;
    ui->owned_values = values;
    return ui;
}
