// The console profiles as plain data.
#include "launcher/launcher_profiles.h"

// Holds the read-only tables that describe each console to the launcher: input names, file
// patterns, panel lists and the profiles that point at them. An input's number is its position in
// the name table, so reordering names renumbers inputs. The PlayStation profile is written out
// field by field, while the others come from cartridge(), which fills in what they share. Both
// forms are positional and must follow the field order of LauncherSystemProfile. The profiles keep
// pointers to these arrays, which last as long as the program.
const char* const kPsxPadButtons[24] = {
    "Up",         "Down",         "Left",         "Right",        "Triangle",
    "Circle",     "Cross",        "Square",       "L1",           "L2",
    "R1",         "R2",           "L3",           "R3",           "Start",
    "Select",     "L-Stick Up",   "L-Stick Down", "L-Stick Left", "L-Stick Right",
    "R-Stick Up", "R-Stick Down", "R-Stick Left", "R-Stick Right"};
// The profile repeats this length as a plain 4 and lists the extensions again in its filter text,
// so a new pattern has to be added in three places, besides the size in the header.
const char* const kPsxDiscPatterns[4] = {"*.cue", "*.bin", "*.car", "*.chd"};
// Panel lists carry no count; the closing null is what ends them. The extern declarations in the
// header also give these const arrays external linkage, which they would not have otherwise.
const char* const kPanelsDashboardPsx[] = {"game", "controller", "save", nullptr};
const char* const kPanelsSettingsPsx[] = {"video", "audio", "input", "system", "hotkeys", nullptr};
const char* const kPanelsControllerCommon[] = {"controller_config", nullptr};

namespace {

// The index must stay below 32. As an example, bit(17) is 0x20000, and the eight PlayStation
// hotkeys below combine to 0x2C391.
constexpr uint32_t bit(int i) { return 1u << i; }

// Fullscreen, Fast-forward, Volume up, Volume down, FPS readout, Rewind,
// Save states menu, Fast-forward toggle.
constexpr uint32_t kPsxHotkeys =
    bit(0) | bit(4) | bit(7) | bit(8) | bit(9) | bit(14) | bit(15) | bit(17);
// Hotkeys 0..10, the list shown without a profile of its own.
constexpr uint32_t kCommonHotkeys = 0x7FFu;

// Same ids as the PlayStation lists at present, but separate arrays, so a panel can be added for
// one kind of console without the other.
const char* const kPanelsDashboardCart[] = {"game", "controller", "save", nullptr};
const char* const kPanelsSettingsCart[] = {"video", "audio", "input", "system", "hotkeys", nullptr};

const char* const kSnesButtons[] = {"Up", "Down", "Left", "Right", "A",     "B",
                                    "X",  "Y",    "L",    "R",     "Start", "Select"};
const char* const kN64Buttons[] = {"Up",         "Down",       "Left",       "Right",   "A",
                                   "B",          "Z",          "L",          "R",       "Start",
                                   "C-Up",       "C-Down",     "C-Left",     "C-Right", "Stick Up",
                                   "Stick Down", "Stick Left", "Stick Right"};
const char* const kGenesisButtons[] = {"Up", "Down", "Left", "Right", "A",     "B",
                                       "C",  "X",    "Y",    "Z",     "Start", "Mode"};
// Also used by the Game Boy and Game Boy Color profiles, so a change here reaches three consoles.
const char* const kNesButtons[] = {"Up", "Down", "Left", "Right", "A", "B", "Start", "Select"};
const char* const kGbaButtons[] = {"Up", "Down", "Left", "Right", "A",
                                   "B",  "L",    "R",    "Start", "Select"};
const char* const kNdsButtons[] = {"Up", "Down", "Left", "Right", "A",     "B",
                                   "X",  "Y",    "L",    "R",     "Start", "Select"};
const char* const kSmsButtons[] = {"Up", "Down", "Left", "Right", "1", "2", "Start"};
// Two direction pads, so no plain "Up" here: the left pad takes inputs 0 to 3 and the right pad 4
// to 7.
const char* const kVbButtons[] = {"L-Up",   "L-Down", "L-Left",  "L-Right", "R-Up",
                                  "R-Down", "R-Left", "R-Right", "A",       "B",
                                  "L",      "R",      "Start",   "Select"};

// The 12 of the second mode is the full length of kGenesisButtons; keep the two in step.
const LauncherPadMode kGenesisPadModes[] = {{3, "3-button", 8}, {6, "6-button", 12}};

const char* const kSnesPatterns[] = {"*.sfc", "*.smc"};
const char* const kN64Patterns[] = {"*.z64", "*.n64", "*.v64"};
// "*.bin" is a PlayStation pattern too, so the extension alone does not tell the consoles apart.
const char* const kGenesisPatterns[] = {"*.md", "*.gen", "*.bin"};
const char* const kNesPatterns[] = {"*.nes"};
const char* const kGbaPatterns[] = {"*.gba"};
const char* const kGbPatterns[] = {"*.gb"};
const char* const kGbcPatterns[] = {"*.gbc", "*.gb"};
const char* const kNdsPatterns[] = {"*.nds"};
const char* const kSmsPatterns[] = {"*.sms", "*.gg"};
const char* const kVbPatterns[] = {"*.vb"};

// Takes the length from the array's type, 12 for kSnesButtons. A plain pointer does not compile
// here, which rules out a wrong count. On a panel list it would count the closing null as well.
template <typename T, int N>
constexpr int32_t count(T (&)[N]) {
    return N;
}

// A cartridge profile: no pad pictures of its own beyond the common one.
constexpr LauncherSystemProfile cartridge(const char* id, const char* name,
                                          const char* const* buttons, int32_t button_count,
                                          int32_t players, const char* const* patterns,
                                          int32_t pattern_count, const char* filter,
                                          const char* brand) {
    // The id also serves as the settings id, and one picture stands in for all three pad images.
    // The list stops at renderer_names, so wordmark_image is left null, which means none. A field
    // inserted in the middle of the struct shifts the values after it, here and in the PlayStation
    // profile.
    return LauncherSystemProfile{id,
                                 name,
                                 id,
                                 "ROM",
                                 buttons,
                                 button_count,
                                 "pad.tga",
                                 "pad.tga",
                                 "pad.tga",
                                 players,
                                 nullptr,
                                 0,
                                 0,
                                 nullptr,
                                 kCommonHotkeys,
                                 kPanelsDashboardCart,
                                 kPanelsSettingsCart,
                                 kPanelsControllerCommon,
                                 nullptr,
                                 0,
                                 patterns,
                                 pattern_count,
                                 filter,
                                 brand,
                                 false,
                                 nullptr,
                                 false,
                                 nullptr};
}

}  // namespace

