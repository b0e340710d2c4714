// The capture store: its configuration, the regions captured from CD-ROM DMA,
// snapshots of RAM and the interpreter's evidence, page selection, and the
// writes that turn them into committed capture files.
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

#include "overlays/overlay_cache.h"
#include "overlays/overlay_capture_internal.h"
#include "runtime/core/code_watch.h"
#include "runtime/core/memory.h"
#include "runtime/devices/dma/dma_host_hooks.h"
#include "runtime/disc/crc32.h"
#include "runtime/dispatch/dirty_ram.h"
#include "runtime/dispatch/fntrace.h"
#include "runtime/dispatch/interp.h"

namespace {

// A page covers 1,024 four-byte words, so it takes one bit in a page bitmap and 32 consecutive
// words in a bitmap of executed addresses.
constexpr uint32_t kPage = 4096;
// Writer threads yield to the game.
constexpr int kWriterNice = 10;

// The store's single state object, handed to other files by capture_state(). In this file
// s_commit_mutex guards the capture path and the history settings, but not s_entries.
OverlayCaptureState s;

// Text longer than the buffer is cut, and the result is terminated as long as size is not 0.
void copy_text(char* out, size_t size, const char* text) { std::snprintf(out, size, "%s", text); }

void set_path_text(const char* path) {
    {
        // The inner block drops the mutex once the path is copied, so preserve_writer_start() is
        // called without it.
        std::lock_guard<std::mutex> lock(s.s_commit_mutex);
        copy_text(s.s_capture_path, sizeof s.s_capture_path, path);
    }
    preserve_writer_start();
}

// The folder of the capture path: its text up to the last slash or
// backslash, "." when it has none.
void history_log_path(char* out, size_t size) {
    // Reads the path without locking; overlay_capture_configure_history() calls this with
    // s_commit_mutex already held.
    const char* p = s.s_capture_path;
    const char* cut = nullptr;
    for (const char* c = p; *c; c++)
        if (*c == '/' || *c == '\\') cut = c;
    // For "out/a.json" the cut is at index 3, which leaves "out". For "/a.json" the folder is
    // empty, and the slash in the format below still makes the result a root path.
    char dir[512] = ".";
    if (cut) std::snprintf(dir, sizeof dir, "%.*s", int(cut - p), p);
    std::snprintf(out, size, "%s/overlay_captures.addendum.jsonl", dir);
}

// Tests whole words from first_word up to but not including end_word; an empty range gives false.
bool word_range_any(const uint32_t* bits, uint32_t first_word, uint32_t end_word) {
    for (uint32_t w = first_word; w < end_word; w++)
        if (bits[w]) return true;
    return false;
}

// The memory is uninitialised and null on failure. It comes from malloc, so it must be released
// with std::free, not delete.
template <typename T>
T* alloc_array(size_t count) {
    return static_cast<T*>(std::malloc(count * sizeof(T)));
}

}  // namespace

OverlayCaptureState& capture_state() { return s; }

// Sets one bit in out for each page of the byte range that has at least one executed address.
// Widening adds a neighbour page on each side: bytes 0x3000 to 0x5000 cover pages 3 and 4, and
// widening looks at pages 2 to 5. Neighbours also need executed code to be marked.
void capture_executed_pages(uint32_t* out, uint32_t word_count, const uint32_t* exec_bits,
                            uint32_t first_byte, uint32_t end_byte, PageMode mode) {
    // Cleared before the early return, so an empty or out-of-range request yields an empty bitmap
    // instead of leftover memory.
    std::memset(out, 0, size_t(word_count) * 4);
    const uint32_t ram = g_psx_ram_size;
    if (end_byte > ram) end_byte = ram;
    if (first_byte >= end_byte) return;
    // end_byte is exclusive, hence the minus one: an end of 0x2000 stops at page 1. The check
    // above keeps the subtraction from wrapping at 0.
    uint32_t first = first_byte / kPage, last = (end_byte - 1) / kPage;
    if (mode == PageMode::widening) {
        // The next page is added only if it starts inside RAM. With 2 MB the last page is 511, and
        // 512 * 4096 equals the RAM size, so it stays 511. The line below likewise keeps page 0
        // from wrapping.
        if (uint64_t(last + 1) * kPage < ram) last++;
        if (first_byte >= kPage) first--;
    }
    for (uint32_t page = first; page <= last; page++) {
        // Skips pages that either bitmap is too short for, which protects the write to out as well
        // as the read of exec_bits.
        if (page / 32 >= word_count || page * 32 + 32 > OVERLAY_CAPTURE_BITMAP_WORDS) continue;
        if (word_range_any(exec_bits, page * 32, page * 32 + 32))
            out[page / 32] |= 1u << (page % 32);
    }
}

