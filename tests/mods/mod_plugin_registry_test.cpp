/*
 * Exercises the process-wide tables that keep plugin callbacks by id, and the audit that compares
 * registered ids with the manifests found on disk. Callbacks go in through registration calls that
 * answer whether they were accepted, and come out either by invoking an id or by listing its
 * hooks. Several checks look at what a refused call leaves behind. Because the tables are shared,
 * the plugin tests clear them before and after their work. The first test looks for a registration
 * made before main, so it has to run before anything clears the tables.
 */
#include "mods/mod_plugin_registry.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

namespace BrantovexV4 {
namespace {

namespace fs = std::filesystem;

// One callback adds 1 and the other 100, so the total tells which of them ran and how often.
int g_calls = 0;
void count_call() { g_calls++; }
void other_call() { g_calls += 100; }
void entry(CPUState*, uint32_t) {}
int filter(CPUState*, uint32_t) { return 1; }

// Registered before main, as the program's own plugins are.
const int g_static_registration = psx_mod_register_activation_plugin("static-plugin", count_call);

TEST(PluginRegistry, StaticRegistrationAndCallbackSlots) {
    EXPECT_EQ(g_static_registration, 1);
    EXPECT_TRUE(mod_plugin_registered("static-plugin"));
    // Only after the static registration has been checked: its initializer runs once, so the entry
    // does not come back after this.
    mod_clear_plugins_for_tests();

    g_calls = 0;
    EXPECT_TRUE(mod_register_activation_plugin("p", count_call));
    EXPECT_FALSE(mod_register_activation_plugin("p", other_call));  // first one stays
    mod_invoke_activation_plugin("p");
    EXPECT_EQ(g_calls, 1);
    EXPECT_EQ(psx_mod_register_vblank_plugin("p", other_call), 1);
    EXPECT_EQ(psx_mod_register_vblank_plugin(nullptr, other_call), 0);
    EXPECT_EQ(psx_mod_register_savestate_plugin("p", nullptr), 0);
    // The callback is valid here, so the refusal is down to the id with its capitals and space.
    EXPECT_EQ(psx_mod_register_savestate_plugin("Bad Id", count_call), 0);
    mod_invoke_vblank_plugin("p");
    mod_invoke_savestate_plugin("p");  // not set: nothing happens
    mod_invoke_activation_plugin("unknown");
    // 1 from the activation and 100 from the vblank callback; the unset savestate slot and the
    // unknown id added nothing.
    EXPECT_EQ(g_calls, 101);
    // Refused calls leave no empty entry behind.
    EXPECT_EQ(registered_plugins().count("Bad Id"), 0u);

    EXPECT_TRUE(mod_register_savestate_plugin("saves-only", count_call));
    EXPECT_TRUE(mod_plugin_registered("saves-only"));
    // A plugin with nothing but a savestate callback counts as registered but is left out of this
    // list.
    EXPECT_EQ(mod_registered_plugin_ids(), std::vector<std::string>{"p"});
    mod_clear_plugins_for_tests();
}

TEST(PluginRegistry, EntryHooksAndFiltersShareOneListPerPlugin) {
    mod_clear_plugins_for_tests();
    EXPECT_TRUE(mod_register_function_entry_plugin("a", 0x80012340u, entry));
    // The uncached view of the same function, for the same plugin: refused.
    EXPECT_FALSE(mod_register_function_filter_plugin("a", 0xA0012340u, filter));
    EXPECT_FALSE(mod_register_function_entry_plugin("a", 0x00012340u, entry));
    // The duplicate check is per plugin: another plugin may hook the function that "a" already
    // has.
    EXPECT_TRUE(mod_register_function_filter_plugin("b", 0xA0012340u, filter));
    EXPECT_FALSE(mod_register_function_entry_plugin("c", 0, entry));
    EXPECT_FALSE(mod_register_function_filter_plugin("c", 0x80010000u, nullptr));
    const auto hooks = mod_function_entry_hooks("b");
    ASSERT_EQ(hooks.size(), 1u);
    EXPECT_EQ(hooks[0].address, 0xA0012340u);  // kept as given
    // Entry hooks and filters share one record type, and the callback that is not null tells which
    // kind it is.
    EXPECT_EQ(hooks[0].entry, nullptr);
    EXPECT_EQ(hooks[0].filter, &filter);
    EXPECT_TRUE(mod_function_entry_hooks("none").empty());
    // "c" is missing because both of its registrations were refused.
    EXPECT_EQ(mod_registered_plugin_ids(), (std::vector<std::string>{"a", "b"}));
    mod_clear_plugins_for_tests();
}

TEST(PluginRegistry, GuestFunctionWindowAndInstructionBounds) {
    mod_clear_plugins_for_tests();
    // The rows run in order against one plugin. 0xCF000004 would mask to 0x0F000004, a free and
    // aligned word inside the window, so only the check on the view can refuse it.
    const struct {
        uint32_t address;
        bool accepted;
    } guest[] = {
        {0x8F000000u, true},   // window start through the cached view
        {0x8F000002u, false},  // not word-aligned
        {0x0EFFFFFCu, false},  // below the window
        {0x0FFFFFFCu, true},   // last word of the window
        {0xCF000004u, false},  // above 0xBFFFFFFF
    };
    for (const auto& c : guest)
        EXPECT_EQ(mod_register_guest_function_plugin("g", c.address, entry), c.accepted)
            << std::hex << c.address;
    // Unique across plugins, whatever view names it.
    EXPECT_FALSE(mod_register_guest_function_plugin("h", 0x0F000000u, entry));
    // The address is free and inside the window, which leaves the missing callback as the reason.
    EXPECT_FALSE(mod_register_guest_function_plugin("h", 0x8F000004u, nullptr));
    const auto functions = mod_guest_functions("g");
    ASSERT_EQ(functions.size(), 2u);
    // Stored as a physical address, unlike function entry hooks, which keep the view they were
    // given.
    EXPECT_EQ(functions[0].address, 0x0F000000u);

    // The order matters: the second row is refused because the first has already taken physical
    // 0x1000. The limit is on the physical address, so 0x807FFFFC passes as 0x7FFFFC and
    // 0x80800000 fails as 0x800000.
    const struct {
        uint32_t address;
        bool accepted;
    } instruction[] = {
        {0xA0001000u, true},   // uncached view, stored physical
        {0x80001000u, false},  // the same word again
        {0x807FFFFCu, true},   // last word below 8 MiB
        {0x80800000u, false},  // 8 MiB
        {0x80001002u, false},  // not word-aligned
        {0xC0001000u, false},  // above 0xBFFFFFFF
    };
    for (const auto& c : instruction)
        EXPECT_EQ(mod_register_instruction_plugin("i", c.address, 0x24020001u, entry), c.accepted)
            << std::hex << c.address;
    const auto hooks = mod_instruction_hooks("i");
    ASSERT_EQ(hooks.size(), 2u);
    EXPECT_EQ(hooks[0].address, 0x00001000u);
    EXPECT_EQ(hooks[0].expected_word, 0x24020001u);
    // Only instruction hooks: registered, but never listed (nor audited).
    EXPECT_TRUE(mod_plugin_registered("i"));
    EXPECT_EQ(mod_registered_plugin_ids(), std::vector<std::string>{"g"});
    mod_clear_plugins_for_tests();
}

TEST(PluginRegistry, BuiltinResolvers) {
    mod_clear_builtin_resolvers_for_tests();
    const ModBuiltinResolver resolver =
        [](const ModPackage&, const ModSelection&, const ModBuiltinResolverContext&,
           std::vector<ModResolution::Write>&, std::vector<std::string>&) { return true; };
    EXPECT_TRUE(mod_register_builtin_resolver("r", resolver));
    EXPECT_FALSE(mod_register_builtin_resolver("r", resolver));
    // A fresh name, so the refusal comes from the null resolver and not from a duplicate.
    EXPECT_FALSE(mod_register_builtin_resolver("s", nullptr));
    EXPECT_FALSE(mod_register_builtin_resolver("", resolver));
    EXPECT_EQ(builtin_resolvers().size(), 1u);
    mod_clear_builtin_resolvers_for_tests();
    EXPECT_TRUE(builtin_resolvers().empty());
}

TEST(PluginRegistry, AuditReadsEveryManifestAndListsUndeclaredIds) {
    mod_clear_plugins_for_tests();
    ASSERT_TRUE(mod_register_activation_plugin("zeta", count_call));
    ASSERT_TRUE(mod_register_function_entry_plugin("alpha", 0x80010000u, entry));
    // The process id in the name keeps test runs going on at the same time out of each other's
    // folder.
    const fs::path dir = fs::temp_directory_path() / ("mods_audit_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "deep/er");
    // Two levels down, to show that the search is recursive. The temporary stream closes at the
    // end of the statement, so the text is on disk before the audit reads it.
    std::ofstream(dir / "deep/er/manifest.toml")
        << "format_version = 8\nid = \"a\"\nversion = \"1.0.0\"\nname = \"A\"\n"
           "[[target]]\ngame_id = \"SCES-00001\"\n";
    // An unclosed array, so parsing fails: the file yields an error and is not counted as a
    // manifest.
    std::ofstream(dir / "manifest.toml") << "format_version = [";
    // Has the wrong file name and must not be opened; otherwise there would be a third error.
    std::ofstream(dir / "notes.toml") << "not a manifest";
    const fs::path missing = dir / "missing";

    const ModPluginAudit audit = mod_audit_registered_plugins({dir, missing});
    EXPECT_EQ(audit.manifests, 1u);
    EXPECT_TRUE(audit.declared.empty());
    ASSERT_EQ(audit.errors.size(), 2u);
    const std::string broken = (dir / "manifest.toml").string();
    // rfind with position 0 tests for a prefix. The path is expected twice, and the wording of the
    // parser's message after it is left open.
    EXPECT_EQ(audit.errors[0].rfind(broken + ": " + broken + ": ", 0), 0u) << audit.errors[0];
    EXPECT_EQ(audit.errors[1], missing.string() + ": not a directory");
    // Sorted by id, although zeta was registered first.
    EXPECT_EQ(audit.undeclared, (std::vector<std::string>{"alpha", "zeta"}));

    EXPECT_EQ(mod_audit_registered_plugins({}).manifests, 0u);
    fs::remove_all(dir);
    mod_clear_plugins_for_tests();
}

}  // namespace
}  // namespace BrantovexV4
