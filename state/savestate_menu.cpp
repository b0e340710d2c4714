// The save-state menu's image: 640 x 480 ARGB laid over the game picture,
// three slot cards around the selection with thumbnails and dates. The
// frontend owns the keys; this keeps the open flag and the selection, and
// redraws (rereading the thumbnails) only when something shown changed.
#include <stdio.h>
#include <string.h>
#include <time.h>

#include "state/menu_font.h"
#include "state/savestate.h"
#include "state/savestate_notices.h"
#include "state/savestate_slots.h"

namespace {

constexpr int kW = 640, kH = 480;
constexpr int kThumbBoxW = 136, kThumbBoxH = 102;

// Colours are 0xAARRGGBB with the top byte at FF, so whatever is painted covers the game picture
// completely.
constexpr uint32_t kBackground = 0xFF0F1118u, kBand = 0xFF171B25u, kGold = 0xFFFFD24Du,
                   kGrey = 0xFFB8BDC8u, kCounter = 0xFF7F8796u, kCardSelected = 0xFF2B2830u,
                   kCard = 0xFF191D27u, kBorder = 0xFF303746u, kSlotText = 0xFFE2E5EBu,
                   kEmptyBox = 0xFF242A35u, kEmptyBorder = 0xFF3A4352u, kNewText = 0xFF707887u,
                   kDateSelected = 0xFFFFFFFFu, kDate = 0xFFB2B8C2u, kKeyFace = 0xFFD7DCE6u,
                   kAccent = 0xFF5FA8FFu, kSaveMark = 0xFFFF7EB6u;

// s_dirty starts at 1 so the first open draws the panel. A row of s_thumbs means something only
// while the matching s_have_thumb is nonzero, and redraw() refreshes both together.
struct MenuState {
    int s_open = 0;
    int s_selected = 0;
    int s_dirty = 1;
    uint32_t s_panel[kW * kH];
    uint32_t s_thumbs[SAVESTATE_SLOTS][SLOT_THUMB_W * SLOT_THUMB_H];
    int s_have_thumb[SAVESTATE_SLOTS];
};
MenuState m;

// All drawing in the panel ends here. Pixels off the panel are dropped, so a shape may cross an
// edge without writing outside s_panel.
void put(int x, int y, uint32_t c) {
    if (x >= 0 && x < kW && y >= 0 && y < kH) m.s_panel[y * kW + x] = c;
}

void fill(int x, int y, int w, int h, uint32_t c) {
    for (int j = y; j < y + h; j++)
        for (int i = x; i < x + w; i++) put(i, j, c);
}

void frame(int x, int y, int w, int h, uint32_t c) {
    fill(x, y, w, 1, c);
    fill(x, y + h - 1, w, 1, c);
    fill(x, y, 1, h, c);
    fill(x + w - 1, y, 1, h, c);
}

// Lower case is folded to upper case and anything outside space to 'Z' becomes '?', which keeps
// the FONT8 index within 0 to 58.
const uint8_t* glyph(char ch) {
    if (ch >= 'a' && ch <= 'z') ch = char(ch - 'a' + 'A');
    if (ch < ' ' || ch > 'Z') ch = '?';
    return FONT8[ch - ' '];
}

void text(int x, int y, const char* s, uint32_t c, int scale = 1) {
    for (; *s; s++, x += 8 * scale) {
        const uint8_t* g = glyph(*s);
        for (int row = 0; row < 8; row++)
            for (int col = 0; col < 8; col++)
                if (g[row] >> col & 1) fill(x + col * scale, y + row * scale, scale, scale, c);
    }
}

// Four arrow keys: a key cap with a blue arrow head in each direction.
void arrows_pictogram(int x, int y) {
    for (int k = 0; k < 4; k++) {
        // k runs up, left, down, right. Up sits over the middle key, and the other three start at
        // x, x + 9 and x + 18, which leaves one pixel between the 8-pixel caps.
        const int kx = x + (k == 0 ? 9 : (k - 1) * 9), ky = y + (k == 0 ? -6 : 3);
        frame(kx, ky, 8, 8, kKeyFace);
        const int cx = kx + 3, cy = ky + 3;
        if (k == 0) fill(cx, cy - 1, 2, 1, kAccent), fill(cx - 1, cy, 4, 1, kAccent);
        if (k == 2) fill(cx - 1, cy, 4, 1, kAccent), fill(cx, cy + 1, 2, 1, kAccent);
        if (k == 1) fill(cx - 1, cy, 1, 2, kAccent), fill(cx, cy - 1, 1, 4, kAccent);
        if (k == 3) fill(cx + 2, cy, 1, 2, kAccent), fill(cx + 1, cy - 1, 1, 4, kAccent);
    }
}

// The return key: a cap with a blue bent arrow.
void enter_pictogram(int x, int y) {
    frame(x, y - 2, 14, 12, kKeyFace);
    fill(x + 9, y + 1, 1, 4, kAccent);
    fill(x + 4, y + 5, 6, 1, kAccent);
    fill(x + 5, y + 4, 1, 3, kAccent);
}

// The escape key: a cap with a blue diagonal cross.
void escape_pictogram(int x, int y) {
    frame(x, y - 2, 14, 12, kKeyFace);
    for (int i = 0; i < 6; i++)
        put(x + 4 + i, y + 1 + i, kAccent), put(x + 9 - i, y + 1 + i, kAccent);
}

void draw_thumb(int slot, int x0, int y0) {
    const uint32_t* src = m.s_thumbs[slot];
    for (int r = 0; r < kThumbBoxH; r++) {
        // Nearest-neighbour scaling in integers: multiplying before dividing keeps the fraction
        // until the end, and since r stays below kThumbBoxH, sr stays below SLOT_THUMB_H. Row 51
        // of 102 reads the source row halfway down.
        const int sr = r * SLOT_THUMB_H / kThumbBoxH;
        for (int c = 0; c < kThumbBoxW; c++)
            put(x0 + c, y0 + r,
                0xFF000000u | src[sr * SLOT_THUMB_W + c * SLOT_THUMB_W / kThumbBoxW]);
    }
}

// Expects redraw() to have filled s_have_thumb and s_thumbs for this slot. The thumbnail and the
// date are tested separately, so a slot without a readable thumbnail can still show a date.
void draw_card(int slot, int y0, bool selected) {
    fill(28, y0, 584, 108, selected ? kCardSelected : kCard);
    frame(28, y0, 584, 108, selected ? kGold : kBorder);
    char buf[64];
    snprintf(buf, sizeof buf, "SLOT %02d", slot + 1);
    text(46, y0 + 18, buf, selected ? kGold : kSlotText);
    if (m.s_have_thumb[slot]) {
        draw_thumb(slot, 146, y0 + 3);
    } else {
        fill(146, y0 + 3, kThumbBoxW, kThumbBoxH, kEmptyBox);
        frame(146, y0 + 3, kThumbBoxW, kThumbBoxH, kEmptyBorder);
        text(197, y0 + 46, "NEW", kNewText);
    }
    time_t t;
    struct tm local;
    // If the time lookup, the conversion to local time or the formatting fails, the card says NEW
    // SLOT. buf still holds the slot number at this point, but that text has already been drawn.
    if (savestate_slot_mtime(slot, &t) && localtime_r(&t, &local) &&
        strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &local) > 0)
        text(306, y0 + 42, buf, selected ? kDateSelected : kDate);
    else
        text(306, y0 + 42, "NEW SLOT", selected ? kDateSelected : kDate);
    if (selected) text(524, y0 + 82, "SELECT", kGold);
}

