/*
 * Fills start-up's table of function pointers with the launcher's and the reports' functions, then
 * runs start-up and passes its exit code back. The table is filled first, so start-up finds those
 * pointers set.
 */
#include "program/program_main.h"

#include "diagnostics/freeze_heartbeat.h"
#include "reports/crash_handlers.h"
#include "host/startup/startup.h"
#include "host/startup/startup_services.h"
#include "launcher/launcher_entry.h"

void program_attach_upper_services(void) {
    g_startup_upper = StartupUpperServices{
        .install_crash_handlers = psx_crash_trace_install_handlers,
        .start_freeze_heartbeat = freeze_heartbeat_start,
        .launcher_set_preserve_sdl = tarvo_launcher_set_preserve_sdl,
        .launcher_run_window = tarvo_launcher_run_window,
        .launcher_relaunch_exe = tarvo_launcher_relaunch_exe,
    };
}

int program_main(int argc, char** argv) {
    program_attach_upper_services();
    return brantovex_main(argc, argv);
}
