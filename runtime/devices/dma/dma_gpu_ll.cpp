// The GPU ordering-table walker: a resumable walk over a chain of nodes
// (header word: next address in bits 0-23, word count in bits 24-31) at one
// guest cycle per header and per payload word, and its binding to DMA
// channel 2's linked-list mode.
#include <cstring>

#include "diagnostics/debug_globals.h"
#include "diagnostics/debug_server_hooks.h"
#include "diagnostics/event_ring.h"
#include "diagnostics/gpu_timeline.h"
#include "runtime/core/bus.h"
#include "runtime/core/cycles.h"
#include "runtime/core/memory.h"
#include "runtime/core/mod_arena.h"
#include "runtime/core/timed_load.h"
#include "runtime/devices/dma/dma_host_hooks.h"
#include "runtime/devices/dma/dma_internal.h"
#include "runtime/gpu/gpu.h"

DmaGpuOtStats gpu_ot_stats;
uint64_t gpu_ot_start_cycle;
uint32_t gpu_ot_polls_this_walk;

namespace {

// The callbacks of any table, each looked up and called through it.
struct TableCalls {
    const GpuListOps* ops;
    void* context;
    uint32_t resolve(uint32_t address) const {
        return ops->resolve_address ? ops->resolve_address(context, address) : address;
    }
    uint32_t read_word(uint32_t address) const { return ops->read_word(context, address); }
    void observe_header(uint32_t node_addr, uint32_t header) const {
        if (ops->observe_header) ops->observe_header(context, node_addr, header);
    }
    int begin_node(uint32_t node_addr, uint32_t words) const {
        return ops->begin_node ? ops->begin_node(context, node_addr, words) != 0 : 1;
    }
    void emit_word(uint32_t address, uint32_t word) const {
        if (ops->emit_word) ops->emit_word(context, address, word);
    }
    void complete(int aborted) const {
        if (ops->complete) ops->complete(context, aborted);
    }
};

// The walker's binding to the GPU and the widescreen hooks. The DMA
// controller's table holds these same functions; the controller's walk calls
// them directly, so that each header and word costs no table look-ups.
uint32_t ll_resolve_address(void*, uint32_t address) {
    return psx_mod_gpu_dma_resolve_address_fast(address);
}
uint32_t ll_read_word(void*, uint32_t address) { return psx_read_word(address); }
bool list_watched() { return *g_dma_host_hooks.list_watch != 0; }
void ll_observe_header(void*, uint32_t node_addr, uint32_t header) {
    if (list_watched()) g_dma_host_hooks.list_header(node_addr, header);
}
int ll_begin_node(void*, uint32_t node_addr, uint32_t words) {
    if (list_watched()) g_dma_host_hooks.list_node(node_addr, words);
    gpu_set_gp0_linked_list_node(node_addr, int(words));
    return 1;
}
void ll_emit_word(void*, uint32_t address, uint32_t word) {
    g_dma_cur_madr = address;
    gpu_write_gp0_at(address, word);
}

// A word of main RAM, while no read watch is armed, as the bus reads it.
bool ram_word_unwatched(uint32_t address, uint32_t* word) {
    if (g_ram_read_watch_active || address > g_psx_ram_mask - 3) return false;
    std::memcpy(word, g_psx_ram + address, sizeof *word);
    return true;
}

struct GpuCalls {
    uint32_t resolve(uint32_t address) const { return ll_resolve_address(nullptr, address); }
    // psx_read_word reads RAM so while no trace or capture is on either.
    uint32_t read_word(uint32_t address) const {
        uint32_t word;
        if (!(g_ls_mode | g_ds_recording) && ram_word_unwatched(address, &word)) return word;
        return ll_read_word(nullptr, address);
    }
    void observe_header(uint32_t node_addr, uint32_t header) const {
        ll_observe_header(nullptr, node_addr, header);
    }
    int begin_node(uint32_t node_addr, uint32_t words) const {
        return ll_begin_node(nullptr, node_addr, words);
    }
    void emit_word(uint32_t address, uint32_t word) const { ll_emit_word(nullptr, address, word); }
    void complete(int aborted) const { gpu_ll_complete(nullptr, aborted); }
    // Headers are read straight from RAM and the list hooks have nothing to
    // check: no arena, trace, capture, read watch or prepass entry.
    bool plain_links() const {
        return (mod_gpu_dma_memory_used | g_ls_mode | g_ds_recording |
                uint32_t(g_ram_read_watch_active) | *g_dma_host_hooks.list_watch) == 0;
    }
    // A word resolved and read as resolve() and read_word() do: with no
    // arena, trace, capture or read watch the masked address is in RAM.
    uint32_t read_resolved(uint32_t* node) const {
        if ((mod_gpu_dma_memory_used | g_ls_mode | g_ds_recording |
             uint32_t(g_ram_read_watch_active)) == 0) {
            *node &= g_psx_ram_mask & 0x7FFFFCu;
            uint32_t word;
            std::memcpy(&word, g_psx_ram + *node, sizeof word);
            return word;
        }
        *node = resolve(*node);
        return read_word(*node);
    }
};

template <class Calls>
void finish(GpuListWalker* w, const Calls& calls) {
    w->cycles_to_step = 0;
    w->active = 0;
    w->state = GPU_LL_IDLE;
    calls.complete(w->aborted != 0);
}

template <class Calls>
void abort_walk(GpuListWalker* w, const Calls& calls) {
    w->aborted = 1;
    w->active = 0;
    w->state = GPU_LL_IDLE;
    calls.complete(1);
}

template <class Calls>
void begin_node(GpuListWalker* w, const Calls& calls) {
    w->emit_payload = calls.begin_node(w->node_addr, w->node_words) != 0;
    w->state = GPU_LL_PAYLOAD;
}

template <class Calls>
void next_node(GpuListWalker* w, const Calls& calls) {
    if (w->next_addr == DMA_GPU_LL_END) {
        finish(w, calls);
        return;
    }
    w->state = GPU_LL_READ_HEADER;
    w->node_addr = calls.resolve(w->next_addr);
}

// One step: a header (with the begin-node step of a non-empty node at no
// extra cost) or one payload word.
template <class Calls>
void step(GpuListWalker* w, const Calls& calls) {
    switch (w->state) {
        case GPU_LL_READ_HEADER: {
            if (w->nodes_walked >= w->node_budget) {
                abort_walk(w, calls);
                return;
            }
            w->node_addr = calls.resolve(w->node_addr);
            const uint32_t header = calls.read_word(w->node_addr);
            calls.observe_header(w->node_addr, header);
            w->nodes_walked++;
            w->words_walked++;
            w->node_words = header >> 24;
            w->node_words_done = 0;
            w->next_addr = header & 0xFFFFFFu;
            if (w->node_words > 0) {
                w->state = GPU_LL_BEGIN_NODE;
                w->emit_payload = 1;
                begin_node(w, calls);
                return;
            }
            w->ot_rank++;
            w->emit_payload = calls.begin_node(w->node_addr, 0) != 0;
            next_node(w, calls);
            return;
        }
        case GPU_LL_BEGIN_NODE:
            begin_node(w, calls);
            return;
        case GPU_LL_PAYLOAD: {
            const uint32_t address = calls.resolve(w->node_addr + 4 + 4 * w->node_words_done);
            if (w->emit_payload) calls.emit_word(address, calls.read_word(address));
            w->words_walked++;
            w->node_words_done++;
            // At or past the count: a restored record may hold an empty node
            // in the payload state.
            if (w->node_words_done >= w->node_words) next_node(w, calls);
            return;
        }
        default:
            abort_walk(w, calls);
            return;
    }
}

template <class Calls>
void advance(GpuListWalker* w, uint32_t cycles, const Calls& calls) {
    if (cycles < w->cycles_to_step) {
        w->cycles_to_step -= cycles;
        return;
    }
    // The first step falls due after cycles_to_step, each further one a
    // cycle after the previous.
    uint32_t left = cycles - w->cycles_to_step;
    for (;;) {
        step(w, calls);
        if (!w->active) return;
        if (left == 0) break;
        left--;
    }
    w->cycles_to_step = 1;
}

// The controller's own walk: the steps above with the walker in locals
// through runs of headers, whose hooks never look at it. It is stored whole
// before a payload and its counts after each word, so that whenever the GPU
// runs it stands as step() leaves it.
void advance_controller(GpuListWalker* w, uint32_t cycles) {
    if (cycles < w->cycles_to_step) {
        w->cycles_to_step -= cycles;
        return;
    }
    const GpuCalls calls;
    uint32_t left = cycles - w->cycles_to_step;
    uint32_t state = w->state, node = w->node_addr, next = w->next_addr;
    uint32_t words = w->node_words, done = w->node_words_done;
    uint32_t nodes = w->nodes_walked, walked = w->words_walked;
    int32_t rank = w->ot_rank;
    uint8_t emit = w->emit_payload;
    const auto keep = [&] {
        w->state = uint8_t(state);
        w->node_addr = node;
        w->next_addr = next;
        w->node_words = words;
        w->node_words_done = done;
        w->nodes_walked = nodes;
        w->words_walked = walked;
        w->ot_rank = rank;
        w->emit_payload = emit;
    };
    for (;;) {
        if (state == GPU_LL_PAYLOAD) {
            uint32_t address = node + 4 + 4 * done;
            if (emit) {
                const uint32_t word = calls.read_resolved(&address);
                calls.emit_word(address, word);
            } else {
                address = calls.resolve(address);
            }
            w->words_walked = ++walked;
            w->node_words_done = ++done;
            if (done >= words) {
                if (next == DMA_GPU_LL_END) {
                    keep();
                    finish(w, calls);
                    return;
                }
                state = GPU_LL_READ_HEADER;
                node = calls.resolve(next);
            }
        } else if (state == GPU_LL_READ_HEADER) {
            // A run of empty links no hook watches, in plain RAM: each is a
            // header read and the GPU's node call, which changes none of what
            // is read once here. Any other header leaves the run to the
            // steps below, which read it again as they would.
            if (calls.plain_links() && nodes < w->node_budget) {
                const uint8_t* const ram = g_psx_ram;
                const uint32_t mask = g_psx_ram_mask & 0x7FFFFCu, room = w->node_budget - nodes;
                uint32_t run = 0, at = node & mask, header;
                for (;;) {
                    std::memcpy(&header, ram + at, sizeof header);
                    if (header >> 24) break;
                    run++;
                    gpu_set_gp0_linked_list_node(at, 0);
                    if (header == DMA_GPU_LL_END || left == 0 || run == room) break;
                    left--;
                    at = header & mask;
                }
                nodes += run;
                walked += run;
                rank += int32_t(run);
                if (header >> 24) {
                    node = at;
                } else {
                    next = header;
                    words = done = 0;
                    emit = 1;
                    if (next == DMA_GPU_LL_END) {
                        node = at;
                        keep();
                        finish(w, calls);
                        return;
                    }
                    node = next & mask;
                    if (left == 0) {
                        keep();
                        w->cycles_to_step = 1;
                        return;
                    }
                    left--;
                }
            }
            if (nodes >= w->node_budget) {
                keep();
                abort_walk(w, calls);
                return;
            }
            const uint32_t header = calls.read_resolved(&node);
            calls.observe_header(node, header);
            nodes++;
            walked++;
            words = header >> 24;
            done = 0;
            next = header & 0xFFFFFFu;
            if (words > 0) {
                emit = uint8_t(calls.begin_node(node, words) != 0);
                state = GPU_LL_PAYLOAD;
                keep();
            } else {
                rank++;
                emit = uint8_t(calls.begin_node(node, 0) != 0);
                if (next == DMA_GPU_LL_END) {
                    keep();
                    finish(w, calls);
                    return;
                }
                node = calls.resolve(next);
            }
        } else {
            keep();
            step(w, calls);
            if (!w->active) return;
            state = w->state, node = w->node_addr, next = w->next_addr;
            words = w->node_words, done = w->node_words_done;
            nodes = w->nodes_walked, walked = w->words_walked;
            rank = w->ot_rank;
            emit = w->emit_payload;
        }
        if (left == 0) break;
        left--;
    }
    keep();
    w->cycles_to_step = 1;
}

void note_walk_end(const GpuListWalker& w) {
    DmaGpuOtStats& s = gpu_ot_stats;
    s.nodes_last = w.nodes_walked;
    s.words_last = w.words_walked;
    s.cycles_last = psx_cycle_count - gpu_ot_start_cycle;
    if (s.nodes_last > s.nodes_max) s.nodes_max = s.nodes_last;
    if (s.words_last > s.words_max) s.words_max = s.words_last;
    if (s.cycles_last > s.cycles_max) s.cycles_max = s.cycles_last;
}

bool channel_runs() {
    return g_dma.gpu_linked_list.active && dma_channel_busy(2) && dma_channel_enabled(2);
}

// Steps until the walk's last one (the one that ends or aborts it), from the
// chain as it stands in memory; at least DMA_NO_EVENT stands for as many or
// more. Reads bypass the bus's recording hooks: this is a look ahead, not
// the walk.
uint64_t steps_to_walk_end(const GpuListWalker& w) {
    uint64_t steps = 0;
    uint32_t state = w.state, node = w.node_addr, next = w.next_addr, nodes = w.nodes_walked;
    uint32_t words = w.node_words, done = w.node_words_done;
    for (;;) {
        if (state == GPU_LL_READ_HEADER) {
            steps++;
            if (nodes >= w.node_budget) break;
            node = psx_mod_gpu_dma_resolve_address_fast(node);
            uint32_t header;
            if (!ram_word_unwatched(node, &header)) header = psx_read_word_raw(node);
            nodes++;
            next = header & 0xFFFFFFu;
            words = header >> 24;
            done = 0;
            if (words > 0) {
                state = GPU_LL_PAYLOAD;
                continue;
            }
            if (next == DMA_GPU_LL_END) break;
            node = psx_mod_gpu_dma_resolve_address_fast(next);
        } else if (state == GPU_LL_BEGIN_NODE) {
            steps++;
            state = GPU_LL_PAYLOAD;
        } else if (state == GPU_LL_PAYLOAD) {
            steps += words > done ? words - done : 1u;
            if (next == DMA_GPU_LL_END) break;
            node = psx_mod_gpu_dma_resolve_address_fast(next);
            state = GPU_LL_READ_HEADER;
        } else {
            steps++;
            break;
        }
        if (steps >= DMA_NO_EVENT) break;
    }
    return steps;
}

// The same for the usual walk, from a header with every node in plain RAM
// and no read watched: a header and its payload are 1 + count steps.
uint64_t steps_to_walk_end_in_ram(const GpuListWalker& w) {
    const uint32_t mask = g_psx_ram_mask & 0x7FFFFCu;
    uint64_t steps = 0;
    uint32_t node = w.node_addr;
    for (uint32_t nodes = w.nodes_walked; steps < DMA_NO_EVENT; nodes++) {
        steps++;
        if (nodes >= w.node_budget) break;
        uint32_t header;
        std::memcpy(&header, g_psx_ram + (node & mask), sizeof header);
        steps += header >> 24;
        node = header & 0xFFFFFFu;
        if (node == DMA_GPU_LL_END) break;
    }
    return steps;
}

// Cycles until the walk's last step; the steps between change nothing the
// rest of the machine looks at while the CPU waits.
uint32_t cycles_to_walk_end(const GpuListWalker& w) {
    const bool in_ram =
        w.state == GPU_LL_READ_HEADER && mod_gpu_dma_memory_used == 0 && !g_ram_read_watch_active;
    const uint64_t steps = in_ram ? steps_to_walk_end_in_ram(w) : steps_to_walk_end(w);
    const uint64_t first = w.cycles_to_step ? w.cycles_to_step : 1u;
    const uint64_t cycles = first + steps - 1;
    return cycles >= DMA_NO_EVENT ? DMA_NO_EVENT - 1 : uint32_t(cycles);
}

// Cycles to the end of a walk the CPU waits out, counted down as the walk
// steps; 0 when the walk goes one step at a time.
uint32_t s_stalled_walk_left;

// Nothing else may write memory while the walk is looked ahead: another
// transfer under way keeps the walk to one step at a time.
bool walk_alone() {
    return !g_dma.mdec_async[0].active && !g_dma.mdec_async[1].active && !g_dma.cdrom_async.active;
}

// The guest store that started the walk stalls the CPU until the list is
// drawn; guest time passes and every other device keeps being serviced.
// The wait is the walk's whole length at once: the other devices still
// stop at each of their events, and the walker steps up to each.
void run_walk_stalled() {
    GpuListWalker& w = g_dma.gpu_linked_list;
    while (channel_runs()) {
        const uint32_t before = w.words_walked;
        s_stalled_walk_left = walk_alone() ? cycles_to_walk_end(w) : 0;
        dma_stall_cycles(s_stalled_walk_left ? s_stalled_walk_left
                                             : dma_gpu_ll_cycles_to_event(&w));
        s_stalled_walk_left = 0;
        if (!w.active || w.words_walked == before) break;
    }
}

}  // namespace

