// What is plugged in besides the game media and the memory cards: the
// multitap and its analog option, the player slots shown, the accessory
// (pak) ports, and the other consoles' virtual stylus, battery save, solar
// sensor and network-play room size. UI thread only.
#pragma once

struct LauncherModel;

int launcher_model_visible_player_count(const LauncherModel* model);
bool launcher_model_multitap_available(const LauncherModel* model);
bool launcher_model_multitap_enabled(const LauncherModel* model);
void launcher_model_toggle_multitap(LauncherModel* model);
bool launcher_model_multitap_analog_available(const LauncherModel* model);
bool launcher_model_multitap_analog_enabled(const LauncherModel* model);
void launcher_model_toggle_multitap_analog(LauncherModel* model);
int launcher_model_netplay_room_max_players(const LauncherModel* model, int flag);

int launcher_model_pak_ports(const LauncherModel* model);
// A port's cartridge and save (an empty save: the runtime's default); both
// ask the host for the port's summary again.
void launcher_model_set_tpak_rom(LauncherModel* model, int port, const char* path);
void launcher_model_set_tpak_save(LauncherModel* model, int port, const char* path);
void launcher_model_clear_tpak(LauncherModel* model, int port);
bool launcher_model_tpak_enabled(const LauncherModel* model, int port);
void launcher_model_toggle_tpak(LauncherModel* model, int port);
// The host's summary of a port's cartridge, when it has an inspector.
void lm_inspect_tpak(LauncherModel* model, int port);

bool launcher_model_virtual_stylus_available(const LauncherModel* model);
bool launcher_model_virtual_stylus_enabled(const LauncherModel* model);
void launcher_model_toggle_virtual_stylus(LauncherModel* model);

// Battery save: the old file is kept as "<save>.bak"; the import replaces
// the save only after that backup was written whole.
void launcher_model_import_sram(LauncherModel* model, const char* path);
void launcher_model_clear_sram(LauncherModel* model);

void launcher_model_set_solar_zip(LauncherModel* model, const char* text);
void launcher_model_set_solar_country(LauncherModel* model, const char* text);
void launcher_model_set_solar_source(LauncherModel* model, int v);
void launcher_model_set_solar_manual_step(LauncherModel* model, int v);
void launcher_model_set_solar_full_sun(LauncherModel* model, int v);
