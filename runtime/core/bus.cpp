/*
 * Routes guest loads and stores of one, two or four bytes to RAM, scratchpad, BIOS ROM, I/O
 * registers or the mod arenas. Loads go from read_chain through plain_read to raw_read. A CPU
 * store tries the quiet RAM path, then the plain port path; what is left may be charged to the
 * write queue before it goes down the chain to raw_write. Lockstep and data-shard capture divert
 * both chains into their hooked forms. Host stores enter at the chain and raise a depth count that
 * switches cache isolation off. The shortcuts have to leave the same state behind as the full
 * chain.
 */
#include "runtime/core/bus.h"

#include <cstdlib>
#include <cstring>

#include "diagnostics/card_trace.h"
#include "diagnostics/debug_globals.h"
#include "diagnostics/debug_server_hooks.h"
#include "diagnostics/parity_trace.h"
#include "runtime/core/bios_image.h"
#include "runtime/core/bus_internal.h"
#include "runtime/core/bus_trace_hooks.h"
#include "runtime/core/code_watch.h"
#include "runtime/core/cpu_state.h"
#include "runtime/core/cycles.h"
#include "runtime/core/dma_transfer.h"
#include "runtime/core/icache.h"
#include "runtime/core/io_dispatch.h"
#include "runtime/core/memory.h"
#include "runtime/core/mod_arena.h"
#include "runtime/core/overlay_hooks.h"
#include "runtime/core/port_store_internal.h"
#include "runtime/core/quiet_store.h"
#include "runtime/core/safe_point.h"
#include "runtime/core/store_attention.h"
#include "runtime/core/timed_load.h"
#include "runtime/core/write_queue.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "guest buffers are read with host loads; the host must be little-endian");

#define BUS_LIKELY(x) __builtin_expect(!!(x), 1)
#define BUS_UNLIKELY(x) __builtin_expect(!!(x), 0)

extern "C" {
uint64_t g_guest_store_count;
uint64_t g_kseg2_ignored_reads;
uint64_t g_kseg2_ignored_writes;
uint32_t g_host_store_depth;
PsxD44Entry g_d44_ring[PSX_D44_RING_SIZE];
uint64_t g_d44_seq;
}

