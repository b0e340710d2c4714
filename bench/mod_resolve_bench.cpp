// Resolving the mod selections: N feature-style packages of 200 patches each,
// every package with its own address range, so the write pass compares each
// write with every one kept before it (the passes are quadratic by design).
#include <benchmark/benchmark.h>

#include <string>

#include "mods/mod_package_manager.h"

namespace {

using namespace BrantovexV4;

constexpr int kPatches = 200;

ModPackageManager catalogue(int packages) {
    ModPackageManager m;
    for (int p = 0; p < packages; ++p) {
        ModPackage package;
        package.id = "pkg" + std::to_string(100 + p);
        package.version = "1.0.0";
        ModTarget target;
        target.game_id = "*";
        package.targets = {target};
        ModFeature feature;
        feature.id = "main";
        feature.default_enabled = true;
        package.features = {feature};
        ModOption option;
        option.feature = "main";
        option.id = "value";
        option.kind = ModOptionKind::integer;
        option.default_value = "7";
        option.max = 255;
        package.options = {option};
        for (int i = 0; i < kPatches; ++i) {
            ModPatch patch;
            patch.feature = "main";
            patch.target = ModPatchTarget(i % 3);
            patch.address = 0x80010000u + uint64_t(p) * 0x10000 + uint64_t(i) * 8;
            patch.expected = {0, 1, 2, 3};
            if (i % 4 == 0) {  // one in four takes its byte from the option
                patch.replace_from_option = "value";
            } else {
                patch.replace = {4, 5, 6, uint8_t(i)};
            }
            patch.order = i % 7;
            package.patches.push_back(patch);
        }
        m.catalog[package.id]["1.0.0"] = package;
    }
    return m;
}

void BM_Resolve(benchmark::State& state) {
    const ModPackageManager m = catalogue(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        ModResolution r = m.resolve("GAME", "exe", "disc");
        if (!r.ok) state.SkipWithError(r.errors[0].c_str());
        benchmark::DoNotOptimize(r.fingerprint.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0) * kPatches);
}
BENCHMARK(BM_Resolve)->Arg(5)->Arg(20)->Unit(benchmark::kMillisecond);

}  // namespace
