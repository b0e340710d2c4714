// Memory-card slots, their host summaries and blank cards.
#include "launcher/launcher_memcards.h"

#include <cstring>

#include "launcher/launcher_model.h"
#include "launcher/launcher_text.h"
#include "runtime/devices/sio/memcard.h"

namespace {

// Keeps each slot's card state in step with its path: a new path drops the old summary and asks
// the host for another, and a new card is formatted before the slot takes its path. The used-block
// mask comes from the host's summary when there is one. This text is a shared constant because
// launcher_model_new_memcard compares the job message with it, to remove its own error and leave
// others standing.
const char kCardWriteFailed[] = "Could not create the memory card file.";

bool slot_ok(const LauncherModel* m, int slot) { return m && slot >= 0 && slot <= 1; }

}  // namespace

int tarvoui_memcard_format_file(const char* path) { return memcard_format_file(path); }

void lm_inspect_memcard(LauncherModel* m, int slot) {
    if (!slot_ok(m, slot) || !m->host.memcard_inspect || !m->settings.memcard_path[slot][0]) return;
    TarvoLauncherCMemcard card;
    memset(&card, 0, sizeof card);
    // A refused inspection stores nothing, so the flags stay as the caller left them.
    if (!m->host.memcard_inspect(m->settings.memcard_path[slot], &card)) return;
    // Entries 0 and 2 in use give mask 5.
    uint16_t mask = 0;
    for (int i = 0; i < 15; ++i)
        if (card.block_used[i]) mask = uint16_t(mask | (1u << i));
    m->memcard_used_mask[slot] = mask;
    m->memcard_inspected[slot] = 1;
    m->memcard_formatted[slot] = card.formatted != 0;
}

uint32_t launcher_model_memcard_blocks_used(const LauncherModel* m, int slot) {
    if (!slot_ok(m, slot)) return 0;
    if (m->memcard_inspected[slot]) return m->memcard_used_mask[slot];
    // An uninspected card, or one just created, shows as empty.
    if (m->memcard_fresh[slot] || m->host.memcard_inspect) return 0;
    if (m->profile && m->profile->memcard_check && m->profile->memcard_check(m, slot))
        return m->memcard_used_mask[slot];
    // Without any summary the panel shows a sample card.
    return slot == 0 ? 37u : 9u;
}

void launcher_model_set_memcard_path(LauncherModel* m, int slot, const char* path) {
    if (!slot_ok(m, slot)) return;
    lm_copy_text(m->settings.memcard_path[slot], sizeof m->settings.memcard_path[slot], path);
    // Cleared first, because the inspection may return without writing any of them.
    m->memcard_fresh[slot] = m->memcard_inspected[slot] = m->memcard_formatted[slot] = 0;
    lm_inspect_memcard(m, slot);
}

void launcher_model_toggle_memcard(LauncherModel* m, int slot) {
    if (slot_ok(m, slot))
        m->settings.memcard_enabled[slot] = m->settings.memcard_enabled[slot] == 0 ? 1 : 0;
}

void launcher_model_new_memcard(LauncherModel* m, int slot, const char* path) {
    if (!slot_ok(m, slot) || !path || !*path) return;
    // Formatting comes before the path change, so a failure leaves the slot as it was.
    if (tarvoui_memcard_format_file(path) != 0) {
        lm_copy_text(m->job_message, sizeof m->job_message, kCardWriteFailed);
        return;
    }
    if (strcmp(m->job_message, kCardWriteFailed) == 0) m->job_message[0] = 0;
    launcher_model_set_memcard_path(m, slot, path);
    // Must follow the path change, which clears this flag.
    m->memcard_fresh[slot] = 1;
}
