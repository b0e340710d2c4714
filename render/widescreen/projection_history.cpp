// Projection histories: every GTE perspective projection of a guest frame
// with its camera, matched with the same projection of the next frame, so
// that a render pass can draw a repeated projection with a camera blended
// toward the next frame's. The hook runs inside the GTE's command; it
// allocates nothing (lists and indexes are sized at creation).
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "render/widescreen/motion_blend.h"
#include "runtime/core/cycles.h"
#include "runtime/core/gte_services.h"

namespace {

// Records the perspective commands of a guest frame and pairs them with their repeats in the next,
// so that a replay can put in a camera between the two. A capture starts by turning the last list
// into the previous one and sorting an index over it; the hook then appends commands, and the
// capture's end gives matched previous records the newer camera. A replay looks commands up in
// that same previous list, so it needs a finished capture before it. One history at a time is
// active and owns the global hook.
constexpr uint32_t kMaxCapacity = 262144;
constexpr double kReplayMaxAngle = 1.2;

struct ProjectionRecord {
    uint64_t key;
    uint32_t command;
    uint32_t inputs[6];  // V0 (and V1, V2 for RTPT) as the data words hold them
    uint32_t camera[8];  // control words 0-7: rotation and translation
    // Meaningful only while has_following is nonzero; the end of a capture fills it from the
    // matching newer record.
    MotionMatrix following;
    int has_following;
};

struct ProjectionList {
    ProjectionRecord* records;
    uint32_t count;
};

uint32_t input_words(uint32_t command) { return (command & 63u) == 0x30u ? 6 : 2; }

bool same_inputs(const ProjectionRecord& a, const ProjectionRecord& b) {
    // Comparing the commands first makes a's input length valid for b too. Equal keys don't prove
    // equal inputs, because different inputs can hash alike.
    return a.command == b.command &&
           std::memcmp(a.inputs, b.inputs, input_words(a.command) * sizeof(uint32_t)) == 0;
}

MotionMatrix camera_matrix(const uint32_t* c) {
    MotionMatrix m{};
    // Each word holds two signed elements, low half first: 0xFFFF1000 in c[0] gives 4096 and -1.
    // The upper half of c[4] is dropped.
    const int16_t e[9] = {int16_t(c[0]),       int16_t(c[0] >> 16), int16_t(c[1]),
                          int16_t(c[1] >> 16), int16_t(c[2]),       int16_t(c[2] >> 16),
                          int16_t(c[3]),       int16_t(c[3] >> 16), int16_t(c[4])};
    for (int i = 0; i < 9; ++i) m.m[i / 3][i % 3] = e[i];
    for (int i = 0; i < 3; ++i) m.t[i] = int32_t(c[5 + i]);
    return m;
}

// As CTC2 leaves the words: pairs, the last element sign-extended.
void set_camera(uint32_t* c, const MotionMatrix& m) {
    const int16_t* e = &m.m[0][0];
    // The uint16_t cast keeps a negative low element from spreading its sign into its neighbour:
    // -1 and 2 pack to 0x0002FFFF.
    for (int i = 0; i < 4; ++i)
        c[i] = uint32_t(uint16_t(e[2 * i])) | uint32_t(uint16_t(e[2 * i + 1])) << 16;
    c[4] = uint32_t(int32_t(e[8]));
    for (int i = 0; i < 3; ++i) c[5 + i] = uint32_t(m.t[i]);
}

}  // namespace

struct PsxProjectionHistory {
    uint32_t capacity;
    ProjectionList current, previous;
    uint32_t* index;  // previous records ordered by (key, position): the key map
    uint8_t* used;    // one byte per previous record during a replay
    int previous_valid;
    PsxProjectionStats stats;
    // Each begin function sets one of these and clears the other.
    int capturing, replaying;
    double factor;
    PsxProjectionHistory* next;
};

