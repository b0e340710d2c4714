// DMA channel 3: disc sectors from the CD-ROM controller's buffer into RAM
// at one word per guest cycle while the drive has data, the log of which
// sector landed where, the history of transfers, and the host-side
// delivery the mod runtime uses.
#include <cstring>

#include "diagnostics/debug_globals.h"
#include "platform/zero_pages.h"
#include "runtime/core/bus.h"
#include "runtime/core/code_watch.h"
#include "runtime/core/memory.h"
#include "runtime/devices/cdrom/cdrom.h"
#include "runtime/devices/cdrom/cdrom_debug.h"
#include "runtime/devices/dma/dma_host_hooks.h"
#include "runtime/core/device_probes.h"
#include "runtime/devices/dma/dma_internal.h"

namespace {

// Starting channel 3 only arms g_dma.cdrom_async; dma_cdrom_advance then spends guest cycles on
// moving words, and the call that moves the last one goes through end_transfer, which logs, clears
// the state and reports completion. A cancel drops the transfer without logging or completing it.
// Alongside, a history entry is opened at the start, fed word by word and put in its ring on
// completion or cancel. Host-side delivery skips the async state and the history but shares the
// sector log and the capture hooks.
struct CdDmaLogEntry {
    int32_t lba;
    uint32_t dest;
    uint32_t size;
};

CdDmaLogEntry cd_dma_log[DMA_CD_LOG_ENTRIES];
// Sixteen bits wrap at 65536, exactly DMA_CD_LOG_ENTRIES, so the head needs no modulo and stays
// equal to the total modulo the ring size. Changing the ring size breaks this.
uint16_t cd_dma_log_head;
uint32_t cd_dma_log_total;

DmaCdromHistoryEntry cdrom_dma_history[DMA_CDROM_HISTORY_ENTRIES];
uint64_t cdrom_dma_history_seq;
DmaCdromHistoryEntry cdrom_dma_active_entry;
bool cdrom_dma_history_active;

// Callers test only the start of a destination. Words bound for this half-open range are still
// stored, but are neither logged nor handed to the capture hooks.
bool in_top_region(uint32_t offset) {
    return offset >= DMA_TOP_REGION_LO && offset < DMA_TOP_REGION_HI;
}

void log_append(int32_t lba, uint32_t dest, uint32_t size) {
    cd_dma_log[cd_dma_log_head] = {lba, dest, size};
    cd_dma_log_total++;
    cd_dma_log_head = uint16_t(cd_dma_log_head + 1);
}

uint32_t frame_now() { return uint32_t(s_frame_count); }

// The controller-side fields of an entry (sector LBA, size, read position,
// mode) come from the CD-ROM controller's debug record.
void history_begin(uint32_t words, uint32_t start) {
    DmaCdromHistoryEntry& e = cdrom_dma_active_entry;
    std::memset(&e, 0, sizeof e);
    // The number is taken at the start, but the entry reaches the ring only in history_finish, so
    // the counter can be one ahead of what the ring holds.
    e.seq = cdrom_dma_history_seq++;
    e.requested_words = words;
    e.start_addr = e.final_addr = start;
    e.frame_start = frame_now();
    e.bcr = g_dma.ch[3].bcr;
    e.chcr = g_dma.ch[3].chcr;
    e.dpcr = g_dma.dpcr;
    e.dicr_start = dma_get_dicr();
    e.i_stat_start = i_stat;
    e.func = g_debug_current_func_addr;
    e.pc = g_debug_last_store_pc;
    CdromDebugSnapshot cd;
    cdrom_debug_snapshot(&cd);
    e.lba = int32_t(cd.last_sector_lba);
    e.sector_size =
        int32_t(cd.slot_size) > 0 ? int32_t(cd.slot_size) : int32_t(cd.last_sector_size);
    e.sector_read_pos_start = int32_t(cd.slot_read_pos);
    e.mode = cd.last_sector_mode ? cd.last_sector_mode : cd.mode_reg;
    e.sector_available_start = uint8_t(cd.slot_unread != 0);
    cdrom_dma_history_active = true;
}

void history_word(uint32_t word) {
    if (!cdrom_dma_history_active) return;
    DmaCdromHistoryEntry& e = cdrom_dma_active_entry;
    e.moved_words++;
    if (e.first_count < 16) e.first_words[e.first_count++] = word;
    // Keeps a sliding window of the newest 16 words. After 20 words, first_words holds words 1-16
    // and last_words holds 5-20; up to 16 words, both arrays are the same.
    if (e.last_count < 16) {
        e.last_words[e.last_count++] = word;
    } else {
        std::memmove(e.last_words, e.last_words + 1, 15 * sizeof(uint32_t));
        e.last_words[15] = word;
    }
}

void history_finish(bool completed, uint32_t next_address) {
    if (!cdrom_dma_history_active) return;
    DmaCdromHistoryEntry& e = cdrom_dma_active_entry;
    e.completed = completed ? 1 : 0;
    e.frame_end = frame_now();
    e.final_addr = next_address & g_psx_ram_mask;
    e.dicr_end = dma_get_dicr();
    e.i_stat_end = i_stat;
    CdromDebugSnapshot cd;
    cdrom_debug_snapshot(&cd);
    e.sector_read_pos_end = int32_t(cd.slot_read_pos);
    e.sector_available_end = uint8_t(cd.slot_unread != 0);
    cdrom_dma_history[e.seq % DMA_CDROM_HISTORY_ENTRIES] = e;
    cdrom_dma_history_active = false;
}

// Clips a transfer to the end of RAM; offset must lie inside RAM or the subtraction wraps. With
// 0x200000 bytes of RAM, 1024 words at 0x1FF800 give 2048 bytes, not 4096. The product is 64-bit
// because 0x40000000 words would come to 0 in 32 bits.
uint32_t bytes_to_ram_end(uint32_t offset, uint32_t words) {
    const uint64_t bytes = uint64_t(words) * 4;
    const uint32_t room = g_psx_ram_size - offset;
    return bytes < room ? uint32_t(bytes) : room;
}

// The history is closed first, so its end values of DICR and i_stat are those from before
// dma_complete_transfer runs.
void end_transfer(uint32_t next_address) {
    AsyncTransfer& t = g_dma.cdrom_async;
    history_finish(true, next_address);
    const uint32_t start = dma_start_offset(t.start_addr);  // a loaded state may hold any value
    // The logged range runs upward from start, which does not describe a transfer that steps
    // backward, so those are left out, as are empty ones. A negative LBA skips only the log, not
    // the hook.
    if (!(g_dma.ch[3].chcr & CHCR_STEP_BACK) && t.total_words && !in_top_region(start)) {
        const uint32_t size = bytes_to_ram_end(start, t.total_words);
        const int32_t lba = cdrom_get_setloc_lba();
        if (lba >= 0) log_append(lba, start, size);
        g_dma_host_hooks.capture_on(start, size, memory_get_ram_ptr() + start);
    }
    // t refers to the live state, so its start and word count must be used before this. Completion
    // comes last and finds the channel already idle.
    t = {};
    dma_publish_ram_storing();
    g_dma.delayed_complete[3] = {};
    dma_complete_transfer(3);
}

}  // namespace

