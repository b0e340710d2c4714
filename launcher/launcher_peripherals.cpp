// Multitap, player slots, pak ports, and the dormant stylus, battery-save,
// solar and room-size operations.
#include "launcher/launcher_peripherals.h"

#include <cstdio>
#include <cstring>

#include "launcher/launcher_model.h"
#include "launcher/launcher_sidecars.h"
#include "launcher/launcher_text.h"

namespace {

// Works out from the host's offers, the console profile and the player count which accessories are
// usable, and keeps the user's choices in the model's settings. Queries recompute their answer
// from the model on each call, and the setters test the same conditions before they write. Setting
// or clearing a pak port's files ends in lm_inspect_tpak, which refreshes the port's cached
// summary, so such changes must go through those functions. The battery-save operations work on
// files on disk instead.
int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

bool is_psx(const LauncherModel* m) {
    return m->profile && m->profile->id && strcmp(m->profile->id, "psx") == 0;
}

int players(const LauncherModel* m) { return clamp(m->player_count, 1, 8); }

bool multitap_available(const LauncherModel* m) { return m && m->player_count > 2 && is_psx(m); }

// Blanks and tabs off both ends, then at most size - 1 characters.
void set_trimmed(char* dst, size_t size, const char* text) {
    if (!text) text = "";
    while (*text == ' ' || *text == '\t') ++text;
    size_t n = strlen(text);
    while (n && (text[n - 1] == ' ' || text[n - 1] == '\t')) --n;
    // The size must be at least 1, or the unsigned subtraction wraps. The cut comes after the
    // trimming, so it can leave a blank at the end: "ab cd" into 4 bytes becomes "ab ".
    if (n > size - 1) n = size - 1;
    // memmove, since the text may lie inside the destination itself.
    memmove(dst, text, n);
    dst[n] = 0;
}

// "<save>.bak", cut to fit as the battery-save panel names it.
void backup_name(const LauncherModel* m, char out[600]) {
    snprintf(out, 600, "%s.bak", m->host.save_ram_path);
}

}  // namespace

int launcher_model_visible_player_count(const LauncherModel* m) {
    if (!m) return 1;
    const int c = players(m);
    // With five PlayStation players this gives 5 with the multitap on and 2 with it off; another
    // console shows all 5 either way.
    if (c > 2 && is_psx(m)) return m->settings.multitap ? c : 2;
    return c;
}

bool launcher_model_multitap_available(const LauncherModel* m) { return multitap_available(m); }

bool launcher_model_multitap_enabled(const LauncherModel* m) {
    return multitap_available(m) && m->settings.multitap;
}

void launcher_model_toggle_multitap(LauncherModel* m) {
    if (!multitap_available(m)) return;
    m->settings.multitap = m->settings.multitap ? 0 : 1;
    // Uses the flag just flipped. The configured player counts from 0, so with player 4 selected,
    // switching the multitap off leaves 2 shown and moves the selection to 1.
    const int shown = m->settings.multitap ? (m->player_count < 8 ? m->player_count : 8) : 2;
    if (m->config_player >= shown) m->config_player = shown - 1;
}

bool launcher_model_multitap_analog_available(const LauncherModel* m) {
    // Withheld in one case only: the host offers no pad modes and its default mode is 2.
    return multitap_available(m) && !(!m->host.pad_modes_offered && m->host.default_pad_mode == 2);
}

bool launcher_model_multitap_analog_enabled(const LauncherModel* m) {
    return launcher_model_multitap_analog_available(m) && m->settings.multitap_analog;
}

void launcher_model_toggle_multitap_analog(LauncherModel* m) {
    if (launcher_model_multitap_analog_available(m))
        m->settings.multitap_analog = m->settings.multitap_analog ? 0 : 1;
}

// The network-play table's own room limit is left to the network-play
// pages, whose table layout this model does not read; network play is never
// on in this program.
int launcher_model_netplay_room_max_players(const LauncherModel* m, int flag) {
    if (!m) return 2;
    return m->player_count <= 1 ? 2 : (m->player_count < 8 ? m->player_count : 8);
}

// A profile with a port per player ignores the host's port count; otherwise the smaller of the two
// counts wins. The limit of 4 keeps a port index within the 0 to 3 that lm_inspect_tpak accepts.
int launcher_model_pak_ports(const LauncherModel* m) {
    if (!m) return 0;
    int c = players(m);
    if (m->profile) {
        if (c > 2 && is_psx(m) && !m->settings.multitap) c = 2;
        if (m->profile->pak_per_player) return clamp(c, 0, 4);
    }
    if (c > m->host.tpak_count) c = m->host.tpak_count;
    return clamp(c, 0, 4);
}

void lm_inspect_tpak(LauncherModel* m, int p) {
    if (!m || p < 0 || p > 3) return;
    // The old summary goes first, so that an early return below leaves the port empty and not
    // showing the previous cartridge.
    memset(&m->tpak_info[p], 0, sizeof m->tpak_info[p]);
    m->tpak_inspected[p] = 0;
    const char* rom = m->settings.tpak_rom[p];
    if (!m->host.tpak_inspect || !rom[0]) return;
    const char* save = m->settings.tpak_save[p][0] ? m->settings.tpak_save[p] : nullptr;
    TarvoLauncherCTpakInfo info;
    memset(&info, 0, sizeof info);
    if (!m->host.tpak_inspect(rom, save, &info)) return;
    // The host fills these fixed arrays, so the last byte is forced to zero before they are used
    // as strings.
    info.title[sizeof info.title - 1] = 0;
    info.game_id[sizeof info.game_id - 1] = 0;
    m->tpak_info[p] = info;
    m->tpak_inspected[p] = 1;
}