namespace {

struct ProjectionState {
    PsxProjectionHistory* histories;
    PsxProjectionHistory* active;
};

ProjectionState ps;

// Takes over from whichever history was active and leaves that one's flags as they are.
void serve(PsxProjectionHistory* h) {
    ps.active = h;
    g_psx_projection_command = psx_projection_command;
}

void stop_serving(PsxProjectionHistory* h) {
    // Ending an older history must not unhook one that began serving later.
    if (ps.active != h) return;
    ps.active = nullptr;
    g_psx_projection_command = nullptr;
}

// Zero counts make the old records unreachable while their memory stays allocated. The hook is
// left alone, so callers remove it themselves.
void clear(PsxProjectionHistory* h) {
    h->current.count = h->previous.count = 0;
    h->previous_valid = 0;
    h->stats = PsxProjectionStats{};
    h->capturing = h->replaying = 0;
    h->factor = 1.0;
    std::memset(h->used, 0, h->capacity);
}

// The first previous record of the key, as a position in the index.
uint32_t first_of(const PsxProjectionHistory* h, uint64_t key) {
    const ProjectionRecord* prev = h->previous.records;
    // Finds the start of a run of equal keys; callers walk on until the key changes. With keys 5,
    // 7, 7, 9, key 7 gives position 1, and key 8 gives 3, where the walk ends at once.
    const uint32_t* it =
        std::lower_bound(h->index, h->index + h->previous.count, key,
                         [prev](uint32_t i, uint64_t k) { return prev[i].key < k; });
    return uint32_t(it - h->index);
}

uint64_t projection_key(const CPUState* cpu, uint32_t command) {
    uint64_t k = 0x14650FB0739D0383ull;
    auto fold = [&k](uint32_t v) { k = (k ^ v) * 0x100000001B3ull; };
    // Dropping the top three address bits gives a caller at 0x80012340 and its mirror at
    // 0xA0012340 the same key. The camera stays out of the key because it may change between
    // frames.
    fold(cpu->gpr[31] & 0x1FFFFFFFu);
    fold(command);
    for (uint32_t i = 0; i < input_words(command); ++i) fold(cpu->gte_data[i]);
    return k;
}

}  // namespace

