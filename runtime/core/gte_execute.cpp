// gte_execute: one COP2 command with its hooks and its clock charge.
#include <cstring>

#include "runtime/core/cycles.h"
#include "runtime/core/gte.h"
#include "runtime/core/gte_services.h"
#include "runtime/core/gte_state.h"
#include "runtime/core/precision_geometry.h"

using namespace Brantovex::GTE;

extern "C" void gte_execute(CPUState* cpu, uint32_t word) {
    const uint32_t cmd = cmd_number(word);
    const bool projection = cmd == 0x01 || cmd == 0x30;

    // The capture hook may swap in another camera (rotation and translation)
    // for this one command, before the registers are read.
    uint32_t saved_camera[8];
    int restore_camera = 0;
    if (projection && g_psx_projection_command) {
        std::memcpy(saved_camera, cpu->gte_ctrl, sizeof saved_camera);
        restore_camera = g_psx_projection_command(cpu, word);
    }
    if (projection && !gte_replay_sandbox_active())
        g_gte_host_hooks.note_project(cmd == 0x01 ? 1 : 3);

    execute_on_words(*cpu, word);

    if (restore_camera) std::memcpy(cpu->gte_ctrl, saved_camera, sizeof saved_camera);
    psx_gte_set(cpu, psx_gte_cmd_latency(word));
}