void launcher_model_set_tpak_rom(LauncherModel* m, int p, const char* path) {
    if (!m || p < 0 || p >= launcher_model_pak_ports(m)) return;
    lm_copy_text(m->settings.tpak_rom[p], sizeof m->settings.tpak_rom[p], path);
    // A cartridge switches its port on, even one the user had switched off. An empty path leaves
    // the flag as it was.
    if (m->settings.tpak_rom[p][0]) m->settings.tpak_enabled[p] = 1;
    lm_inspect_tpak(m, p);
}

void launcher_model_set_tpak_save(LauncherModel* m, int p, const char* path) {
    if (!m || p < 0 || p >= launcher_model_pak_ports(m)) return;
    lm_copy_text(m->settings.tpak_save[p], sizeof m->settings.tpak_save[p], path);
    lm_inspect_tpak(m, p);
}

void launcher_model_clear_tpak(LauncherModel* m, int p) {
    if (!m || p < 0 || p >= launcher_model_pak_ports(m)) return;
    m->settings.tpak_rom[p][0] = 0;
    m->settings.tpak_save[p][0] = 0;
    m->settings.tpak_enabled[p] = 0;
    lm_inspect_tpak(m, p);
}

bool launcher_model_tpak_enabled(const LauncherModel* m, int p) {
    if (!m || p < 0 || p >= launcher_model_pak_ports(m)) return false;
    // Three states: positive is on, negative is off by choice, and 0 means undecided, where the
    // port counts as on when it has a cartridge.
    const int flag = m->settings.tpak_enabled[p];
    if (flag != 0) return flag > 0;
    return m->settings.tpak_rom[p][0] != 0;
}

void launcher_model_toggle_tpak(LauncherModel* m, int p) {
    if (!m || p < 0 || p >= launcher_model_pak_ports(m)) return;
    // Writes an explicit choice and never 0: an undecided port with a cartridge reads as on, so it
    // becomes -1.
    m->settings.tpak_enabled[p] = launcher_model_tpak_enabled(m, p) ? -1 : 1;
}

bool launcher_model_virtual_stylus_available(const LauncherModel* m) {
    return m && m->host.virtual_stylus_offered;
}

bool launcher_model_virtual_stylus_enabled(const LauncherModel* m) {
    // Zero counts as on, so an offered stylus is enabled until the user turns it off, which stores
    // -1.
    return m && m->host.virtual_stylus_offered && m->settings.virtual_stylus >= 0;
}

void launcher_model_toggle_virtual_stylus(LauncherModel* m) {
    if (m && m->host.virtual_stylus_offered)
        m->settings.virtual_stylus = m->settings.virtual_stylus >= 0 ? -1 : 1;
}

// A missing save needs no backup, so the import then simply creates it. When a save exists, a
// failed backup ends the import with that save untouched.
void launcher_model_import_sram(LauncherModel* m, const char* path) {
    if (!m || !m->host.save_ram_path || !*m->host.save_ram_path || !path || !*path) return;
    char backup[600];
    backup_name(m, backup);
    // A save that cannot be backed up whole is never replaced.
    if (lm_opens_for_reading(m->host.save_ram_path) && !lm_copy_file(m->host.save_ram_path, backup))
        return;
    lm_copy_file(path, m->host.save_ram_path);
}

void launcher_model_clear_sram(LauncherModel* m) {
    if (!m || !m->host.save_ram_path || !*m->host.save_ram_path) return;
    if (!lm_opens_for_reading(m->host.save_ram_path)) return;
    char backup[600];
    backup_name(m, backup);
    // The save goes only once its backup is on disk.
    if (lm_copy_file(m->host.save_ram_path, backup)) remove(m->host.save_ram_path);
}

void launcher_model_set_solar_zip(LauncherModel* m, const char* text) {
    if (m && m->host.solar_offered)
        set_trimmed(m->settings.solar_zip, sizeof m->settings.solar_zip, text);
}

void launcher_model_set_solar_country(LauncherModel* m, const char* text) {
    if (m && m->host.solar_offered)
        set_trimmed(m->settings.solar_country, sizeof m->settings.solar_country, text);
}

void launcher_model_set_solar_source(LauncherModel* m, int v) {
    if (m && m->host.solar_offered) m->settings.solar_source = v != 0;
}

void launcher_model_set_solar_manual_step(LauncherModel* m, int v) {
    if (m && m->host.solar_offered) m->settings.solar_manual_step = clamp(v, 0, 8);
}

void launcher_model_set_solar_full_sun(LauncherModel* m, int v) {
    // Values outside the range are pulled to its nearer end, so 100 is stored as 300.
    if (m && m->host.solar_offered) m->settings.solar_full_sun = clamp(v, 300, 1200);
}