extern "C" {

PsxProjectionHistory* psx_projection_create(uint32_t capacity) {
    if (capacity == 0 || capacity > kMaxCapacity) return nullptr;
    auto* h = static_cast<PsxProjectionHistory*>(std::calloc(1, sizeof(PsxProjectionHistory)));
    if (!h) return nullptr;
    h->capacity = capacity;
    h->current.records =
        static_cast<ProjectionRecord*>(std::calloc(capacity, sizeof(ProjectionRecord)));
    h->previous.records =
        static_cast<ProjectionRecord*>(std::calloc(capacity, sizeof(ProjectionRecord)));
    h->index = static_cast<uint32_t*>(std::calloc(capacity, sizeof(uint32_t)));
    h->used = static_cast<uint8_t*>(std::calloc(capacity, 1));
    // Failed allocations are null, which free accepts, so one path undoes any partial set.
    if (!h->current.records || !h->previous.records || !h->index || !h->used) {
        std::free(h->current.records);
        std::free(h->previous.records);
        std::free(h->index);
        std::free(h->used);
        std::free(h);
        return nullptr;
    }
    h->factor = 1.0;
    h->next = ps.histories;
    ps.histories = h;
    return h;
}

void psx_projection_destroy(PsxProjectionHistory* h) {
    if (!h) return;
    // Must come before the frees, or the hook could still reach the freed records.
    stop_serving(h);
    for (PsxProjectionHistory** at = &ps.histories; *at; at = &(*at)->next)
        if (*at == h) {
            *at = h->next;
            break;
        }
    std::free(h->current.records);
    std::free(h->previous.records);
    std::free(h->index);
    std::free(h->used);
    std::free(h);
}

void psx_projection_invalidate(PsxProjectionHistory* h) {
    if (!h) return;
    stop_serving(h);
    clear(h);
}

void psx_projection_capture_begin(PsxProjectionHistory* h) {
    if (!h || g_psx_render_pass_active) return;
    // Exchanges the buffers without copying records; the older list's buffer is then overwritten
    // by the new capture.
    std::swap(h->current, h->previous);
    h->current.count = 0;
    const ProjectionRecord* prev = h->previous.records;
    for (uint32_t i = 0; i < h->previous.count; ++i) h->index[i] = i;
    // Equal keys fall back to capture order, which std::sort alone wouldn't keep. Identical
    // projections repeated within a frame therefore pair first with first, second with second.
    std::sort(h->index, h->index + h->previous.count, [prev](uint32_t a, uint32_t b) {
        return prev[a].key != prev[b].key ? prev[a].key < prev[b].key : a < b;
    });
    for (uint32_t i = 0; i < h->previous.count; ++i) h->previous.records[i].has_following = 0;
    h->stats = PsxProjectionStats{};
    h->capturing = 1;
    h->replaying = 0;
    serve(h);
}

void psx_projection_capture_end(PsxProjectionHistory* h, uint32_t frames, double limit) {
    if (!h) return;
    h->capturing = 0;
    stop_serving(h);
    h->stats.captured = h->current.count;
    // The first capture after creation or a clear has nothing to pair with, but it sets
    // previous_valid so that the next one can be matched.
    const bool usable = h->previous_valid && h->previous.count > 0 && frames >= 1 && frames <= 8;
    h->previous_valid = 1;
    if (!usable) return;
    // Each new record follows the first unclaimed previous record with the
    // same key and inputs; a camera that moved further than frames x limit
    // is no continuation.
    std::memset(h->used, 0, h->previous.count);
    for (uint32_t n = 0; n < h->current.count; ++n) {
        const ProjectionRecord& rec = h->current.records[n];
        for (uint32_t at = first_of(h, rec.key); at < h->previous.count; ++at) {
            const uint32_t i = h->index[at];
            ProjectionRecord& old = h->previous.records[i];
            if (old.key != rec.key) break;
            if (h->used[i] || !same_inputs(old, rec)) continue;
            // Claimed before the distance test: a record that moved too far uses up its candidate
            // and stays unmatched, which keeps later repeats in step.
            h->used[i] = 1;
            const MotionMatrix now = camera_matrix(rec.camera);
            const MotionMatrix was = camera_matrix(old.camera);
            double d2 = 0;
            for (int k = 0; k < 3; ++k) {
                // Widened before subtracting, since the difference of two 32-bit translations can
                // overflow 32 bits.
                const double d = double(now.t[k]) - double(was.t[k]);
                d2 += d * d;
            }
            // Squares are compared to avoid a root: 2 frames at limit 100 allow a distance of 200,
            // so d2 up to 40000. A limit of 0 or less turns the test off.
            if (limit > 0 && d2 > (frames * limit) * (frames * limit)) break;
            old.following = now;
            old.has_following = 1;
            h->stats.matched++;
            break;
        }
    }
    std::memset(h->used, 0, h->previous.count);
}

void psx_projection_replay_begin(PsxProjectionHistory* h, uint32_t phase) {
    if (!h || !g_psx_render_pass_active) return;
    // Claims last for one replay, so a later pass can match the same records again.
    std::memset(h->used, 0, h->capacity);
    // Phase 32768 gives 0.5; anything above 65536 is held at 1.0, the following camera.
    h->factor = double(std::min(phase, 65536u)) / 65536.0;
    h->capturing = 0;
    h->replaying = 1;
    serve(h);
}

void psx_projection_replay_end(PsxProjectionHistory* h) {
    if (!h) return;
    h->replaying = 0;
    stop_serving(h);
}

int psx_projection_command(CPUState* cpu, uint32_t command) {
    PsxProjectionHistory* h = ps.active;
    const uint32_t op = command & 63u;
    if (!h || !cpu || (op != 0x01u && op != 0x30u)) return 0;
    // A replay still active after its render pass ended is stopped here, before it can alter the
    // cameras of ordinary guest drawing.
    if (h->replaying && !g_psx_render_pass_active) {
        h->replaying = 0;
        stop_serving(h);
        return 0;
    }
    ProjectionRecord rec;
    rec.key = projection_key(cpu, command);
    rec.command = command;
    std::memset(rec.inputs, 0, sizeof rec.inputs);
    std::memcpy(rec.inputs, cpu->gte_data, input_words(command) * sizeof(uint32_t));
    std::memcpy(rec.camera, cpu->gte_ctrl, sizeof rec.camera);
    if (h->capturing && !g_psx_render_pass_active) {
        // A full list drops the command and counts it, because the hook may not allocate.
        if (h->current.count >= h->capacity) {
            h->stats.overflowed++;
            return 0;
        }
        rec.has_following = 0;
        h->current.records[h->current.count++] = rec;
        return 0;
    }
    if (!h->replaying) return 0;
    for (uint32_t at = first_of(h, rec.key); at < h->previous.count; ++at) {
        const uint32_t i = h->index[at];
        const ProjectionRecord& old = h->previous.records[i];
        if (old.key != rec.key) break;
        // Unlike the pairing at the capture's end, the camera must match exactly here: the blend
        // starts from the recorded camera, and equal inputs may be drawn under several cameras.
        if (h->used[i] || !same_inputs(old, rec) ||
            std::memcmp(old.camera, rec.camera, sizeof rec.camera) != 0)
            continue;
        h->used[i] = 1;
        const MotionMatrix own = camera_matrix(old.camera);
        // With no following camera, or an identical one, the control words stay untouched. The
        // record is already claimed, so the next repeat moves on to its own.
        if (!old.has_following || std::memcmp(&own, &old.following, sizeof own) == 0) return 0;
        MotionMatrix blended;
        psx_motion_blend_matrix(&own, &old.following, h->factor, kReplayMaxAngle, &blended);
        // Overwrites the live camera words and keeps no copy of them; the return value 1 reports
        // the change.
        set_camera(cpu->gte_ctrl, blended);
        h->stats.replayed++;
        return 1;
    }
    return 0;
}

void psx_projection_stats(const PsxProjectionHistory* h, PsxProjectionStats* out) {
    if (!out) return;
    *out = h ? h->stats : PsxProjectionStats{};
}

void psx_projection_reset_session(void) {
    // The histories stay registered and allocated, so their owners can start a new capture with
    // them.
    for (PsxProjectionHistory* h = ps.histories; h; h = h->next) clear(h);
    ps.active = nullptr;
    g_psx_projection_command = nullptr;
}

}  // extern "C"
