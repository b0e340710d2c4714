/* The in-game settings menu: sections of items (switches, ranges, choices,
 * actions, text fields) driven by seven input actions, with a status line
 * and a toast. Values live in the host and are reached only through the
 * callbacks. Nothing in this program creates a menu yet. */
#ifndef BRANTOVEX_LAUNCHER_UI_TARVO_RUNTIME_UI_H
#define BRANTOVEX_LAUNCHER_UI_TARVO_RUNTIME_UI_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    TARVO_RUNTIME_UI_SWITCH = 0,
    TARVO_RUNTIME_UI_RANGE = 1,
    TARVO_RUNTIME_UI_CHOICE = 2,
    TARVO_RUNTIME_UI_ACTION = 3,
    TARVO_RUNTIME_UI_TEXT = 4,
};

/* Input actions of tarvo_runtime_ui_handle_input. */
enum {
    TARVO_RUNTIME_UI_INPUT_MENU = 0,
    TARVO_RUNTIME_UI_INPUT_BACK = 1,
    TARVO_RUNTIME_UI_INPUT_UP = 2,
    TARVO_RUNTIME_UI_INPUT_DOWN = 3,
    TARVO_RUNTIME_UI_INPUT_LEFT = 4,
    TARVO_RUNTIME_UI_INPUT_RIGHT = 5,
    TARVO_RUNTIME_UI_INPUT_ACCEPT = 6,
};

/* Bit 0 of TarvoRuntimeUiConfig.flags: the ImGui renderer's large layout. */
enum { TARVO_RUNTIME_UI_FLAG_LARGE = 1 };

typedef struct TarvoRuntimeUiItem {
    const char* key;
    const char* section; /* null or empty: "Settings" */
    const char* label;
    const char* description;
    int kind;
    int min, max, step;
    const char* const* choice_labels;
    size_t choice_count;      /* 0: max - min + 1 */
    const int* choice_values; /* null: choice i stands for min + i */
} TarvoRuntimeUiItem;

typedef struct TarvoRuntimeUiConfig {
    const char* title;
    const char* subtitle;
    const TarvoRuntimeUiItem* items; /* not copied: must outlive the menu */
    size_t item_count;
    void* user;
    int (*get_value)(void* user, const TarvoRuntimeUiItem* item, int* out);
    int (*set_value)(void* user, const TarvoRuntimeUiItem* item, int value);
    int (*activate)(void* user, const TarvoRuntimeUiItem* item);
    int (*item_enabled)(void* user, const TarvoRuntimeUiItem* item);
    void (*on_changed)(void* user);
    void (*on_open_changed)(void* user, int open);
    int (*get_text)(void* user, const TarvoRuntimeUiItem* item, char* buf, size_t size);
    int (*set_text)(void* user, const TarvoRuntimeUiItem* item, const char* text);
    const char* theme_name;
    const char* select_label;
    const char* back_label;
    int flags;
} TarvoRuntimeUiConfig;

typedef struct TarvoRuntimeUi {
    TarvoRuntimeUiConfig config;
    const char** sections;
    size_t section_count;
    size_t section;
    size_t item;
    int open;
    int in_section;
    int status_frames;
    char status[48];
    TarvoRuntimeUiItem* owned_items;
    const char** owned_labels;
    int* owned_values;
    int text_entry;
    char text[128];
    float backdrop_dim;
    float panel_opacity;
    char toast_title[96];
    char toast_body[320];
} TarvoRuntimeUi;

TarvoRuntimeUi* tarvo_runtime_ui_create(const TarvoRuntimeUiConfig* config);
void tarvo_runtime_ui_destroy(TarvoRuntimeUi* ui);
int tarvo_runtime_ui_is_open(const TarvoRuntimeUi* ui);
void tarvo_runtime_ui_open(TarvoRuntimeUi* ui);
void tarvo_runtime_ui_close(TarvoRuntimeUi* ui);
size_t tarvo_runtime_ui_section_item_count(const TarvoRuntimeUi* ui, size_t section);
const TarvoRuntimeUiItem* tarvo_runtime_ui_section_item(const TarvoRuntimeUi* ui, size_t section,
                                                        size_t n);
int tarvo_runtime_ui_item_enabled(const TarvoRuntimeUi* ui, const TarvoRuntimeUiItem* item);
int tarvo_runtime_ui_current_value(const TarvoRuntimeUi* ui, const TarvoRuntimeUiItem* item,
                                   int* out);
void tarvo_runtime_ui_current_text(const TarvoRuntimeUi* ui, const TarvoRuntimeUiItem* item,
                                   char* buf, size_t size);
int tarvo_runtime_ui_commit_text(TarvoRuntimeUi* ui, const TarvoRuntimeUiItem* item,
                                 const char* text);
int tarvo_runtime_ui_wants_text_input(const TarvoRuntimeUi* ui);
void tarvo_runtime_ui_set_backdrop(TarvoRuntimeUi* ui, float dim, float opacity);
void tarvo_runtime_ui_set_status(TarvoRuntimeUi* ui, const char* text);
void tarvo_runtime_ui_set_toast(TarvoRuntimeUi* ui, const char* title, const char* body);
int tarvo_runtime_ui_toast_visible(const TarvoRuntimeUi* ui);
void tarvo_runtime_ui_enter_section(TarvoRuntimeUi* ui, size_t section);
void tarvo_runtime_ui_leave_section(TarvoRuntimeUi* ui);
void tarvo_runtime_ui_adjust_current(TarvoRuntimeUi* ui, int direction, int confirm, int repeat);
int tarvo_runtime_ui_handle_input(TarvoRuntimeUi* ui, int action, int pressed, int repeat);

/* The standard catalogue: a whole menu config (its items ignored), the
 * feature bits of the items to offer and the items to append. */
typedef struct TarvoRuntimeSettingsConfig {
    TarvoRuntimeUiConfig ui;
    uint64_t features;
    int view_modes; /* bit 1: fixed 16:9 view, bit 2: adaptive view */
    const char* native_label;
    const char* widescreen_label;
    const char* adaptive_label;
    int window_scale_max;
    int resolution_scale_max;
    const TarvoRuntimeUiItem* extra_items;
    size_t extra_count;
} TarvoRuntimeSettingsConfig;

TarvoRuntimeUi* tarvo_runtime_ui_create_standard(const TarvoRuntimeSettingsConfig* config);

/* The label a choice item gives its value (by its value list, or value - min
 * as the index), or null when no label matches. Shared by the renderers. */
const char* tarvo_runtime_ui_choice_label(const TarvoRuntimeUiItem* item, int value);

/* Draws the menu (when open) and the toast into a 32-bit ARGB8888 frame. */
void tarvo_runtime_ui_render_argb8888(TarvoRuntimeUi* ui, uint32_t* pixels, int width, int height,
                                      int pitch);

#ifdef __cplusplus
}
#endif

#endif
