// The headless runner: loads a PS-X EXE, runs it for a number of guest
// frames or until it stops, and writes its TTY, displayed picture and VRAM.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/core/cpu_state.h"

namespace runner {

// Why the run ended.
enum class Stop {
    None,
    Exited,    // the guest called the exit service
    Returned,  // the entry routine returned to address 0
    Frames,    // the requested number of frames went by
};

struct RunState {
    Stop stop = Stop::None;
    int32_t exit_code = 0;
    // The guest asked to exit where the run cannot end at once (the open
    // BIOS's exit): the run ends at the next frame.
    bool exit_pending = false;
    uint64_t frames = 0;
    uint64_t frame_limit = 0;
    bool interp = false;
    // The guest clock when the run ended, cycles still batched included
    // (the escape out of the run drops them).
    uint64_t end_cycles = 0;
};

RunState& state();

// The runner's BIOS backend: dispatches guest addresses to translated
// routines or the interpreter and serves the few BIOS calls test programs
// make (TTY output, printf and exit) when no BIOS image runs.
void backend_activate();
// Booting a disc: the bundled BIOS backend serves the run instead, given
// that `bios` is its image. Returns why not, empty once it is active.
std::string backend_activate_bundled(const std::string& bios);
// Whether this runner carries a translated program.
bool backend_has_translated_program();
// Whether the PS-X EXE at `path` is the program this runner holds translated
// (the same bytes as the EXE its routines came from).
bool backend_translates(const std::string& path);
// One character to the guest TTY.
void guest_tty_char(uint32_t c);
// printf (A(3Fh)) with the format in a0 and the arguments after it; answers
// the characters written.
uint32_t guest_printf(CPUState* cpu);
// Ends the run from anywhere inside it.
[[noreturn]] void end_run(Stop why);

// Writes 24-bit RGB rows as a PNG file; false on failure.
bool write_png(const std::string& path, uint32_t width, uint32_t height, const uint8_t* rgb);
// The displayed picture and the whole VRAM (1024x512, 15-bit colour).
bool write_display_png(const std::string& path);
bool write_vram_png(const std::string& path);
// Rows of 0xAARRGGBB pixels, top first, as an RGB picture.
bool write_argb_png(const std::string& path, uint32_t width, uint32_t height, const uint32_t* argb);
// The displayed picture at the internal scale: read from the GPU's targets
// with opengl, else from the software mirror.
bool write_hires_png(const std::string& path, bool opengl);

// The SPU's mix, 44,100 Hz stereo: rendered up to the guest clock at each
// call, written as a 16-bit WAV file at the end of the run.
void wav_catch_up(uint64_t guest_cycles);
bool write_wav(const std::string& path);

}  // namespace runner
