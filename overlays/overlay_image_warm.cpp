// The image-warm thread and its slots, one per cache index.
#include "overlays/overlay_image_warm.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "overlays/overlay_cache.h"
#include "overlays/overlay_candidates.h"
#include "platform/host_time.h"
#include "platform/shared_library.h"

namespace {

constexpr uint32_t kBootRegion = 0x00010000u;
constexpr int kMaxFunctions = 8;
// The warm thread yields to the game.
constexpr int kWarmNice = 10;

struct OverlayImageWarmSlot {
    std::atomic<int32_t> state{kWarmIdle};
    void* handle = nullptr;  // owned while the state is 2
};

struct ImageWarmState {
    OverlayImageWarmSlot s_image_warm[CACHE_IDX_CAP];
    int s_image_warm_enabled = 1;
    std::atomic<uint64_t> s_image_warm_not_before_ms{0};
    int s_capacity_warm_dropped = 0;
};
ImageWarmState s;

// The counters are plain integers in a header shared with C, yet the warm thread and its starter
// both change them, so the changes here go through an atomic view.
std::atomic_ref<uint32_t> pending() {
    return std::atomic_ref<uint32_t>(g_overlay_image_warm_pending);
}
std::atomic_ref<uint32_t> loaded() {
    return std::atomic_ref<uint32_t>(g_overlay_image_warm_loaded);
}

// Answers null for an index outside the table, which the functions taking a cache index treat as
// nothing to do.
OverlayImageWarmSlot* slot(int i) {
    return i >= 0 && i < CACHE_IDX_CAP ? &s.s_image_warm[i] : nullptr;
}

void lower_priority() {
    // On Linux the nice value of one thread is set through its thread id.
    setpriority(PRIO_PROCESS, id_t(::syscall(SYS_gettid)), kWarmNice);
}

// Maps a library after the same ownership check every load makes.
void* map_image(const std::string& path, const std::string& root) {
    char why[256];
    // A file refused by the check and a file that fails to open both answer null, and the reason
    // is dropped; the slot then becomes kWarmFailed.
    if (!psx_library_file_trusted(path.c_str(), root.c_str(), why, sizeof why)) return nullptr;
    char err[256];
    return psx_library_open(path.c_str(), err, sizeof err);
}

}  // namespace

// Holds its own copies of the paths and the root, so the thread does not read the cache table
// while it works.
struct OverlayImageWarmJob {
    struct Item {
        int index;
        std::string path;
    };
    std::vector<Item> items;
    std::string root;
};