void redraw() {
    fill(0, 0, kW, kH, kBackground);
    fill(0, 0, kW, 46, kBand);
    text(24, 14, "SAVE STATES", kGold, 2);
    // Zeroed first, so a handler that writes nothing counts as an empty label and F7 is shown.
    char label[64] = {};
    g_savestate_notices.menu_key_label(label, sizeof label);
    char buf[96];
    snprintf(buf, sizeof buf, "%s MENU", label[0] ? label : "F7");
    text(432, 18, buf, kGrey);
    // Thumbnails are read before any card is drawn because draw_card() depends on the result. All
    // slots are read, not just the three on screen.
    for (int slot = 0; slot < SAVESTATE_SLOTS; slot++)
        m.s_have_thumb[slot] =
            savestate_read_thumb(slot, m.s_thumbs[slot], SLOT_THUMB_W, SLOT_THUMB_H);
    int first = m.s_selected - 1;
    // Keeps the selection on the middle card except at the ends. Selection 5 gives first 4 and the
    // counter "05-07"; selection 0 gives first 0; selection 11 gives 10, cut to 9, so the last
    // three of twelve slots show. The 9 must change along with SAVESTATE_SLOTS.
    first = first < 0 ? 0 : first > 9 ? 9 : first;
    snprintf(buf, sizeof buf, "%02d-%02d / %02d", first + 1, first + 3, SAVESTATE_SLOTS);
    text(24, 42, buf, kCounter);
    // Cards start at 58, 172 and 286. Each is 108 high, so 6 pixels separate them and the last
    // ends above the bottom band at 410.
    for (int k = 0; k < 3; k++) draw_card(first + k, 58 + 114 * k, first + k == m.s_selected);
    fill(0, 410, kW, 70, kBand);
    arrows_pictogram(26, 428);
    text(56, 428, "SLOT", kSlotText);
    enter_pictogram(136, 428);
    text(156, 428, "LOAD", kSlotText);
    frame(233, 427, 13, 13, kSaveMark);
    frame(234, 428, 11, 11, kSaveMark);
    text(254, 428, "SAVE", kSlotText);
    escape_pictogram(332, 428);
    text(352, 428, "BACK", kSlotText);
    text(32, 454, "KEYS: ARROWS SLOT  ENTER/L LOAD  SHIFT+ENTER/S SAVE  ESC BACK", kGrey);
    m.s_dirty = 0;
}

}  // namespace

extern "C" {

void psx_savestate_menu_set_state(int open, int slot) {
    slot = slot < 0 ? 0 : slot > SAVESTATE_SLOTS - 1 ? SAVESTATE_SLOTS - 1 : slot;
    // Reduced to 0 or 1 before the comparison, so another nonzero value for an already open menu
    // does not force a redraw.
    open = open != 0;
    if (open != m.s_open || slot != m.s_selected) m.s_dirty = 1;
    m.s_open = open;
    m.s_selected = slot;
}

// Saving or deleting a slot changes neither the open flag nor the selection, so the setter cannot
// notice it; without this call the old thumbnail and date would stay.
void psx_savestate_menu_note_slots_changed(void) { m.s_dirty = 1; }

int psx_savestate_menu_needs_present(void) { return m.s_open; }

// The pixels returned belong to this module and are overwritten by the next redraw, so the caller
// must not free them. Each output pointer may be null.
int psx_savestate_menu_overlay_image(const uint32_t** pixels, int* w, int* h) {
    if (!m.s_open) {
        if (pixels) *pixels = nullptr;
        if (w) *w = 0;
        if (h) *h = 0;
        return 0;
    }
    // The redraw waits until an image is asked for, so several changes in a row cost one round of
    // thumbnail reads and a closed menu costs none.
    if (m.s_dirty) redraw();
    if (pixels) *pixels = m.s_panel;
    if (w) *w = kW;
    if (h) *h = kH;
    return 1;
}
}