// The 24 and 4 are the lengths of kPsxPadButtons and kPsxDiscPatterns, and the 1 after the pad
// modes marks disc media. Null screen kinds and renderer names make the render options fall back
// to their built-in labels. With pak_per_player false, the host's count limits the accessory
// ports.
const LauncherSystemProfile kSystemProfilePsx = {
    "psx",
    "PLAYSTATION",
    "psx",
    "Disc",
    kPsxPadButtons,
    24,
    "pad.tga",
    "pad_analog.tga",
    "pad_digital.tga",
    8,
    nullptr,
    0,
    1,
    nullptr,
    kPsxHotkeys,
    kPanelsDashboardPsx,
    kPanelsSettingsPsx,
    kPanelsControllerCommon,
    nullptr,
    0,
    kPsxDiscPatterns,
    4,
    "Disc image (.cue .bin .car .chd)",
    "brand_psx.tga",
    false,
    nullptr,
    false,
    nullptr,
};

const LauncherSystemProfile kSystemProfileSnes =
    cartridge("snes", "SUPER NINTENDO", kSnesButtons, count(kSnesButtons), 2, kSnesPatterns,
              count(kSnesPatterns), "SNES ROM (.sfc .smc)", "brand_snes.tga");
const LauncherSystemProfile kSystemProfileN64 =
    cartridge("n64", "NINTENDO 64", kN64Buttons, count(kN64Buttons), 4, kN64Patterns,
              count(kN64Patterns), "N64 ROM (.z64 .n64 .v64)", "brand_n64.tga");
// Built in a lambda called on the spot, so that the pad modes can be set on a local copy before
// the profile becomes const.
const LauncherSystemProfile kSystemProfileGenesis = [] {
    LauncherSystemProfile p = cartridge(
        "genesis", "SEGA GENESIS", kGenesisButtons, count(kGenesisButtons), 4, kGenesisPatterns,
        count(kGenesisPatterns), "Genesis ROM (.md .gen .bin)", "brand_genesis.tga");
    // Pointer and count go together; cartridge() leaves them null and 0.
    p.pad_modes = kGenesisPadModes;
    p.pad_mode_count = count(kGenesisPadModes);
    return p;
}();
const LauncherSystemProfile kSystemProfileNes =
    cartridge("nes", "NINTENDO ENTERTAINMENT SYSTEM", kNesButtons, count(kNesButtons), 4,
              kNesPatterns, count(kNesPatterns), "NES ROM (.nes)", "brand_nes.tga");
const LauncherSystemProfile kSystemProfileGba =
    cartridge("gba", "GAME BOY ADVANCE", kGbaButtons, count(kGbaButtons), 1, kGbaPatterns,
              count(kGbaPatterns), "GBA ROM (.gba)", "brand_gba.tga");
const LauncherSystemProfile kSystemProfileGb =
    cartridge("gb", "GAME BOY", kNesButtons, count(kNesButtons), 1, kGbPatterns, count(kGbPatterns),
              "Game Boy ROM (.gb)", "brand_gb.tga");
const LauncherSystemProfile kSystemProfileGbc =
    cartridge("gbc", "GAME BOY COLOR", kNesButtons, count(kNesButtons), 1, kGbcPatterns,
              count(kGbcPatterns), "Game Boy Color ROM (.gbc .gb)", "brand_gbc.tga");
const LauncherSystemProfile kSystemProfileNds =
    cartridge("nds", "NINTENDO DS", kNdsButtons, count(kNdsButtons), 1, kNdsPatterns,
              count(kNdsPatterns), "DS ROM (.nds)", "brand_nds.tga");
// One profile covers both systems, so its patterns accept .sms and .gg files under a single
// settings id.
const LauncherSystemProfile kSystemProfile_smsgg =
    cartridge("smsgg", "MASTER SYSTEM", kSmsButtons, count(kSmsButtons), 2, kSmsPatterns,
              count(kSmsPatterns), "Master System / Game Gear ROM (.sms .gg)", "brand_sms.tga");
const LauncherSystemProfile kSystemProfile_vb =
    cartridge("vb", "VIRTUAL BOY", kVbButtons, count(kVbButtons), 2, kVbPatterns,
              count(kVbPatterns), "Virtual Boy ROM (.vb)", "brand_vb.tga");