extern "C" {

uint32_t g_overlay_image_warm_loaded;
uint32_t g_overlay_image_warm_pending;

void overlay_image_warm_main(OverlayImageWarmJob* job) {
    lower_priority();
    for (;;) {
        // The start time is read again on every pass. With 120 ms to wait the naps are 50, 50 and
        // 20 ms, so a change is noticed after about 50 ms at the latest.
        const uint64_t now = psx_host_mono_ms(), not_before = s.s_image_warm_not_before_ms.load();
        if (now >= not_before) break;
        // Short naps, so that a delay moved meanwhile is honoured.
        std::this_thread::sleep_for(
            std::chrono::milliseconds(std::min<uint64_t>(not_before - now, 50)));
    }
    for (const OverlayImageWarmJob::Item& it : job->items) {
        OverlayImageWarmSlot& w = s.s_image_warm[it.index];
        // A slot cancelled before its turn is not mapped at all.
        if (w.state.load() == kWarmQueued) {
            void* handle = map_image(it.path, job->root);
            int32_t expected = kWarmQueued;
            // Stored before the state changes, so that whoever sees kWarmLoaded also finds the
            // handle.
            if (handle != nullptr) w.handle = handle;
            // Mapping takes time and the slot stays queued meanwhile, so a cancel can arrive in
            // between. This exchange settles it: it succeeds only if the slot is still queued,
            // otherwise the image is closed here.
            if (w.state.compare_exchange_strong(expected, handle ? kWarmLoaded : kWarmFailed)) {
                if (handle) loaded().fetch_add(1);
            } else {
                // Cancelled meanwhile: the image is not wanted.
                w.handle = nullptr;
                if (handle) psx_library_close(handle);
                w.state.store(kWarmIdle);
            }
        } else {
            // Returns a cancelled slot to idle, so that it can be queued again.
            int32_t expected = kWarmCancelled;
            w.state.compare_exchange_strong(expected, kWarmIdle);
        }
        // Runs once per item whatever became of it, so the count falls back by exactly what the
        // job added.
        pending().fetch_sub(1);
    }
    delete job;
}

void overlay_image_warm_seed_boot_text(void) {
    // Nothing is queued while warming is off, after the images were dropped, or when the candidate
    // table is already full.
    if (!s.s_image_warm_enabled || s.s_capacity_warm_dropped || overlay_cand_count() >= CAND_CAP)
        return;
    auto* job = new OverlayImageWarmJob;
    job->root = overlay_cache_root();
    // The second bound keeps the index inside the slot table, should the cache list be longer.
    for (int i = 0; i < overlay_cache_count() && i < CACHE_IDX_CAP; i++) {
        const OverlayCacheEntry* e = overlay_cache_entry(i);
        if (e->region != kBootRegion || e->suppressed || e->function_count < 1 ||
            e->function_count > kMaxFunctions)
            continue;
        int32_t expected = kWarmIdle;
        // Only an idle slot is taken, so a second seeding does not queue a library twice. A failed
        // slot is not tried again until the reset.
        if (!s.s_image_warm[i].state.compare_exchange_strong(expected, kWarmQueued)) continue;
        job->items.push_back({i, e->path});
        // Counted before the thread exists, so its subtractions cannot take the count below zero.
        pending().fetch_add(1);
    }
    if (job->items.empty()) {
        delete job;
        return;
    }
    try {
        // The detached thread owns the job from here on and deletes it; nothing waits for its end.
        std::thread(overlay_image_warm_main, job).detach();
    } catch (const std::system_error&) {
        // No thread could be started, so the slots and the count are put back, and a later seeding
        // may try again.
        for (const OverlayImageWarmJob::Item& it : job->items) {
            s.s_image_warm[it.index].state.store(kWarmIdle);
            pending().fetch_sub(1);
        }
        delete job;
    }
}
}

void overlay_image_warm_configure(int enabled, uint64_t not_before_ms) {
    s.s_image_warm_enabled = enabled ? 1 : 0;
    s.s_image_warm_not_before_ms.store(not_before_ms);
}

void overlay_image_warm_cancel(int i) {
    OverlayImageWarmSlot* w = slot(i);
    int32_t expected = kWarmQueued;
    // Changes a queued slot only; a loaded image needs overlay_image_warm_release instead.
    if (w) w->state.compare_exchange_strong(expected, kWarmCancelled);
}

void overlay_image_warm_release(int i) {
    OverlayImageWarmSlot* w = slot(i);
    if (w == nullptr || w->state.load() != kWarmLoaded) return;
    void* handle = w->handle;
    // The handle is taken out before the slot turns idle. An idle slot may be queued again, and
    // the thread could then store a new handle that a late clearing would lose.
    w->handle = nullptr;
    w->state.exchange(kWarmIdle);
    if (handle) psx_library_close(handle);
}

void overlay_image_warm_drop_all(void) {
    if (s.s_capacity_warm_dropped) return;
    for (int i = 0; i < CACHE_IDX_CAP; i++) {
        // Cancelling has to come before releasing. If the thread finishes a slot just before the
        // cancel, the slot is loaded and the release catches it; in the opposite order that image
        // would stay mapped.
        overlay_image_warm_cancel(i);
        overlay_image_warm_release(i);
    }
    // Also blocks later seeding, until the reset clears it.
    s.s_capacity_warm_dropped = 1;
}

int overlay_image_warm_dropped(void) { return s.s_capacity_warm_dropped; }

int32_t overlay_image_warm_state(int i) {
    const OverlayImageWarmSlot* w = slot(i);
    return w ? w->state.load() : kWarmIdle;
}

void overlay_image_warm_reset(void) {
    // Loaded images are closed first, because overwriting their states would leave the handles
    // without an owner.
    for (int i = 0; i < CACHE_IDX_CAP; i++) overlay_image_warm_release(i);
    for (OverlayImageWarmSlot& w : s.s_image_warm) w.state.store(kWarmIdle);
    s.s_image_warm_enabled = 1;
    s.s_image_warm_not_before_ms.store(0);
    s.s_capacity_warm_dropped = 0;
    g_overlay_image_warm_loaded = 0;
    g_overlay_image_warm_pending = 0;
}
