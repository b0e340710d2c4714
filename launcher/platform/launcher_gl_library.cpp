// The OpenGL functions the launcher's pictures and captures call, each passed
// on to the library opened at the first call, so a run without the
// launcher's window never loads it. The renderer loads its own through SDL.
#include <SDL_opengl.h>

#include "platform/lazy_library.h"

namespace {

constinit PsxLazyLibrary opengl{"libOpenGL.so.0", "the launcher's window"};

}  // namespace

extern "C" {

void glBindTexture(GLenum target, GLuint texture) {
    PSX_LAZY_CALL(opengl, glBindTexture, target, texture);
}
void glClear(GLbitfield mask) { PSX_LAZY_CALL(opengl, glClear, mask); }
void glClearColor(GLclampf red, GLclampf green, GLclampf blue, GLclampf alpha) {
    PSX_LAZY_CALL(opengl, glClearColor, red, green, blue, alpha);
}
void glDeleteTextures(GLsizei n, const GLuint* textures) {
    PSX_LAZY_CALL(opengl, glDeleteTextures, n, textures);
}
void glGenTextures(GLsizei n, GLuint* textures) {
    PSX_LAZY_CALL(opengl, glGenTextures, n, textures);
}
void glPixelStorei(GLenum pname, GLint param) {
    PSX_LAZY_CALL(opengl, glPixelStorei, pname, param);
}
void glReadPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type,
                  GLvoid* pixels) {
    PSX_LAZY_CALL(opengl, glReadPixels, x, y, width, height, format, type, pixels);
}
void glTexImage2D(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height,
                  GLint border, GLenum format, GLenum type, const GLvoid* pixels) {
    PSX_LAZY_CALL(opengl, glTexImage2D, target, level, internalFormat, width, height, border,
                  format, type, pixels);
}
void glTexParameteri(GLenum target, GLenum pname, GLint param) {
    PSX_LAZY_CALL(opengl, glTexParameteri, target, pname, param);
}
void glViewport(GLint x, GLint y, GLsizei width, GLsizei height) {
    PSX_LAZY_CALL(opengl, glViewport, x, y, width, height);
}

}  // extern "C"