void dma_cdrom_start(uint32_t words) {
    DmaChannelRegs& r = g_dma.ch[3];
    if (r.chcr & CHCR_TO_DEVICE) {
        // Nothing can be written to the drive: refused without a flag.
        r.chcr &= ~(CHCR_BUSY | CHCR_TRIGGER);
        return;
    }
    AsyncTransfer& t = g_dma.cdrom_async;
    // A second start while one is running leaves the running transfer untouched.
    if (t.active) return;
    const uint32_t start = dma_start_offset(r.madr);
    // Remaining and total begin equal, which is how dma_cdrom_advance recognises a transfer that
    // has not moved yet.
    t = {1, 0, words, words, 0, start};
    dma_publish_ram_storing();
    history_begin(words, start);
    // Nothing to move, so it completes at once without waiting for the drive to have data.
    if (words == 0) end_transfer(start);
}

void dma_cdrom_advance(uint32_t cycles) {
    AsyncTransfer& t = g_dma.cdrom_async;
    DmaChannelRegs& r = g_dma.ch[3];
    // Cycles that pass while the drive has no data at this point are not added up, so waiting
    // earns no words.
    if (!t.active || !(r.chcr & CHCR_BUSY) || (r.chcr & CHCR_TO_DEVICE) ||
        !dma_channel_enabled(3) || !cdrom_dma_ready())
        return;
    t.cycles_accum = dma_sat_add(t.cycles_accum, cycles);
    g_dma_cur_ch = 3;
    g_dma_cur_bcr = r.bcr;
    g_dma_initiator_pc = s_dma_ch_initiator_pc[3];
    const uint32_t start = dma_start_offset(t.start_addr);
    // Holds once per transfer: data is ready and at least one cycle is available, so the loop
    // below moves a word and the counts differ from then on. The hook thus runs before RAM
    // changes.
    if (t.remaining_words == t.total_words && t.cycles_accum && !in_top_region(start))
        g_dma_host_hooks.capture_before(start, bytes_to_ram_end(start, t.total_words));
    uint32_t a = dma_start_offset(r.madr);
    uint32_t moved = 0;
    // One word per cycle, until the words, cycles or drive data run out. With 100 cycles and 40
    // words ready, 40 move and 60 cycles stay in the accumulator.
    while (t.remaining_words && moved < t.cycles_accum && cdrom_dma_ready()) {
        const uint32_t word = cdrom_dma_read();
        g_dma_cur_madr = a;
        psx_write_word(a, word);
        g_dma_ram_words_stored++;
        history_word(word);
        dirty_ram_mark_executable_range(a, 4);
        a = dma_step_offset(a, r.chcr);
        moved++;
        t.remaining_words--;
    }
    if (moved) {
        t.cycles_accum -= moved;
        // MADR is written back once per batch; the next call resumes from it, and a cancel records
        // it as the final address.
        r.madr = a;
    }
    if (t.remaining_words == 0) end_transfer(a);
}