extern "C" {

const GpuListOps gpu_ll_ops = {ll_resolve_address, ll_read_word, ll_observe_header,
                               ll_begin_node,      ll_emit_word, gpu_ll_complete};

void dma_gpu_ll_start(GpuListWalker* walker, uint32_t address, uint32_t budget) {
    std::memset(walker, 0, sizeof *walker);
    walker->active = 1;
    walker->state = GPU_LL_READ_HEADER;
    walker->start_addr = walker->node_addr = address;
    walker->cycles_to_step = 1;
    walker->node_budget = budget;
    walker->ot_rank = -1;
}

void dma_gpu_ll_advance(GpuListWalker* w, uint32_t cycles, const GpuListOps* ops, void* context) {
    if (!w->active || cycles == 0 || !ops || !ops->read_word) return;
    if (ops == &gpu_ll_ops)
        advance_controller(w, cycles);
    else
        advance(w, cycles, TableCalls{ops, context});
}

void dma_gpu_ll_cancel(GpuListWalker* walker) { std::memset(walker, 0, sizeof *walker); }

uint32_t dma_gpu_ll_cycles_to_event(const GpuListWalker* walker) {
    if (!walker->active) return DMA_NO_EVENT;
    return walker->cycles_to_step ? walker->cycles_to_step : 1u;
}

void gpu_ll_complete(void*, int aborted) {
    const GpuListWalker& w = g_dma.gpu_linked_list;
    gpu_ot_stats.completes++;
    note_walk_end(w);
    gpu_timeline_note(5, w.nodes_walked, w.words_walked);
    g_dma.ch[2].madr = aborted ? w.node_addr : DMA_GPU_LL_END;
    gpu_ws_end_linked_list();
    dma_complete_transfer(2);
}

}  // extern "C"

