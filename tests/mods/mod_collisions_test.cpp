// The collision passes: first claim wins, exact duplicates go silently, and
// each conflict gives one diagnostic with the byte's key and one error line.
#include <gtest/gtest.h>

#include "mods/mod_resolution_parts.h"

namespace BrantovexV4 {
namespace {

using Bytes = std::vector<uint8_t>;
using Write = ModResolution::Write;

// Builds a write that covers guard.size() bytes from address. Guard and replace have equal length
// in the whole form; an empty replace marks a sparse write, whose fields the caller fills in
// afterwards.
Write whole(ModPatchTarget target, uint64_t address, Bytes guard, Bytes replace,
            const std::string& package, const std::string& feature = "f") {
    Write w;
    w.target = target;
    w.address = address;
    w.guard = std::move(guard);
    w.replace = std::move(replace);
    w.package = package;
    w.feature = feature;
    return w;
}

ModResolution::Overlay overlay(ModPatchTarget target, uint64_t offset, Bytes payload,
                               const std::string& package, const std::string& expected = "") {
    return {target, offset, std::move(payload), "digest", expected, package, "f"};
}

constexpr ModPatchTarget exe = ModPatchTarget::main_exe;
constexpr ModPatchTarget raw = ModPatchTarget::disc_raw;
constexpr ModPatchTarget user = ModPatchTarget::disc_user;

TEST(Collisions, WritesAgreeingOrDuplicatedStay) {
    ModResolution r;
    r.writes = {whole(exe, 0x10, {1, 2}, {3, 4}, "a"),
                whole(exe, 0x10, {1, 2}, {3, 4}, "b"),   // duplicate: silent
                whole(exe, 0x11, {2, 9}, {4, 9}, "c"),   // agrees on 0x11
                whole(raw, 0x10, {7, 7}, {8, 8}, "d")};  // other target
    resolve_collisions(r);
    EXPECT_TRUE(r.errors.empty());
    EXPECT_TRUE(r.diagnostics.empty());
    // b goes as a copy of a, so c moves up to index 1. c spans 0x11-0x12 and meets a only at 0x11,
    // where both have guard 2 and replacement 4.
    ASSERT_EQ(r.writes.size(), 3u);
    EXPECT_EQ(r.writes[0].package, "a");
    EXPECT_EQ(r.writes[1].package, "c");
}

TEST(Collisions, GuardAndOwnershipConflictsNameTheFirstDifferingByte) {
    ModResolution r;
    // s guards the ten bytes 0x930-0x939 but owns only 0x930 (value 1) and 0x938 (value 2), the
    // places its fields name.
    Write sparse = whole(user, 0x930, Bytes(10, 0), {}, "s");
    sparse.fields = {{0, {1}}, {8, {2}}};
    r.writes = {
        sparse,
        whole(user, 0x934, {0}, {5}, "byte4"),                         // not owned by s
        whole(user, 0x930, {0, 0, 0, 0}, {1, 0, 9, 0}, "owner", "g"),  // agrees with s at 0x930
        // Changes nothing, and s does not own 0x939, but the guards differ there.
        whole(user, 0x938, {0, 1}, {0, 1}, "guard", "h"),
    };
    resolve_collisions(r);
    ASSERT_EQ(r.writes.size(), 3u);
    ASSERT_EQ(r.diagnostics.size(), 1u);
    // At 0x938 both guards hold 0, so the first difference is 0x939, where s expects 0 and this
    // write 1. The key is a half-open range, hence the end 0x93a.
    EXPECT_EQ(r.diagnostics[0].key, "disc_user:0x939-0x93a");
    EXPECT_EQ(r.diagnostics[0].message,
              "guard/h has an incompatible guard at disc_user:0x939-0x93a with s/f");
    EXPECT_EQ(r.diagnostics[0].package, "guard");
    EXPECT_EQ(r.diagnostics[0].feature, "h");
    EXPECT_EQ(r.diagnostics[0].other_package, "s");
    EXPECT_EQ(r.errors, std::vector<std::string>{r.diagnostics[0].message});

    ModResolution clash;
    // Both set 0x930 to 1 and leave 0x931 and 0x933 as the guard has them; only 0x932 differs, 2
    // against 3, and the later write is dropped.
    clash.writes = {whole(user, 0x930, {0, 0, 0, 0}, {1, 0, 2, 0}, "first"),
                    whole(user, 0x930, {0, 0, 0, 0}, {1, 0, 3, 0}, "later", "x")};
    resolve_collisions(clash);
    ASSERT_EQ(clash.writes.size(), 1u);
    ASSERT_EQ(clash.diagnostics.size(), 1u);
    EXPECT_EQ(clash.diagnostics[0].message,
              "later/x collides at disc_user:0x932-0x933 with first/f");
}

TEST(Collisions, OverlaysAgainstWritesAndOverlays) {
    ModResolution r;
    r.writes = {whole(user, 0x100, {0, 0}, {0xAA, 0xBB}, "w"),
                whole(raw, 0x100, {0, 0}, {0x11, 0x11}, "raw")};
    // raw has other bytes at the same addresses but in another target, so it never meets these
    // user overlays.
    r.overlays = {overlay(user, 0xFF, {0x01, 0xAA, 0xBB, 0x02}, "agrees"),  // shares 0x100-0x101
                  overlay(user, 0x200, {1, 2}, "x", "e1"),
                  overlay(user, 0x200, {1, 2}, "y", "e2"),  // differs only in expected: kept
                  overlay(user, 0x200, {1, 2}, "z", "e1"),  // identical to x: silent
                  overlay(user, 0x201, {2, 3}, "tail"),     // agrees at 0x201
                  overlay(user, 0x101, {0xBC}, "late")};    // differs from w at 0x101
    resolve_collisions(r);
    ASSERT_EQ(r.overlays.size(), 4u);
    EXPECT_EQ(r.overlays[0].package, "agrees");
    EXPECT_EQ(r.overlays[1].package, "x");
    EXPECT_EQ(r.overlays[2].package, "y");
    EXPECT_EQ(r.overlays[3].package, "tail");
    ASSERT_EQ(r.errors.size(), 1u);
    // late puts 0xBC where both w and the overlay "agrees" put 0xBB, yet there is one error, and
    // it names the write.
    EXPECT_EQ(r.errors[0], "late/f collides at disc_user:0x101-0x102 with w/f");

    ModResolution pair;
    // a covers 0x10-0x12 and b 0x11-0x12: they share 2 at 0x11 and part at 0x12, 3 against 4.
    pair.overlays = {overlay(user, 0x10, {1, 2, 3}, "a"), overlay(user, 0x11, {2, 4}, "b")};
    resolve_collisions(pair);
    EXPECT_EQ(pair.errors,
              std::vector<std::string>{"b/f collides at disc_user:0x12-0x13 with a/f"});
}

TEST(Collisions, PluginsAndInvalidWrites) {
    ModResolution r;
    r.plugins = {
        {"bx.p", "a", "one"}, {"bx.p", "a", "one"}, {"bx.p", "a", "two"}, {"bx.q", "b", "f"}};
    // Three shapes that are refused: no guard bytes, a guard of 2 against a replacement of 1, and
    // fields that overlap because the first covers offsets 0-1 and the second starts at 1.
    Write empty_guard = whole(exe, 0, {}, {}, "bad", "w");
    Write uneven = whole(exe, 0, {1, 2}, {3}, "bad", "u");
    Write overlapping = whole(exe, 0, {1, 2, 3}, {}, "bad", "o");
    overlapping.fields = {{0, {9, 9}}, {1, {9}}};
    r.writes = {empty_guard, uneven, overlapping};
    resolve_collisions(r);
    ASSERT_EQ(r.plugins.size(), 2u);
    // Only the plugin clash gives a diagnostic; the invalid writes add error lines alone, after
    // it.
    ASSERT_EQ(r.diagnostics.size(), 1u);
    EXPECT_EQ(r.diagnostics[0].key, "plugin:bx.p");
    const std::vector<std::string> expected = {
        "a/two collides at plugin:bx.p with a/one", "bad/w: resolver emitted invalid write",
        "bad/u: resolver emitted invalid write", "bad/o: resolver emitted invalid write"};
    EXPECT_EQ(r.errors, expected);
    EXPECT_TRUE(r.writes.empty());
}

TEST(Collisions, KeysNearTheTopOfTheAddressSpaceDoNotWrap) {
    ModResolution r;
    const uint64_t top = UINT64_MAX;
    r.writes = {whole(exe, top, {0}, {1}, "a"), whole(exe, top, {0}, {2}, "b")};
    resolve_collisions(r);
    // The exclusive end is one past the largest 64-bit value, so it needs a 17th hex digit; plain
    // uint64_t addition would give 0.
    EXPECT_EQ(r.errors,
              std::vector<std::string>{
                  "b/f collides at main_exe:0xffffffffffffffff-0x10000000000000000 with a/f"});
}

}  // namespace
}  // namespace BrantovexV4
