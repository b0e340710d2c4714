// The Super Nintendo profile's settings in config.ini: read into the settings
// record before the model is built, and the rows the player changed written
// back after the run. Other consoles leave the file alone.
#pragma once

#include "launcher/launcher_entry.h"

// 1 when console_name is "SUPER NINTENDO" (letter case ignored), else 0.
int launcher_settings_supported(const TarvoLauncherCConfig* config);

// Reads config_ini_path ("config.ini" when null or empty) into settings; a
// value that does not parse or is out of range leaves the field as it was.
void launcher_settings_load(TarvoLauncherCSettings* settings, const TarvoLauncherCConfig* config);

// Writes each offered row whose value differs between now and before, one
// key at a time through the INI key writer, then the GamepadMap switches of
// a player whose source changed.
void launcher_settings_save(const TarvoLauncherCSettings* now, const TarvoLauncherCSettings* before,
                            const TarvoLauncherCConfig* config);
