// Colour emoji in launcher text. Each distinct emoji sequence is rendered
// once into a sprite, registered as a custom glyph of the main font, and
// shown through a private-use code point of its own: U+E000 + the sprite's
// index. (Debian's Dear ImGui 1.86 is built with 16-bit characters, so the
// supplementary private-use plane cannot be drawn; the first 1,024 code
// points of the basic plane's private-use area stand in for it.)
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

struct ImFont;
struct ImFontAtlas;
struct ImGuiInputTextCallbackData;

struct EmojiSprite {
    std::string sequence;  // the UTF-8 bytes it stands for
    uint32_t code_point = 0;
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;  // RGBA, rows top to bottom
    bool ready = false;
    int atlas_rect = -1;
};

constexpr uint32_t kEmojiFirstCodePoint = 0xE000;
constexpr size_t kEmojiMaxSprites = 1024;
constexpr size_t kEmojiMaxSpriteBytes = 8388607;

extern std::vector<EmojiSprite> g_emoji_sprites;
extern std::unordered_map<std::string, size_t> g_emoji_lookup;
extern int g_emoji_px;  // 0 before the first font build
extern bool g_emoji_atlas_dirty;
extern size_t g_emoji_sprite_bytes;

// Writes `text` with each emoji sequence replaced by its sprite's code point
// (always NUL-terminated; cut at a character boundary); returns the NUL.
char* emoji_display(const char* text, char* out, size_t size);
// The inverse: sprite code points back to their sequences, into 1,024 bytes.
void emoji_restore(const char* text, char* out);
// An ImGui text-field callback (edit events) keeping typed emoji as glyphs.
int emoji_input_callback(ImGuiInputTextCallbackData* data);

// Inside the font build: register the sprites (rendered again when the font
// size changed) as glyphs of `main_font` before the atlas is built, then
// copy their pixels into the built atlas.
void emoji_atlas_register(ImFontAtlas* atlas, ImFont* main_font, float font_size);
void emoji_atlas_upload(ImFontAtlas* atlas);
// Forgets every sprite (tests).
void emoji_sprites_reset();
