/*
 * Swaps emoji in text for private-use code points that the font draws as pictures, and swaps them
 * back. Display, restore and the text-field callback share one sprite list in which a sprite's
 * index fixes its code point, so entries are only appended until a reset drops them all. A newly
 * rendered sprite marks the atlas dirty and can be drawn only after a font build: register first,
 * then build the atlas, then upload, which clears the mark. Before the first register sets a size,
 * emoji pass through as plain text.
 */
#include "launcher/ui/launcher_emoji.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "launcher/tarvo_emoji.h"

std::vector<EmojiSprite> g_emoji_sprites;
// Holds indices and not pointers, because the sprite vector moves its elements when it grows.
std::unordered_map<std::string, size_t> g_emoji_lookup;
int g_emoji_px = 0;
bool g_emoji_atlas_dirty = false;
size_t g_emoji_sprite_bytes = 0;

namespace {

// Renders a sprite at g_emoji_px; ready on success.
void render_sprite(EmojiSprite& s) {
    s.ready = false;
    s.pixels.clear();
    TarvoEmojiImage img{};
    // On failure the sprite stays not ready and without pixels, and emoji_display then writes the
    // original sequence.
    if (!tarvo_emoji_render(s.sequence.data(), s.sequence.size(), g_emoji_px, &img)) return;
    s.width = img.width;
    s.height = img.height;
    // The pixels are copied, four bytes each, because the rendered image is freed on the next
    // line. A 20 by 20 sprite takes 1,600 bytes.
    s.pixels.assign(img.pixels, img.pixels + size_t(img.width) * size_t(img.height) * 4);
    tarvo_emoji_free(&img);
    s.ready = true;
    g_emoji_atlas_dirty = true;
    g_emoji_sprite_bytes += s.pixels.size();
}

// The sprite of a sequence, made on first sight; null past the limits.
const EmojiSprite* sprite_for(const std::string& seq) {
    const auto it = g_emoji_lookup.find(seq);
    if (it != g_emoji_lookup.end()) return &g_emoji_sprites[it->second];
    // The byte total is checked before rendering, so the last sprite admitted may carry it past
    // the limit. The count limit keeps code points within U+E000 to U+E3FF.
    if (g_emoji_sprites.size() >= kEmojiMaxSprites || g_emoji_sprite_bytes > kEmojiMaxSpriteBytes)
        return nullptr;
    EmojiSprite s;
    s.sequence = seq;
    s.code_point = kEmojiFirstCodePoint + uint32_t(g_emoji_sprites.size());
    render_sprite(s);
    // Kept even when it failed, so the sequence is not tried again.
    g_emoji_lookup.emplace(seq, g_emoji_sprites.size());
    g_emoji_sprites.push_back(std::move(s));
    // Valid only until the next sprite is added, since the vector may then move. emoji_display is
    // done with it before it asks for another.
    return &g_emoji_sprites.back();
}

// Writes one to four bytes without a terminator and returns how many. U+E001 becomes EE 80 81, so
// a sprite takes three bytes of text.
size_t put_utf8(uint32_t cp, char* buf) {
    if (cp < 0x80) {
        buf[0] = char(cp);
        return 1;
    }
    if (cp < 0x800) {
        buf[0] = char(0xC0 | (cp >> 6));
        buf[1] = char(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        buf[0] = char(0xE0 | (cp >> 12));
        buf[1] = char(0x80 | ((cp >> 6) & 0x3F));
        buf[2] = char(0x80 | (cp & 0x3F));
        return 3;
    }
    buf[0] = char(0xF0 | (cp >> 18));
    buf[1] = char(0x80 | ((cp >> 12) & 0x3F));
    buf[2] = char(0x80 | ((cp >> 6) & 0x3F));
    buf[3] = char(0x80 | (cp & 0x3F));
    return 4;
}

// Appends n bytes when they all fit before the output's last byte.
bool append(char* out, size_t size, size_t* at, const char* p, size_t n) {
    // The last byte is kept for the terminator. A size of 0 would wrap around here, which
    // emoji_display rules out at its start.
    if (*at + n > size - 1) return false;
    std::memcpy(out + *at, p, n);
    *at += n;
    return true;
}

// Copies up to n bytes, as many as fit, never splitting a character.
bool copy_text(char* out, size_t size, size_t* at, const char* p, size_t n) {
    size_t i = 0;
    while (i < n) {
        const unsigned char b = static_cast<unsigned char>(p[i]);
        // The lead byte gives the character's length. A stray continuation byte counts as one, and
        // a character broken off at the end is copied as far as it goes.
        size_t len = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
        if (i + len > n) len = n - i;
        if (!append(out, size, at, p + i, len)) return false;
        i += len;
    }
    return true;
}

}  // namespace

char* emoji_display(const char* text, char* out, size_t size) {
    if (size == 0) return out;
    size_t at = 0;
    out[0] = 0;
    if (text == nullptr || text[0] == 0) return out;
    const size_t len = std::strlen(text);
    size_t pos = 0;
    while (pos < len) {
        size_t start = 0, length = 0;
        const bool found = tarvo_emoji_scan(text, len, pos, &start, &length) != 0;
        const size_t plain_end = found ? start : len;
        // Copies the plain text before the next emoji, or the whole rest when there is none.
        // Either a full output or the lack of an emoji ends the loop.
        if (!copy_text(out, size, &at, text + pos, plain_end - pos) || !found) break;
        const std::string seq(text + start, length);
        const EmojiSprite* s = g_emoji_px > 0 ? sprite_for(seq) : nullptr;
        bool fits;
        if (s != nullptr && s->ready) {
            char glyph[4];
            fits = append(out, size, &at, glyph, put_utf8(s->code_point, glyph));
        } else {
            fits = copy_text(out, size, &at, seq.data(), seq.size());
        }
        if (!fits) break;
        pos = start + length;
    }
    out[at] = 0;
    return out + at;
}

void emoji_restore(const char* text, char* out) {
    // Leaves one byte of the caller's 1,024 for the terminator.
    constexpr size_t kLimit = 1023;
    size_t at = 0;
    const size_t len = text ? std::strlen(text) : 0;
    for (size_t i = 0; i < len && at < kLimit;) {
        const unsigned char b = static_cast<unsigned char>(text[i]);
        size_t n = 1;
        if (b >= 0xC0 && b <= 0xDF && len - i >= 2)
            n = 2;
        else if (b >= 0xE0 && b <= 0xEF && len - i >= 3)
            n = 3;
        else if (b >= 0xF0 && b <= 0xF7 && len - i >= 4)
            n = 4;
        const char* piece = text + i;
        size_t piece_len = n;
        // Sprite code points are always three bytes in UTF-8, so other lengths are copied as they
        // are. EE 80 82 decodes to U+E002 and brings back the sequence of sprite 2, while a code
        // point past the list stays unchanged.
        if (n == 3) {
            const uint32_t cp = (uint32_t(b & 0x0F) << 12) | (uint32_t(text[i + 1] & 0x3F) << 6) |
                                uint32_t(text[i + 2] & 0x3F);
            if (cp >= kEmojiFirstCodePoint && cp - kEmojiFirstCodePoint < g_emoji_sprites.size()) {
                const std::string& seq = g_emoji_sprites[cp - kEmojiFirstCodePoint].sequence;
                piece = seq.data();
                piece_len = seq.size();
            }
        }
        // A sequence that does not fit is left out whole, along with all that follows it.
        if (at + piece_len > kLimit) break;
        std::memcpy(out + at, piece, piece_len);
        at += piece_len;
        i += n;
    }
    out[at] = 0;
}

int emoji_input_callback(ImGuiInputTextCallbackData* data) {
    if (data->EventFlag != ImGuiInputTextFlags_CallbackEdit) return 0;
    char restored[1024], shown[1024];
    // Restoring first puts earlier glyphs back into their full sequences, so a character typed
    // right after an emoji can be scanned together with it.
    emoji_restore(data->Buf, restored);
    emoji_display(restored, shown, sizeof shown);
    // Nothing to replace, so the buffer and cursor are left alone.
    if (std::strcmp(shown, data->Buf) == 0) return 0;
    const int shown_len = int(std::strlen(shown));
    if (shown_len >= data->BufSize) return 0;
    // The cursor stays after the same character.
    char before[1024], before_restored[1024], before_shown[1024];
    // The text before the cursor goes through the same two steps, and its new length is the new
    // position. With "a" and a four-byte emoji before it, the cursor moves from 5 to 4.
    size_t n = size_t(data->CursorPos < 0 ? 0 : data->CursorPos);
    if (n > size_t(data->BufTextLen)) n = size_t(data->BufTextLen);
    if (n > 1023) n = 1023;
    std::memcpy(before, data->Buf, n);
    before[n] = 0;
    emoji_restore(before, before_restored);
    const int cursor =
        int(emoji_display(before_restored, before_shown, sizeof before_shown) - before_shown);
    data->DeleteChars(0, data->BufTextLen);
    data->InsertChars(0, shown);
    // Set after the insertion, because InsertChars moves the cursor itself.
    data->CursorPos = data->SelectionStart = data->SelectionEnd = cursor;
    return 0;
}

void emoji_atlas_register(ImFontAtlas* atlas, ImFont* main_font, float font_size) {
    const int px = int(std::lround(font_size));
    if (px != g_emoji_px) {
        g_emoji_px = px;
        g_emoji_sprite_bytes = 0;
        // A new size renders every sprite again, while sequences and code points stay, so text
        // already converted remains valid. Sprites reached after the byte limit is passed stay not
        // ready.
        for (EmojiSprite& s : g_emoji_sprites) {
            s.ready = false;
            s.pixels.clear();
            if (g_emoji_sprite_bytes <= kEmojiMaxSpriteBytes) render_sprite(s);
        }
    }
    for (EmojiSprite& s : g_emoji_sprites) {
        s.atlas_rect = -1;
        if (!s.ready || main_font == nullptr || atlas == nullptr) continue;
        // The glyph advances one unit more than its width and is centred in the line: at size 20,
        // a sprite 16 high is moved down by 2.
        s.atlas_rect = atlas->AddCustomRectFontGlyph(main_font, ImWchar(s.code_point), s.width,
                                                     s.height, float(s.width + 1),
                                                     ImVec2(0, (font_size - float(s.height)) / 2));
    }
}

void emoji_atlas_upload(ImFontAtlas* atlas) {
    bool any = false;
    for (const EmojiSprite& s : g_emoji_sprites) any = any || (s.ready && s.atlas_rect >= 0);
    if (any && atlas != nullptr) {
        unsigned char* px = nullptr;
        int tw = 0, th = 0;
        atlas->GetTexDataAsRGBA32(&px, &tw, &th);
        for (const EmojiSprite& s : g_emoji_sprites) {
            if (!s.ready || s.atlas_rect < 0 || px == nullptr) continue;
            const ImFontAtlasCustomRect* r = atlas->GetCustomRectByIndex(s.atlas_rect);
            // ImGui leaves X at 0xFFFF when a rectangle found no place in the atlas.
            if (r == nullptr || r->X == 0xFFFF) continue;
            const int rows = std::min(s.height, int(r->Height));
            const int cols = std::min(s.width, int(r->Width));
            // Copies row by row because the atlas is wider than the sprite. In an atlas 512 wide,
            // a rectangle at x 10, y 3 starts at byte (3 * 512 + 10) * 4 = 6184.
            for (int y = 0; y < rows; ++y)
                std::memcpy(px + (size_t(r->Y + y) * size_t(tw) + r->X) * 4,
                            &s.pixels[size_t(y) * size_t(s.width) * 4], size_t(cols) * 4);
        }
    }
    g_emoji_atlas_dirty = false;
}

void emoji_sprites_reset() {
    g_emoji_sprites.clear();
    g_emoji_lookup.clear();
    // Back to the state before the first font build, so no sprite is made until the next register
    // call.
    g_emoji_px = 0;
    g_emoji_atlas_dirty = false;
    g_emoji_sprite_bytes = 0;
}
