/*
 * Defines the stamp table with defaults that read 0, so recorders can use each field before its
 * owner attaches; constinit has it filled before dynamic initialisation.
 */
#include "diagnostics/recorder_stamps.h"

#include "platform/take_set_slots.h"

namespace {

const uint64_t kNoCycle = 0;
const uint32_t kNoWord = 0;
const int kNoFlag = 0;

uint64_t no_cycle() { return 0; }
uint32_t no_overlay() { return 0; }

}  // namespace

extern "C" {

constinit RecorderStamps g_recorder_stamps = {no_cycle, &kNoCycle,  &kNoWord,
                                              &kNoWord, no_overlay, &kNoFlag};

void recorder_stamps_attach(const RecorderStamps* part) { take_set_slots(g_recorder_stamps, part); }

}  // extern "C"
