// The save slots: configuration, the request queue, and the safe-point poll
// that writes a pending save and then carries out a pending load.
#include "state/savestate_slots.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "platform/atomic_file.h"
#include "platform/dir_files.h"
#include "platform/host_time.h"
#include "runtime/core/cycles.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/safe_point.h"
#include "runtime/core/safe_point_hooks.h"
#include "runtime/core/scheduler.h"
#include "state/resume_pc.h"
#include "state/savestate.h"
#include "netplay/netplay_inactive.h"
#include "state/savestate_notices.h"
#include "mods/mod_runtime.h"
#include "runtime/devices/cdrom/cdrom.h"
#include "runtime/devices/cdrom/cdrom_host_hooks.h"

namespace {

// Queues save and load requests for numbered slots and carries them out later in savestate_poll,
// which is attached to the safe point when the program's statics are set up. The request functions
// only record a slot in the shared state s, and the poll runs a pending save before a pending
// load. A save looks for a program counter the game can resume from and may wait for one, while a
// load first makes a rollback copy, then restores and resumes at the restored pc.
// savestate_configure must come first, since requests and slot paths are refused without it.
// Outcomes are left in flags that the take functions read and clear.
constexpr uint32_t kDeferMs = 2000;
// Upper limit, 16 MiB inclusive, on what savestate_read_slot will allocate for one file.
constexpr size_t kMaxSlotFile = 16u * 1024 * 1024;

struct SlotState {
    int s_configured = 0;
    uint32_t s_bios_checksum = 0;
    uint32_t s_entry_pc = 0;
    char s_root[512] = {};
    char s_bios_token[32] = {};
    uint32_t s_openbios_wordsum = 0;
    char s_dir[512] = {};
    char s_disc_token[16] = {};
    // Slot number of the waiting request, or -1 for none. There is one place for saves and one for
    // loads, so a newer request replaces an older one of its kind.
    int s_save_pending = -1;
    int s_load_pending = -1;
    // The slot the deferral start time belongs to, or -1 while no save is being put off.
    int s_save_defer_slot = -1;
    uint64_t s_save_defer_t0 = 0;
    // Owned here and allocated with malloc. When set, run_load uses it instead of the slot file
    // and then frees it.
    uint8_t* s_load_blob = nullptr;
    size_t s_load_blob_len = 0;
    uint32_t s_last_save_pc = 0;
    int s_save_failed = 0;
    int s_load_failed = 0;
    int s_load_completed = 0;
    // Goes up by one for each finished request, so a reader can tell a new result from an old one
    // even when both have the same outcome.
    uint32_t s_status_generation = 0;
    int s_status_pending = 0;
    int s_status_last_ok = 0;
    int s_status_last_load = 0;
    int s_status_last_slot = -1;
};
SlotState s;

uint64_t (*s_now_ms)(void) = psx_host_mono_ms;
// While this is null, a finished load resumes through the scheduler.
void (*s_resume)(uint32_t) = nullptr;

// Operation and slot describe the new request from here on, but last_ok still holds the previous
// result until finish_status runs.
void set_pending_status(int load, int slot) {
    s.s_status_pending = 1;
    s.s_status_last_load = load;
    s.s_status_last_slot = slot;
}

void finish_status(int ok) {
    s.s_status_pending = 0;
    s.s_status_last_ok = ok;
    s.s_status_generation++;
}

bool usable_resume(uint32_t pc) {
    // Masking the top bit makes 0x80000000 count as null just like 0. The pc must also be word
    // aligned (0x80010002 fails), must not be either exception vector, and must be one the
    // dispatcher knows.
    return (pc & 0x7FFFFFFFu) != 0 && (pc & 3u) == 0 && pc != PSX_EXC_VECTOR_BEV &&
           pc != PSX_EXC_VECTOR && psx_is_dispatchable(pc);
}

// op is 0 for a save and 1 for a load. The protocol requests pass false for netplay_checked, which
// lets them through while netplay is active.
int refuse_common(int op, int slot, bool netplay_checked) {
    if (netplay_checked && psx_netplay_active()) {
        fprintf(stderr, "savestate: during netplay use host Shift+F / F (synced path)\n");
        return 0;
    }
    if (!s.s_configured) {
        fprintf(stderr, "savestate: not configured\n");
        g_savestate_notices.slot_refused(op, slot, "Save states are not available yet");
        return 0;
    }
    if (slot < 0 || slot >= SAVESTATE_SLOTS) return 0;
    // Only loads need the HLE scheduler, so a save is still accepted without it.
    if (op == 1 && !psx_hle_scheduler_enabled()) {
        fprintf(stderr,
                "savestate: load requires the HLE scheduler (default); PSX_HLE_SCHEDULER=0 run "
                "cannot load states.\n");
        g_savestate_notices.slot_refused(op, slot,
                                         "Cannot load: this run uses the legacy thread scheduler");
        return 0;
    }
    return 1;
}

int queue_save(int slot, bool netplay_checked) {
    if (!refuse_common(0, slot, netplay_checked)) return 0;
    s.s_save_failed = 0;
    s.s_last_save_pc = 0;
    // Forgets any earlier deferral, so asking again for the same slot starts a fresh waiting
    // period.
    s.s_save_defer_slot = -1;
    s.s_save_pending = slot;
    set_pending_status(0, slot);
    return 1;
}

int queue_load(int slot, bool netplay_checked) {
    if (!refuse_common(1, slot, netplay_checked)) return 0;
    s.s_load_pending = slot;
    s.s_load_failed = 0;
    s.s_load_completed = 0;
    set_pending_status(1, slot);
    return 1;
}

void free_blob() {
    free(s.s_load_blob);
    s.s_load_blob = nullptr;
    s.s_load_blob_len = 0;
}

void save_failed_status(int slot) {
    s.s_save_failed = 1;
    s.s_last_save_pc = 0;
    finish_status(0);
    g_savestate_notices.slot_done(0, slot, 0);
}

// 1 when the save ran (saved or failed), 0 while it is being deferred.
int run_save(CPUState* cpu, uint32_t hint) {
    const int slot = s.s_save_pending;
    const uint32_t site = psx_irq_resume_context_snapshot_site();
    const uint32_t compiled = psx_compiled_irq_resume_pc();
    const uint32_t last = psx_last_irq_check_pc();
    const uint32_t sticky = 0;  // network play's basic-block pc: never set here
    const uint32_t ra = cpu->gpr[31];
    // In order of preference: the first candidate that passes usable_resume wins, and the return
    // address comes last. If none passes, pc stays 0 and the save is not accepted.
    const uint32_t candidates[] = {site ? psx_irq_resume_context_snapshot_pc() : 0u,
                                   hint,
                                   cpu->pc,
                                   compiled,
                                   last,
                                   sticky,
                                   ra};
    uint32_t pc = 0;
    for (uint32_t c : candidates)
        if (usable_resume(c)) {
            pc = c;
            break;
        }
    const int safe = psx_irq_resume_context_snapshot_safe_at(pc);
    // With a nonzero hint, any dispatchable and safe pc will do. Without one, the pc must be the
    // same physical address as cpu->pc; the mask drops the segment bits, so 0x80010000 and
    // 0xA0010000 match.
    const bool accepted =
        psx_is_dispatchable(pc) &&
        (hint != 0 || (cpu->pc != 0 && (pc & 0x1FFFFFFFu) == (cpu->pc & 0x1FFFFFFFu))) && safe;
    if (!accepted) {
        const uint64_t now = s_now_ms();
        // First refusal for this slot: note the time, log once and leave the request pending.
        // Later polls wait without printing until the time is up.
        if (s.s_save_defer_slot != slot) {
            s.s_save_defer_slot = slot;
            s.s_save_defer_t0 = now;
            fprintf(stderr,
                    "savestate: deferring slot %d — no safe resume PC (hint=0x%08X cpu=0x%08X "
                    "compiled=0x%08X last=0x%08X sticky=0x%08X ra=0x%08X safe=%d site=%d)\n",
                    slot, hint, cpu->pc, compiled, last, sticky, ra, safe, int(site));
            return 0;
        }
        // If the deferral began at 5000 ms, a poll at 6999 still waits and one at 7000 gives up.
        if (now - s.s_save_defer_t0 < kDeferMs) return 0;
        fprintf(stderr,
                "savestate: SAVE FAILED slot %d — no safe resume PC (hint=0x%08X cpu=0x%08X "
                "compiled=0x%08X last=0x%08X sticky=0x%08X ra=0x%08X safe=%d site=%d)\n",
                slot, hint, cpu->pc, compiled, last, sticky, ra, safe, int(site));
        s.s_save_pending = -1;
        s.s_save_defer_slot = -1;
        save_failed_status(slot);
        return 1;
    }
    // Cleared before the file is written, so a save that fails from here on is reported once and
    // not tried again at the next poll.
    s.s_save_pending = -1;
    s.s_save_defer_slot = -1;
    if (hint == 0 && pc != hint)
        fprintf(stderr, "savestate: slot %d resume_pc was 0 — using fallback pc=0x%08X\n", slot,
                pc);
    char path[1024];
    if (!savestate_slot_path(slot, path, sizeof path)) {
        save_failed_status(slot);
        return 1;
    }
    // The chosen pc goes into a copy, so the file gets it while the running CPU state keeps its
    // own.
    CPUState copy = *cpu;
    copy.pc = pc;
    // The safe writer: a failed save leaves the older slot file as it was.
    const int ok = boot_state_save(&copy, s.s_bios_checksum, s.s_entry_pc, path);
    if (ok) {
        s.s_last_save_pc = pc;
        // Taken only once the state file has been written, so a failed save does not touch the
        // slot's thumbnail.
        savestate_capture_thumb(slot);
        finish_status(1);
    } else {
        s.s_save_failed = 1;
        finish_status(0);
    }
    fprintf(stderr, "savestate: %s slot %d @ pc=0x%08X -> %s\n", ok ? "SAVED" : "SAVE FAILED", slot,
            pc, path);
    g_savestate_notices.slot_done(0, slot, ok);
    return 1;
}

// Takes over the rollback buffer and frees it; null is allowed for the case where no copy was
// made.
void load_failed(int slot, uint8_t* rollback) {
    s.s_load_failed = 1;
    g_savestate_notices.slot_done(1, slot, 0);
    free(rollback);
    finish_status(0);
}

void run_load(CPUState* cpu) {
    const int slot = s.s_load_pending;
    // Cleared at the start, so the request is carried out once whatever the outcome.
    s.s_load_pending = -1;
    const uint64_t t0 = s_now_ms();
    const bool blob = s.s_load_blob != nullptr;
    const char* tag = blob ? " [blob]" : "";
    uint8_t* rollback = nullptr;
    size_t rollback_len = 0;
    if (!boot_state_save_buffer_raw(cpu, s.s_bios_checksum, s.s_entry_pc, &rollback,
                                    &rollback_len)) {
        // Without a copy to go back to, a failure part-way would leave a
        // half-restored machine running: the game is kept untouched instead.
        rollback = nullptr;
        fprintf(stderr, "savestate: LOAD FAILED slot %d — no rollback copy could be made%s\n", slot,
                tag);
        free_blob();
        load_failed(slot, nullptr);
        return;
    }
    int ok;
    // For a blob the slot number is only a label in messages and notices.
    if (blob) {
        ok = boot_state_load_buffer(s.s_load_blob, s.s_load_blob_len, s.s_bios_checksum,
                                    s.s_entry_pc, cpu);
        if (!ok)
            fprintf(stderr, "savestate: LOAD FAILED blob (%zu bytes, entry=%08X): %s\n",
                    s.s_load_blob_len, s.s_entry_pc, boot_state_last_error());
        // Must follow the message above, which still prints the blob's length.
        free_blob();
    } else {
        char path[1024];
        if (!savestate_slot_path(slot, path, sizeof path)) {
            fprintf(stderr, "savestate: LOAD FAILED slot %d (no path)\n", slot);
            ok = 0;
        } else {
            ok = boot_state_load(path, s.s_bios_checksum, s.s_entry_pc, cpu);
            if (!ok)
                fprintf(stderr, "savestate: LOAD FAILED slot %d %s: %s\n", slot, path,
                        boot_state_last_error());
        }
    }
    // The load itself succeeded, but the game could not continue at this pc. The machine has
    // already been overwritten, so this case takes the rollback path as well.
    if (ok && !state_restored_pc_usable(cpu->pc)) {
        fprintf(stderr,
                "savestate: LOAD FAILED slot %d — resume pc=0x%08X (null/undispatchable)%s\n", slot,
                cpu->pc, tag);
        ok = 0;
    }
    if (!ok) {
        // Every failure after applying may have begun goes back to the copy.
        if (boot_state_restore_buffer(rollback, rollback_len, s.s_bios_checksum, s.s_entry_pc, cpu))
            fprintf(stderr, "savestate: slot %d not loaded; the game goes on where it was\n", slot);
        else
            fprintf(stderr, "savestate: rollback after the failed load of slot %d failed\n", slot);
        load_failed(slot, rollback);
        return;
    }
    free(rollback);
    const uint64_t t1 = s_now_ms();
    // These adjustments work from the restored state, so they belong after the load and its pc
    // check and before the game is resumed.
    psx_cycles_resync_after_restore(cpu);
    interrupts_resync_after_restore();
    cdrom_accelerate_after_savestate();
    finish_status(1);
    s.s_load_completed = 1;
    g_savestate_notices.state_loaded();
    const uint64_t t2 = s_now_ms();
    fprintf(stderr,
            "savestate: LOADED slot %d -> resuming pc=0x%08X (boot=%.1f frontend=%.1f "
            "poll_total=%.1f ms)%s\n",
            slot, cpu->pc, double(t1 - t0), double(t2 - t1), double(t2 - t0), tag);
    g_savestate_notices.slot_done(1, slot, 1);
    // Stays last: the buffers are freed and the status, flags and notices are all settled before
    // control is passed to the restored pc.
    if (s_resume)
        s_resume(cpu->pc);
    else
        psx_scheduler_resume_at(cpu->pc);
}

}  // namespace

