// The program entry: the start-up phases in their fixed order, the bring-up
// of the devices, the guest run, the exit report and the shutdown.
#pragma once

#include <filesystem>
#include <string>

#include "host/startup/startup_state.h"
#include "runtime/core/cpu_state.h"
#include "runtime/disc/disc_identity.h"

// "title: text" as one line on standard error, the text's line breaks
// turned into single spaces.
void print_notice_line(const std::string& title, const std::string& text);
// That line, then, unless headless, hidden or without a display, a warning
// box with the title and the text as written (paragraphs kept), waiting
// until the player closes it.
void launcher_warning(const char* title, const std::string& text);
// The same with an information box.
void launcher_information(const char* title, const std::string& text);

// The whole life of the process; returns the exit code.
int brantovex_main(int argc, char** argv);

// game.toml (from --game or the search) into the record and the
// runtime settings; false when it could not be loaded (reported).
bool load_game_configuration(BrantovexV4::StartupState& state, const char* argv0);
// --memcard-dir against the executable's folder; creates it when asked.
bool apply_memcard_dir(BrantovexV4::StartupState& state, const char* argv0, bool create);
// The command line's late word: renderer, window title, --memcard-dir.
void apply_late_overrides(BrantovexV4::StartupState& state, const char* argv0);

// Renderer choice to the vertical-blank callback; 0 when everything came up,
// else the exit code (the failure has been reported).
// `chosen` is the image the disc check opened; it is mounted when it is the
// disc at `mount_path`.
int bring_up(BrantovexV4::StartupState& state, const std::filesystem::path& mount_path,
             BrantovexV4::DiscImage&& chosen, const char* argv0);
// The supersampling factor that reaches `target` lines (-1: the display's
// height) from a native frame of `reference_lines`, capped per renderer.
int scale_for_internal_resolution(int target, int reference_lines, bool opengl, int display_height);
// Builds the CPU context in `cpu` and runs the guest until it stops.
void run_guest(BrantovexV4::StartupState& state, CPUState& cpu, const char* argv0);
// The exit report psx_cps_exit_trace.json; false when it could not be written.
bool write_exit_trace(const CPUState& cpu, const char* path);
// The normal end after the guest stopped: exit report, end lines, shutdown;
// the exit code (1 when a memory card could not be saved).
int finish_run(CPUState& cpu);
// The shutdown order; 1 when a memory card could not be saved, else 0.
extern "C" int shutdown_runtime(void);
// The last write of both memory cards; false, said on standard error, when
// a card's latest data could not be kept.
bool flush_cards_for_exit();
// The same at process exit, for ends that do not pass the shutdown.
extern "C" void flush_cards_at_exit(void);
