// A host for the in-game menu in tests: values and texts kept by item key,
// with switches for refusing, disabling and failing, and a record of the
// callbacks the menu made.
#pragma once

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "launcher/ui/tarvo_runtime_ui.h"

// Plays the program behind the menu: config fills a callback table whose user pointer is this
// object, and the callbacks get back to it through of. Values and texts are read and written by
// item key; a test sets the switches beforehand and inspects the maps and records afterwards. The
// table holds a bare pointer, so the host must stay alive and in place as long as the table is
// used.
struct MenuHost {
    std::map<std::string, int> values;  // an item without a value fails get_value
    std::map<std::string, std::string> texts;
    std::set<std::string> disabled;
    bool accept = true;       // set_value and set_text succeed
    bool activate_ok = true;  // activate succeeds
    int changed = 0;
    std::vector<int> open_events;
    std::vector<std::string> activated;
    std::vector<std::pair<std::string, int>> writes;

    static MenuHost& of(void* user) { return *static_cast<MenuHost*>(user); }

    // The lambdas capture nothing, which lets them convert to plain function pointers. The items
    // are not copied here, so the caller's array has to outlive the table.
    TarvoRuntimeUiConfig config(const TarvoRuntimeUiItem* items, size_t count) {
        TarvoRuntimeUiConfig c{};
        c.items = items;
        c.item_count = count;
        c.user = this;
        c.get_value = [](void* u, const TarvoRuntimeUiItem* item, int* out) {
            auto& v = of(u).values;
            auto it = v.find(item->key);
            // A missing key reports failure and leaves *out untouched.
            if (it == v.end()) return 0;
            *out = it->second;
            return 1;
        };
        c.set_value = [](void* u, const TarvoRuntimeUiItem* item, int value) {
            MenuHost& h = of(u);
            // A refusal changes nothing, so writes lists accepted values only.
            if (!h.accept) return 0;
            h.values[item->key] = value;
            h.writes.emplace_back(item->key, value);
            return 1;
        };
        c.activate = [](void* u, const TarvoRuntimeUiItem* item) {
            // Recorded before the result is chosen, so a failing activation shows up too.
            of(u).activated.push_back(item->key);
            return of(u).activate_ok ? 1 : 0;
        };
        c.item_enabled = [](void* u, const TarvoRuntimeUiItem* item) {
            return of(u).disabled.count(item->key) ? 0 : 1;
        };
        c.on_changed = [](void* u) { ++of(u).changed; };
        c.on_open_changed = [](void* u, int open) { of(u).open_events.push_back(open); };
        c.get_text = [](void* u, const TarvoRuntimeUiItem* item, char* buf, size_t size) {
            auto& t = of(u).texts;
            auto it = t.find(item->key);
            if (it == t.end()) return 0;
            // Cuts the text to the menu's buffer and terminates it.
            std::snprintf(buf, size, "%s", it->second.c_str());
            return 1;
        };
        c.set_text = [](void* u, const TarvoRuntimeUiItem* item, const char* text) {
            if (!of(u).accept) return 0;
            of(u).texts[item->key] = text;
            return 1;
        };
        return c;
    }
};

// Item builders for the tables of the tests.
inline TarvoRuntimeUiItem menu_item(const char* key, const char* section, int kind, int min = 0,
                                    int max = 1, int step = 1) {
    // Zeroes the fields not set below. The key doubles as the label, and only the pointers are
    // stored, so the strings must outlive the item.
    TarvoRuntimeUiItem item{};
    item.key = key;
    item.section = section;
    item.label = key;
    item.kind = kind;
    item.min = min;
    item.max = max;
    item.step = step;
    return item;
}
