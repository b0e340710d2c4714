// The debug server's view of the automatic movie skip: its settings and the
// game configuration they came from.
#include <filesystem>

#include "host/frontend/frontend_services.h"
#include "host/settings/runtime_settings_record.h"
#include "host/startup/runtime_settings.h"

extern std::filesystem::path g_active_config_path;

extern "C" void debug_get_fmv_config(int* auto_skip, uint32_t* total_table, uint32_t* movie_id,
                                     uint32_t* no_xa_hold, const char** config_path) {
    if (auto_skip) *auto_skip = g_settings.fmv.auto_skip_fmv;
    if (total_table) *total_table = g_settings.fmv.skip_total_table;
    if (movie_id) *movie_id = g_settings.fmv.skip_movie_id;
    if (no_xa_hold) *no_xa_hold = g_settings.fmv.skip_no_xa_hold;
    if (config_path)
        *config_path = g_active_config_path.empty() ? "(null)" : g_active_config_path.c_str();
}