namespace {

// The last address of KSEG1. Above it the bus answers the cache control register alone, and that
// only for word accesses.
constexpr uint32_t kMaxPlainAddress = 0xBFFFFFFFu;

// Both pointers are fetched once at start-up and kept, so the buffers must not move afterwards.
uint8_t* const s_scratch = memory_get_scratchpad_ptr();
const uint8_t* const s_bios = memory_get_bios_ptr();

// A lockstep-recorded access is running: accesses that I/O handlers make
// meanwhile are not recorded again.
uint32_t s_ls_op_active;
// -1 until store_guarded has read the environment, then 0 or 1.
int s_card_guard_on = -1;

template <uint32_t W>
constexpr uint32_t width_mask() {
    return W == 4 ? 0xFFFFFFFFu : W == 2 ? 0xFFFFu : 0xFFu;
}

// memcpy, because p may be unaligned for W. Bytes and halves come back zero-extended.
template <uint32_t W>
inline uint32_t load(const uint8_t* p) {
    if constexpr (W == 4) {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    } else if constexpr (W == 2) {
        uint16_t v;
        std::memcpy(&v, p, 2);
        return v;
    } else {
        return *p;
    }
}

template <uint32_t W>
inline void store(uint8_t* p, uint32_t value) {
    if constexpr (W == 4) {
        std::memcpy(p, &value, 4);
    } else if constexpr (W == 2) {
        const uint16_t v = uint16_t(value);
        std::memcpy(p, &v, 2);
    } else {
        *p = uint8_t(value);
    }
}

// RAM at a masked offset. An unaligned access that runs past the end of the
// active RAM wraps to its start, as the next mirror would.
template <uint32_t W>
inline uint32_t ram_read(uint32_t offset) {
    const uint32_t mask = g_psx_ram_mask;
    // With a mask of 0x1FFFFF the last word taken whole is at 0x1FFFFC. A word at 0x1FFFFE goes to
    // the loop, which takes bytes 0x1FFFFE, 0x1FFFFF, 0 and 1.
    if (BUS_LIKELY(offset <= mask - (W - 1))) return load<W>(g_psx_ram + offset);
    uint32_t v = 0;
    for (uint32_t i = 0; i < W; i++) v |= uint32_t(g_psx_ram[(offset + i) & mask]) << (8 * i);
    return v;
}

template <uint32_t W>
inline void ram_write(uint32_t offset, uint32_t value) {
    const uint32_t mask = g_psx_ram_mask;
    if (BUS_LIKELY(offset <= mask - (W - 1))) {
        store<W>(g_psx_ram + offset, value);
        return;
    }
    for (uint32_t i = 0; i < W; i++) g_psx_ram[(offset + i) & mask] = uint8_t(value >> (8 * i));
}

// Scratchpad and BIOS ROM: bytes of an access that fall past the end of the
// buffer are unmapped, so they read 0 and are not written.
template <uint32_t W>
inline uint32_t buffer_read(const uint8_t* buffer, uint32_t size, uint32_t offset) {
    if (BUS_LIKELY(offset + W <= size)) return load<W>(buffer + offset);
    uint32_t v = 0;
    // In a buffer of 0x400 bytes a word at 0x3FE gets its low half from the last two bytes, and
    // its high half stays 0.
    for (uint32_t i = 0; i < W && offset + i < size; i++)
        v |= uint32_t(buffer[offset + i]) << (8 * i);
    return v;
}

template <uint32_t W>
inline void buffer_write(uint8_t* buffer, uint32_t size, uint32_t offset, uint32_t value) {
    if (BUS_LIKELY(offset + W <= size)) {
        store<W>(buffer + offset, value);
        return;
    }
    for (uint32_t i = 0; i < W && offset + i < size; i++)
        buffer[offset + i] = uint8_t(value >> (8 * i));
}

// Has no bounds test, so it suits the fixed offsets in store_guarded; psx_bus_rom_word is the one
// that accepts any offset.
inline uint32_t rom_word(uint32_t offset) { return load<4>(s_bios + offset); }

// The status register's isolate bit concerns the CPU's own stores. Host stores and DMA transfers
// go to memory whatever the bit says, hence the two depth tests.
inline bool cache_isolated() {
    return g_host_store_depth == 0 && g_dma_exec_depth == 0 &&
           (memory_get_sr() & PSX_SR_ISOLATE_CACHE) != 0;
}

template <uint32_t W>
uint32_t raw_read(uint32_t address) {
    const PsxDecoded d = psx_decode_address(address);
    switch (d.region) {
        case PSX_REGION_RAM: {
            const uint32_t v = ram_read<W>(d.offset);
            if (W == 4 && BUS_UNLIKELY(g_ram_read_watch_active))
                debug_server_trace_ram_read_watch(d.offset, v);
            return v;
        }
        case PSX_REGION_GPU_DMA_ARENA:
            // The used count is checked against the arena's capacity as well, so a count that is
            // too large makes the arena read 0 instead of running past the buffer.
            if (mod_gpu_dma_memory_used <= PSX_MOD_GPU_DMA_BYTES &&
                d.offset + W <= mod_gpu_dma_memory_used)
                return load<W>(mod_gpu_dma_memory + d.offset);
            return 0;
        case PSX_REGION_MOD_ARENA:
            if (d.offset + W <= mod_memory_used && mod_memory_used <= PSX_MOD_MEMORY_BYTES)
                return load<W>(mod_memory + d.offset);
            // Outside its used part this arena reads as all ones in the access width, 0xFFFF for a
            // half, where the GPU DMA arena reads 0.
            return width_mask<W>();
        case PSX_REGION_SCRATCHPAD:
            return buffer_read<W>(s_scratch, PSX_SCRATCHPAD_BYTES, d.offset);
        case PSX_REGION_BIOS:
            return buffer_read<W>(s_bios, PSX_BIOS_BYTES, d.offset);
        case PSX_REGION_IO:
            if constexpr (W == 4)
                return mmio_read32(d.offset);
            else if constexpr (W == 2)
                return mmio_read16(d.offset);
            else
                return mmio_read8(d.offset);
        default:
            return 0;
    }
}

template <uint32_t W>
inline uint32_t plain_read(uint32_t address) {
    if (BUS_UNLIKELY(address > kMaxPlainAddress)) {
        // A half or byte access to the cache control address is not answered; it counts as ignored
        // like the rest of KSEG2.
        if (W == 4 && address == PSX_CACHE_CONTROL_ADDR) return memory_get_cache_control();
        g_kseg2_ignored_reads++;
        return 0;
    }
    return raw_read<W>(address);
}

// The read chain while lockstep or data-shard capture is on.
template <uint32_t W>
__attribute__((noinline)) uint32_t read_hooked(uint32_t address) {
    // In mode 2 the hook supplies the value and nothing is read here. The mask trims its answer to
    // the access width.
    if (g_ls_mode == 2) return g_bus_lockstep_hooks.read(address, W, 0) & width_mask<W>();
    if (W != 1 && g_ds_recording && g_dma_exec_depth == 0 && !psx_get_in_exception())
        g_bus_data_shard_hooks.read(address, W);
    // Mode 1 makes the access first, because the record needs the value it gave. During an
    // exception the flag is still raised, but nothing is recorded.
    if (g_ls_mode == 1 && !s_ls_op_active && g_ls_suppress_record == 0 && g_dma_exec_depth <= 0) {
        s_ls_op_active = 1;
        const uint32_t v = plain_read<W>(address);
        s_ls_op_active = 0;
        if (!psx_get_in_exception()) g_bus_lockstep_hooks.read(address, W, v);
        return v;
    }
    return plain_read<W>(address);
}

template <uint32_t W>
inline uint32_t read_chain(uint32_t address) {
    // Both settings are joined in one test, so an ordinary load pays for a single branch.
    // read_hooked sorts out which one is on.
    if (BUS_UNLIKELY(g_ls_mode | g_ds_recording)) return read_hooked<W>(address);
    return plain_read<W>(address);
}

// The ring needs every word store to its word: no store there is quiet.
[[maybe_unused]] const bool ring_word_held = [] {
    code_watch_hold_line(PSX_D44_OFFSET);
    return true;
}();

// Word stores to RAM that known BIOS and game code make to clobber the low
// vectors after the game has started; they are dropped.
bool store_guarded(uint32_t offset, uint32_t value) {
    // The storing code is known by this variable alone, so it must already hold the address of the
    // current store when the bus is called.
    const uint32_t pc = g_debug_last_store_pc;
    if (offset < 0x10) {
        // The pc alone does not prove that BIOS code is running, so the instruction in RAM is
        // compared with its ROM original. The kernel copy at 0x500 comes from ROM 0x10000, so
        // 0xF00 matches 0x10000 + 0xF00 - 0x500 = 0x10A00.
        if (pc == 0x00000F00u)
            return g_psx_game_started && psx_bus_bios_is_scph1001() &&
                   psx_bus_ram_word(0x00000F00u) == rom_word(0x10A00u);
        if (offset == 0) {
            uint32_t ram_at = 0, rom_at = 0;
            // The first six addresses are dropped on the pc alone once the game has started. The
            // other four lie in RAM that may hold different code by then, so they also need a
            // match with the ROM, whose offset is the RAM offset less 0x18000: 0x56EB4 becomes
            // 0x3EEB4.
            switch (pc) {
                case 0x80012434u:
                case 0x800125ACu:
                case 0xBFC04E90u:
                case 0xBFC04EF0u:
                case 0xBFC05164u:
                case 0xBFC0D634u:
                    return g_psx_game_started != 0;
                case 0x80056EB4u:
                    ram_at = 0x00056EB4u;
                    rom_at = 0x3EEB4u;
                    break;
                case 0x800585E4u:
                    ram_at = 0x000585E4u;
                    rom_at = 0x405E4u;
                    break;
                case 0x80058788u:
                    ram_at = 0x00058788u;
                    rom_at = 0x40788u;
                    break;
                case 0x80059C50u:
                    ram_at = 0x00059C50u;
                    rom_at = 0x41C50u;
                    break;
                default:
                    break;
            }
            // Zero means that no case above named an address to compare; the store then goes on to
            // the card guard test.
            if (ram_at)
                return g_psx_game_started && psx_bus_bios_is_scph1001() &&
                       psx_bus_ram_word(ram_at) == rom_word(rom_at);
        }
    }
    if (pc != PSX_CARD_GUARD_STORE_PC) return false;

    // The memory-card event control block guard.
    if (s_card_guard_on < 0) {
        // Read once, at the first store from the guarded pc, so a later change of the variable has
        // no effect. Any value that begins with 1 turns the guard on.
        const char* env = std::getenv("PSX_KORVEN_CARD_EVCB_PROTECT");
        s_card_guard_on = env && env[0] == '1';
    }
    // The offset limits keep the reads at offset - 4 and offset + 8 below from wrapping under zero
    // or leaving the 8 MB RAM window.
    if (!s_card_guard_on || value != 0x00002000u || offset <= 3 || offset + 8 > 0x007FFFFFu)
        return false;
    if (!g_psx_game_started || !psx_bus_bios_is_scph1001() ||
        psx_bus_ram_word(0x00001CE4u) != rom_word(0x117E4u))
        return false;
    // The store would turn 0x4000 into 0x2000. It is dropped only if the words around it fit the
    // expected block too: before it, two words after it, and one of the five listed values
    // directly after it.
    if (psx_bus_ram_word(offset) != 0x00004000u || psx_bus_ram_word(offset - 4) != 0xF0000011u ||
        psx_bus_ram_word(offset + 8) != 0x00002000u)
        return false;
    switch (psx_bus_ram_word(offset + 4)) {
        case 0x00000004u:
        case 0x00008000u:
        case 0x00000100u:
        case 0x00000200u:
        case 0x00002000u:
            return true;
        default:
            return false;
    }
}

// Has to run before the store reaches RAM, since it reads the previous word from there. The
// sequence number keeps counting while the slot wraps, so a full ring overwrites its oldest entry
// and seq still gives the order.
void d44_note(uint32_t value) {
    PsxD44Entry& e = g_d44_ring[g_d44_seq % PSX_D44_RING_SIZE];
    e.seq = g_d44_seq;
    e.value = value;
    e.previous = psx_bus_ram_word(PSX_D44_OFFSET);
    e.store_pc = g_debug_last_store_pc;
    e.dma_depth = uint32_t(g_dma_exec_depth);
    e.dma_channel = g_dma_cur_ch;
    e.dma_madr = g_dma_cur_madr;
    e.dma_bcr = g_dma_cur_bcr;
    e.frame = uint32_t(s_frame_count);
    g_d44_seq++;
}

template <uint32_t W>
inline void ram_store(uint32_t offset, uint32_t value) {
    // The guard comes first, so a dropped store leaves no trace in the ring, the watches or the
    // dirty record.
    if (W == 4) {
        if (BUS_UNLIKELY(offset < 0x10 || g_debug_last_store_pc == PSX_CARD_GUARD_STORE_PC) &&
            store_guarded(offset, value))
            return;
        if (BUS_UNLIKELY(offset == PSX_D44_OFFSET)) d44_note(value);
    }
    // Both watches do nothing while disarmed.
    if (BUS_UNLIKELY(g_parity_trace_armed != 0)) {
        // A transfer's stores are charged to the code that started the DMA when that is known,
        // since the last store pc need not belong to it.
        const uint32_t writer_pc = g_dma_exec_depth > 0 && g_dma_initiator_pc != 0
                                       ? g_dma_initiator_pc
                                       : g_debug_last_store_pc;
        parity_trace_note_write(offset, W, writer_pc);
    }
    if (BUS_UNLIKELY(g_card_data_writes_armed != 0)) card_data_writes_check(offset, value, W);
    // Noted while RAM still holds the old bytes; the write comes last.
    dirty_ram_note_store(offset, W, value);
    ram_write<W>(offset, value);
}

template <uint32_t W>
void raw_write(uint32_t address, uint32_t value) {
    // Counted before any test, so isolated, ignored and guarded stores are included.
    g_guest_store_count++;
    // Tested ahead of the address: while the cache is isolated no store gets past this point,
    // whatever region it names.
    if (BUS_UNLIKELY(cache_isolated())) {
        psx_bus_isolated_store(address, value, W);
        return;
    }
    if (BUS_UNLIKELY(address > kMaxPlainAddress)) {
        if (W == 4 && address == PSX_CACHE_CONTROL_ADDR) {
            memory_set_cache_control(value);
            return;
        }
        g_kseg2_ignored_writes++;
        return;
    }
    const PsxDecoded d = psx_decode_address(address);
    switch (d.region) {
        case PSX_REGION_RAM:
            ram_store<W>(d.offset, value);
            return;
        case PSX_REGION_GPU_DMA_ARENA:
            if (mod_gpu_dma_memory_used <= PSX_MOD_GPU_DMA_BYTES &&
                d.offset + W <= mod_gpu_dma_memory_used)
                store<W>(mod_gpu_dma_memory + d.offset, value);
            return;
        case PSX_REGION_MOD_ARENA:
            if (d.offset + W <= mod_memory_used && mod_memory_used <= PSX_MOD_MEMORY_BYTES)
                store<W>(mod_memory + d.offset, value);
            return;
        case PSX_REGION_SCRATCHPAD:
            buffer_write<W>(s_scratch, PSX_SCRATCHPAD_BYTES, d.offset, value);
            return;
        case PSX_REGION_IO:
            if constexpr (W == 4)
                mmio_write32(d.offset, value);
            else if constexpr (W == 2)
                mmio_write16(d.offset, value);
            else
                mmio_write8(d.offset, value);
            return;
        default:
            return;  // BIOS ROM and unmapped addresses drop stores
    }
}

// The usual CPU store (runtime/core/quiet_store.h), made here without the
// chain; on a page the interpreter ran code from, the page's execution
// records are cleared too, as the full chain would. False leaves everything
// to the full chain.
template <uint32_t W>
inline bool quiet_ram_store(uint32_t address, uint32_t value) {
    uint32_t offset, line;
    // On refusal nothing has been stored, and the caller must send the store down another path.
    // offset and line are used only after success.
    if (BUS_UNLIKELY(
            !psx_store_quiet(address, W, g_debug_last_store_pc, PSX_LINE_RUN, &offset, &line)))
        return false;
    psx_store_quiet_commit(offset, W, value);
    // Last, so that the call needs nothing kept: no one looks in between.
    if (BUS_UNLIKELY(line & PSX_LINE_RUN)) code_watch_clear_exec_page(offset >> 12);
    return true;
}

// The write chain while lockstep or data-shard capture is on.
template <uint32_t W>
__attribute__((noinline)) void write_hooked(uint32_t address, uint32_t value) {
    // Mode 2 hands the store to the hook and writes nothing here.
    if (g_ls_mode == 2) {
        g_bus_lockstep_hooks.write(address, W, value);
        return;
    }
    if (W != 1 && g_ds_recording) {
        if (g_dma_exec_depth <= 0) {
            if (!psx_get_in_exception()) g_bus_data_shard_hooks.write(address, W);
            // Without mode 1 the store is finished here; with it, control falls through to the
            // recording below, which makes the store.
            if (g_ls_mode != 1) {
                raw_write<W>(address, value);
                return;
            }
        } else {
            // A DMA store is reported without address or width, and is then made like any other.
            g_bus_data_shard_hooks.dma_write();
        }
    }
    if (g_ls_mode == 1 && !s_ls_op_active && g_ls_suppress_record == 0 && g_dma_exec_depth <= 0) {
        // Recorded before it is made, unlike a load, because the value is already known. The flag
        // then covers the accesses an I/O handler makes during the store.
        if (!psx_get_in_exception()) g_bus_lockstep_hooks.write(address, W, value);
        s_ls_op_active = 1;
        raw_write<W>(address, value);
        s_ls_op_active = 0;
        return;
    }
    raw_write<W>(address, value);
}

template <uint32_t W>
inline void write_chain(uint32_t address, uint32_t value) {
    value &= width_mask<W>();
    // The flush precedes the store on each of the paths below. A null pointer means there is
    // nothing to flush.
    if (BUS_UNLIKELY(g_overlay_flush_pending_cycles != nullptr)) g_overlay_flush_pending_cycles();
    // Tested before the capture settings, so a render pass store is neither recorded by
    // write_hooked nor counted by raw_write from here.
    if (BUS_UNLIKELY(g_psx_render_pass_active)) {
        render_pass_store(address, value, W);
        return;
    }
    if (BUS_UNLIKELY(g_ls_mode | g_ds_recording)) {
        write_hooked<W>(address, value);
        return;
    }
    raw_write<W>(address, value);
}

// A CPU store to an I/O register while nothing watches all stores and the
// cache is not isolated: what the chain would do, without its tests on the
// way.
template <uint32_t W>
inline bool plain_io_store(uint32_t address, uint32_t value) {
    const uint32_t phys = address & 0x1FFFFFFFu;
    // The unsigned subtraction checks both ends at once: 0x1F801000 to 0x1F803FFF pass, while
    // 0x1F800FFF wraps to 0xFFFFFFFF and fails.
    if (address > kMaxPlainAddress || phys - 0x1F801000u >= 0x3000u) return false;
    if (BUS_UNLIKELY(((*g_psx_sr_ptr & PSX_SR_ISOLATE_CACHE) | g_psx_store_attention) != 0))
        return false;
    // This path skips raw_write, which would otherwise do the counting.
    g_guest_store_count++;
    if constexpr (W == 4)
        mmio_write32(phys, value);
    else if constexpr (W == 2)
        mmio_write16(phys, value);
    else
        mmio_write8(phys, value);
    return true;
}

// A CPU store: the quiet one at once, a plain I/O store next, anything else
// through the chain.
template <uint32_t W>
__attribute__((noinline)) void write_chain_full(uint32_t address, uint32_t value) {
    if (plain_io_store<W>(address, value)) return;
    write_chain<W>(address, value);
}

// Whether a CPU store goes to the bus through the write queue: anything
// outside RAM and the scratchpad, unless the cache is isolated (the store
// stays in the cache), a transfer stores (DMA is not the CPU) or a render
// pass runs the guest off the clock.
inline bool queued_store(uint32_t address) {
    const uint32_t phys = address & 0x1FFFFFFFu;
    // The masked bits are zero for physical addresses below 8 MB, so RAM and its mirrors drop out:
    // 0x801FFFF0 is physical 0x001FFFF0. The port 0x1F801810 stays in.
    if (address > kMaxPlainAddress || (phys & 0x1F800000u) == 0) return false;
    if (phys - 0x1F800000u < PSX_SCRATCHPAD_BYTES) return false;
    return !cache_isolated() && g_dma_exec_depth <= 0 && !g_psx_render_pass_active;
}

template <uint32_t W>
inline void cpu_write(uint32_t address, uint32_t value) {
    value &= width_mask<W>();
    if (BUS_LIKELY(quiet_ram_store<W>(address, value))) return;
    if constexpr (W == 4) {
        // Word stores to the first 4 KB of I/O space can go straight to the port code, which
        // receives the access wait along with the value. The return keeps them from the queue and
        // the chain below.
        const uint32_t phys = address & 0x1FFFFFFFu;
        // The render pass's own flag besides its attention bit, as the queue's test reads it.
        if (phys - 0x1F801000u < 0x1000u && address <= kMaxPlainAddress &&
            psx_port_store_plain(g_psx_render_pass_active))
            return psx_port_store_plain_word(phys, value, psx_bus_access_wait(address, 4));
    }
    // The queue receives the access wait alone, not the address or the value. The store itself is
    // made by the next statement, after the wait has been entered.
    if (queued_store(address)) psx_write_queue_store(psx_bus_access_wait(address, W));
    write_chain_full<W>(address, value);
}

// A depth count rather than a flag, so a host store made inside another does not end the outer
// one's exemption from cache isolation. The quiet path, the write queue and the access wait are
// all skipped.
template <uint32_t W>
inline void host_write(uint32_t address, uint32_t value) {
    g_host_store_depth++;
    write_chain<W>(address, value);
    g_host_store_depth--;
}

}  // namespace

