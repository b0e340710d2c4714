// The OpenGL side of the game window's bring-up: the backend a run plays
// on, the context requested for the window, the renderer's context with its
// fallback to software presentation, and the bezel artwork. Main thread only.
#pragma once

#include <string>

struct SDL_Window;

// Bezel artwork path (set by mods; empty: none). Relative paths are taken
// from the executable's folder.
extern std::string g_bezel_path;

// The backend start-up selects for a requested renderer (0 software,
// 1 OpenGL): the one asked for.
int frontend_play_backend(int requested);

// A core-profile 3.3 context, double-buffered with an 8-bit stencil, asked
// for before the window is created; returns the window flags it needs
// (OpenGL, and high pixel density when a raised scale will be shown).
int frontend_gl_request_context(void);

// With the internal resolution "Match display" (-1) and the scale in use:
// the scale that fills the window's display (at most 32), requested from the
// backend, with its line.
void frontend_gl_match_display(SDL_Window* window);

// Brings the renderer up on the window: display match, swap interval,
// context, bezel, blending. On failure selects the software backend again,
// with dual raster and FBO presentation off. Returns 1 when the context is
// active.
int frontend_gl_bringup(SDL_Window* window, const std::string& exe_dir);

// Reads and decodes the bezel image (RGBA) and hands it to the renderer;
// prints what happened. 1 when loaded.
int frontend_load_bezel(const std::string& path, const std::string& exe_dir);