void dma_gpu_ll_start_transfer(void) {
    GpuListWalker& w = g_dma.gpu_linked_list;
    if (w.active) {
        gpu_ot_stats.starts_dropped++;
        return;
    }
    const uint32_t address = psx_mod_gpu_dma_resolve_address(g_dma.ch[2].madr);
    gpu_ws_begin_linked_list();
    g_dma_host_hooks.list_prepass(address);
    dma_gpu_ll_start(&w, address, DMA_GPU_LL_NODE_BUDGET);
    gpu_timeline_note(4, address, 0);
    event_ring_record_aux(8, 2, g_dma.ch[2].chcr);
    gpu_ot_stats.starts++;
    gpu_ot_polls_this_walk = 0;
    gpu_ot_start_cycle = psx_cycle_count;
    if (g_psx_render_pass_active) {
        while (w.active && g_psx_render_pass_active)
            dma_gpu_ll_advance(&w, 0xFFFFFFFFu, &gpu_ll_ops, nullptr);
    } else if (!psx_in_device_service && !g_ls_replay_active) {
        run_walk_stalled();
    }
}

void dma_gpu_ll_cancel_transfer(void) {
    GpuListWalker& w = g_dma.gpu_linked_list;
    note_walk_end(w);
    const uint64_t cycles = gpu_ot_stats.cycles_last;
    DmaGpuOtCancel& c = gpu_ot_stats.cancel_ring[gpu_ot_stats.cancel_ring_count % 8];
    c = {g_debug_last_store_pc,
         g_dma.ch[2].chcr,
         w.nodes_walked,
         w.words_walked,
         cycles > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(cycles),
         gpu_ot_polls_this_walk};
    gpu_ot_stats.cancel_ring_count++;
    gpu_ot_stats.cancels++;
    gpu_ws_end_linked_list();
    dma_gpu_ll_cancel(&w);
    s_stalled_walk_left = 0;
}

void dma_gpu_ll_note_chcr_reads(uint64_t n) {
    gpu_ot_stats.reads_total += n;
    if (g_dma.gpu_linked_list.active) {
        gpu_ot_stats.reads_in_walk += n;
        gpu_ot_polls_this_walk += uint32_t(n);
    }
}

void dma_gpu_ll_step_channel(uint32_t cycles) {
    if (!channel_runs()) return;
    g_dma_cur_ch = 2;
    g_dma_cur_madr = g_dma.gpu_linked_list.node_addr;
    g_dma_cur_bcr = g_dma.ch[2].bcr;
    g_dma_initiator_pc = s_dma_ch_initiator_pc[2];
    dma_gpu_ll_advance(&g_dma.gpu_linked_list, cycles, &gpu_ll_ops, nullptr);
    s_stalled_walk_left = s_stalled_walk_left > cycles ? s_stalled_walk_left - cycles : 0;
}

uint32_t dma_gpu_ll_channel_cycles_to_event(void) {
    if (s_stalled_walk_left) return s_stalled_walk_left;
    return dma_gpu_ll_cycles_to_event(&g_dma.gpu_linked_list);
}

void dma_gpu_ll_forget_stalled_walk(void) { s_stalled_walk_left = 0; }
