/*
 * Holds the state and input logic of a settings menu whose values stay with the host. An event
 * enters through tarvo_runtime_ui_handle_input, which moves a cursor over the sections or one
 * section's items, or hands the item to tarvo_runtime_ui_adjust_current; that reads the value by
 * callback, works out the next and offers it back. Only a change the host accepts leads to the
 * Saved status and on_changed. section, item and in_section say where the cursor is.
 */
#include "launcher/ui/tarvo_runtime_ui.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

constexpr const char* kDefaultSection = "Settings";
constexpr int kConfirmFrames = 90;
constexpr int kHostStatusFrames = 180;

const char* section_of(const TarvoRuntimeUiItem& item) {
    return item.section && item.section[0] ? item.section : kDefaultSection;
}

// Copies text (null as "") into a fixed buffer, cut to fit and terminated.
void copy_cut(char* dst, size_t size, const char* text) {
    // size must be at least 1, or size - 1 would wrap. A 48-byte status keeps 47 bytes of text.
    const size_t n = text ? std::min(std::strlen(text), size - 1) : 0;
    if (n) std::memcpy(dst, text, n);
    dst[n] = '\0';
}

void show_status(TarvoRuntimeUi* ui, const char* text, int frames) {
    copy_cut(ui->status, sizeof ui->status, text);
    ui->status_frames = ui->status[0] ? frames : 0;
}

// The status is set before the callback, so a host that calls tarvo_runtime_ui_set_status from
// on_changed replaces Saved with its own text.
void changed(TarvoRuntimeUi* ui) {
    show_status(ui, "Saved", kConfirmFrames);
    if (ui->config.on_changed) ui->config.on_changed(ui->config.user);
}

void set_open(TarvoRuntimeUi* ui, int open) {
    // Stored before the callback, so the host already sees the new state if it asks.
    ui->open = open;
    if (ui->config.on_open_changed) ui->config.on_open_changed(ui->config.user, open);
}

// Index modulo n that stays in 0..n-1 for any sign, so a host value outside
// the choice range still steps to a value inside it.
long long wrap(long long i, long long n) { return ((i % n) + n) % n; }

// Choices wrap round and ranges stop at their ends. The sums run in long long so that values near
// the int limits can't overflow.
int stepped_value(const TarvoRuntimeUiItem& item, int current, int direction) {
    const long long d = direction >= 0 ? 1 : -1;
    if (item.kind == TARVO_RUNTIME_UI_CHOICE) {
        const long long n = item.choice_count ? static_cast<long long>(item.choice_count)
                                              : static_cast<long long>(item.max) - item.min + 1;
        if (n < 1) return current;
        if (item.choice_values) {
            // A value missing from the list counts as entry 0, and the step starts from there.
            // With values 0, 2 and current 2, a step right wraps to 0.
            long long i = 0;
            for (long long k = 0; k < n; ++k)
                if (item.choice_values[k] == current) {
                    i = k;
                    break;
                }
            return item.choice_values[wrap(i + d, n)];
        }
        return static_cast<int>(item.min + wrap(static_cast<long long>(current) - item.min + d, n));
    }
    // A step of 5 from 98 gives 103, cut to a max of 100; the value isn't snapped to multiples of
    // the step.
    const long long step = item.step > 0 ? item.step : 1;
    long long v = current + d * step;
    v = std::max<long long>(v, item.min);
    v = std::min<long long>(v, item.max);
    return static_cast<int>(v);
}

}  // namespace

