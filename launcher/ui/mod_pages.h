// The Mods view of the launcher: its features page and installed-packages
// page, the option editors they share, and the operations behind them (search,
// order, set-all, the picked-file callbacks). Every frame re-reads what it
// shows from the model's mod provider and keeps only indices in the model.
#ifndef BRANTOVEX_LAUNCHER_UI_MOD_PAGES_H
#define BRANTOVEX_LAUNCHER_UI_MOD_PAGES_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "launcher/launcher_mod_provider.h"
#include "launcher/ui/launcher_theme.h"

struct LauncherModel;

// One row of the features list: the provider's index and a copy of the record.
struct ModFeatureListItem {
    int32_t index;
    TarvoLauncherCModFeature feature;
};

// Search: an empty query matches; otherwise a case-folded (A-Z only) substring
// of the record's fields joined by single blanks.
bool mod_text_matches(const char* query, const TarvoLauncherCModPackage& package);
bool mod_feature_text_matches(const char* query, const TarvoLauncherCModFeature& feature);
// Group, label, package id, then feature id, as unsigned bytes, ascending.
bool mod_feature_less(const ModFeatureListItem& a, const ModFeatureListItem& b);

// The model's status line: a text, or the provider's failure text.
void mod_status_set(LauncherModel* model, const char* text);
void mod_status_failure(LauncherModel* model);

// Switches every feature the provider does not conceal on or off; a refusal
// switches the ones already changed back, last first.
void set_all_mod_features(LauncherModel* model, bool on);

// What the pages do with a path the player picked (null: cancelled). The
// features page passes its install message through the translation.
void mod_install_picked(LauncherModel* model, const char* path, bool translate);
// The install button's label ("Install .vudiva" by default) and its picker.
std::string mod_install_label(const TarvoLauncherCModProvider* provider);
void mod_pick_install(LauncherModel* model, bool translate);
struct ModResourcePick {
    std::string package, feature, resource, label;
};
void mod_resource_path_picked(LauncherModel* model, const ModResourcePick& pick, const char* path);
// Whether a resource slot holds a folder ("directory" or "folder").
bool mod_resource_wants_folder(const TarvoLauncherCModResource& resource);
// A resource's folder or file picker, titled with its label and offering its
// comma-separated patterns.
void mod_pick_resource(LauncherModel* model, const TarvoLauncherCModFeature& feature,
                       const TarvoLauncherCModResource& resource);
// The confirmed removal of the packages page: on success the selection moves
// one down (the list is renumbered).
void mod_remove_package(LauncherModel* model, const char* id, const char* version);

// The integer editor's arithmetic: the stored text read as a number (`min`
// when it is not one, 0 when empty), and the committed value clamped to
// [min, max] and snapped down to the step grid that starts at `min`.
int64_t mod_integer_parse(const char* text, int64_t min);
int64_t mod_integer_clamp(int64_t value, int64_t min, int64_t max);
int64_t mod_integer_snap(int64_t value, int64_t min, int64_t max, int64_t step);

// The author line cut at the link labels it holds; `url` is empty for plain
// text.
struct ModAuthorPiece {
    std::string text, url;
};
std::vector<ModAuthorPiece> mod_author_pieces(const char* author,
                                              const TarvoLauncherCModAuthorLink* links, int count);

// Drawing, inside an ImGui frame.
void draw_mod_link(const char* label, const char* url, const LauncherTheme& theme);
void draw_linkified_mod_author(const char* author, const TarvoLauncherCModAuthorLink* links,
                               int count, const LauncherTheme& theme);
using ModChoiceGetter = std::function<bool(int index, TarvoLauncherCModChoice* out)>;
bool draw_mod_choice_row(const TarvoLauncherCModOption& option, const ModChoiceGetter& get,
                         char* value_out);
bool draw_mod_text_option(const TarvoLauncherCModOption& option, char* value_out);
bool draw_mod_integer_option(const TarvoLauncherCModOption& option, char* value_out);
// One option's editor by kind, with its tooltip; `value_out` (128 bytes)
// holds the new text when it reports a change.
bool draw_mod_option_editor(const TarvoLauncherCModOption& option, const ModChoiceGetter& get,
                            char* value_out);
void draw_mod_feature_option(LauncherModel* model, const TarvoLauncherCModFeature& feature,
                             const TarvoLauncherCModOption& option);

void draw_mod_packages(LauncherModel* model, const LauncherTheme& theme);
void draw_mod_features(LauncherModel* model, const LauncherTheme& theme);
// The body of the Mods view: the load-failure list, the page switch and page.
void draw_mods_view(LauncherModel* model, const LauncherTheme& theme);

#endif
