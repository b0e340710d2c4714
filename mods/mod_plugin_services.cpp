// The plugin services: most forward to the module that owns the work; the
// option and resource services answer from the committed resolution.
#include "mods/mod_plugin_services.h"

#include <string.h>

#include <string>

#include "mods/mod_plugin_registry.h"
#include "mods/mod_runtime.h"
#include "mods/mod_runtime_state.h"
#include "render/widescreen/render_pass_sandbox.h"
#include "render/widescreen/widescreen.h"
#include "render/widescreen/ws_backdrop_widening.h"
#include "render/widescreen/ws_tags.h"
#include "runtime/core/bus.h"
#include "runtime/core/code_watch.h"
#include "runtime/core/mod_arena.h"
#include "runtime/dispatch/fntrace.h"
#include "runtime/gpu/gpu.h"

using namespace BrantovexV4;

namespace {

// Copies a non-empty text with its NUL when it fits.
int copy_text(const std::string& text, char* out, uint32_t capacity) {
    // The capacity has to cover the text and its NUL, so a 16-character text needs 17 bytes. A
    // text that does not fit is refused whole instead of being cut, and an empty text gives the
    // same 0. In both cases out is not touched, which is why the callers empty it beforehand.
    if (text.empty() || text.size() + 1 > capacity) return 0;
    memcpy(out, text.c_str(), text.size() + 1);
    return 1;
}

bool has_text(const char* s) { return s != nullptr && s[0] != '\0'; }

// The resources of the running plugin's feature named `id`, in order.
template <typename Visit>
bool visit_current_resources(const char* id, Visit visit) {
    const RuntimeMods& s = state();
    // Resources are looked up through the current plugin's package and feature, so without one
    // there is nothing to match and the visitor is not called.
    if (!mods_in_force(s) || s.current_plugin == nullptr) return false;
    const ModResolution::Plugin& plugin = *s.current_plugin;
    // The visitor decides when the search ends: true stops at this record, false moves on to the
    // next one with the same package, feature and id.
    for (const ModResolution::Resource& r : s.committed.resources)
        if (r.package == plugin.package && r.feature == plugin.feature && r.id == id && visit(r))
            return true;
    return false;
}

// The field is passed as a pointer to member, so one helper serves both width and height. The
// record is zeroed first, so a field that the call does not fill reads as 0.
uint32_t display_info(uint32_t GpuDisplayInfo::*field) {
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    return info.*field;
}

}  // namespace

