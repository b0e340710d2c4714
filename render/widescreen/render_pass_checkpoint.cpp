// Taking and putting back a render pass's checkpoint, the list of host
// nesting values a cut-off pass left behind, and the state hash.
#include "render/widescreen/render_pass_checkpoint.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "diagnostics/debug_globals.h"
#include "runtime/core/bus.h"
#include "runtime/core/cycles.h"
#include "runtime/core/exit_gate.h"
#include "runtime/core/icache.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/io_dispatch.h"
#include "runtime/core/mod_arena.h"
#include "runtime/core/overlay_hooks.h"
#include "runtime/core/overlay_native_nesting.h"
#include "runtime/core/precision_geometry.h"
#include "runtime/devices/console.h"
#include "runtime/devices/dma/dma.h"
#include "runtime/dispatch/interp.h"
#include "runtime/gpu/gpu.h"

// Copies the machine state into a checkpoint before a render pass, puts it back afterwards, and
// hashes guest state for comparison. The buffers must be prepared successfully first, because
// taking a checkpoint writes through their pointers without testing them. Taking and rolling back
// walk the device table with the same filter, as the packed sections carry no labels. The list of
// host repairs compares live values with saved ones, so it has to be made before the rollback
// restores them.
static_assert(sizeof(RenderPassCheckpoint::icache_tags) == sizeof(g_psx_icache_tv),
              "the checkpoint holds the whole tag array");

namespace {

constexpr uint64_t kHashBasis = 0x14650FB0739D0383ull;
constexpr uint64_t kHashPrime = 0x100000001B3ull;

struct Hash {
    uint64_t h = kHashBasis;
    // Each value is mixed in before the multiply, so order counts. The same data fed as bytes or
    // as words gives different results, so hashes compare only when built by the same calls.
    void value(uint64_t v) { h = (h ^ v) * kHashPrime; }
    void bytes(const void* data, size_t n) {
        const uint8_t* b = static_cast<const uint8_t*>(data);
        for (size_t i = 0; i < n; ++i) value(b[i]);
    }
    void words32(const void* data, size_t n) {
        // Takes whole words only: a length of 6 would hash 4 bytes and ignore 2, so n should be a
        // multiple of 4.
        for (size_t i = 0; i + 4 <= n; i += 4) {
            uint32_t w;
            std::memcpy(&w, static_cast<const uint8_t*>(data) + i, 4);
            value(w);
        }
    }
    // 8-byte words, a tail byte by byte.
    void words64(const void* data, size_t n) {
        const uint8_t* b = static_cast<const uint8_t*>(data);
        size_t i = 0;
        // One multiply covers eight bytes, which matters for all of RAM. A length of 12 takes five
        // steps: one word, then four single bytes.
        for (; i + 8 <= n; i += 8) {
            uint64_t w;
            std::memcpy(&w, b + i, 8);
            value(w);
        }
        bytes(b + i, n - i);
    }
};

// The console table's rows with a section that the pass puts back
// (`kept`) or hashes; the GPU's row is the pass's own checkpoint's.
bool kept(const MachineDevice& d) { return d.state.size && d.pass == MACHINE_PASS_KEPT; }
// Covers the kept rows as well, so whatever a rollback restores in the devices is also checked by
// the hash. Rows without a size function have no section and are skipped.
bool hashed(const MachineDevice& d) {
    return d.state.size && (d.pass == MACHINE_PASS_KEPT || d.pass == MACHINE_PASS_HASHED);
}

template <typename Visit>
void each_device(Visit visit) {
    uint32_t count = 0;
    const MachineDevice* rows = console_devices(&count);
    // Visits in table order, which the packed device copy depends on. Visitors capture by
    // reference, so a cursor they advance carries over from row to row.
    for (uint32_t i = 0; i < count; i++) visit(rows[i]);
}

// Appends one repair to the ", " list, never past size - 1 characters.
void append(char* out, size_t size, size_t& len, const char* fmt, int a = 0, int b = 0) {
    // Stops once only the terminator still fits.
    if (len + 1 >= size) return;
    char item[48];
    std::snprintf(item, sizeof item, fmt, a, b);
    const int n = std::snprintf(out + len, size - len, "%s%s", len ? ", " : "", item);
    if (n < 0) return;
    // snprintf returns the length it wanted, not what it wrote, hence the clamp: "interpreter
    // flag" has 16 characters, so in an empty buffer of size 16 it leaves len at 15.
    len = std::min(size - 1, len + size_t(n));
}

}  // namespace

