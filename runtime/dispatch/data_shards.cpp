// Data shards: the capture of one call, its replay, and the store of shards
// in memory (64 buckets, newest first) and in the shard folder.
#include "runtime/dispatch/data_shards.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_set>

#include "generated/psx_runtime.h"
#include "platform/dir_files.h"
#include "runtime/core/bus.h"
#include "runtime/core/bus_trace_hooks.h"
#include "runtime/core/code_watch.h"
#include "runtime/core/memory.h"
#include "runtime/core/safe_point.h"
#include "runtime/core/store_attention.h"
#include "runtime/disc/crc32.h"
#include "runtime/dispatch/data_shards_internal.h"

namespace {

// Remembers what a guest call read, wrote and returned, and replays it when the same call comes
// with the same inputs. psx_datashard_enter looks for a shard with equal arguments and equal
// memory at the read ranges; it replays a match or else arms a capture. While that capture runs,
// the bus hooks mark the bytes read and written, and psx_datashard_ret turns the marks into a
// shard. There is one capture at a time, held in s_ds, and an event that cannot be replayed
// poisons it, so that it is dropped at the return.
constexpr uint32_t kPageShift = 12, kPageBytes = 1u << kPageShift;
// Rounded up, so that a part page at the end of the space has its entry too.
constexpr uint32_t kPages = (DS_CAPTURE_SPACE + kPageBytes - 1) >> kPageShift;
constexpr uint32_t kBudget = 0x400000;    // touched bytes a capture may have
constexpr uint32_t kReplayPiece = 2048;   // cycles charged between interrupt checks
constexpr size_t kFolderCapacity = 1024;  // characters of the shard folder text
constexpr uint32_t kSp = 29, kRa = 31, kA0 = 4;

// kReasons stays last: it is the number of reasons and sizes the poison counters.
enum PoisonReason { kMmio, kDma, kThread, kBudgetReason, kStale, kReasons };

// The call being recorded. The context, sp and ra identify its return, key and args identify the
// shard, and start is the cycle count at entry.
struct Capture {
    uint32_t key;
    CPUState* ctx;
    uint32_t sp, ra, args[4];
    uint64_t start;
    // A poisoned capture stays in progress, only without taking further marks, until its return
    // clears it.
    uint32_t poisoned;
    // Per byte of the capture space: read before being written, written,
    // the value when first read. Allocated at the first capture.
    uint8_t* read_flag;
    uint8_t* written_flag;
    uint8_t* first_value;
    uint8_t page_touched[kPages];
    // In order of first touch; complete_capture sorts them before ranges are built.
    uint32_t pages[kPages];
    uint32_t page_count;
    // A byte that is first read and later written counts twice, once for each flag.
    uint32_t touched_bytes;
};

struct DataShardState {
    uint32_t enabled;
    Capture cap;
    std::string folder;  // empty: shards stay in memory
    // Keys whose files have been looked for, so that the folder is searched once per key and not
    // at each call.
    std::unordered_set<uint32_t> remembered_keys;
    DataShard* buckets[64];
    uint64_t enters, replays, captures_armed, captures_ok, captures_poisoned, verify_fail;
    uint32_t shards;
    uint64_t bytes_replayed, cyc_credited;
    uint32_t last_key, last_poison_key;
    uint32_t poison[kReasons];
};

DataShardState s_ds;

// Keys 256 apart share a bucket: 0x80010008 and 0x80010108 both give 2. A lookup must therefore
// compare the key as well. The reference lets add_shard replace the head.
DataShard*& bucket_of(uint32_t key) { return s_ds.buckets[(key >> 2) & 63]; }

// The list owns s from here on. New shards go to the front and are tried first.
void add_shard(DataShard* s) {
    DataShard*& head = bucket_of(s->key);
    s->next = head;
    head = s;
    s_ds.shards++;
}

// Only the first reason is counted for a capture. Outside a capture the call does nothing, so the
// hooks need no test of their own.
void poison(PoisonReason why) {
    if (!g_ds_recording || s_ds.cap.poisoned) return;
    s_ds.poison[why]++;
    s_ds.captures_poisoned++;
    s_ds.last_poison_key = s_ds.cap.key;
    s_ds.cap.poisoned = 1;
}

// Reads host memory directly, past the bus, so looking at a byte is not itself recorded as a guest
// read.
const uint8_t* host_bytes(uint32_t offset) {
    return offset < DS_SCRATCHPAD_OFFSET
               ? g_psx_ram + offset
               : memory_get_scratchpad_ptr() + (offset - DS_SCRATCHPAD_OFFSET);
}

// The capture-space offset of a bus address; false for what a capture
// ignores (the ROM), poisoning for I/O and other devices.
bool capture_offset(uint32_t address, uint32_t& offset) {
    const uint32_t phys = address & 0x1FFFFFFFu;
    // Takes physical addresses below 8 MiB; the RAM mask then folds the mirrors. With a mask of
    // 0x1FFFFF, 0x80200010 gives offset 0x10.
    if ((phys & 0x1F800000u) == 0) {
        offset = phys & g_psx_ram_mask;
        return true;
    }
    if (phys >= 0x1F800000u && phys <= 0x1F8003FFu) {
        // The scratchpad follows RAM in the capture space: 0x1F800010 gives 0x800010.
        offset = phys - 0x1F000000u;
        return true;
    }
    if (phys <= 0x1FBFFFFFu) poison(kMmio);
    return false;
}

// Counts a newly touched byte; false once the budget is spent (poisoned).
bool touch(uint32_t offset) {
    Capture& c = s_ds.cap;
    const uint32_t page = offset >> kPageShift;
    // The page is listed before the budget test because the caller has already set the byte's
    // flag; an unlisted page would keep that flag into the next capture.
    if (!c.page_touched[page]) {
        c.page_touched[page] = 1;
        c.pages[c.page_count++] = page;
    }
    if (++c.touched_bytes > kBudget) {
        poison(kBudgetReason);
        return false;
    }
    return true;
}

// Calls mark(offset) for each byte of a bus access while an unpoisoned
// capture runs, until it answers false.
template <typename Mark>
void for_each_byte(uint32_t address, uint32_t width, Mark mark) {
    uint32_t offset;
    // capture_offset comes last, since it may poison and has meaning only during a live capture.
    if (!g_ds_recording || s_ds.cap.poisoned || !capture_offset(address, offset)) return;
    for (uint32_t i = 0; i < width; i++) {
        // An access across the end of RAM goes on at offset 0, as the mirrors do; scratchpad
        // offsets do not wrap and stop at the end of the space.
        const uint32_t o =
            offset < DS_SCRATCHPAD_OFFSET ? (offset + i) & g_psx_ram_mask : offset + i;
        if (o >= DS_CAPTURE_SPACE || !mark(o)) return;
    }
}

// Clears only the listed pages, so the cost follows what the call touched and not the whole space.
// first_value can stay, as it is used only where read_flag is set.
void clear_touched() {
    Capture& c = s_ds.cap;
    for (uint32_t i = 0; i < c.page_count; i++) {
        const uint32_t base = c.pages[i] << kPageShift;
        const uint32_t n = std::min(kPageBytes, DS_CAPTURE_SPACE - base);
        std::memset(c.read_flag + base, 0, n);
        std::memset(c.written_flag + base, 0, n);
        c.page_touched[c.pages[i]] = 0;
    }
    c.page_count = 0;
    c.touched_bytes = 0;
    c.poisoned = 0;
}

// The maximal runs of flagged bytes over the sorted touched pages; a run goes
// on into the next page only when that page directly follows.
void build_ranges(const uint8_t* flags, std::vector<DataShardRange>& ranges) {
    const Capture& c = s_ds.cap;
    bool open = false;
    for (uint32_t i = 0; i < c.page_count; i++) {
        const uint32_t base = c.pages[i] << kPageShift;
        // Pages must be sorted here. Flags at 0xFFE to 0x1001 lie in pages 0 and 1 and give one
        // range of 4 bytes; a run ending page 0 never joins one starting page 2.
        if (i > 0 && c.pages[i] != c.pages[i - 1] + 1) open = false;
        const uint32_t end = std::min(base + kPageBytes, DS_CAPTURE_SPACE);
        for (uint32_t o = base; o < end; o++) {
            if (!flags[o]) {
                open = false;
            } else if (open) {
                ranges.back().length++;
            } else {
                ranges.push_back({o, 1});
                open = true;
            }
        }
    }
}

void gather(const std::vector<DataShardRange>& ranges, const uint8_t* from,
            std::vector<uint8_t>& out) {
    for (const DataShardRange& r : ranges) {
        // Without a source array the bytes come from guest memory as it is now, which for written
        // ranges means their final values.
        const uint8_t* p = from != nullptr ? from + r.offset : host_bytes(r.offset);
        out.insert(out.end(), p, p + r.length);
    }
}

// Saves r1 to r15, r24, r25, hi and lo in 19 slots. Under the MIPS calling convention a callee
// preserves r16 to r23, gp, sp and fp, so those are left out. load_regs and the shard files depend
// on this order.
void save_regs(const CPUState* ctx, uint32_t* regs) {
    for (uint32_t i = 1; i <= 15; i++) regs[i - 1] = ctx->gpr[i];
    regs[15] = ctx->gpr[24];
    regs[16] = ctx->gpr[25];
    regs[17] = ctx->hi;
    regs[18] = ctx->lo;
}

void load_regs(CPUState* ctx, const uint32_t* regs) {
    for (uint32_t i = 1; i <= 15; i++) ctx->gpr[i] = regs[i - 1];
    ctx->gpr[24] = regs[15];
    ctx->gpr[25] = regs[16];
    ctx->hi = regs[17];
    ctx->lo = regs[18];
}

void complete_capture(const CPUState* ctx) {
    Capture& c = s_ds.cap;
    // build_ranges joins runs only across neighbouring pages in the list, so the sort has to come
    // first.
    std::sort(c.pages, c.pages + c.page_count);
    auto* s = new DataShard{};
    s->key = c.key;
    std::memcpy(s->args, c.args, sizeof s->args);
    build_ranges(c.read_flag, s->read_ranges);
    // Inputs are the values at first read; the call may have overwritten them since.
    gather(s->read_ranges, c.first_value, s->read_data);
    build_ranges(c.written_flag, s->write_ranges);
    gather(s->write_ranges, nullptr, s->write_data);
    s->read_count = uint32_t(s->read_ranges.size());
    s->write_count = uint32_t(s->write_ranges.size());
    s->read_len = uint32_t(s->read_data.size());
    s->write_len = uint32_t(s->write_data.size());
    save_regs(ctx, s->regs);
    s->cycles = psx_get_cycle_count() - c.start;
    s->crc = crc32_compute(s->read_data.data(), s->read_data.size());
    s_ds.captures_ok++;
    add_shard(s);
    if (!s_ds.folder.empty()) ds_write_file(s_ds.folder, *s);  // a failed write keeps it in memory
}

void load_key(uint32_t key) {
    // The key is marked even while there is no folder, so ds_init has to run before the first call
    // is entered, or files for that key are not loaded later.
    if (!s_ds.remembered_keys.insert(key).second || s_ds.folder.empty()) return;
    // Passing the present RAM size drops files whose ranges reach beyond it.
    for (auto& s : ds_load_files(s_ds.folder, key, g_psx_ram_size)) add_shard(s.release());
}

// The read data of all ranges lies end to end, so data advances by each range's length. A shard
// without read ranges matches on its arguments alone.
bool inputs_match(const DataShard& s) {
    const uint8_t* data = s.read_data.data();
    for (const DataShardRange& r : s.read_ranges) {
        if (std::memcmp(host_bytes(r.offset), data, r.length) != 0) return false;
        data += r.length;
    }
    return true;
}

void replay(CPUState* ctx, DataShard& s) {
    s.replays++;
    s_ds.replays++;
    const uint8_t* data = s.write_data.data();
    for (const DataShardRange& r : s.write_ranges) {
        const bool ram = r.offset < DS_SCRATCHPAD_OFFSET;
        // Undoes capture_offset: RAM offset 0x10 becomes 0x80000010, scratchpad offset 0x800010
        // becomes 0x1F800010.
        const uint32_t base = ram ? 0x80000000u + r.offset : 0x1F000000u + r.offset;
        for (uint32_t i = 0; i < r.length; i++) psx_write_byte(base + i, data[i]);
        // Marked after the bytes are in place, and for RAM only.
        if (ram) dirty_ram_mark_executable_range(base, r.length);
        data += r.length;
    }
    // Before the cycles are charged, so an interrupt taken below finds the registers as the call
    // left them.
    load_regs(ctx, s.regs);
    s_ds.bytes_replayed += s.write_len;
    // In pieces, so that interrupts due during the call are taken on time.
    for (uint64_t left = s.cycles; left != 0;) {
        // 5000 cycles are charged as 2048, 2048 and 904.
        const uint32_t n = uint32_t(std::min<uint64_t>(left, kReplayPiece));
        psx_advance_cycles(n);
        psx_check_interrupts_at(ctx, ctx->gpr[kRa]);
        left -= n;
    }
    s_ds.cyc_credited += s.cycles;
    // Continues at the caller, as if the body had run and returned; sp and ra are not among the
    // replayed registers.
    ctx->pc = ctx->gpr[kRa];
}

bool arm_capture(CPUState* ctx, uint32_t key) {
    Capture& c = s_ds.cap;
    if (c.read_flag == nullptr) {
        c.read_flag = static_cast<uint8_t*>(std::calloc(DS_CAPTURE_SPACE, 1));
        c.written_flag = static_cast<uint8_t*>(std::calloc(DS_CAPTURE_SPACE, 1));
        c.first_value = static_cast<uint8_t*>(std::malloc(DS_CAPTURE_SPACE));
        // All three arrays or none: after a failure the pointers are null again and the next
        // capture retries. free accepts null.
        if (!c.read_flag || !c.written_flag || !c.first_value) {
            std::free(c.read_flag), std::free(c.written_flag), std::free(c.first_value);
            c.read_flag = c.written_flag = c.first_value = nullptr;
            return false;
        }
    }
    clear_touched();
    c.sp = ctx->gpr[kSp];
    c.ra = ctx->gpr[kRa];
    std::memcpy(c.args, ctx->gpr + kA0, sizeof c.args);
    c.ctx = ctx;
    c.key = key;
    c.start = psx_get_cycle_count();
    s_ds.captures_armed++;
    // Switched on last, so the hooks never see a half-filled capture.
    psx_ds_recording_set(1);
    return true;
}

// The shard folder for a game id, or "" when the id cannot be one folder
// name or the path does not fit.
std::string shard_folder(const char* root, const char* game_id) {
    const std::string id = game_id != nullptr ? game_id : "";
    // The id becomes one path component; a slash or a dot name would lead to another folder.
    if (id.empty() || id == "." || id == ".." || id.find('/') != std::string::npos) {
        std::fprintf(stderr,
                     "[DataShards] game id \"%s\" is no folder name; shards stay in memory\n",
                     id.c_str());
        return "";
    }
    char path[kFolderCapacity];
    const int n = std::snprintf(path, sizeof path, "%s/%s/datashards", root, id.c_str());
    // snprintf returns the length it wanted, so 1023 characters fit and 1024 mean a cut path.
    if (n < 0 || size_t(n) >= sizeof path) {
        std::fprintf(stderr, "[DataShards] shard folder path too long; shards stay in memory\n");
        return "";
    }
    return path;
}

}  // namespace

