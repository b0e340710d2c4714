// The operations both Mods pages share: search, order, set-all, the status
// line, the picked-file callbacks, the integer arithmetic and the author line.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/launcher_model.h"
#include "launcher/platform/launcher_platform.h"
#include "launcher/ui/launcher_pick.h"
#include "launcher/ui/mod_pages.h"

namespace {

// Works on its by-value copy and changes only the bytes A to Z, so UTF-8 sequences pass through
// untouched and accented letters still have to match exactly.
std::string folded(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Joins the fields first and searches once, so a query may span two neighbouring fields: with
// "Blue" and "sky" in adjacent fields, "ue sk" matches. The order in the caller's list therefore
// affects what is found.
bool haystack_matches(const char* query, std::initializer_list<const char*> fields,
                      const char* tail = nullptr) {
    if (!query || !query[0]) return true;
    std::string hay;
    bool first = true;
    for (const char* f : fields) {
        if (!first) hay += ' ';
        first = false;
        hay += f;
    }
    // A null tail adds no blank, so a record without one ends at its last field.
    if (tail) {
        hay += ' ';
        hay += tail;
    }
    return folded(hay).find(folded(query)) != std::string::npos;
}

const TarvoLauncherCModProvider* provider(const LauncherModel* m) {
    return m ? m->host.mods : nullptr;
}

// A null provider, a null extension and an empty one all fall back to the default, so the label
// and the picker pattern agree on one extension.
const char* package_extension(const TarvoLauncherCModProvider* p) {
    return p && p->package_extension && p->package_extension[0] ? p->package_extension : ".vudiva";
}

}  // namespace

bool mod_text_matches(const char* query, const TarvoLauncherCModPackage& p) {
    return haystack_matches(query, {p.name, p.id, p.author, p.description});
}

// Channels 1 and 2 add their translated stage word to the searched text, so typing that word in
// the interface language finds those features. Other channels add nothing.
bool mod_feature_text_matches(const char* query, const TarvoLauncherCModFeature& f) {
    const char* stage = f.channel == 1   ? launcher_i18n_text("EXPERIMENTAL")
                        : f.channel == 2 ? launcher_i18n_text("DEVELOPER")
                                         : nullptr;
    return haystack_matches(query,
                            {f.label, f.id, f.group, f.author, f.description, f.package_name,
                             f.package_id, f.diagnostic},
                            stage);
}

// Each key decides only when the ones before it are equal. Two rows with all four keys equal
// compare false both ways, which a sort needs from its comparison.
bool mod_feature_less(const ModFeatureListItem& a, const ModFeatureListItem& b) {
    const TarvoLauncherCModFeature &x = a.feature, &y = b.feature;
    // strcmp compares as unsigned char.
    if (int c = std::strcmp(x.group, y.group)) return c < 0;
    if (int c = std::strcmp(x.label, y.label)) return c < 0;
    if (int c = std::strcmp(x.package_id, y.package_id)) return c < 0;
    return std::strcmp(x.id, y.id) < 0;
}

// Null clears the line and longer text is cut to the field. The text must not point into
// mod_status itself, since snprintf may not read from the buffer it writes.
void mod_status_set(LauncherModel* m, const char* text) {
    std::snprintf(m->mod_status, sizeof m->mod_status, "%s", text ? text : "");
}

void mod_status_failure(LauncherModel* m) {
    mod_status_set(m, launcher_mod_failure_text(provider(m)));
}

// Works in three stages: read the whole list, switch the features that differ, then report. A
// refusal part way undoes the finished switches, and the status line then shows the reason.
void set_all_mod_features(LauncherModel* m, bool on) {
    const TarvoLauncherCModProvider* p = provider(m);
    if (!launcher_mod_has_set_all(p)) return;
    const char* done = on ? "All mod features enabled. Changes apply on PLAY."
                          : "All mod features disabled. Changes apply on PLAY.";
    const int n = p->feature_count(p->user);
    // An empty list counts as done and gives the same message as a full pass.
    if (n < 1) return mod_status_set(m, done);
    std::vector<TarvoLauncherCModFeature> all(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        std::memset(&all[i], 0, sizeof all[i]);
        // No feature has been switched at this point, so a failed read can return without undoing
        // anything.
        if (!p->feature_get(p->user, i, &all[i])) return mod_status_failure(m);
    }
    std::vector<size_t> changed;
    for (size_t i = 0; i < all.size(); ++i) {
        const TarvoLauncherCModFeature& f = all[i];
        // Features already in the wanted state are left alone, and so stay out of the undo list.
        // With A off, B on, C off and a request for on, only A and C are switched.
        if (launcher_mod_feature_concealed(p, &f) || (f.enabled != 0) == on) continue;
        if (p->feature_enable(p->user, f.package_id, f.id, on ? 1 : 0)) {
            changed.push_back(i);
            continue;
        }
        const char* why = p->error ? p->error(p->user) : nullptr;
        // Copies the reason before the undo below calls the same provider again, so the message
        // shown is the one for the refusal and not for a later call.
        const std::string kept = why ? why : "";
        // The records in `all` still hold the values read before the pass, so they give the state
        // to return to. If indices 0 and 2 were changed, 2 is restored first, then 0.
        for (auto it = changed.rbegin(); it != changed.rend(); ++it)
            p->feature_enable(p->user, all[*it].package_id, all[*it].id, all[*it].enabled ? 1 : 0);
        return kept.empty() ? mod_status_failure(m) : mod_status_set(m, kept.c_str());
    }
    mod_status_set(m, done);
}

void mod_install_picked(LauncherModel* m, const char* path, bool translate) {
    const TarvoLauncherCModProvider* p = provider(m);
    if (!path || !p) return;
    // A provider without an install callback takes the same failure path as one that refuses the
    // package.
    if (p->install && p->install(p->user, path)) {
        const char* done = "Package installed. Changes apply when you press PLAY.";
        mod_status_set(m, translate ? launcher_i18n_text(done) : done);
    } else {
        mod_status_failure(m);
    }
}

// Formats into 96 bytes, so a long translation or extension is cut, not overrun.
std::string mod_install_label(const TarvoLauncherCModProvider* p) {
    char label[96];
    std::snprintf(label, sizeof label, "%s %s", launcher_i18n_text("Install"),
                  package_extension(p));
    return label;
}

void mod_pick_install(LauncherModel* m, bool translate) {
    const TarvoLauncherCModProvider* p = provider(m);
    if (!p) return;
    char pattern[64];
    std::snprintf(pattern, sizeof pattern, "*%s", package_extension(p));
    const char* filter = p->package_filter && p->package_filter[0]
                             ? p->package_filter
                             : "Brantovex mod package (.vudiva)";
    // The callback keeps the model pointer and the flag by value, so the model must still exist
    // when the picker answers.
    ui_pick_file(m, launcher_i18n_text("Install Mod Package"), {pattern}, filter,
                 [m, translate](const char* path) { mod_install_picked(m, path, translate); });
}

bool mod_resource_wants_folder(const TarvoLauncherCModResource& r) {
    return std::strcmp(r.format, "directory") == 0 || std::strcmp(r.format, "folder") == 0;
}

// Chooses the folder picker by the resource's format; otherwise it splits the pattern list for a
// file picker. Both share one callback that ends in mod_resource_path_picked.
void mod_pick_resource(LauncherModel* m, const TarvoLauncherCModFeature& f,
                       const TarvoLauncherCModResource& r) {
    // Labels and patterns come from a manifest: they reach the dialog only as
    // arguments of their own.
    const ModResourcePick pick{f.package_id, f.id, r.id, r.label};
    // `pick` is captured as a copy with its own strings, so the answer does not depend on `f` and
    // `r` after this function has returned.
    const auto answer = [m, pick](const char* path) { mod_resource_path_picked(m, pick, path); };
    if (mod_resource_wants_folder(r)) return ui_pick_folder(m, r.label, answer);
    std::vector<std::string> patterns;
    std::string piece;
    // The terminator is handled like a comma, so the last pattern is stored too. Empty pieces are
    // dropped and blanks are kept: "*.bin,,*.cue" gives "*.bin" and "*.cue".
    for (const char* c = r.file_patterns;; ++c) {
        if (*c == ',' || *c == 0) {
            if (!piece.empty()) patterns.push_back(piece);
            piece.clear();
            if (*c == 0) break;
        } else {
            piece += *c;
        }
    }
    ui_pick_file(m, r.label, std::move(patterns),
                 r.file_description[0] ? r.file_description : nullptr, answer);
}

// Null and empty paths differ: null means cancelled and changes nothing, while an empty path is
// passed to the provider and reported as a cleared selection.
void mod_resource_path_picked(LauncherModel* m, const ModResourcePick& pick, const char* path) {
    const TarvoLauncherCModProvider* p = provider(m);
    if (!path || !p) return;
    if (!p->feature_resource_set_path ||
        !p->feature_resource_set_path(p->user, pick.package.c_str(), pick.feature.c_str(),
                                      pick.resource.c_str(), path))
        return mod_status_failure(m);
    char text[sizeof m->mod_status];
    // The translated text is used as the format, so a translation must keep exactly the one %s
    // that takes the label.
    std::snprintf(text, sizeof text,
                  path[0] ? launcher_i18n_text("%s verified. Changes apply on PLAY.")
                          : launcher_i18n_text("%s selection cleared. Changes apply on PLAY."),
                  pick.label.c_str());
    mod_status_set(m, text);
}

void mod_remove_package(LauncherModel* m, const char* id, const char* version) {
    const TarvoLauncherCModProvider* p = provider(m);
    if (!p) return;
    if (!p->remove || !p->remove(p->user, id, version)) return mod_status_failure(m);
    // Stops at 0, so the selection never turns negative here.
    if (m->mod_selected_package > 0) --m->mod_selected_package;
}

int64_t mod_integer_parse(const char* text, int64_t min) {
    if (!text || !text[0]) return 0;
    // strtoll sets errno on a range error but does not reset it on success, so an old ERANGE would
    // otherwise make a good number look bad.
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text, &end, 10);
    // The whole text has to be a number: "12" gives 12, while "12x", "x" and a value too large for
    // the type give `min`.
    if (errno == ERANGE || end == text || *end != 0) return min;
    return v;
}

