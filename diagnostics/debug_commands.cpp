#include "diagnostics/debug_commands.h"

#include "diagnostics/debug_cmd_exec.h"
#include "diagnostics/debug_cmd_gpu.h"
#include "diagnostics/debug_frame_history.h"
#include "diagnostics/debug_scripted_input.h"

// Each command family adds its rows here; its handlers live in its own files.
extern "C" const DebugCommand s_commands[] = {
    // Execution control, memory and state.
    {"vsync_query_hle", handle_vsync_query_hle},
    {"idle_skip", handle_idle_skip},
    {"lockstep", handle_lockstep},
    {"lockstep_func", handle_lockstep_func},
    {"ping", handle_ping},
    {"xlate", handle_xlate},
    {"latency", handle_latency},
    {"game_options", handle_game_options},
    {"frame", handle_frame},
    {"get_registers", handle_get_registers},
    {"read_ram", handle_read_ram},
    {"dump_ram", handle_read_ram},
    {"write_ram", handle_write_ram},
    {"capture_mark", handle_capture_mark},
    {"mem_words", handle_mem_words},
    {"freeze_check", handle_freeze_check},
    {"capture_freeze", handle_capture_freeze},
    {"savestate", handle_savestate},
    {"savestate_status", handle_savestate_status},
    {"turbo", handle_turbo},
    {"turbo_state", handle_turbo_state},
    {"pause", handle_pause},
    {"continue", handle_continue},
    {"step", handle_step},
    {"run_to_frame", handle_run_to_frame},
    {"quit", handle_quit},
    // Scripted input.
    {"set_input", handle_set_input},
    {"press", handle_press},
    {"pad_status", handle_pad_status},
    {"clear_input", handle_clear_input},
    {"input_route_clear", handle_input_route_clear},
    {"input_route_append", handle_input_route_append},
    {"input_route_start", handle_input_route_start},
    {"input_route_stop", handle_input_route_stop},
    {"input_route_status", handle_input_route_status},
    // Frame history.
    {"record_frame", handle_record_frame},
    {"record_frame_dump", handle_record_frame_dump},
    {"record_reads_dump", handle_record_reads_dump},
    {"history", handle_history},
    {"get_frame", handle_get_frame},
    {"frame_range", handle_frame_range},
    {"frame_timeseries", handle_frame_timeseries},
    {"first_failure", handle_first_failure},
    {"read_frame_ram", handle_read_frame_ram},
    {"set_snapshot", handle_set_snapshot},
    {"get_snapshots", handle_get_snapshots},
    // GPU state and frame diagnostics.
    {"gpu_state", handle_gpu_state},
    {"gpu_opcodes", handle_gpu_opcodes},
    {"gpu_ring_stats", handle_gpu_ring_stats},
    {"gpu_frame_dump", handle_gpu_frame_dump},
    {"gp1_dump", handle_gp1_dump},
    {"gpu_timeline", handle_gpu_timeline},
    {"video_info", handle_video_info},
    {"vram_peek", handle_vram_peek},
    {"capture_quads", handle_capture_quads},
    {"get_quads", handle_get_quads},
    {"frame_perf", handle_frame_perf},
    {"frame_fingerprint", handle_frame_fingerprint},
    {nullptr, nullptr},
};