extern "C" {

int psx_mod_game_started(void) { return fntrace_is_game_started(); }

int psx_mod_option_value(const char* package, const char* feature, const char* option, char* out,
                         uint32_t capacity) {
    // Emptying the buffer before the argument checks leaves a terminated empty text behind on
    // every refusal, provided there is room for one byte.
    if (out != nullptr && capacity != 0) out[0] = '\0';
    if (!package || !feature || !option || !out || capacity == 0) return 0;
    const RuntimeMods& s = state();
    if (!mods_in_force(s)) return 0;
    // The lookup is given the committed resolution, not the preview that the launcher's changes
    // rebuild.
    return copy_text(s.manager.feature_option_value(s.committed, package, feature, option), out,
                     capacity);
}

// The three names go into the lookup in order, so manifest, option and key act as its package,
// feature and option.
void psx_mod_activate_render_pass_rate(const char* manifest, const char* option, const char* key,
                                       int flip) {
    // Room for 16 characters and the NUL. The result of the lookup can be ignored: when it fails
    // or the value is longer, the array holds an empty text, and that is what gets passed on.
    char value[17] = {};
    psx_mod_option_value(manifest, option, key, value, sizeof value);
    render_pass_activate_rate(value, flip);
}

int psx_mod_current_resource_path(const char* id, char* out, uint32_t capacity) {
    if (out != nullptr && capacity != 0) out[0] = '\0';
    if (!has_text(id) || out == nullptr || capacity == 0) return 0;
    // The copy's result leaves through this variable because the visitor reports true even when
    // the path did not fit. A first match that is too long therefore gives 0, and later matches
    // are not tried.
    int copied = 0;
    visit_current_resources(id, [&](const ModResolution::Resource& r) {
        copied = copy_text(r.path.string(), out, capacity);
        return true;  // the first match answers
    });
    return copied;
}

int psx_mod_current_resource_bytes(const char* id, const uint8_t** data, uint64_t* size) {
    // Both results are reset before the checks, so a refused call leaves null and 0 in whichever
    // of the two the caller supplied.
    if (data != nullptr) *data = nullptr;
    if (size != nullptr) *size = 0;
    if (!has_text(id) || data == nullptr || size == nullptr) return 0;
    // A record without verified bytes does not end the search.
    return visit_current_resources(id,
                                   [&](const ModResolution::Resource& r) {
                                       if (!r.media) return false;
                                       *data = r.media->data();
                                       *size = r.media->size();
                                       // The caller receives a pointer into the record's own
                                       // buffer, not a copy, so it must not free it or keep it
                                       // longer than the record's media lives.
                                       return true;
                                   })
               ? 1
               : 0;
}

uint32_t psx_mod_read_byte(uint32_t address) { return psx_read_byte(address); }
uint32_t psx_mod_read_half(uint32_t address) { return psx_read_half(address); }
uint32_t psx_mod_read_word(uint32_t address) { return psx_read_word(address); }
void psx_mod_write_byte(uint32_t address, uint32_t value) { psx_host_write_byte(address, value); }
void psx_mod_write_half(uint32_t address, uint32_t value) { psx_host_write_half(address, value); }
void psx_mod_write_word(uint32_t address, uint32_t value) { psx_host_write_word(address, value); }

// Use this instead of psx_mod_write_word when the target is code, since the plain write does no
// marking here.
void psx_mod_write_code_word(uint32_t address, uint32_t word) {
    psx_host_write_word(address, word);
    // The mask drops the top three address bits, turning 0x80012340 into the physical address
    // 0x00012340. The marked range is the 4 bytes of the word just stored.
    dirty_ram_mark_executable_range(address & 0x1FFFFFFFu, 4);
}

uint32_t psx_mod_alloc_guest_memory(uint32_t length, uint32_t alignment) {
    return psx_mod_memory_alloc(length, alignment);
}
uint32_t psx_mod_alloc_gpu_dma_memory(uint32_t length, uint32_t alignment) {
    return psx_mod_gpu_dma_memory_alloc(length, alignment);
}

int psx_mod_widescreen_x_margin(void) { return psx_ws_x_margin(); }
int psx_mod_widescreen_view_x_margin(void) { return gpu_ws_configured_x_reveal(); }
void psx_mod_tag_hud_primitive(uint32_t address, int mode) {
    gpu_ws_tag_hud_primitive(address, mode);
}
void psx_mod_anchor_hud_primitive(uint32_t address, int anchor) {
    gpu_ws_tag_hud_prim(address, anchor);
}
void psx_mod_tag_screen_mask_quad(uint32_t address) { gpu_ws_tag_screen_mask_quad(address); }
void psx_mod_tag_radial_screen_mask_quad(uint32_t address, float factor) {
    gpu_ws_tag_radial_screen_mask_quad(address, factor);
}
void psx_mod_tag_world_primitive(uint32_t address, int mode) {
    gpu_ws_tag_world_primitive(address, mode);
}
void psx_mod_set_adaptive_backdrop_preload(int on) { gpu_ws_set_adaptive_backdrop_preload(on); }
uint32_t psx_mod_display_width(void) { return display_info(&GpuDisplayInfo::width); }
uint32_t psx_mod_display_height(void) { return display_info(&GpuDisplayInfo::height); }

int psx_mod_register_function_entry_plugin(const char* id, uint32_t address,
                                           PsxModGuestEntry entry) {
    // The null test must come before the call below, which builds a std::string from id, and that
    // is undefined for a null pointer.
    if (id == nullptr || address == 0 || entry == nullptr) return 0;
    return mod_register_function_entry_plugin(id, address, entry) ? 1 : 0;
}
int psx_mod_register_function_filter_plugin(const char* id, uint32_t address,
                                            PsxModGuestFilter filter) {
    if (id == nullptr || address == 0 || filter == nullptr) return 0;
    return mod_register_function_filter_plugin(id, address, filter) ? 1 : 0;
}
int psx_mod_register_guest_function_plugin(const char* id, uint32_t address,
                                           PsxModGuestEntry replacement) {
    // Only id is tested here, again for the string conversion. The address and the callback go on
    // to the registry function, and its refusal comes back as 0.
    if (id == nullptr) return 0;
    return mod_register_guest_function_plugin(id, address, replacement) ? 1 : 0;
}
int psx_mod_register_instruction_plugin(const char* id, uint32_t address, uint32_t expected_word,
                                        PsxModGuestEntry hook) {
    if (id == nullptr) return 0;
    return mod_register_instruction_plugin(id, address, expected_word, hook) ? 1 : 0;
}

}  // extern "C"