void dma_cdrom_cancel(void) {
    history_finish(false, dma_start_offset(g_dma.ch[3].madr));
    g_dma.cdrom_async = {};
    dma_publish_ram_storing();
    g_dma.delayed_complete[3] = {};
}

// Also drops the open entry: the remaining words of a running transfer go unrecorded and its
// finish stores nothing.
void dma_cdrom_history_reset(void) {
    psx_zero_pages(cdrom_dma_history, sizeof cdrom_dma_history);  // megabytes, mostly unwritten
    std::memset(&cdrom_dma_active_entry, 0, sizeof cdrom_dma_active_entry);
    cdrom_dma_history_seq = 0;
    cdrom_dma_history_active = false;
}

extern "C" {

// Unlike dma_cdrom_advance, this does not ask whether the drive has data, so a transfer waiting
// for a sector still counts as active.
int dma_cdrom_transfer_active(void) {
    const uint32_t chcr = g_dma.ch[3].chcr;
    return g_dma.cdrom_async.active && (chcr & CHCR_BUSY) && !(chcr & CHCR_TO_DEVICE) &&
           dma_channel_enabled(3);
}

int dma_host_cdrom_write(uint32_t address, const void* bytes, uint32_t length, int32_t lba) {
    if ((address & 3u) || (length & 3u) || (!bytes && length)) return 0;
    const uint32_t offset = address & g_psx_ram_mask & 0x7FFFFCu;
    // Comparing length with the room left avoids an offset + length sum that could overflow.
    if (offset >= g_psx_ram_size || g_psx_ram_size - offset < length) return 0;
    if (length == 0) return 1;
    // The current-transfer globals are saved and put back at the end, so a delivery made during
    // another transfer leaves that one's values intact.
    const int32_t saved_depth = g_dma_exec_depth;
    const uint32_t saved_ch = g_dma_cur_ch, saved_madr = g_dma_cur_madr, saved_bcr = g_dma_cur_bcr,
                   saved_pc = g_dma_initiator_pc;
    g_dma_exec_depth++;
    g_dma_cur_ch = 3;
    g_dma_cur_bcr = length / 4;
    const bool top = in_top_region(offset);
    if (!top) g_dma_host_hooks.capture_before(offset, length);
    const uint8_t* src = static_cast<const uint8_t*>(bytes);
    for (uint32_t i = 0; i < length; i += 4) {
        // Assembled lowest byte first whatever the host's byte order: 01 02 03 04 becomes
        // 0x04030201.
        const uint32_t word = uint32_t(src[i]) | uint32_t(src[i + 1]) << 8 |
                              uint32_t(src[i + 2]) << 16 | uint32_t(src[i + 3]) << 24;
        g_dma_cur_madr = offset + i;
        psx_write_word(offset + i, word);
    }
    dirty_ram_mark_executable_range(offset, length);
    if (!top) {
        if (lba >= 0) log_append(lba, offset, length);
        g_dma_host_hooks.capture_on(offset, length, memory_get_ram_ptr() + offset);
    }
    g_dma_exec_depth = saved_depth;
    g_dma_cur_ch = saved_ch;
    g_dma_cur_madr = saved_madr;
    g_dma_cur_bcr = saved_bcr;
    g_dma_initiator_pc = saved_pc;
    return 1;
}

uint32_t cd_dma_log_get_total(void) { return cd_dma_log_total; }

void cd_dma_log_get_entry(uint32_t index, int32_t* lba, uint32_t* dest, uint32_t* size) {
    const uint32_t total = cd_dma_log_total;
    // Only the newest 65536 entries survive. With a total of 70000, indices 4464 to 69999 are
    // held, and 69999 sits in slot 4463.
    const bool held =
        index < total && (total <= DMA_CD_LOG_ENTRIES || index >= total - DMA_CD_LOG_ENTRIES);
    const CdDmaLogEntry e = held ? cd_dma_log[index % DMA_CD_LOG_ENTRIES] : CdDmaLogEntry{-1, 0, 0};
    if (lba) *lba = e.lba;
    if (dest) *dest = e.dest;
    if (size) *size = e.size;
}

uint64_t dma_debug_get_cdrom_history(const DmaCdromHistoryEntry** ring) {
    if (ring) *ring = cdrom_dma_history;
    return cdrom_dma_history_seq;
}

void dma_debug_clear_cdrom_history(void) { dma_cdrom_history_reset(); }

}  // extern "C"
