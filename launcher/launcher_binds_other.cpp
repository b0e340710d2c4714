#include "launcher/launcher_binds_other.h"

void launcher_binds_other_load(LauncherModel*, const char*) {}
void launcher_binds_other_refresh(LauncherModel*, int) {}
void launcher_binds_other_set_button_slot(LauncherModel*, int, int, int, int32_t) {}
void launcher_binds_other_set_field(LauncherModel*, int, int, int, int, int) {}
void launcher_binds_other_set_pad_button(LauncherModel*, int, int, int, int, int) {}
void launcher_binds_other_reset_player(LauncherModel*, int) {}