extern "C" {

void ds_init(const char* cache_dir, const char* game_id) {
    s_ds.folder = cache_dir != nullptr ? shard_folder(cache_dir, game_id) : "";
    if (!s_ds.folder.empty()) psx_make_dirs(s_ds.folder.c_str());
}

// Stops new lookups and captures; a capture already running still ends at its return.
void ds_set_enabled(int on) { s_ds.enabled = on != 0; }

// Returns 1 when the call was replayed: pc is then already the return address and the body must
// not run. After 0 the body runs as usual.
int psx_datashard_enter(CPUState* ctx, uint32_t key) {
    if (!s_ds.enabled) return 0;
    s_ds.enters++;
    s_ds.last_key = key;
    // Nothing is replayed or armed inside a capture. The captured key coming again, by recursion
    // or after a return that was not seen, spoils it, as does another context.
    if (g_ds_recording) {
        // A callee on the captured context belongs to the capture.
        if (ctx != s_ds.cap.ctx || key == s_ds.cap.key) poison(kStale);
        return 0;
    }
    load_key(key);
    for (DataShard* s = bucket_of(key); s != nullptr; s = s->next) {
        if (s->key != key || std::memcmp(s->args, ctx->gpr + kA0, sizeof s->args) != 0) continue;
        // The search goes on after a mismatch, since an older shard may hold the same arguments
        // with other memory contents. verify_fail thus counts shards, not calls.
        if (!inputs_match(*s)) {
            s_ds.verify_fail++;
            continue;
        }
        replay(ctx, *s);
        return 1;
    }
    arm_capture(ctx, key);
    return 0;
}

void psx_datashard_ret(CPUState* ctx) {
    const Capture& c = s_ds.cap;
    // Returns of nested calls come here too; a different sp or ra tells them from the captured
    // one.
    if (!g_ds_recording || ctx != c.ctx || ctx->gpr[kSp] != c.sp || ctx->gpr[kRa] != c.ra) return;
    // Off before the shard is built. The marks are cleared last, as the ranges are made from them.
    psx_ds_recording_set(0);
    if (!c.poisoned) complete_capture(ctx);
    clear_touched();
}

void ds_note_read(uint32_t address, uint32_t width) {
    Capture& c = s_ds.cap;
    for_each_byte(address, width, [&c](uint32_t o) {
        // A byte the call wrote itself is no input, and a later read must not replace the first
        // value.
        if (c.written_flag[o] || c.read_flag[o]) return true;
        c.read_flag[o] = 1;
        c.first_value[o] = *host_bytes(o);
        return touch(o);
    });
}

void ds_note_write(uint32_t address, uint32_t width) {
    Capture& c = s_ds.cap;
    for_each_byte(address, width, [&c](uint32_t o) {
        // The read flag is left alone, so a byte can be both input and output. Its value is taken
        // at the return.
        if (c.written_flag[o]) return true;
        c.written_flag[o] = 1;
        return touch(o);
    });
}

void ds_note_dma_write(void) { poison(kDma); }
void ds_note_mmio(void) { poison(kMmio); }

// The debug server's determinism tracking is not built, so a thread switch
// only spoils a running capture.
void ds_note_thread_switch(void) { poison(kThread); }

int ds_stats_json(char* buffer, int capacity) {
    if (buffer == nullptr || capacity <= 0) return 0;
    using ull = unsigned long long;
    const DataShardState& s = s_ds;
    // Writes members without enclosing braces, for the caller to place in an object. The result is
    // the full length wanted, which can reach or exceed capacity when the text was cut.
    return std::snprintf(
        buffer, size_t(capacity),
        "\"enabled\":%d,\"enters\":%llu,\"replays\":%llu,\"captures_armed\":%llu,"
        "\"captures_ok\":%llu,\"captures_poisoned\":%llu,\"verify_fail\":%llu,\"shards\":%u,"
        "\"bytes_replayed\":%llu,\"cyc_credited\":%llu,\"recording\":%d,\"last_key\":\"0x%08X\","
        "\"last_poison_key\":\"0x%08X\",\"poison_mmio\":%u,\"poison_dma\":%u,"
        "\"poison_thread\":%u,\"poison_budget\":%u,\"poison_stale\":%u",
        int(s.enabled), ull(s.enters), ull(s.replays), ull(s.captures_armed), ull(s.captures_ok),
        ull(s.captures_poisoned), ull(s.verify_fail), s.shards, ull(s.bytes_replayed),
        ull(s.cyc_credited), int(g_ds_recording), s.last_key, s.last_poison_key, s.poison[kMmio],
        s.poison[kDma], s.poison[kThread], s.poison[kBudgetReason], s.poison[kStale]);
}

}  // extern "C"

namespace {

// The bus offers its accesses through its record; capture is switched on
// only in this file, so the hooks are attached whenever it can be on.
[[maybe_unused]] const bool attached_to_bus = [] {
    // I/O needs no entry here: capture_offset poisons when a noted access falls there.
    const BusDataShardHooks hooks = {ds_note_read, ds_note_write, ds_note_dma_write,
                                     ds_note_thread_switch};
    bus_attach_data_shard_hooks(&hooks);
    return true;
}();

}  // namespace
