// Aspect-cone culling: the cone geometry, the decision's zones (visible,
// guard, hysteresis, outside), the queue guard, the state table's ageing,
// eviction and 4:3 reset, and the site lookups the interpreter uses.
#include <cstring>
#include <vector>

#include "render/widescreen/ws_cone_cull.h"
#include "render/widescreen/ws_debug.h"
#include "ws_fixture.h"

namespace {

constexpr uint32_t kSite = 0x80040000u;
constexpr uint32_t kSlti = 0x288202D4u;  // slti v0, a0, 724
constexpr uint32_t kForward = 0x80100000u;
constexpr uint32_t kQueueCount = 0x80100010u;
constexpr uint32_t kObject = 0x80120000u;

void poke_half(uint32_t addr, uint16_t v) {
    std::memcpy(memory_get_ram_ptr() + (addr & 0x1FFFFF), &v, 2);
}

// Forward along z; threshold 724 (about 45 degrees); margin 53 with a guard
// of 20, so at depth 1000 the visible zone reaches x 1206, the guard zone
// 1331 and a hysteresis band of 20 pixels 1456.
class WsAspectCone : public WsTest {
protected:
    void SetUp() override {
        WsTest::SetUp();
        poke_half(kForward, 0);
        poke_half(kForward + 2, 4096);
        poke_half(kForward + 4, 0);
        gpu_ws_set_margin_override(53);
        gpu_ws_set_cull_guard_pixels(20);
        configure(0);
    }
    void TearDown() override {
        gpu_ws_set_aspect_cone(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr);
        WsTest::TearDown();
    }
    // One site; with a queue guard, queue 0 takes object type 5 with
    // capacity 40 and a reserve of 8.
    static void configure(uint8_t guard) {
        const uint32_t addr[] = {kSite}, word[] = {kSlti}, threshold[] = {724};
        const uint8_t object[] = {5}, x[] = {6}, z[] = {7}, y[] = {9}, guards[] = {guard};
        const uint32_t counts[3] = {kQueueCount, 0, 0}, caps[3] = {40, 0, 0},
                       masks[3] = {1u << 5, 0, 0};
        gpu_ws_set_aspect_cone(addr, word, threshold, object, x, z, y, guards, 1, kForward, 4, 20,
                               8, counts, caps, masks);
    }
    static int decide(uint32_t object, int x, int result = 1) {
        return psx_ws_aspect_cone_result(kSite, result, object, x, 1000, 0);
    }
    static WsAspectConeCounts counts() {
        WsAspectConeSiteDebug d{};
        EXPECT_EQ(gpu_ws_get_aspect_cone_site_debug(kSite, &d), 1);
        return d.counts;
    }
    // Objects whose state entries start at the same slot as kObject's.
    static std::vector<uint32_t> same_home(size_t n) {
        auto home = [](uint32_t o) {
            return (((o >> 2) * 0x9E3779B1u) ^ (((kSite & 0x1FFFFFFFu) >> 2) * 0x85EBCA77u)) & 511u;
        };
        std::vector<uint32_t> out;
        for (uint32_t o = kObject; out.size() < n; o += 4)
            if (home(o) == home(kObject)) out.push_back(o);
        return out;
    }
};

TEST(WsAspectConeGeometry, ConeTest) {
    struct Case {
        const char* what;
        int px, pz, py, fx, fz, fy, cos_q10, margin, inside;
    };
    const Case cases[] = {
        {"45 degrees, on the edge", 1000, 1000, 0, 0, 4096, 0, 724, 0, 1},
        {"beyond the 4:3 edge", 1300, 1000, 0, 0, 4096, 0, 724, 0, 0},
        {"widened by 53 of 160", 1300, 1000, 0, 0, 4096, 0, 724, 53, 1},
        {"the other side", -1300, 1000, 0, 0, 4096, 0, 724, 53, 1},
        {"beyond the widened edge", 1400, 1000, 0, 0, 4096, 0, 724, 53, 0},
        {"above the cone, not widened", 0, 1000, 1100, 0, 4096, 0, 724, 200, 0},
        {"inside vertically", 0, 1000, 900, 0, 4096, 0, 724, 0, 1},
        {"forward along x", 1000, 900, 0, 4096, 0, 0, 724, 0, 1},
        {"no horizontal forward", 0, 0, 1000, 0, 0, 4096, 724, 0, 0},
        {"behind the camera", 0, -1000, 0, 0, 4096, 0, 724, 53, 0},
        {"threshold 1024", 0, 1000, 0, 0, 4096, 0, 1024, 0, 0},
        {"threshold 0", 0, 1000, 0, 0, 4096, 0, 0, 0, 0},
        {"negative margin", 0, 1000, 0, 0, 4096, 0, 724, -1, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(
            psx_ws_aspect_cone_contains(c.px, c.pz, c.py, c.fx, c.fz, c.fy, c.cos_q10, c.margin),
            c.inside)
            << c.what;
}

TEST_F(WsAspectCone, ZonesAndHysteresis) {
    const uint32_t a = kObject, b = kObject + 0x100;
    EXPECT_EQ(decide(a, 1500, 0), 0);             // the game keeps it: kept, flag set
    EXPECT_EQ(decide(a, 1400), 0);                // kept before, within the band
    EXPECT_EQ(decide(b, 1000), 0);                // visible
    EXPECT_EQ(decide(b, 1300), 0);                // guard zone
    EXPECT_EQ(decide(b, 1400), 0);                // drifted into the band
    EXPECT_EQ(decide(b, 1500), 1);                // left the band
    EXPECT_EQ(decide(b, 1400), 1);                // the keep flag went with it
    EXPECT_EQ(decide(kObject + 0x200, 1400), 1);  // never kept
    const WsAspectConeCounts c = counts();
    EXPECT_EQ(c.calls, 8u);
    EXPECT_EQ(c.vanilla_keep, 1u);
    EXPECT_EQ(c.visible_keep, 1u);
    EXPECT_EQ(c.guard_keep, 1u);
    EXPECT_EQ(c.hysteresis_keep, 2u);
    EXPECT_EQ(c.outside_reject, 3u);
    EXPECT_EQ(c.queue_reject, 0u);
}

TEST_F(WsAspectCone, QueueGuard) {
    configure(1);
    poke_half(kObject + 4, 5);  // type 5: queue 0
    poke_half(kQueueCount, 32);
    EXPECT_EQ(decide(kObject, 1300), 1);  // 32 >= 40 - 8
    EXPECT_EQ(decide(kObject, 1000), 0);  // visible objects are never guarded
    poke_half(kQueueCount, 31);
    EXPECT_EQ(decide(kObject, 1300), 0);
    EXPECT_EQ(decide(kObject, 1400), 0);  // hysteresis keep, guarded too
    poke_half(kQueueCount, 33);
    EXPECT_EQ(decide(kObject, 1400), 1);
    EXPECT_EQ(decide(0, 1300), 1);   // no object: rejected
    poke_half(kObject + 0x104, 40);  // a type of 32 or more is kept
    EXPECT_EQ(decide(kObject + 0x100, 1300), 0);
    poke_half(kObject + 0x204, 6);  // a type of no queue is kept
    EXPECT_EQ(decide(kObject + 0x200, 1300), 0);

    const WsAspectConeCounts c = counts();
    EXPECT_EQ(c.queue_reject, 3u);
    EXPECT_EQ(c.guard_keep, 3u);
    EXPECT_EQ(c.hysteresis_keep, 1u);
    WsDebugInfo d{};
    gpu_ws_get_debug(&d);
    EXPECT_EQ(d.aspect_cone.queue_highwater[0], 33u);
    EXPECT_EQ(d.aspect_cone.counts.queue_reject, 3u);
    EXPECT_EQ(d.aspect_cone.counts.calls, 8u);
}

TEST_F(WsAspectCone, FourThreeClearsTheTable) {
    EXPECT_EQ(decide(kObject, 1300), 0);
    EXPECT_EQ(decide(kObject, 1400), 0);  // kept: hysteresis
    gpu_ws_set_margin_override(0);
    EXPECT_EQ(decide(kObject, 1400), 1);  // 4:3: the game's result
    EXPECT_EQ(decide(kObject, 1400, 0), 0);
    gpu_ws_set_margin_override(53);
    EXPECT_EQ(decide(kObject, 1400), 1);  // hysteresis starts afresh
    EXPECT_EQ(counts().identity_43, 2u);
}

TEST_F(WsAspectCone, TheLeastRecentlySeenIsEvicted) {
    const std::vector<uint32_t> objects = same_home(9);
    for (int i = 0; i < 8; i++) {
        at_frame(1000 + i);
        EXPECT_EQ(decide(objects[i], 1300), 0);
    }
    at_frame(1008);
    EXPECT_EQ(decide(objects[8], 1300), 0);  // takes the slot of objects[0]
    EXPECT_EQ(decide(objects[1], 1400), 0);  // still kept
    EXPECT_EQ(decide(objects[0], 1400), 1);  // forgotten
}

// An aged entry probed before the object's own must not take the object's
// place: the object keeps its one entry and its hysteresis.
TEST_F(WsAspectCone, AnAgedSlotBeforeTheObjectsOwnIsNotTaken) {
    const std::vector<uint32_t> objects = same_home(2);
    at_frame(1000);
    EXPECT_EQ(decide(objects[0], 1300), 0);  // the home slot
    EXPECT_EQ(decide(objects[1], 1300), 0);  // the next one
    at_frame(1100);
    EXPECT_EQ(decide(objects[1], 1300), 0);
    at_frame(1121);  // objects[0] is now more than 120 frames old
    EXPECT_EQ(decide(objects[1], 1400), 0);
    EXPECT_EQ(decide(objects[1], 1400), 0);
    // Its slot was not taken over: an object's own entry is reused however
    // old, so it is still kept.
    EXPECT_EQ(decide(objects[0], 1400), 0);
}

TEST_F(WsAspectCone, SiteLookups) {
    uint32_t regs[32] = {};
    regs[5] = kObject;
    regs[6] = 0xFFFF0000u | 1300u;  // x is read as the low half-word
    regs[7] = 1000;
    int out = -1;
    EXPECT_EQ(psx_ws_aspect_cone_site(regs, kSite + 4, kSlti, 1, &out), 0);
    EXPECT_EQ(psx_ws_aspect_cone_site(regs, kSite, kSlti + 1, 1, &out), 0);  // another word
    EXPECT_EQ(out, -1);
    EXPECT_EQ(psx_ws_aspect_cone_site(regs, kSite | 0xA0000000u, kSlti, 1, &out), 1);
    EXPECT_EQ(out, 0);  // in the guard zone
    regs[6] = 1500;
    EXPECT_EQ(psx_ws_aspect_cone_site(regs, kSite, 0, 1, &out), 1);  // word 0: address alone
    EXPECT_EQ(out, 1);
    EXPECT_EQ(psx_ws_aspect_cone_site(regs, kSite, kSlti, 1, nullptr), 1);
    EXPECT_EQ(counts().calls, 2u);

    WsAspectConeSiteDebug d{};
    EXPECT_EQ(gpu_ws_get_aspect_cone_site_debug(kSite & 0x1FFFFFFFu, &d), 1);
    EXPECT_EQ(d.address, kSite);
    EXPECT_EQ(gpu_ws_get_aspect_cone_site_debug(kSite + 4, &d), 0);
    EXPECT_EQ(gpu_ws_get_aspect_cone_site_debug(kSite, nullptr), 0);
    EXPECT_EQ(psx_ws_aspect_cone_result(kSite + 4, 1, kObject, 0, 1000, 0), 1);  // no site
}

TEST_F(WsAspectCone, SetterDefaultsAndClamps) {
    std::vector<uint32_t> addr(300), word(300, kSlti);
    for (size_t i = 0; i < addr.size(); i++) addr[i] = 0x80050000u + uint32_t(4 * i);
    // No thresholds: every cone test fails, so a culled object stays culled.
    gpu_ws_set_aspect_cone(addr.data(), word.data(), nullptr, nullptr, nullptr, nullptr, nullptr,
                           nullptr, 300, kForward, 0, 0, 0, nullptr, nullptr, nullptr);
    EXPECT_EQ(psx_ws_aspect_cone_result(0x80050000u + 4 * 255, 1, kObject, 0, 1000, 0), 1);
    EXPECT_EQ(psx_ws_aspect_cone_result(0x80050000u + 4 * 256, 1, kObject, 0, 1000, 0), 1);
    WsAspectConeSiteDebug d{};
    EXPECT_EQ(gpu_ws_get_aspect_cone_site_debug(0x80050000u + 4 * 255, &d), 1);
    EXPECT_EQ(d.counts.outside_reject, 1u);
    EXPECT_EQ(gpu_ws_get_aspect_cone_site_debug(0x80050000u + 4 * 256, &d), 0);  // past 256
}

}  // namespace
