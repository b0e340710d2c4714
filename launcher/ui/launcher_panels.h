// The panel registry through which the launcher views find their cards, and
// the dashboard layout in one or two columns.
#ifndef BRANTOVEX_LAUNCHER_UI_LAUNCHER_PANELS_H
#define BRANTOVEX_LAUNCHER_UI_LAUNCHER_PANELS_H

#include "launcher/ui/launcher_theme.h"

struct LauncherModel;

extern "C" {

typedef struct LauncherPanel {
    const char* id; /* null ends the table */
    int page;       /* 0 dashboard, 1 settings page, 2 a view of its own */
    int column;     /* 0 first, 1 second, 2 below or across both */
    int (*available)(const LauncherModel* model); /* null: always */
    void (*draw)(LauncherModel* model, const LauncherTheme* theme);
} LauncherPanel;

extern const LauncherPanel kPanelRegistry[];

const char* launcher_backend_name(void);
const LauncherPanel* launcher_panels_all(void);
const LauncherPanel* launcher_panel_find(const char* id);
int launcher_panel_available(const LauncherPanel* row, const LauncherModel* model);

/* The panels' own draw and availability functions. */
void panel_game_draw(LauncherModel*, const LauncherTheme*);
void panel_controller_draw(LauncherModel*, const LauncherTheme*);
int avail_identity(const LauncherModel*);
void panel_identity_draw(LauncherModel*, const LauncherTheme*);
int avail_save(const LauncherModel*);
void panel_save_draw(LauncherModel*, const LauncherTheme*);
int avail_tpak(const LauncherModel*);
void panel_tpak_draw(LauncherModel*, const LauncherTheme*);
void panel_video_draw(LauncherModel*, const LauncherTheme*);
void panel_audio_draw(LauncherModel*, const LauncherTheme*);
int avail_input(const LauncherModel*);
void panel_input_draw(LauncherModel*, const LauncherTheme*);
int avail_system(const LauncherModel*);
void panel_system_draw(LauncherModel*, const LauncherTheme*);
int avail_solar(const LauncherModel*);
void panel_solar_draw(LauncherModel*, const LauncherTheme*);
void panel_hotkeys_draw(LauncherModel*, const LauncherTheme*);
void panel_controller_config_draw(LauncherModel*, const LauncherTheme*);
}

// The registry row of `id` when `list` (null-terminated) names it and the
// row is available for the model; else null.
const LauncherPanel* find_composed(const char* const* list, const char* id, LauncherModel* model);

// Written only by the dashboard: the game panel fills its column's height;
// the save panel fills the rest of the right column.
extern bool g_game_fill_h;
extern bool g_save_fill_h;

// The dashboard panels already looked up (null when absent).
struct LauncherDashboardPanels {
    const LauncherPanel* game;
    const LauncherPanel* controller;
    const LauncherPanel* save;
    const LauncherPanel* tpak;
    const LauncherPanel* identity;
};

// The dashboard of the profile's list (null draws nothing) for a window
// `window_width` logical units wide, with `visible_players` player cards.
void draw_dashboard(LauncherModel* model, const char* const* dashboard_panels, int visible_players,
                    const LauncherTheme& theme, int window_width);
// The layout step alone.
void draw_dashboard_layout(LauncherModel* model, const LauncherDashboardPanels& panels,
                           int visible_players, const LauncherTheme& theme, int window_width);

#endif
