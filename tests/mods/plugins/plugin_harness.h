// The bundled packages read from the build's copy into the mod runtime's
// catalogue, and a committed plan that switches on one package's feature
// with chosen option values, so a test activates the real plugins the way a
// start does.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "mods/mod_counters.h"
#include "mods/mod_package_manager.h"
#include "mods/mod_plugin_hooks.h"
#include "mods/mod_runtime_state.h"

namespace BrantovexV4::test {

using Values = std::map<std::string, std::string>;

class PluginHarness : public ::testing::Test {
protected:
    void SetUp() override {
        RuntimeMods& s = state();
        s.manager.catalog.clear();
        for (const auto& dir : std::filesystem::directory_iterator(BX_BUNDLED_MODS)) {
            ModPackage package;
            std::string error;
            ASSERT_TRUE(ModPackageManager::read_manifest(dir.path() / "1.0.0" / "manifest.toml",
                                                         package, &error))
                << error;
            s.manager.catalog[package.id][package.version] = package;
        }
        s.initialized = true;
    }
    void TearDown() override {
        state().manager.catalog.clear();
        state().committed = ModResolution();
        state().initialized = false;
    }
    const ModPackage& package(const std::string& id) {
        return state().manager.catalog.at(id).at("1.0.0");
    }
    // Commits `id`'s one feature with `values` (and a chosen resource path
    // when given) and runs the activation of a start.
    void activate(const std::string& id, const Values& values = {},
                  const std::string& resource = "", const std::string& path = "") {
        RuntimeMods& s = state();
        const ModPackage& p = package(id);
        const std::string feature = p.features.at(0).id;
        s.committed = ModResolution();
        s.committed.ok = true;
        ModSelection selection;
        selection.enabled = true;
        selection.features[feature].enabled = true;
        for (const auto& v : values) selection.features[feature].values[v.first] = v.second;
        s.committed.selections[id] = selection;
        for (const ModPlugin& plugin : p.plugins)
            s.committed.plugins.push_back({plugin.id, id, plugin.feature});
        if (!resource.empty())
            s.committed.resources.push_back({id, feature, resource, path, "file", "", nullptr});
        mod_runtime_activate_plugins();
    }
};

// How much each named counter grew since the last look (counters live for
// the process).
class CounterDelta {
public:
    CounterDelta() { take(); }
    // The growth of every counter since the last call.
    std::map<std::string, uint64_t> take() {
        const char* names[PSX_MOD_COUNTER_CAPACITY];
        uint64_t values[PSX_MOD_COUNTER_CAPACITY];
        const int n =
            psx_mod_counters_snapshot(names, values, nullptr, PSX_MOD_COUNTER_CAPACITY, nullptr);
        std::map<std::string, uint64_t> grew;
        for (int i = 0; i < n && i < PSX_MOD_COUNTER_CAPACITY; ++i) {
            const uint64_t before = seen_[names[i]];
            if (values[i] != before) grew[names[i]] = values[i] - before;
            seen_[names[i]] = values[i];
        }
        return grew;
    }

private:
    std::map<std::string, uint64_t> seen_;
};

}  // namespace BrantovexV4::test