extern "C" {

void savestate_set_clock_ms(uint64_t (*now_ms)(void)) {
    // Passing null brings back the host's monotonic clock.
    s_now_ms = now_ms ? now_ms : psx_host_mono_ms;
}
void savestate_set_resume(void (*resume)(uint32_t)) { s_resume = resume; }

void savestate_ensure_dir(const char* path) {
    if (!path || !*path) return;
    char p[512];
    snprintf(p, sizeof p, "%s", path);
    // Trailing separators are cut from a local copy, and a path that is only "/" keeps its one
    // character.
    size_t n = strlen(p);
    while (n > 1 && (p[n - 1] == '/' || p[n - 1] == '\\')) p[--n] = 0;
    psx_make_dirs(p);
}

void savestate_set_disc_scope(int disc) {
    // Disc 2 gives "_disc2"; zero or a negative number empties the token, so slot names carry no
    // disc part.
    if (disc > 0)
        snprintf(s.s_disc_token, sizeof s.s_disc_token, "_disc%d", disc);
    else
        s.s_disc_token[0] = 0;
}

void savestate_configure(const char* root, uint32_t bios_checksum, uint32_t entry,
                         const char* bios_token, uint32_t openbios_wordsum) {
    // Set before the root is looked at. With a null or empty root the slots still work, as bare
    // file names relative to the current directory.
    s.s_configured = 1;
    s.s_bios_checksum = bios_checksum;
    s.s_entry_pc = entry;
    s.s_root[0] = s.s_dir[0] = s.s_bios_token[0] = 0;
    s.s_openbios_wordsum = 0;
    if (!root || !*root) return;
    snprintf(s.s_root, sizeof s.s_root, "%s", root);
    size_t n = strlen(s.s_root);
    while (n > 1 && (s.s_root[n - 1] == '/' || s.s_root[n - 1] == '\\')) s.s_root[--n] = 0;
    if (bios_token && *bios_token) {
        snprintf(s.s_bios_token, sizeof s.s_bios_token, "%s", bios_token);
        s.s_openbios_wordsum = openbios_wordsum;
        savestate_migrate_legacy(s.s_root, openbios_wordsum);
        const int len = snprintf(s.s_dir, sizeof s.s_dir, "%s/%s", s.s_root, s.s_bios_token);
        // A joined path that does not fit is dropped in favour of the plain root, rather than
        // using a cut-off directory name.
        if (len < 0 || size_t(len) >= sizeof s.s_dir)
            snprintf(s.s_dir, sizeof s.s_dir, "%s", s.s_root);
        savestate_ensure_dir(s.s_dir);
        // Takes effect only if a disc scope was set before this call.
        if (s.s_disc_token[0]) savestate_note_unscoped(s.s_dir, s.s_entry_pc);
    } else {
        snprintf(s.s_dir, sizeof s.s_dir, "%s", s.s_root);
        savestate_ensure_dir(s.s_dir);
    }
}

int savestate_request_save(int slot) { return queue_save(slot, true); }
int savestate_request_load(int slot) { return queue_load(slot, true); }
int savestate_request_save_protocol(int slot) { return queue_save(slot, false); }
int savestate_request_load_protocol(int slot) {
    // A blob still waiting would win over the slot file in run_load, so it is dropped first.
    free_blob();
    return queue_load(slot, false);
}

int savestate_request_load_blob_protocol(const void* data, size_t size) {
    if (!s.s_configured) {
        fprintf(stderr, "savestate: load_blob — not configured\n");
        return 0;
    }
    if (!psx_hle_scheduler_enabled()) {
        fprintf(stderr, "savestate: load_blob requires the HLE scheduler\n");
        return 0;
    }
    // Refused before anything is allocated, so a blob queued earlier stays in place.
    if (!data || size == 0 || size > BOOT_STATE_MAX_BYTES) return 0;
    uint8_t* copy = static_cast<uint8_t*>(malloc(size));
    if (!copy) {
        fprintf(stderr, "savestate: load_blob malloc(%zu) failed\n", size);
        return 0;
    }
    memcpy(copy, data, size);
    // The old blob goes only after the new copy exists, so a failed allocation leaves the earlier
    // one queued. The caller keeps its own buffer.
    free_blob();
    s.s_load_blob = copy;
    s.s_load_blob_len = size;
    // Slot 0 merely satisfies the range check in refuse_common.
    return queue_load(0, false);
}

}  // extern "C"