// Frees the five arrays but neither the struct nor its pointer values, so the arrays must not be
// used or freed again afterwards.
void capture_snapshot_free_buffers(OverlayCaptureSnapshot* snapshot) {
    std::free(snapshot->ram);
    std::free(snapshot->dispatch_bits);
    std::free(snapshot->segment_bits);
    std::free(snapshot->exec_bits);
    std::free(snapshot->page_bits);
}

// The number becomes part of the temporary file name, so each write needs a fresh one.
uint64_t capture_next_snapshot_seq(void) { return uint64_t(++s.s_snapshot_seq); }

extern "C" {

// Null or empty text selects the default name. A path that is too long returns 0 and leaves the
// earlier path in force; the limit excludes the terminator, which is why path buffers are one byte
// larger.
int overlay_capture_set_path(const char* path) {
    if (path == nullptr || *path == 0) path = "overlay_captures.json";
    const size_t length = std::strlen(path);
    if (length > OVERLAY_CAPTURE_PATH_MAX) {
        std::fprintf(stderr, "brantovex: overlay capture path is too long (%zu bytes)\n", length);
        return 0;
    }
    set_path_text(path);
    return 1;
}

void overlay_capture_init(const char* dir) {
    char path[OVERLAY_CAPTURE_PATH_MAX + 1];
    std::snprintf(path, sizeof path, "%s/overlay_captures.json", dir ? dir : ".");
    set_path_text(path);
}

void overlay_capture_set_out_dir(const char* dir) { overlay_capture_init(dir); }

// Switching off stops new regions from being recorded but leaves s_active set, so what was already
// captured can still be written.
void overlay_capture_set_enabled(int on) { s.s_enabled = on != 0; }

int overlay_capture_is_active(void) { return s.s_active; }

// Starts a new history session: sequence, last signature and written count go back to zero even
// when the settings are unchanged.
void overlay_capture_configure_history(int enabled, const char* persist_dir, const char* game_id) {
    std::lock_guard<std::mutex> lock(s.s_commit_mutex);  // a writer may be committing
    s.s_history_persist_dir[0] = 0;
    s.s_history_sequence = 0;
    s.s_history_last_sig = 0;
    s.s_history_written = 0;
    s.s_history_enabled = enabled != 0;
    const char* id = game_id && *game_id ? game_id : "UNKNOWN";
    size_t n = 0;
    for (; id[n] && n < sizeof s.s_history_game_id - 1; n++) {
        const char c = id[n];
        // Other characters become underscores, so the id holds no separators or dots: "AB_12.3"
        // turns into "AB_12_3".
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                          (c >= '0' && c <= '9') || c == '-' || c == '_';
        s.s_history_game_id[n] = keep ? c : '_';
    }
    s.s_history_game_id[n] = 0;
    if (persist_dir && *persist_dir)
        copy_text(s.s_history_persist_dir, sizeof s.s_history_persist_dir, persist_dir);
    // Derived from the capture path as it is now. Setting another path later does not recompute it
    // here, so the path has to be set before this call.
    history_log_path(s.s_history_addendum, sizeof s.s_history_addendum);
    char stamp[32] = "";
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    // If the time cannot be converted, the stamp stays empty and the session name is just the
    // process id part.
    if (gmtime_r(&now, &utc)) std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
    std::snprintf(s.s_history_session, sizeof s.s_history_session, "%s-p%d", stamp,
                  int(::getpid()));
    if (s.s_history_enabled) {
        const bool persist = s.s_history_persist_dir[0] != 0;
        std::printf("brantovex: durable overlay capture history enabled (%s%s%s)\n",
                    s.s_history_addendum, persist ? "; immutable dir=" : "",
                    persist ? s.s_history_persist_dir : "");
    }
}

// Keeps the latest bytes for each load address. Nothing is recorded until the game has started;
// the first accepted transfer after that sets s_active, which this function never clears.
void overlay_capture_on_dma(uint32_t load_addr, uint32_t size, const uint8_t* bytes) {
    if (!s.s_enabled || size == 0 || bytes == nullptr) return;
    if (!s.s_active) {
        if (!fntrace_is_game_started()) return;
        s.s_active = 1;
    }
    OverlayCaptureRegion* hit = nullptr;
    for (OverlayCaptureRegion& r : s.s_entries)
        if (r.load_addr == load_addr) {
            hit = &r;
            break;
        }
    if (hit && hit->size == size && hit->bytes && std::memcmp(hit->bytes.get(), bytes, size) == 0)
        return;  // an identical reload
    // The copy is made before the region is touched, so a failed allocation leaves the earlier
    // size and bytes intact and matching.
    std::unique_ptr<uint8_t[]> copy(new (std::nothrow) uint8_t[size]);
    if (!copy) return;
    std::memcpy(copy.get(), bytes, size);
    if (hit) {
        hit->size = size;
        hit->bytes = std::move(copy);
    } else {
        // The limit applies to new load addresses only; a known address can still be refreshed
        // when the list is full.
        if (s.s_entries.size() >= OVERLAY_CAPTURE_MAX_REGIONS) return;
        try {
            s.s_entries.push_back(OverlayCaptureRegion{load_addr, size, std::move(copy)});
        } catch (const std::bad_alloc&) {
            return;
        }
    }
    // Reached only when the region was stored, so identical reloads and dropped transfers do not
    // trigger a cache check.
    overlay_loader_check_cache(load_addr, size, bytes);
}

unsigned overlay_capture_count(void) { return unsigned(s.s_entries.size()); }

// Lays the captured regions over a zeroed buffer and hashes all of it, so gaps count as zero bytes
// and a later entry wins where two overlap. A failed allocation also returns 0.
uint32_t overlay_capture_get_region_crc(uint32_t addr, uint32_t size) {
    // At least one byte is requested because calloc may return null for size 0, which would look
    // like a failure.
    uint8_t* buffer = static_cast<uint8_t*>(std::calloc(size ? size : 1, 1));
    if (!buffer) return 0;
    for (const OverlayCaptureRegion& r : s.s_entries) {
        // The lower bound is tested first so that the unsigned subtraction cannot wrap.
        if (!r.bytes || r.load_addr < addr || r.load_addr - addr >= size) continue;
        const uint32_t at = r.load_addr - addr;
        // Clips the region to the window: with addr 0x1000 and size 0x100, a region of 0x80 bytes
        // at 0x10C0 has offset 0xC0 and contributes 0x40 bytes.
        const uint32_t n = r.size < size - at ? r.size : size - at;
        std::memcpy(buffer + at, r.bytes.get(), n);
    }
    const uint32_t crc = crc32_compute(buffer, size);
    std::free(buffer);
    return crc;
}

// Copies RAM and evidence so that they can be written later while the game runs on. The caller
// owns the result and releases it with capture_snapshot_free(); null means no RAM or no memory.
OverlayCaptureSnapshot* capture_snapshot_create(uint32_t first_byte, uint32_t end_byte) {
    const uint8_t* live_ram = memory_get_ram_ptr();
    if (!live_ram) return nullptr;
    const uint32_t words = dirty_ram_get_bitmap_word_count();
    // Zeroed, so that after a partly failed allocation the missing arrays are null and can be
    // passed to free.
    auto* snap =
        static_cast<OverlayCaptureSnapshot*>(std::calloc(1, sizeof(OverlayCaptureSnapshot)));
    if (!snap) return nullptr;
    snap->ram = alloc_array<uint8_t>(g_psx_ram_size);
    snap->dispatch_bits = alloc_array<uint32_t>(OVERLAY_CAPTURE_BITMAP_WORDS);
    // Three bitmaps back to back, one for each segment.
    snap->segment_bits = alloc_array<uint32_t>(3 * OVERLAY_CAPTURE_BITMAP_WORDS);
    snap->exec_bits = alloc_array<uint32_t>(OVERLAY_CAPTURE_BITMAP_WORDS);
    snap->page_bits = alloc_array<uint32_t>(words ? words : 1);
    if (!snap->ram || !snap->dispatch_bits || !snap->segment_bits || !snap->exec_bits ||
        !snap->page_bits) {
        capture_snapshot_free(snap);
        return nullptr;
    }
    std::memcpy(snap->ram, live_ram, g_psx_ram_size);
    std::memcpy(snap->dispatch_bits, g_dirty_ram_coverage.g_dirty_ram_dispatch_pc_bitmap,
                OVERLAY_CAPTURE_BITMAP_BYTES);
    std::memcpy(snap->segment_bits, g_dirty_ram_coverage.g_dirty_ram_dispatch_seg_bitmap,
                3 * OVERLAY_CAPTURE_BITMAP_BYTES);
    std::memcpy(snap->exec_bits, g_dirty_ram_coverage.g_dirty_ram_exec_pc_bitmap,
                OVERLAY_CAPTURE_BITMAP_BYTES);
    // Works on the copied bitmap rather than the live one, so the page selection agrees with the
    // evidence stored beside it.
    capture_executed_pages(snap->page_bits, words, snap->exec_bits, first_byte, end_byte,
                           PageMode::widening);
    snap->page_words = words;
    snap->seq = capture_next_snapshot_seq();
    return snap;
}

void capture_snapshot_free(OverlayCaptureSnapshot* snapshot) {
    if (!snapshot) return;
    capture_snapshot_free_buffers(snapshot);
    std::free(snapshot);
}

// Writes to a temporary file first and commits only a complete one. Returns 0 when the name does
// not fit or the write fails, otherwise the result of the commit.
uint64_t write_and_commit_snapshot(uint32_t page_words, const uint32_t* page_bits,
                                   const uint32_t* dispatch_bits, const uint32_t* segment_bits,
                                   const uint32_t* exec_bits, const uint8_t* ram,
                                   const char* reason, uint64_t seq) {
    // A private copy lets the slow JSON write run without holding the mutex.
    char path[OVERLAY_CAPTURE_PATH_MAX + 1];
    {
        std::lock_guard<std::mutex> lock(s.s_commit_mutex);
        copy_text(path, sizeof path, s.s_capture_path);
    }
    char temp[840];
    // Process id and sequence keep concurrent writers apart: process 77 with sequence 3 writes
    // "overlay_captures.json.77.3.tmp". A cut name is refused below, since it could lose that
    // distinction.
    const int n =
        std::snprintf(temp, sizeof temp, "%s.%lu.%llu.tmp", path,
                      static_cast<unsigned long>(::getpid()), static_cast<unsigned long long>(seq));
    if (n < 0 || size_t(n) >= sizeof temp) return 0;
    if (!write_json_snapshot(temp, page_words, page_bits, dispatch_bits, segment_bits, exec_bits,
                             ram)) {
        std::remove(temp);
        return 0;
    }
    return capture_commit_temp(temp, reason, seq);
}

// Writes straight from live RAM and bitmaps on the calling thread, without a snapshot, and selects
// exactly the executed pages of all RAM.
void overlay_capture_write_json(void) {
    const uint8_t* ram = memory_get_ram_ptr();
    if (!s.s_active || !ram) return;
    const uint32_t words = dirty_ram_get_bitmap_word_count();
    uint32_t* pages = alloc_array<uint32_t>(words ? words : 1);
    if (!pages) return;
    capture_executed_pages(pages, words, g_dirty_ram_coverage.g_dirty_ram_exec_pc_bitmap, 0,
                           g_psx_ram_size, PageMode::exact);
    const uint64_t seq = capture_next_snapshot_seq();
    write_and_commit_snapshot(words, pages, g_dirty_ram_coverage.g_dirty_ram_dispatch_pc_bitmap,
                              &g_dirty_ram_coverage.g_dirty_ram_dispatch_seg_bitmap[0][0],
                              g_dirty_ram_coverage.g_dirty_ram_exec_pc_bitmap, ram,
                              "shutdown-or-manual", seq);
    std::free(pages);
}

void capture_writer_thread_setup(const char* name) {
    // Linux limits thread names to 16 bytes with the terminator and rejects longer ones, so the
    // name is cut first.
    char short_name[16];
    copy_text(short_name, sizeof short_name, name);
    pthread_setname_np(pthread_self(), short_name);
    // On Linux the nice value of one thread is set through its thread id.
    setpriority(PRIO_PROCESS, id_t(::syscall(SYS_gettid)), kWriterNice);
}

}  // extern "C"

namespace {
// Capture is switched on here; CD-ROM transfers into RAM are offered to it.
[[maybe_unused]] const bool dma_attached = [] {
    DmaHostHooks hooks{};
    hooks.capture_before = overlay_capture_before_dma;
    hooks.capture_on = overlay_capture_on_dma;
    dma_attach_host_hooks(&hooks);
    return true;
}();
}  // namespace
