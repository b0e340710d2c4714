// An in-memory mod provider for the launcher's Mods pages: packages with
// versions, options and choices, features with options, diagnostics and
// resource slots. Every slot is filled; tests clear the ones they want
// missing. Changing calls are logged as text ("feature_enable pkg feat 1") and
// may be refused through `refuse`, which leaves `error_text` as the error.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "launcher/launcher_mod_provider.h"

struct FakeModOption {
    TarvoLauncherCModOption record{};
    std::vector<TarvoLauncherCModChoice> choices;
};

struct FakeModFeature {
    TarvoLauncherCModFeature record{};
    std::vector<FakeModOption> options;
    std::vector<TarvoLauncherCModDiagnostic> diagnostics;
    std::vector<TarvoLauncherCModResource> resources;
    // A resource slot with no path; `format` "folder" asks for a folder.
    TarvoLauncherCModResource& add_resource(const char* id, const char* label, const char* format);
};

struct FakeModPackage {
    TarvoLauncherCModPackage record{};
    std::vector<std::string> versions;  // the installed ones; record.version is in force
    std::vector<FakeModOption> options;
    std::vector<FakeModFeature> features;
};

class ModProviderFake {
public:
    ModProviderFake();
    ModProviderFake(const ModProviderFake&) = delete;
    ModProviderFake& operator=(const ModProviderFake&) = delete;

    TarvoLauncherCModProvider table{};
    std::vector<FakeModPackage> packages;
    std::vector<TarvoLauncherCModDiagnostic> load_failures;
    std::vector<std::string> calls;
    std::function<bool(const std::string& call)> refuse;
    std::string error_text = "refused";
    std::string last_error;

    FakeModPackage& add_package(const char* id, const char* name, const char* version);
    FakeModFeature& add_feature(FakeModPackage& package, const char* id, const char* label,
                                const char* group = "");
    static FakeModOption& add_option(std::vector<FakeModOption>& to, const char* id, int kind,
                                     const char* value, const char* group = "");
    // The feature of the provider's numbering (packages in order, then their
    // features); null when out of range.
    FakeModFeature* feature_at(int index);
    FakeModFeature* find_feature(const char* package, const char* feature);
    FakeModPackage* find_package(const char* package);
    // Logs the call and answers whether it goes ahead.
    bool allow(const std::string& call);
};
