/* Empty game dispatch tables for the runner built without translated code:
 * every guest address then goes to the interpreter. */
#include "runtime/dispatch/game_dispatch.h"

const uint32_t k_psx_game_text_lo = 0;
const uint32_t k_psx_game_text_bytes = 0;
const uint16_t k_psx_game_dispatch_index[1] = {0};
const GameDispatchEntry k_psx_game_dispatch[1] = {{0, 0, 0, 0, 0}};
const uint32_t k_psx_game_dispatch_count = 0;
const GameCodeRange k_psx_game_code_ranges[1] = {{0, 0}};

/* No program is held translated. */
const char k_runner_translated_sha256[] = "";
