// The services plugins call: options and resources of the committed plan,
// named counters and the registration front doors.
#include "mods/mod_plugin_services.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "mods/mod_plugin_registry.h"
#include "mods/mod_runtime.h"
#include "mods/mod_runtime_state.h"
#include "package_builders.h"

namespace BrantovexV4 {
namespace {

// Builds a committed plan by hand, with one enabled feature, a stored option value and three
// resources sharing the id "art". Tests read it through the service calls without activating any
// plugin.
class PluginServices : public ::testing::Test {
protected:
    void SetUp() override {
        RuntimeMods& s = state();
        s.initialized = true;
        s.committed = ModResolution();
        s.committed.ok = true;
        ModSelection selection;
        selection.enabled = true;
        selection.features["f"].enabled = true;
        selection.features["f"].values["speed"] = "12345";
        s.committed.selections["pkg"] = selection;
        ModPackage package = test::make_package("pkg", "1.0.0", {test::make_feature("f")});
        package.options = {test::make_option("f", "speed", "0", 0, 100000)};
        s.manager.catalog["pkg"]["1.0.0"] = package;
        ModResolution::Resource plain{"pkg", "f", "art", "/music/plain.bin", "file", "", nullptr};
        ModResolution::Resource other{"pkg", "g", "art", "/other.bin", "file", "", nullptr};
        ModResolution::Resource verified{
            "pkg",
            "f",
            "art",
            "/music/verified.bin",
            "file",
            "x",
            std::make_shared<const std::vector<uint8_t>>(std::vector<uint8_t>{1, 2, 3})};
        // The order is part of the test: the record of feature "g" comes first, so a search that
        // ignored the feature would return /other.bin.
        s.committed.resources = {other, plain, verified};
        plugin_ = {"svc-plugin", "pkg", "f"};
    }
    void TearDown() override {
        state().manager.catalog.clear();
        state().committed = ModResolution();
        state().initialized = false;
    }
    ModResolution::Plugin plugin_;
};

TEST_F(PluginServices, OptionValuesMustFitWithTheirNul) {
    char out[8] = "junk";
    // "12345" needs 6 bytes.
    const struct {
        uint32_t capacity;
        int result;
        const char* text;
    } cases[] = {{6, 1, "12345"}, {5, 0, ""}, {1, 0, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.capacity);
        // Refilled in each round, so an empty string afterwards proves that the failing call
        // cleared the buffer.
        std::strcpy(out, "junk");
        EXPECT_EQ(psx_mod_option_value("pkg", "f", "speed", out, c.capacity), c.result);
        EXPECT_STREQ(out, c.text);
    }
    std::strcpy(out, "junk");
    EXPECT_EQ(psx_mod_option_value("pkg", "f", "missing", out, sizeof out), 0);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(psx_mod_option_value(nullptr, "f", "speed", out, sizeof out), 0);
    // The same lookup that succeeded above must fail once the plan is not ok.
    state().committed.ok = false;
    EXPECT_EQ(psx_mod_option_value("pkg", "f", "speed", out, sizeof out), 0);
}

TEST_F(PluginServices, ResourcesAnswerOnlyInsideTheirPluginsCallback) {
    char path[64] = "junk";
    // Starts as non-null and with size 9, to show that a refused call resets both outputs.
    const uint8_t* data = reinterpret_cast<const uint8_t*>("x");
    uint64_t size = 9;
    EXPECT_EQ(psx_mod_current_resource_path("art", path, sizeof path), 0);
    EXPECT_STREQ(path, "");
    EXPECT_EQ(psx_mod_current_resource_bytes("art", &data, &size), 0);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(size, 0u);

    // Makes plugin_ the running plugin while this object is in scope. Lookups take the package and
    // feature from it, which is why the calls name only the resource.
    PluginContext running(&plugin_, nullptr);
    EXPECT_EQ(psx_mod_current_resource_path("art", path, sizeof path), 1);
    EXPECT_STREQ(path, "/music/plain.bin");                        // the first of its own feature
    EXPECT_EQ(psx_mod_current_resource_path("art", path, 16), 0);  // 17 bytes needed
    EXPECT_STREQ(path, "");
    // The first record without bytes does not end the search.
    ASSERT_EQ(psx_mod_current_resource_bytes("art", &data, &size), 1);
    // These are the bytes of verified.bin; plain.bin matches first but has a null byte pointer, so
    // the search moves on.
    EXPECT_EQ(size, 3u);
    EXPECT_EQ(data[2], 3);
    EXPECT_EQ(psx_mod_current_resource_bytes("", &data, &size), 0);
    EXPECT_EQ(psx_mod_current_resource_bytes("art", nullptr, &size), 0);
}

TEST_F(PluginServices, CountersKeepTheirFirst128NamesAndOverflowTheRest) {
    // Counters live for the process: measure from what is there.
    uint64_t overflow = 0;
    // With capacity 0 and null arrays the call only reports the number of entries and the overflow
    // total.
    const int before = psx_mod_counters_snapshot(nullptr, nullptr, nullptr, 0, &overflow);
    const uint64_t overflow_before = overflow;
    // Static because the table keeps the pointer it is given, as the check on got_names shows, so
    // the strings must outlive this test.
    static std::string names[140];
    for (int i = 0; i < 140; ++i) names[i] = "svc-counter-" + std::to_string(i);
    const int fresh = PSX_MOD_COUNTER_CAPACITY - before;
    ASSERT_GT(fresh, 1);
    // Runs one round more than there are free entries. With an empty table fresh is 128: the
    // amounts 1 to 128 fill it, and the last name, with 129, finds no room.
    for (int i = 0; i <= fresh; ++i) psx_mod_counter_add(names[i].c_str(), uint32_t(i + 1));
    // The 129th name found no entry; a known name by another pointer counts.
    const std::string again = names[0];
    psx_mod_counter_add(again.c_str(), 0xFFFFFFFFu);
    psx_mod_counter_add("", 5);
    psx_mod_counter_add(nullptr, 5);
    // Falls between the last additions to the two counters, so the second one ends up with a blank
    // number one higher than the first.
    mod_counters_note_vblank();
    psx_mod_counter_add(names[1].c_str(), 1);

    const char* got_names[PSX_MOD_COUNTER_CAPACITY];
    uint64_t values[PSX_MOD_COUNTER_CAPACITY], vblanks[PSX_MOD_COUNTER_CAPACITY];
    EXPECT_EQ(
        psx_mod_counters_snapshot(got_names, values, vblanks, PSX_MOD_COUNTER_CAPACITY, &overflow),
        PSX_MOD_COUNTER_CAPACITY);
    // Overflow grows by the amount added and not by the number of calls. The empty and null names
    // do not count towards it.
    EXPECT_EQ(overflow, overflow_before + uint64_t(fresh + 1));
    EXPECT_EQ(got_names[before], names[0].c_str());
    // The sum is 0x100000000, which no longer fits in 32 bits; the totals have to be 64 bits wide.
    EXPECT_EQ(values[before], uint64_t{1} + 0xFFFFFFFFu);
    EXPECT_EQ(values[before + 1], 3u);
    EXPECT_EQ(vblanks[before + 1], vblanks[before] + 1);
    // The last entry belongs to names[fresh - 1], which was added with the amount fresh.
    EXPECT_EQ(values[PSX_MOD_COUNTER_CAPACITY - 1], uint64_t(fresh));
    // Capacity 0 copies nothing and still answers.
    got_names[0] = nullptr;
    EXPECT_EQ(psx_mod_counters_snapshot(got_names, values, vblanks, 0, nullptr),
              PSX_MOD_COUNTER_CAPACITY);
    EXPECT_EQ(got_names[0], nullptr);
}

void entry(CPUState*, uint32_t) {}
int filter(CPUState*, uint32_t) { return 0; }

TEST_F(PluginServices, RegistrationFrontDoorsRefuseBeforeTheRegistry) {
    // The calls run while the array is being filled, in the order of the rows, so "entry again"
    // meets the hook that the first row registered. The id is used by this test alone because the
    // registry is not cleared.
    const struct {
        const char* name;
        int got;
        int want;
    } cases[] = {
        {"entry", psx_mod_register_function_entry_plugin("svc-reg", 0x80010000u, entry), 1},
        {"entry again", psx_mod_register_function_entry_plugin("svc-reg", 0x00010000u, entry), 0},
        {"filter at 0", psx_mod_register_function_filter_plugin("svc-reg", 0, filter), 0},
        {"filter, null id", psx_mod_register_function_filter_plugin(nullptr, 4, filter), 0},
        {"filter, no callback", psx_mod_register_function_filter_plugin("svc-reg", 4, nullptr), 0},
        {"guest", psx_mod_register_guest_function_plugin("svc-reg", 0x0F000200u, entry), 1},
        {"guest outside", psx_mod_register_guest_function_plugin("svc-reg", 0x00010000u, entry), 0},
        {"guest, null id", psx_mod_register_guest_function_plugin(nullptr, 0x0F000300u, entry), 0},
        {"insn", psx_mod_register_instruction_plugin("svc-reg", 0x80010004u, 0, entry), 1},
        {"insn unaligned", psx_mod_register_instruction_plugin("svc-reg", 0x80010006u, 0, entry),
         0},
        {"insn, bad id", psx_mod_register_instruction_plugin("Svc", 0x80010008u, 0, entry), 0},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
    // One hook in all: the refused duplicate and the refused filters added nothing to the list.
    EXPECT_EQ(mod_function_entry_hooks("svc-reg").size(), 1u);
}

}  // namespace
}  // namespace BrantovexV4