// The capacity and both pointers are read before they are set, so a new checkpoint must start
// zeroed.
bool render_pass_checkpoint_buffers(RenderPassCheckpoint& ck) {
    const uint32_t ram = memory_get_ram_bytes();
    if (ck.ram_capacity < ram) {
        // The result goes to a separate pointer because a failed realloc leaves the old block
        // allocated; ck then still owns it with its old capacity.
        void* grown = std::realloc(ck.ram_copy, ram);
        if (!grown) return false;
        ck.ram_copy = static_cast<uint8_t*>(grown);
        ck.ram_capacity = ram;
    }
    // Sized once from the table, so the kept sections must not grow afterwards.
    if (!ck.device_copy) {
        uint32_t bytes = 0;
        each_device([&](const MachineDevice& d) { bytes += kept(d) ? d.state.size() : 0; });
        // malloc(0) may return null, which would look like a failed allocation when no row is
        // kept.
        ck.device_copy = static_cast<uint8_t*>(std::malloc(bytes ? bytes : 1));
        if (!ck.device_copy) return false;
        ck.device_bytes = bytes;
    }
    return true;
}

// Must stay in step with the restore function: a field added to one needs its counterpart in the
// other.
void render_pass_host_values_take(RenderPassHostValues& v) {
    v.guest_store_count = g_guest_store_count;
    v.mmio_access_count = g_mmio_access_count;
    v.last_store_pc = g_debug_last_store_pc;
    v.current_func_addr = g_debug_current_func_addr;
    v.dispatch_depth = g_psx_dispatch_depth;
    v.call_bail = g_psx_call_bail;
    v.call_unit_depth = g_call_unit_depth;
    v.dma_exec_depth = g_dma_exec_depth;
    v.dma_cur_ch = g_dma_cur_ch;
    v.host_store_depth = g_host_store_depth;
    v.dma_cur_madr = g_dma_cur_madr;
    v.dma_cur_bcr = g_dma_cur_bcr;
    v.dma_initiator_pc = g_dma_initiator_pc;
    v.dirty_interp_active = g_dirty_interp_active;
    v.exec_phase = g_exec_phase;
    v.precise_mode = g_precise_mode;
    v.safe_resume_pc = g_dirty_safe_resume_pc;
    dirty_ram_ld_delay_save(&v.ld_delay);
    g_overlay_native_nesting.get(&v.native_nesting[0], &v.native_nesting[1]);
    v.flush_pending_cycles = g_overlay_flush_pending_cycles;
    dirty_ram_span_get(&v.span[0], &v.span[1]);
    v.bb_defer = g_psx_cyc_bb_defer;
}

void render_pass_host_values_restore(const RenderPassHostValues& v) {
    g_guest_store_count = v.guest_store_count;
    g_mmio_access_count = v.mmio_access_count;
    g_debug_last_store_pc = v.last_store_pc;
    g_debug_current_func_addr = v.current_func_addr;
    g_psx_dispatch_depth = v.dispatch_depth;
    g_psx_call_bail = v.call_bail;
    g_call_unit_depth = v.call_unit_depth;
    g_dma_exec_depth = v.dma_exec_depth;
    g_dma_cur_ch = v.dma_cur_ch;
    g_host_store_depth = v.host_store_depth;
    g_dma_cur_madr = v.dma_cur_madr;
    g_dma_cur_bcr = v.dma_cur_bcr;
    g_dma_initiator_pc = v.dma_initiator_pc;
    g_dirty_interp_active = v.dirty_interp_active;
    g_exec_phase = v.exec_phase;
    // Read straight from a global when taken, but written back through a setter, as are the resume
    // pc and the flush callback.
    psx_precise_mode_set(v.precise_mode);
    psx_safe_resume_pc_set(v.safe_resume_pc);
    dirty_ram_ld_delay_restore(&v.ld_delay);
    g_overlay_native_nesting.set(v.native_nesting[0], v.native_nesting[1]);
    psx_overlay_flush_set(v.flush_pending_cycles);
    dirty_ram_span_set(v.span[0], v.span[1]);
    g_psx_cyc_bb_defer = v.bb_defer;
}

// Changes nothing itself. Only some of the saved fields are compared: store counts, dispatch depth
// and native nesting, among others, are restored without being listed, so an empty list doesn't
// mean that every value is unchanged.
size_t render_pass_host_repairs(const RenderPassHostValues& saved, char* out, size_t size) {
    if (!out || size == 0) return 0;
    RenderPassHostValues now;
    render_pass_host_values_take(now);
    size_t len = 0;
    out[0] = 0;
    // Differences are current minus saved, so a positive number is a level the guest code entered
    // and didn't leave: a depth saved as 0 and now 2 prints +2.
    if (now.bb_defer != saved.bb_defer)
        append(out, size, len, "cycle deferral %+d", now.bb_defer - saved.bb_defer);
    if (now.call_unit_depth != saved.call_unit_depth)
        append(out, size, len, "call unit %+d", now.call_unit_depth - saved.call_unit_depth);
    if (now.dma_exec_depth != saved.dma_exec_depth)
        append(out, size, len, "DMA depth %+d", now.dma_exec_depth - saved.dma_exec_depth);
    // Both depths are unsigned, so they are converted before subtracting: saved 1 and now 0 gives
    // -1.
    if (now.host_store_depth != saved.host_store_depth)
        append(out, size, len, "host store depth %+d",
               int(now.host_store_depth) - int(saved.host_store_depth));
    if (now.dirty_interp_active != saved.dirty_interp_active)
        append(out, size, len, "interpreter flag");
    if (now.precise_mode != saved.precise_mode) append(out, size, len, "precise flag");
    // Printed as current, then saved, which is the change the restore will make.
    if (now.exec_phase != saved.exec_phase)
        append(out, size, len, "exec phase %d->%d", now.exec_phase, saved.exec_phase);
    if (std::memcmp(&now.ld_delay, &saved.ld_delay, sizeof now.ld_delay) != 0)
        append(out, size, len, "pending load");
    if (now.span[0] != saved.span[0] || now.span[1] != saved.span[1])
        append(out, size, len, "guest span");
    return len;
}

