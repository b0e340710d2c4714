// The launcher's changes to the mod selections, and its commits.
#include "mods/mod_provider.h"

#include <filesystem>
#include <string>

#include "mods/mod_runtime.h"
#include "mods/mod_runtime_state.h"

namespace BrantovexV4 {
namespace {

// After a change: the preview follows the selections for the disc on record
// (none yet: an empty preview), so the launcher's diagnostics stay current.
int settle(bool ok, const std::string& message) {
    RuntimeMods& s = state();
    // A failed change replaces only the error text. The preview from before the attempt stays in
    // place.
    if (!ok) {
        s.error = message;
        return 0;
    }
    // This has to run after the manager has taken the change, because resolve works from the
    // manager's current selections.
    s.preview = s.stock_disc_path.empty()
                    ? ModResolution()
                    : s.manager.resolve(s.game_id, s.exe_sha256, mod_runtime_disc_digest(s));
    s.error.clear();
    return 1;
}

// A feature that the manager does not find counts as not legacy, so the callers pass it to the
// feature-level call.
bool is_legacy(const std::string& package, const std::string& feature) {
    const ModFeature* f = state().manager.selected_feature(package, feature);
    return f && f->legacy;
}

}  // namespace

int provider_install(void*, const char* archive_path) {
    // A null argument returns before settle, so the error text and the preview stay as they were.
    // The other changes treat null the same way.
    if (!archive_path) return 0;
    ModPackageManager& m = state().manager;
    std::string id, version, message;
    // The order matters: the install supplies the id and version, the scan refreshes the
    // catalogue, and only then can that version be selected. The chain stops at the first failure,
    // whose message is the one reported.
    const bool ok =
        m.install_archive(std::filesystem::path(archive_path), &id, &version, &message) &&
        m.scan(&message) && m.select_version(id, version, &message);
    return settle(ok, message);
}

int provider_remove(void*, const char* package, const char* version) {
    if (!package || !version) return 0;
    std::string message;
    // settle takes the message by reference, so it reads what the manager call wrote, whichever
    // argument is evaluated first. Taken by value, the text could be copied while still empty.
    return settle(state().manager.remove_version(package, version, &message), message);
}

int provider_enable(void*, const char* package, int on) {
    if (!package) return 0;
    std::string message;
    return settle(state().manager.set_enabled(package, on != 0, &message), message);
}

int provider_select(void*, const char* package, const char* version) {
    if (!package || !version) return 0;
    std::string message;
    return settle(state().manager.select_version(package, version, &message), message);
}

int provider_set_option(void*, const char* package, const char* option, const char* value) {
    if (!package || !option || !value) return 0;
    std::string message;
    return settle(state().manager.set_option(package, option, value, &message), message);
}

int provider_feature_enable(void*, const char* package, const char* feature, int on) {
    if (!package || !feature) return 0;
    ModPackageManager& m = state().manager;
    std::string message;
    // A legacy feature is switched through its whole package, so its feature id is not passed on.
    const bool ok = is_legacy(package, feature)
                        ? m.set_enabled(package, on != 0, &message)
                        : m.set_feature_enabled(package, feature, on != 0, &message);
    return settle(ok, message);
}

int provider_feature_set_option(void*, const char* package, const char* feature, const char* option,
                                const char* value) {
    if (!package || !feature || !option || !value) return 0;
    ModPackageManager& m = state().manager;
    std::string message;
    // The same split as for enabling: a legacy feature's option is set at package level, without
    // the feature id.
    const bool ok = is_legacy(package, feature)
                        ? m.set_option(package, option, value, &message)
                        : m.set_feature_option(package, feature, option, value, &message);
    return settle(ok, message);
}

int provider_feature_resource_set_path(void*, const char* package, const char* feature,
                                       const char* resource, const char* path) {
    if (!package || !feature || !resource || !path) return 0;
    std::string message;
    return settle(state().manager.set_feature_resource_path(package, feature, resource,
                                                            std::filesystem::path(path), &message),
                  message);
}

int provider_commit(void*, const char* disc_path) {
    std::string message;
    // A null disc path is handed on as an empty path. A commit does not go through settle, so no
    // preview is resolved here and only the error text is updated.
    const bool ok = mod_runtime_commit(
        disc_path ? std::filesystem::path(disc_path) : std::filesystem::path(), &message);
    state().error = ok ? std::string() : message;
    return ok ? 1 : 0;
}

int provider_commit_netplay(void*, const char*, const void*) {
    // The disc path and the lobby's mods are both ignored: the runtime's mods are cleared for
    // netplay and the answer is 1 every time.
    mod_runtime_clear_for_netplay(nullptr);
    state().error.clear();
    return 1;
}

// The pointer leads into the stored string, so the next change or commit may invalidate it. A
// caller that needs the text for longer must copy it.
const char* provider_error(void*) { return state().error.c_str(); }

}  // namespace BrantovexV4