namespace {
// Requests are queued in this file and carried out at the safe point.
[[maybe_unused]] const bool poll_attached = [] {
    SafePointHooks hooks{};
    hooks.savestate_poll = savestate_poll;
    psx_safe_point_attach_hooks(&hooks);
    return true;
}();

// Slot names follow the disc the drive selects.
[[maybe_unused]] const bool disc_scope_attached = [] {
    CdromHostHooks hooks{};
    hooks.disc_scope = savestate_set_disc_scope;
    cdrom_attach_host_hooks(&hooks);
    return true;
}();
}  // namespace

extern "C" {

int savestate_pending(void) { return s.s_save_pending >= 0 || s.s_load_pending >= 0; }

void savestate_poll(CPUState* cpu, uint32_t hint) {
    if (s.s_save_pending < 0 && s.s_load_pending < 0) return;
    // The requests stay queued while a mod function entry is active and are looked at again at the
    // next poll.
    if (psx_mod_function_entry_active()) return;
    // A deferred save holds back a pending load too. This order also means that a save and a load
    // queued for the same slot load what was just saved.
    if (s.s_save_pending >= 0 && !run_save(cpu, hint)) return;
    if (s.s_load_pending >= 0) run_load(cpu);
}

int savestate_slot_path(int slot, char* buf, size_t size) {
    if (!s.s_configured || slot < 0 || slot >= SAVESTATE_SLOTS || !buf || size == 0) return 0;
    // Directory "saves/x", entry 0x80010000, disc 2 and slot 3 give
    // "saves/x/state_80010000_disc2_slot03.pst".
    const int n = snprintf(buf, size, "%s%sstate_%08X%s_slot%02d.pst", s.s_dir,
                           s.s_dir[0] ? "/" : "", s.s_entry_pc, s.s_disc_token, slot);
    // A name cut short by the buffer counts as failure, so callers never open a truncated path.
    return n >= 0 && size_t(n) < size;
}

// An empty file counts as no save. t may be null, which is how savestate_slot_exists uses it.
int savestate_slot_mtime(int slot, time_t* t) {
    char path[1024];
    int64_t mtime = 0;
    uint64_t size = 0;
    if (!savestate_slot_path(slot, path, sizeof path) || !psx_file_stat(path, &mtime, &size) ||
        size == 0)
        return 0;
    if (t) *t = time_t(mtime);
    return 1;
}

int savestate_slot_exists(int slot) { return savestate_slot_mtime(slot, nullptr); }

// On success the caller owns *data and must release it with free. On failure neither output is
// written.
int savestate_read_slot(int slot, uint8_t** data, size_t* size) {
    char path[1024];
    if (!data || !size || !savestate_slot_path(slot, path, sizeof path)) return 0;
    FILE* f = fopen(path, "rb");
    if (!f) return 0;
    int ok = 0;
    if (fseek(f, 0, SEEK_END) == 0) {
        const long len = ftell(f);
        if (len >= 1 && size_t(len) <= kMaxSlotFile && fseek(f, 0, SEEK_SET) == 0) {
            uint8_t* buf = static_cast<uint8_t*>(malloc(size_t(len)));
            if (buf && fread(buf, 1, size_t(len), f) == size_t(len)) {
                *data = buf;
                *size = size_t(len);
                ok = 1;
            } else {
                free(buf);
            }
        }
    }
    fclose(f);
    return ok;
}

int savestate_slot_compatible(int slot, char* reason, size_t size) {
    if (reason && size) reason[0] = 0;
    if (!s.s_configured) {
        if (reason) snprintf(reason, size, "not_configured");
        return 0;
    }
    uint8_t* data = nullptr;
    size_t len = 0;
    if (!savestate_read_slot(slot, &data, &len)) {
        if (reason) snprintf(reason, size, "missing");
        return 0;
    }
    const int ok =
        boot_state_check_buffer(data, len, s.s_bios_checksum, s.s_entry_pc, reason, size);
    free(data);
    return ok;
}

int savestate_write_slot(int slot, const void* data, size_t len) {
    char path[1024];
    if (!data || len == 0 || !savestate_slot_path(slot, path, sizeof path)) return 0;
    // The atomic writer returns 0 for success, which is turned into 1 here.
    return psx_write_file_atomic(path, data, len) == 0;
}

void savestate_status_json(char* buf, size_t size) {
    if (!buf || size == 0) return;
    // Writes only the members, without the surrounding braces, so the caller has to put them
    // inside an object of its own.
    snprintf(buf, size,
             "\"generation\":%u,\"pending\":%d,\"last_ok\":%d,\"last_op\":\"%s\",\"last_slot\":%d",
             s.s_status_generation, s.s_status_pending, s.s_status_last_ok,
             s.s_status_last_load ? "load" : "save", s.s_status_last_slot);
}

// Points into the shared state, so the text changes when savestate_configure runs again.
const char* savestate_dir(void) { return s.s_dir; }
const char* savestate_root_dir(void) { return s.s_root; }
const char* savestate_bios_token(void) { return s.s_bios_token; }
uint32_t savestate_openbios_wordsum(void) { return s.s_openbios_wordsum; }
void savestate_get_integrity(uint32_t* checksum, uint32_t* entry_pc) {
    if (checksum) *checksum = s.s_bios_checksum;
    if (entry_pc) *entry_pc = s.s_entry_pc;
}
// Reads and clears: a second call returns 0 until another load completes. The two functions below
// work the same way.
int savestate_take_load_completed(void) {
    const int v = s.s_load_completed;
    s.s_load_completed = 0;
    return v;
}
int savestate_take_load_failed(void) {
    const int v = s.s_load_failed;
    s.s_load_failed = 0;
    return v;
}
int savestate_take_save_failed(void) {
    const int v = s.s_save_failed;
    s.s_save_failed = 0;
    return v;
}
// Reads 0 from the moment a save is queued until it succeeds, and stays 0 if it fails.
uint32_t savestate_last_save_pc(void) { return s.s_last_save_pc; }
}