// The lower bound is applied last, so it wins if `min` is greater than `max`.
int64_t mod_integer_clamp(int64_t v, int64_t min, int64_t max) {
    if (v > max) v = max;
    if (v < min) v = min;
    return v;
}

int64_t mod_integer_snap(int64_t v, int64_t min, int64_t max, int64_t step) {
    v = mod_integer_clamp(v, min, max);
    if (step <= 0) step = 1;
    // Unsigned arithmetic keeps the distance exact even when the range spans nearly the whole
    // type, where a signed subtraction could overflow. With min -10, step 5 and value 7 the
    // distance is 17, the remainder 2 and the result 5.
    const uint64_t off = static_cast<uint64_t>(v) - static_cast<uint64_t>(min);
    return static_cast<int64_t>(static_cast<uint64_t>(v) - off % static_cast<uint64_t>(step));
}

// Repeatedly takes the link label found earliest from `at`, emits the plain text before it, then
// the label with its url. "by Ann and Bo" with links for both gives "by ", "Ann", " and ", "Bo".
// Joined in order, the pieces give back the author line.
std::vector<ModAuthorPiece> mod_author_pieces(const char* author,
                                              const TarvoLauncherCModAuthorLink* links, int n) {
    std::vector<ModAuthorPiece> out;
    if (!author || !author[0]) return out;
    const std::string text = author;
    size_t at = 0;
    while (at < text.size() && links && n > 0) {
        size_t best = std::string::npos;
        int which = -1;
        // Looks at no more than the first eight links, whatever count is passed.
        for (int i = 0; i < n && i < 8; ++i) {
            const TarvoLauncherCModAuthorLink& l = links[i];
            // Skipping empty labels also guarantees progress: an empty label would be found at
            // `at` itself and the outer loop would never advance.
            if (!l.label[0] || !l.url[0]) continue;
            // strnlen bounds the read to the array, so a label that fills it without a terminator
            // still works. A label that is not found gives npos, which is never below `best`.
            const size_t pos =
                text.find(std::string(l.label, strnlen(l.label, sizeof l.label)), at);
            if (pos < best) {  // equal positions keep the earlier link
                best = pos;
                which = i;
            }
        }
        if (which < 0) break;
        if (best > at) out.push_back({text.substr(at, best - at), ""});
        const TarvoLauncherCModAuthorLink& l = links[which];
        const std::string label(l.label, strnlen(l.label, sizeof l.label));
        out.push_back({label, std::string(l.url, strnlen(l.url, sizeof l.url))});
        at = best + label.size();
    }
    if (at < text.size()) out.push_back({text.substr(at), ""});
    return out;
}