extern "C" {

// The config struct is copied, but not the items or strings behind it. calloc leaves the menu
// closed at section 0 and the owned arrays null, so destroy frees no items that belong to the
// host.
TarvoRuntimeUi* tarvo_runtime_ui_create(const TarvoRuntimeUiConfig* config) {
    if (!config || !config->items || !config->item_count) return nullptr;
    auto* ui = static_cast<TarvoRuntimeUi*>(std::calloc(1, sizeof(TarvoRuntimeUi)));
    if (!ui) return nullptr;
    ui->config = *config;
    ui->backdrop_dim = 150.0f / 255.0f;
    ui->panel_opacity = 1.0f;
    ui->sections = static_cast<const char**>(std::calloc(config->item_count, sizeof(char*)));
    if (!ui->sections) {
        std::free(ui);
        return nullptr;
    }
    for (size_t i = 0; i < config->item_count; ++i) {
        const char* name = section_of(config->items[i]);
        // Sections come in order of first appearance, and items of one section needn't be
        // adjacent. The names point into the items' strings.
        size_t s = 0;
        while (s < ui->section_count && std::strcmp(ui->sections[s], name) != 0) ++s;
        if (s == ui->section_count) ui->sections[ui->section_count++] = name;
    }
    return ui;
}

void tarvo_runtime_ui_destroy(TarvoRuntimeUi* ui) {
    if (!ui) return;
    // The host hears of the closing while the menu and its items still exist.
    if (ui->open && ui->config.on_open_changed) ui->config.on_open_changed(ui->config.user, 0);
    std::free(ui->sections);
    std::free(ui->owned_items);
    std::free(ui->owned_labels);
    std::free(ui->owned_values);
    std::free(ui);
}

int tarvo_runtime_ui_is_open(const TarvoRuntimeUi* ui) { return ui ? ui->open : 0; }

void tarvo_runtime_ui_open(TarvoRuntimeUi* ui) {
    if (!ui) return;
    // section is kept, so the menu reopens on the section last used. Calling this on an open menu
    // goes back to the section list without a callback.
    ui->item = 0;
    ui->in_section = 0;
    if (!ui->open) set_open(ui, 1);
}

void tarvo_runtime_ui_close(TarvoRuntimeUi* ui) {
    if (!ui) return;
    ui->text_entry = 0;
    if (!ui->open) return;
    ui->in_section = 0;
    set_open(ui, 0);
}

size_t tarvo_runtime_ui_section_item_count(const TarvoRuntimeUi* ui, size_t section) {
    if (!ui || section >= ui->section_count) return 0;
    size_t n = 0;
    for (size_t i = 0; i < ui->config.item_count; ++i)
        n += std::strcmp(section_of(ui->config.items[i]), ui->sections[section]) == 0;
    return n;
}

// n counts down only on items of this section, because && tests the section first. Asking for item
// 1 among items of sections A, B, A takes n from 1 to 0 on the first and returns the third.
const TarvoRuntimeUiItem* tarvo_runtime_ui_section_item(const TarvoRuntimeUi* ui, size_t section,
                                                        size_t n) {
    if (!ui || section >= ui->section_count) return nullptr;
    for (size_t i = 0; i < ui->config.item_count; ++i)
        if (std::strcmp(section_of(ui->config.items[i]), ui->sections[section]) == 0 && n-- == 0)
            return &ui->config.items[i];
    return nullptr;
}

int tarvo_runtime_ui_item_enabled(const TarvoRuntimeUi* ui, const TarvoRuntimeUiItem* item) {
    if (!ui) return 0;
    return ui->config.item_enabled ? ui->config.item_enabled(ui->config.user, item) != 0 : 1;
}

int tarvo_runtime_ui_current_value(const TarvoRuntimeUi* ui, const TarvoRuntimeUiItem* item,
                                   int* out) {
    if (!ui || !out || !ui->config.get_value) return 0;
    return ui->config.get_value(ui->config.user, item, out) != 0;
}

void tarvo_runtime_ui_current_text(const TarvoRuntimeUi* ui, const TarvoRuntimeUiItem* item,
                                   char* buf, size_t size) {
    if (!buf || !size) return;
    buf[0] = '\0';
    // A host that fails may have written part of the text, so that is dropped; the final
    // terminator covers one that fills the whole buffer.
    if (ui && ui->config.get_text && !ui->config.get_text(ui->config.user, item, buf, size))
        buf[0] = '\0';
    buf[size - 1] = '\0';
}

int tarvo_runtime_ui_commit_text(TarvoRuntimeUi* ui, const TarvoRuntimeUiItem* item,
                                 const char* text) {
    // set_text must return nonzero to accept the text; otherwise neither status nor on_changed
    // follows.
    if (!ui || !ui->config.set_text || !ui->config.set_text(ui->config.user, item, text)) return 0;
    changed(ui);
    return 1;
}

int tarvo_runtime_ui_wants_text_input(const TarvoRuntimeUi* ui) {
    return ui && ui->open && ui->text_entry;
}

void tarvo_runtime_ui_set_backdrop(TarvoRuntimeUi* ui, float dim, float opacity) {
    if (!ui) return;
    ui->backdrop_dim = std::clamp(dim, 0.0f, 1.0f);
    ui->panel_opacity = std::clamp(opacity, 0.0f, 1.0f);
}

void tarvo_runtime_ui_set_status(TarvoRuntimeUi* ui, const char* text) {
    if (ui) show_status(ui, text, kHostStatusFrames);
}

// Unlike the status, the toast has no countdown: it stays until both texts are set empty or null.
void tarvo_runtime_ui_set_toast(TarvoRuntimeUi* ui, const char* title, const char* body) {
    if (!ui) return;
    copy_cut(ui->toast_title, sizeof ui->toast_title, title);
    copy_cut(ui->toast_body, sizeof ui->toast_body, body);
}

int tarvo_runtime_ui_toast_visible(const TarvoRuntimeUi* ui) {
    return ui && (ui->toast_title[0] || ui->toast_body[0]);
}

void tarvo_runtime_ui_enter_section(TarvoRuntimeUi* ui, size_t section) {
    if (!ui || section >= ui->section_count) return;
    ui->section = section;
    ui->item = 0;
    ui->in_section = 1;
}

void tarvo_runtime_ui_leave_section(TarvoRuntimeUi* ui) {
    if (!ui) return;
    ui->in_section = 0;
    ui->item = 0;
}

// Actions and text fields react only to a fresh confirm. Switches flip in either direction but not
// on key repeat, which would toggle them back and forth; ranges and choices do repeat.
void tarvo_runtime_ui_adjust_current(TarvoRuntimeUi* ui, int direction, int confirm, int repeat) {
    if (!ui) return;
    const TarvoRuntimeUiItem* item = tarvo_runtime_ui_section_item(ui, ui->section, ui->item);
    if (!item || !tarvo_runtime_ui_item_enabled(ui, item)) return;
    const TarvoRuntimeUiConfig& c = ui->config;
    if (item->kind == TARVO_RUNTIME_UI_ACTION) {
        if (confirm && !repeat && c.activate && c.activate(c.user, item))
            show_status(ui, "Done", kConfirmFrames);
        return;
    }
    if (item->kind == TARVO_RUNTIME_UI_TEXT) {
        if (!confirm || repeat) return;
        tarvo_runtime_ui_current_text(ui, item, ui->text, sizeof ui->text);
        ui->text_entry = 1;
        return;
    }
    int current = 0;
    if (!c.set_value || !c.get_value || !c.get_value(c.user, item, &current)) return;
    int next;
    if (item->kind == TARVO_RUNTIME_UI_SWITCH) {
        if (repeat) return;
        next = !current;
    } else {
        next = stepped_value(*item, current, direction);
    }
    // At the end of a range next equals current, so the host isn't called and no Saved appears.
    if (next != current && c.set_value(c.user, item, next)) changed(ui);
}

// Returns 1 when the menu used the event. While open it takes all of them, releases and unknown
// actions too, so the caller can keep them from the game.
int tarvo_runtime_ui_handle_input(TarvoRuntimeUi* ui, int action, int pressed, int repeat) {
    if (!ui) return 0;
    if (!ui->open) {
        if (action != TARVO_RUNTIME_UI_INPUT_MENU || !pressed || repeat) return 0;
        tarvo_runtime_ui_open(ui);
        return 1;
    }
    if (!pressed) return 1;
    const size_t count =
        ui->in_section ? tarvo_runtime_ui_section_item_count(ui, ui->section) : ui->section_count;
    // A reference, so up and down move whichever cursor is active.
    size_t& cursor = ui->in_section ? ui->item : ui->section;
    switch (action) {
        case TARVO_RUNTIME_UI_INPUT_MENU:
            if (!repeat) tarvo_runtime_ui_close(ui);
            break;
        case TARVO_RUNTIME_UI_INPUT_BACK:
            if (repeat) break;
            if (ui->in_section)
                tarvo_runtime_ui_leave_section(ui);
            else
                tarvo_runtime_ui_close(ui);
            break;
        case TARVO_RUNTIME_UI_INPUT_UP:
            // Adding count before the subtraction keeps the unsigned cursor from wrapping below 0:
            // 0 of 3 becomes 2.
            cursor = count ? (cursor + count - 1) % count : 0;
            break;
        case TARVO_RUNTIME_UI_INPUT_DOWN:
            cursor = count ? (cursor + 1) % count : 0;
            break;
        case TARVO_RUNTIME_UI_INPUT_LEFT:
        case TARVO_RUNTIME_UI_INPUT_RIGHT:
            if (ui->in_section)
                tarvo_runtime_ui_adjust_current(ui, action == TARVO_RUNTIME_UI_INPUT_LEFT ? -1 : 1,
                                                0, repeat);
            break;
        case TARVO_RUNTIME_UI_INPUT_ACCEPT:
            if (ui->in_section)
                tarvo_runtime_ui_adjust_current(ui, 1, 1, repeat);
            else if (!repeat)
                tarvo_runtime_ui_enter_section(ui, ui->section);
            break;
        default:
            break;
    }
    return 1;
}

}  // extern "C"

// Values 0, 2 with labels Native, Adaptive turn 2 into Adaptive; without a value list and with min
// 1, value 3 takes the label at index 2.
extern "C" const char* tarvo_runtime_ui_choice_label(const TarvoRuntimeUiItem* item, int value) {
    if (!item || !item->choice_labels) return nullptr;
    const long long n = item->choice_count ? static_cast<long long>(item->choice_count)
                                           : static_cast<long long>(item->max) - item->min + 1;
    long long index = -1;
    if (item->choice_values) {
        for (long long k = 0; k < n && index < 0; ++k)
            if (item->choice_values[k] == value) index = k;
    } else {
        index = static_cast<long long>(value) - item->min;
    }
    return index >= 0 && index < n ? item->choice_labels[index] : nullptr;
}
