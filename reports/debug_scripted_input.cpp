#include "reports/debug_scripted_input.h"

#include "diagnostics/debug_globals.h"
#include "diagnostics/debug_reply.h"
#include "runtime/devices/sio/sio.h"

namespace {

struct RouteStep {
    uint32_t samples;
    uint16_t pad;
};

struct ScriptedInput {
    int32_t s_input_override = -1;
    int32_t s_input_frames = 0;
    int32_t s_axis_override = 0;
    uint8_t s_axis_st[4] = {128, 128, 128, 128};
    RouteStep s_input_route[DEBUG_INPUT_ROUTE_STEPS] = {};
    uint32_t s_input_route_count = 0;
    uint32_t s_input_route_index = 0;
    int32_t s_input_route_remaining = 0;
    int32_t s_input_route_active = 0;
    int32_t s_turbo_enabled = 0;
};
ScriptedInput s_in;

void reply_ok(int id) { debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id); }

// Sticks are overridden when any of the four keys is 0 or more; an absent or
// negative one stays centred and a value above 255 is cut to 255.
void take_sticks(const char* req) {
    static const char* const kKeys[4] = {"lx", "ly", "rx", "ry"};
    int any = 0;
    for (int i = 0; i < 4; i++) {
        const int v = json_get_int(req, kKeys[i], -1);
        any |= v >= 0;
        s_in.s_axis_st[i] = static_cast<uint8_t>(v < 0 ? 128 : v > 255 ? 255 : v);
    }
    s_in.s_axis_override = any;
}

void clear_override() {
    s_in.s_input_override = -1;
    s_in.s_input_frames = 0;
    s_in.s_axis_override = 0;
}

}  // namespace

extern "C" int debug_server_get_input_override(void) {
    if (s_in.s_input_route_active && s_in.s_input_route_index < s_in.s_input_route_count) {
        const int result = s_in.s_input_route[s_in.s_input_route_index].pad;
        if (s_in.s_input_route_remaining > 0 && --s_in.s_input_route_remaining == 0) {
            if (++s_in.s_input_route_index < s_in.s_input_route_count)
                s_in.s_input_route_remaining =
                    static_cast<int32_t>(s_in.s_input_route[s_in.s_input_route_index].samples);
            else
                s_in.s_input_route_active = 0;
        }
        return result;
    }
    const int result = s_in.s_input_override;
    if (result >= 0 && s_in.s_input_frames > 0 && --s_in.s_input_frames == 0)
        s_in.s_input_override = -1;
    return result;
}

extern "C" int debug_server_get_axis_override(uint32_t* out) {
    if (!s_in.s_axis_override) return 0;
    if (out)
        *out = uint32_t(s_in.s_axis_st[0]) | uint32_t(s_in.s_axis_st[1]) << 8 |
               uint32_t(s_in.s_axis_st[2]) << 16 | uint32_t(s_in.s_axis_st[3]) << 24;
    return 1;
}

extern "C" int debug_server_turbo_enabled(void) { return s_in.s_turbo_enabled ? 1 : 0; }
extern "C" void debug_server_set_turbo(int enabled) { s_in.s_turbo_enabled = enabled ? 1 : 0; }

extern "C" void handle_set_input(int id, const char* req) {
    uint32_t buttons = 0;
    if (!debug_req_hex(req, "buttons", &buttons))
        return debug_server_send_error(id, "missing buttons");
    s_in.s_input_override = static_cast<int32_t>(buttons);
    s_in.s_input_frames = 0;
    take_sticks(req);
    reply_ok(id);
}

extern "C" void handle_press(int id, const char* req) {
    const int buttons = json_get_int(req, "buttons", -1);
    if (buttons < 0) return debug_server_send_error(id, "missing buttons");
    const int frames = json_get_int(req, "frames", 2);
    s_in.s_input_override = buttons;
    s_in.s_input_frames = frames > 0 ? frames : 0;
    take_sticks(req);
    reply_ok(id);
}

