// Pictures into RGBA memory (stb_image) and OpenGL textures.
#include <stb_image.h>

#include <SDL_opengl.h>

#include "launcher/platform/launcher_platform.h"

namespace {

// Loads a picture and uploads it as a texture, so an OpenGL context must be current. A negative
// tolerance means no colour key. A failed load returns id 0 before any OpenGL call.
LauncherTexture load_impl(const char* path, int tolerance) {
    LauncherTexture t{0, 0, 0};
    int w = 0, h = 0;
    uint8_t* rgba = launcher_image_load_rgba(path, &w, &h);
    if (!rgba) return t;
    // Must come before the upload, which copies the pixels as they are then.
    if (tolerance >= 0) launcher_image_colorkey(rgba, w, h, tolerance);
    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    glBindTexture(GL_TEXTURE_2D, 0);
    launcher_image_free(rgba);
    t.id = id;
    t.width = w;
    t.height = h;
    return t;
}

}  // namespace

extern "C" {

// stb_image is asked for four channels whatever the file holds. The outputs are written only on
// success.
uint8_t* launcher_image_load_rgba(const char* path, int* width, int* height) {
    if (!path || !*path) return nullptr;
    int w = 0, h = 0, n = 0;
    uint8_t* pixels = stbi_load(path, &w, &h, &n, 4);
    if (!pixels) return nullptr;
    if (w <= 0 || h <= 0) {
        stbi_image_free(pixels);
        return nullptr;
    }
    *width = w;
    *height = h;
    return pixels;
}

void launcher_image_free(uint8_t* pixels) { stbi_image_free(pixels); }

void launcher_image_colorkey(uint8_t* rgba, int width, int height, int tolerance) {
    if (!rgba || width <= 0 || height <= 0) return;
    if (tolerance < 0) tolerance = 0;
    const int kr = rgba[0], kg = rgba[1], kb = rgba[2];
    uint8_t* end = rgba + size_t(width) * size_t(height) * 4;
    for (uint8_t* px = rgba; px != end; px += 4) {
        // The distance is the largest channel difference, not the sum: key 10,10,10 and pixel
        // 14,8,10 give 4, cleared at tolerance 4 but kept at 3.
        int d = px[0] > kr ? px[0] - kr : kr - px[0];
        const int dg = px[1] > kg ? px[1] - kg : kg - px[1];
        const int db = px[2] > kb ? px[2] - kb : kb - px[2];
        if (dg > d) d = dg;
        if (db > d) d = db;
        if (d <= tolerance) px[3] = 0;
    }
}

LauncherTexture launcher_texture_load(const char* path) { return load_impl(path, -1); }

// Raised to 0 because load_impl takes a negative value as no colour key.
LauncherTexture launcher_texture_load_colorkey(const char* path, int tolerance) {
    return load_impl(path, tolerance < 0 ? 0 : tolerance);
}

void launcher_texture_free(LauncherTexture* texture) {
    if (!texture || texture->id == 0) return;
    GLuint id = texture->id;
    glDeleteTextures(1, &id);
    // A second call then returns early instead of deleting the id again.
    texture->id = 0;
}

}  // extern "C"
