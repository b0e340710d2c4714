// Building the launcher model of one run from the host's settings and
// configuration records, and the title-password file of other consoles'
// profiles. UI thread only.
#pragma once

struct LauncherModel;
struct TarvoLauncherCSettings;
struct TarvoLauncherCConfig;

// `settings` and `config` may be null; construction cannot fail.
void launcher_model_init(LauncherModel* model, const TarvoLauncherCSettings* settings,
                         const TarvoLauncherCConfig* config, const char* initial_path);

void launcher_model_password_reload(LauncherModel* model);
void launcher_model_password_commit(LauncherModel* model, const char* text);