extern "C" {

int psx_bus_cache_isolated(void) { return cache_isolated(); }

void psx_bus_isolated_store(uint32_t address, uint32_t value, uint32_t width) {
    if (g_ls_mode == 1) g_bus_lockstep_hooks.record_unreplayable();
    const uint32_t control = memory_get_cache_control();
    psx_icache_isc_store(control, address, value);
    // Bit 7 must be set and bit 0 clear, so 0x80 passes and 0x81 does not. The bytes then also
    // land in the scratchpad, wrapped to its size from any address.
    if ((control & 0x81u) == 0x80u) {
        for (uint32_t i = 0; i < width && i < 4; i++)
            s_scratch[(address + i) % PSX_SCRATCHPAD_BYTES] = uint8_t(value >> (8 * i));
    }
}

// False until a backend has filled the image record, which starts out zeroed.
int psx_bus_bios_is_scph1001(void) { return psx_bios_image.crc32 == SCPH1001_psx_bios_image.crc32; }

// Reads RAM directly, past the read watch and the capture hooks, so the checks in store_guarded do
// not show up as guest loads. The mask folds mirrors and large offsets into RAM.
uint32_t psx_bus_ram_word(uint32_t offset) { return ram_read<4>(offset & g_psx_ram_mask); }
uint32_t psx_bus_rom_word(uint32_t offset) {
    return buffer_read<4>(s_bios, PSX_BIOS_BYTES, offset);
}

uint32_t psx_read_word(uint32_t address) { return read_chain<4>(address); }
uint32_t psx_read_half(uint32_t address) { return read_chain<2>(address); }
uint32_t psx_read_byte(uint32_t address) { return read_chain<1>(address); }
uint32_t psx_guest_read_word(uint32_t address) { return read_chain<4>(address); }
uint32_t psx_guest_read_half(uint32_t address) { return read_chain<2>(address); }
uint32_t psx_guest_read_byte(uint32_t address) { return read_chain<1>(address); }

void psx_write_word(uint32_t address, uint32_t value) { cpu_write<4>(address, value); }
void psx_write_half(uint32_t address, uint32_t value) { cpu_write<2>(address, value); }
void psx_write_byte(uint32_t address, uint32_t value) { cpu_write<1>(address, value); }

// Must run before cpu makes its first access through these pointers; cpu must not be null.
void psx_cpu_attach_bus(CPUState* cpu) {
    cpu->read32 = psx_read_word;
    cpu->read16 = psx_read_half;
    cpu->read8 = psx_read_byte;
    cpu->write32 = psx_write_word;
    cpu->write16 = psx_write_half;
    cpu->write8 = psx_write_byte;
}

void psx_host_write_word(uint32_t address, uint32_t value) { host_write<4>(address, value); }
void psx_host_write_half(uint32_t address, uint32_t value) { host_write<2>(address, value); }
void psx_host_write_byte(uint32_t address, uint32_t value) { host_write<1>(address, value); }

// Skips the capture hooks but still reaches the I/O handlers, with whatever effect a read has
// there. Addresses above KSEG1 give 0, the cache control register included, and are not counted as
// ignored.
uint32_t psx_read_word_raw(uint32_t address) {
    return address > kMaxPlainAddress ? 0 : raw_read<4>(address);
}
uint32_t psx_read_half_raw(uint32_t address) {
    return address > kMaxPlainAddress ? 0 : raw_read<2>(address);
}
uint32_t psx_read_byte_raw(uint32_t address) {
    return address > kMaxPlainAddress ? 0 : raw_read<1>(address);
}

// Skips the flush, the render pass and capture, but raw_write still counts the store and obeys
// cache isolation and the guards. It also deals with addresses above KSEG1, so no test is needed
// here.
void psx_write_word_raw(uint32_t address, uint32_t value) { raw_write<4>(address, value); }
// Trimmed here because write_chain, which does it for the other stores, is not on this path.
void psx_write_half_raw(uint32_t address, uint32_t value) {
    raw_write<2>(address, value & 0xFFFFu);
}
void psx_write_byte_raw(uint32_t address, uint32_t value) { raw_write<1>(address, value & 0xFFu); }

}  // extern "C"
