// The launcher's console profiles: one read-only table per console. Only the
// PlayStation profile is ever chosen by this program; the others are data
// that the model's cartridge branches read.
#pragma once

#include <cstdint>

struct TarvoLauncherCDiscVerify;
struct LauncherModel;

// One pad mode a profile offers and the number of inputs it binds.
struct LauncherPadMode {
    int32_t value;
    const char* label;
    int32_t input_count;
};

struct LauncherSystemProfile {
    const char* id;
    const char* console_name;
    const char* settings_id;
    const char* media_noun;
    const char* const* buttons;  // pad inputs, numbered from 0
    int32_t button_count;
    const char* pad_image;
    const char* pad_image_analog;
    const char* pad_image_digital;
    int32_t max_players;
    const LauncherPadMode* pad_modes;
    int32_t pad_mode_count;
    int32_t media_kind;  // 1 disc media (host disc check), 0 cartridges (hash checks)
    // The profile's own disc check, asked when the host gives none; true
    // when it filled the verdict.
    bool (*disc_check)(const LauncherModel* model, TarvoLauncherCDiscVerify* out);
    uint32_t hotkey_mask;                 // bit i: the hotkeys panel lists hotkey i of 18
    const char* const* dashboard_panels;  // null-terminated panel ids
    const char* const* settings_panels;
    const char* const* controller_panels;
    const char* const* screen_kinds;
    int32_t screen_kind_count;
    const char* const* media_patterns;
    int32_t media_pattern_count;
    const char* media_filter_desc;
    const char* brand_image;
    bool ws_cells_offered;
    // The profile vouches for the model's used-block mask of a card slot.
    bool (*memcard_check)(const LauncherModel* model, int slot);
    bool pak_per_player;                // every shown player has an accessory port
    const char* const* renderer_names;  // two labels, or null
    const char* wordmark_image;         // under assets/img; null or empty: none
};

extern const char* const kPsxPadButtons[24];
extern const char* const kPsxDiscPatterns[4];
extern const char* const kPanelsDashboardPsx[];
extern const char* const kPanelsSettingsPsx[];
extern const char* const kPanelsControllerCommon[];

extern const LauncherSystemProfile kSystemProfilePsx;
extern const LauncherSystemProfile kSystemProfileSnes;
extern const LauncherSystemProfile kSystemProfileN64;
extern const LauncherSystemProfile kSystemProfileGenesis;
extern const LauncherSystemProfile kSystemProfileNes;
extern const LauncherSystemProfile kSystemProfileGba;
extern const LauncherSystemProfile kSystemProfileGb;
extern const LauncherSystemProfile kSystemProfileGbc;
extern const LauncherSystemProfile kSystemProfileNds;
extern const LauncherSystemProfile kSystemProfile_smsgg;
extern const LauncherSystemProfile kSystemProfile_vb;