void render_pass_checkpoint_take(RenderPassCheckpoint& ck, const CPUState* cpu) {
    // Comes before any copying, so that the CPU, RAM and device sections all describe the same
    // settled moment.
    psx_devices_settle();
    ck.cpu = *cpu;
    // Kept apart from the capacity, which may be larger, so that the rollback copies back exactly
    // the bytes taken here.
    ck.ram_bytes = memory_get_ram_bytes();
    std::memcpy(ck.ram_copy, g_psx_ram, ck.ram_bytes);
    std::memcpy(ck.scratchpad, memory_get_scratchpad_ptr(), sizeof ck.scratchpad);
    std::memcpy(ck.icache_tags, g_psx_icache_tv, sizeof ck.icache_tags);
    uint8_t* copy = ck.device_copy;
    each_device([&](const MachineDevice& d) {
        if (!kept(d)) return;
        // Sections are packed without gaps; the cursor moves by each row's own size.
        d.state.write(copy);
        copy += d.state.size();
    });
    render_pass_host_values_take(ck.host);
}

void render_pass_checkpoint_rollback(const RenderPassCheckpoint& ck, CPUState* cpu) {
    // The GPU, mod arena and GTE precision states are not held in ck, yet they are rolled back
    // here, so their own checkpoints must already exist.
    gpu_pass_checkpoint_restore();
    const uint8_t* copy = ck.device_copy;
    each_device([&](const MachineDevice& d) {
        // Skips the same rows as the take did; a different choice would hand every later device
        // the wrong bytes.
        if (!kept(d)) return;
        const uint32_t size = d.state.size();
        d.state.read(copy, size);
        copy += size;
    });
    std::memcpy(g_psx_ram, ck.ram_copy, ck.ram_bytes);
    std::memcpy(memory_get_scratchpad_ptr(), ck.scratchpad, sizeof ck.scratchpad);
    std::memcpy(g_psx_icache_tv, ck.icache_tags, sizeof ck.icache_tags);
    *cpu = ck.cpu;
    // The cause updates follow the CPU copy, which would otherwise overwrite what they change in
    // the context.
    psx_irq_refresh_cause_ip2();
    psx_exit_attention_note_cause(cpu);
    // Comes after the device and memory restores, so any change those steps made to the host
    // counters is overwritten too.
    render_pass_host_values_restore(ck.host);
    render_pass_mod_arenas_rollback();
    gte_precision_checkpoint_rollback();
}

uint64_t render_pass_state_hash(const CPUState* cpu, const RenderPassCheckpoint&) {
    // Settles the devices as the take does, so pending device work doesn't make equal states hash
    // differently.
    psx_devices_settle();
    // Shared by all calls, so two hashes must not run at the same time.
    static std::vector<uint8_t> scratch;  // verification only; grows once
    Hash h;
    h.words64(cpu->gpr, sizeof cpu->gpr);
    h.bytes(&cpu->hi, 4);
    h.bytes(&cpu->lo, 4);
    // One run over three arrays: it relies on cop0, gte_data and gte_ctrl lying next to each other
    // in that order in CPUState. A field placed between them would shift what is hashed.
    h.words64(cpu->cop0, sizeof cpu->cop0 + sizeof cpu->gte_data + sizeof cpu->gte_ctrl);
    h.words64(g_psx_ram, memory_get_ram_bytes());
    h.words32(memory_get_scratchpad_ptr(), PSX_SCRATCHPAD_BYTES);
    h.value(render_pass_mod_arenas_hash());
    h.words32(g_psx_icache_tv, sizeof g_psx_icache_tv);
    h.value(psx_get_cycle_count());
    h.value(gpu_pass_state_hash());
    each_device([&](const MachineDevice& d) {
        if (!hashed(d)) return;
        // Zero-filled for each device, so bytes its write function leaves alone don't carry over
        // from the row before.
        scratch.assign(d.state.size(), 0);
        d.state.write(scratch.data());
        h.bytes(scratch.data(), scratch.size());
    });
    return h.h;
}
