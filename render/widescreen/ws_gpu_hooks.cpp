// Hands the layer's composition steps to the GPU's hooks record.
#include "render/widescreen/ws_gpu_hooks.h"

#include "render/widescreen/widescreen.h"
#include "render/widescreen/ws_compose.h"
#include "render/widescreen/ws_tags.h"
#include "runtime/gpu/gpu_ws_hooks.h"
#include "runtime/gpu/sw/sw_wide_services.h"

namespace {

// The comma expression runs the attach during this file's static initialisation and then yields
// true. The order against other files' initialisers is not fixed, so the attach must not depend on
// objects they construct.
[[maybe_unused]] const bool s_attached = (ws_attach_gpu_hooks(), true);

}  // namespace

extern "C" void ws_attach_gpu_hooks(void) {
    // Static because only its address is handed over and it has to outlive the call. It holds
    // nothing but function addresses, so it is ready even when the attach runs during static
    // initialisation. Designated initialisers must follow the member order of GpuWsHooks, and a
    // member left out gets its default, null for a plain function pointer, without an error.
    static const GpuWsHooks hooks = {
        .parse_vertex = parse_vertex,
        .gpu_triangle_rejected = gpu_triangle_rejected,
        .prepare_precise_triangle = prepare_precise_triangle,
        .native_wide_projective_draw = native_wide_projective_draw,
        .draw_area_host_x_bounds = draw_area_host_x_bounds,
        .draw_area_out_bbox = draw_area_out_bbox,
        .draw_area_out_rect = draw_area_out_rect,
        .ws_repeat_textured_rect_reveal = ws_repeat_textured_rect_reveal,
        .gpu_ws_present_native_43 = gpu_ws_present_native_43,
        .ws_disp_w = ws_disp_w,
        .ws_nw_offset = ws_nw_offset,
        .ws_local_viewport_draw_target = ws_local_viewport_draw_target,
        .ws_nw_sync_target = ws_nw_sync_target,
        .ws_view_current = ws_view_current,
        .ws_view_packet = ws_view_packet,
        .psx_ws_prim_is_tagged = psx_ws_prim_is_tagged,
        .psx_ws_prim_in_backdrop = psx_ws_prim_in_backdrop,
        .ws_tagged_anchor = ws_tagged_anchor,
        .ws_nw_explicit_hud_delta = ws_nw_explicit_hud_delta,
        .ws_nw_hud_shift = ws_nw_hud_shift,
        .ws_auto_ui_anchor = ws_auto_ui_anchor,
        .ws_auto_ui_transform_part = ws_auto_ui_transform_part,
        .ws_auto_ui_transform_quad = ws_auto_ui_transform_quad,
        .ws_auto_ui_transform_rect = ws_auto_ui_transform_rect,
        .ws_nw_radial_mask_transform = ws_nw_radial_mask_transform,
        .ws_nw_backdrop_stretch_quad = ws_nw_backdrop_stretch_quad,
        .ws_expand_fullscreen_rect = ws_expand_fullscreen_rect,
        .ws_sprt_fixed_transform = ws_sprt_fixed_transform,
    };
    // Repeated calls pass the same address, so attaching again cannot swap in a different record.
    gpu_ws_attach_hooks(&hooks);
}
