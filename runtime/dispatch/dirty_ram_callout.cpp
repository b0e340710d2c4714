// Calls made by interpreted code: into translated routines, overlays or the
// dispatcher, with the check that the callee returned the way it was called.
// A callee that did not raises a bail that unwinds the native frames.
#include <pthread.h>

#include <cstdint>
#include <cstdlib>

#include "runtime/core/timed_load.h"
#include "runtime/dispatch/dirty_ram.h"
#include "runtime/dispatch/dirty_ram_internal.h"
#include "runtime/dispatch/dispatch.h"
#include "runtime/dispatch/interp.h"
#include "runtime/dispatch/interp_internal.h"

namespace {

int s_stack_check = -1;
uint32_t s_stack_limit_kb;
thread_local uintptr_t t_stack_base;

bool stack_check_on() {
    if (s_stack_check < 0) {
        const char* owner = std::getenv("PSX_MIXED_OWNER");
        s_stack_check = (owner != nullptr && owner[0] == '0') ? 0 : 1;
        const char* kb = std::getenv("PSX_MIXED_STACK_KB");
        long v = 700;
        if (kb != nullptr && kb[0] != '\0') v = std::strtol(kb, nullptr, 10);
        if (v < 64) v = 64;
        if (v > 0x400000) v = 0x400000;
        s_stack_limit_kb = uint32_t(v);
    }
    return s_stack_check != 0;
}

// Host stack in use by this thread, in bytes.
uintptr_t host_stack_used() {
    if (t_stack_base == 0) {
        pthread_attr_t attr;
        if (pthread_getattr_np(pthread_self(), &attr) == 0) {
            void* addr = nullptr;
            size_t size = 0;
            if (pthread_attr_getstack(&attr, &addr, &size) == 0)
                t_stack_base = reinterpret_cast<uintptr_t>(addr) + size;
            pthread_attr_destroy(&attr);
        }
        if (t_stack_base == 0) return 0;
    }
    const uintptr_t here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    return t_stack_base > here ? t_stack_base - here : 0;
}

inline bool in_span(uint32_t address) {
    const uint32_t phys = address & 0x1FFFFFFFu;
    return s_span_hi != 0 && phys >= s_span_lo && phys < s_span_hi;
}

// After a native callee ran: continue in line at ret when it returned as
// called, otherwise leave with what it left.
int after_native(CPUState* ctx, uint32_t ret, uint32_t sp, uint32_t* next_out) {
    if (g_psx_call_bail) return 1;
    if (ctx->pc != 0 && ctx->pc != ret) return 1;
    if (psx_call_contract(ctx, ret, sp)) return 1;
    if (dirty_ram_pump_boundary(ctx, ret, 5)) return 1;
    ctx->pc = 0;
    *next_out = ret;
    return 0;
}

// A callee the interpreter runs itself is entered here, where a mod's
// function-entry hook may take the call (the PC is then the return address).
int follow_call(CPUState* ctx, uint32_t target) {
    ctx->pc = target;
    if (g_psx_mod_function_entry_hooks != 0) {
        interp_ld_flush(ctx);
        psx_mod_function_entry(ctx, target);
    }
    return 1;
}

}  // namespace

extern "C" {

int interp_enter_compiled(CPUState* ctx, uint32_t pc) {
    if (!psx_game_text_native_ok(pc)) return 0;
    if (stack_check_on() && host_stack_used() > uintptr_t(s_stack_limit_kb) * 1024u) {
        // Too deep to nest another native frame: unwind to the outermost
        // dispatcher, which continues at the target.
        ctx->pc = pc;
        g_psx_call_bail = 1;
        return 1;
    }
    // Native code sees registers as they are after the held load lands.
    interp_ld_flush(ctx);
    const int saved_phase = g_exec_phase;
    g_mixed_depth++;
    g_exec_phase = 3;
    const int ran = psx_dispatch_game_compiled(ctx, pc);
    g_exec_phase = saved_phase;
    g_mixed_depth--;
    return ran;
}

int psx_call_contract(CPUState* ctx, uint32_t ret, uint32_t sp) {
    if (g_psx_call_bail) {
        if (ctx->pc == ret && ctx->gpr[29] == sp) {
            g_psx_call_bail = 0;
            ctx->pc = 0;
            g_psx_bail_resolved++;
            return 0;
        }
        return 1;
    }
    if (ctx->gpr[29] == sp && ctx->gpr[31] == ret) return 0;
    g_psx_call_bail = 1;
    g_psx_bail_first++;
    psx_bail_record(ret, sp, ctx->gpr[31], ctx->gpr[29]);
    ctx->pc = ctx->gpr[31];
    return 1;
}

int dispatch_nonlocal_call(CPUState* ctx, uint32_t target, uint32_t ret, uint32_t* next_out) {
    interp_ld_flush(ctx);
    const int saved_phase = g_exec_phase;
    g_exec_phase = 3;
    ctx->pc = 0;
    psx_dispatch_call(ctx, target, ret);
    g_exec_phase = saved_phase;
    if (g_psx_call_bail) {
        g_nl_exit_code = 11;
        return 1;
    }
    // Reaching the return address is the same as returning.
    if (ctx->pc != 0 && ctx->pc != ret) {
        g_nl_exit_code = 12;
        return 1;
    }
    g_nl_exit_code = 13;
    if (dirty_ram_pump_boundary(ctx, ret, 5)) return 1;
    ctx->pc = 0;
    *next_out = ret;
    return 0;
}

int dirty_ram_call_out(CPUState* ctx, uint32_t pc, uint32_t target, uint32_t link_reg, int is_jalr,
                       uint32_t* next_out) {
    const uint32_t ret = pc + 8;
    const uint32_t sp = ctx->gpr[29];
    if (g_precise_mode || g_ls_replay_active || in_span(pc) || (is_jalr && link_reg != 31))
        return follow_call(ctx, target);
    ctx->pc = 0;
    if (interp_enter_compiled(ctx, target)) return after_native(ctx, ret, sp, next_out);
    ctx->pc = 0;
    interp_ld_flush(ctx);
    if (overlay_loader_call_native(ctx, target)) return after_native(ctx, ret, sp, next_out);
    // A dirty callee above the kernel area is followed inside the interpreter.
    if (interp_pc_in_ram(target) && (target & 0x1FFFFFFFu & g_psx_ram_mask) >= 0x10000u &&
        dirty_ram_is_dirty(target)) {
        bool follow = is_jalr != 0;
        if (!follow) {
            const uint32_t w = interp::ram_word(target);
            follow = w != 0xFFFFFFFFu && w != 0xFFFFFFFDu && dirty_ram_word_looks_decodable(w);
        }
        if (follow) return follow_call(ctx, target);
    }
    return dispatch_nonlocal_call(ctx, target, ret, next_out);
}

}  // extern "C"
