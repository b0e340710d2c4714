#include "diagnostics/card_trace.h"

// The card watch and read records belong to the diagnostics rings, which
// are not built yet; until then nothing is recorded.
extern "C" void card_data_writes_arm(uint32_t, uint32_t, uint32_t, uint32_t) {}
extern "C" void card_read_summary_record(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                                         const uint8_t*) {}
// Nothing arms the watch of card data stores yet, so no store is recorded.
extern "C" int card_data_writes_check(uint32_t, uint32_t, uint32_t) { return 0; }