extern "C" void handle_clear_input(int id, const char*) {
    s_in.s_input_route_active = 0;
    s_in.s_input_route_index = 0;
    s_in.s_input_route_remaining = 0;
    clear_override();
    for (uint8_t& v : s_in.s_axis_st) v = 128;
    reply_ok(id);
}

extern "C" void handle_pad_status(int id, const char*) {
    uint8_t st[2][4] = {};
    sio_get_pad_sticks(0, st[0]);
    sio_get_pad_sticks(1, st[1]);
    auto yes = [](int v) { return v ? "true" : "false"; };
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"pad\":\"0x%04X\","
        "\"slot0\":{\"buttons\":\"0x%04X\",\"connected\":%s,\"analog\":%s,\"sticks\":[%u,%u,%u,%u]}"
        ","
        "\"slot1\":{\"buttons\":\"0x%04X\",\"connected\":%s,\"analog\":%s,\"sticks\":[%u,%u,%u,%u]}"
        ","
        "\"override\":%d,\"override_frames\":%d,\"override_axes\":[%u,%u,%u,%u],"
        "\"override_axes_valid\":%s}",
        id, sio_get_pad_buttons(), sio_get_pad_buttons_slot(0), yes(sio_get_pad_connected(0)),
        yes(sio_get_pad_analog(0)), st[0][0], st[0][1], st[0][2], st[0][3],
        sio_get_pad_buttons_slot(1), yes(sio_get_pad_connected(1)), yes(sio_get_pad_analog(1)),
        st[1][0], st[1][1], st[1][2], st[1][3], s_in.s_input_override, s_in.s_input_frames,
        s_in.s_axis_st[0], s_in.s_axis_st[1], s_in.s_axis_st[2], s_in.s_axis_st[3],
        yes(s_in.s_axis_override));
}

extern "C" void handle_input_route_clear(int id, const char*) {
    s_in.s_input_route_active = 0;
    s_in.s_input_route_count = 0;
    s_in.s_input_route_index = 0;
    s_in.s_input_route_remaining = 0;
    reply_ok(id);
}

extern "C" void handle_input_route_append(int id, const char* req) {
    const int frames = json_get_int(req, "frames", -1);
    const int buttons = json_get_int(req, "buttons", -1);
    if (s_in.s_input_route_active) return debug_server_send_error(id, "input route is active");
    if (frames <= 0) return debug_server_send_error(id, "frames must be positive");
    if (buttons < 0 || buttons > 0xFFFF)
        return debug_server_send_error(id, "buttons must be a 16-bit pad word");
    if (s_in.s_input_route_count >= DEBUG_INPUT_ROUTE_STEPS)
        return debug_server_send_error(id, "input route is full");
    s_in.s_input_route[s_in.s_input_route_count++] =
        RouteStep{static_cast<uint32_t>(frames), static_cast<uint16_t>(buttons)};
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"steps\":%u}", id, s_in.s_input_route_count);
}

extern "C" void handle_input_route_start(int id, const char*) {
    if (s_in.s_input_route_count == 0) return debug_server_send_error(id, "input route is empty");
    s_in.s_input_route_index = 0;
    s_in.s_input_route_remaining = static_cast<int32_t>(s_in.s_input_route[0].samples);
    s_in.s_input_route_active = 1;
    clear_override();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"steps\":%u,\"start_frame\":%llu}", id,
                          s_in.s_input_route_count, static_cast<unsigned long long>(s_frame_count));
}

extern "C" void handle_input_route_stop(int id, const char*) {
    s_in.s_input_route_active = 0;
    s_in.s_input_route_remaining = 0;
    reply_ok(id);
}

extern "C" void handle_input_route_status(int id, const char*) {
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"active\":%s,\"steps\":%u,\"index\":%u,\"remaining\":%u}", id,
        s_in.s_input_route_active ? "true" : "false", s_in.s_input_route_count,
        s_in.s_input_route_index, static_cast<uint32_t>(s_in.s_input_route_remaining));
}
