// The launcher's gamepad table: eight slots of opened pads, found by a
// linear search. The per-frame poll allocates nothing of its own; SDL's
// mapping text is freed as soon as it is logged.
#include "launcher/launcher_input.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/sdl_compat.h"

namespace {

constexpr int kSlots = 8;
constexpr int kButtons = 26;  // SDL3's count; the adapter reads 21..25 as released
constexpr int kAxes = 6;
constexpr int kRestLimit = 7999;

// A slot with a null handle is free, whatever its id says.
struct OpenPad {
    int32_t id;
    SDL_Gamepad* handle;
    int32_t gyro;
};

struct LauncherInputState {
    OpenPad s_open[kSlots];
};
LauncherInputState s_input;

OpenPad* find_open(int32_t id) {
    for (OpenPad& slot : s_input.s_open)
        if (slot.handle && slot.id == id) return &slot;
    return nullptr;
}

void close_slot(OpenPad& slot) {
    if (slot.gyro) sdlc_gamepad_set_gyro(slot.handle, 0);
    sdlc_close_gamepad(slot.handle);
    slot = OpenPad{};
}

void log_opened(const LauncherGamepadInfo& rec, SDL_Gamepad* pad) {
    char* mapping = sdlc_gamepad_mapping(pad);
    std::fprintf(stderr, "[launcher] gamepad opened: id=%u name=\"%s\" guid=%s mapping=\"%s\"\n",
                 static_cast<unsigned>(rec.instance_id), rec.name[0] ? rec.name : "Gamepad",
                 rec.guid[0] ? rec.guid : "unknown", mapping ? mapping : "");
    sdlc_free(mapping);
}

// Opens the pad into the first free slot; null when there is none or SDL
// cannot open it (the slot stays free and the next poll tries again).
OpenPad* open_into_free_slot(const LauncherGamepadInfo& rec) {
    for (OpenPad& slot : s_input.s_open) {
        if (slot.handle) continue;
        slot = OpenPad{rec.instance_id, sdlc_open_gamepad(rec.instance_id), 0};
        if (!slot.handle) return nullptr;
        log_opened(rec, slot.handle);
        return &slot;
    }
    return nullptr;
}

void update_gyro(OpenPad& slot, bool want_gyro, LauncherGamepadInfo& rec) {
    if (!want_gyro) {
        if (slot.gyro) sdlc_gamepad_set_gyro(slot.handle, 0);
        slot.gyro = 0;
        return;
    }
    if (!slot.gyro && sdlc_gamepad_has_gyro(slot.handle) &&
        sdlc_gamepad_set_gyro(slot.handle, 1) == 0)
        slot.gyro = 1;
    float rate[3];
    if (slot.gyro && sdlc_gamepad_gyro(slot.handle, rate) == 0) {
        rec.gyro_valid = 1;
        rec.gyro_rate = rate[2];
    }
}

bool listed(const LauncherGamepadInfo* recs, int count, int32_t id) {
    for (int i = 0; i < count; i++)
        if (recs[i].instance_id == id) return true;
    return false;
}

}  // namespace

int launcher_input_poll(LauncherGamepadInfo* out, int max, int want_gyro) {
    if (!out || max < 1) return 0;
    const int n = std::min(max, kSlots);
    std::memset(out, 0, sizeof *out * size_t(n));
    int32_t ids[kSlots];
    const int count = sdlc_gamepad_ids(ids, n);
    for (int i = 0; i < count; i++) {
        LauncherGamepadInfo& rec = out[i];
        rec.instance_id = ids[i];
        const char* name = sdlc_gamepad_name_for_id(ids[i]);
        std::snprintf(rec.name, sizeof rec.name, "%s", name ? name : "Gamepad");
        sdlc_joystick_guid_text(ids[i], rec.guid, sizeof rec.guid);
        OpenPad* slot = find_open(ids[i]);
        if (!slot) slot = open_into_free_slot(rec);
        if (slot) update_gyro(*slot, want_gyro != 0, rec);
    }
    // Pads gone, and pads beyond the records, are closed.
    for (OpenPad& slot : s_input.s_open)
        if (slot.handle && !listed(out, count, slot.id)) close_slot(slot);
    return count;
}

bool launcher_input_gamepad_at_rest(int32_t instance_id) {
    const OpenPad* slot = find_open(instance_id);
    if (!slot) return true;
    for (int b = 0; b < kButtons; b++)
        if (sdlc_gamepad_button(slot->handle, b)) return false;
    for (int a = 0; a < kAxes; a++) {
        const int v = sdlc_gamepad_axis(slot->handle, a);
        if (v < -kRestLimit || v > kRestLimit) return false;
    }
    return true;
}

uint32_t launcher_input_gamepad_button_mask(int32_t instance_id) {
    const OpenPad* slot = find_open(instance_id);
    uint32_t mask = 0;
    for (int b = 0; slot && b < kButtons; b++)
        if (sdlc_gamepad_button(slot->handle, b)) mask |= 1u << b;
    return mask;
}

void launcher_input_shutdown() {
    for (OpenPad& slot : s_input.s_open)
        if (slot.handle) close_slot(slot);
}
