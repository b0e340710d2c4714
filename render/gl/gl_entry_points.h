/* The OpenGL entry points the renderer calls, loaded through SDL when the
 * context is made: the ones beyond OpenGL 1.1 that the renderer cannot run
 * without, the optional timer-query and mapping calls, and the 1.1 calls
 * (loaded the same way, so no GL library is linked). Main thread only. */
#ifndef BRANTOVEX_RENDER_GL_GL_ENTRY_POINTS_H
#define BRANTOVEX_RENDER_GL_GL_ENTRY_POINTS_H

#include <GL/glcorearb.h>

/* Each list hands its rows of pointer type and function name to the macro passed as X, so one row
   yields both a field of GlEntryPoints and the load that fills it, and the two cannot drift apart.
   gl_load_entry_points fills the one global gl, and has to run with a context current before a
   call goes through a p_ field. A source given to gl_set_proc_source must be in place before that
   load. The list a row stands in decides what a failed lookup means: a required or base name is
   reported to the caller, an optional one is not. */
#define GL_REQUIRED_ENTRY_POINTS(X)                                        \
    X(PFNGLCREATESHADERPROC, glCreateShader)                               \
    X(PFNGLSHADERSOURCEPROC, glShaderSource)                               \
    X(PFNGLCOMPILESHADERPROC, glCompileShader)                             \
    X(PFNGLGETSHADERIVPROC, glGetShaderiv)                                 \
    X(PFNGLGETSHADERINFOLOGPROC, glGetShaderInfoLog)                       \
    X(PFNGLDELETESHADERPROC, glDeleteShader)                               \
    X(PFNGLCREATEPROGRAMPROC, glCreateProgram)                             \
    X(PFNGLATTACHSHADERPROC, glAttachShader)                               \
    X(PFNGLLINKPROGRAMPROC, glLinkProgram)                                 \
    X(PFNGLGETPROGRAMIVPROC, glGetProgramiv)                               \
    X(PFNGLGETPROGRAMINFOLOGPROC, glGetProgramInfoLog)                     \
    X(PFNGLUSEPROGRAMPROC, glUseProgram)                                   \
    X(PFNGLGETUNIFORMLOCATIONPROC, glGetUniformLocation)                   \
    X(PFNGLUNIFORM1IPROC, glUniform1i)                                     \
    X(PFNGLUNIFORM1FPROC, glUniform1f)                                     \
    X(PFNGLUNIFORM2IPROC, glUniform2i)                                     \
    X(PFNGLUNIFORM4IPROC, glUniform4i)                                     \
    X(PFNGLUNIFORM2FPROC, glUniform2f)                                     \
    X(PFNGLUNIFORM4FPROC, glUniform4f)                                     \
    X(PFNGLBLENDCOLORPROC, glBlendColor)                                   \
    X(PFNGLBLENDFUNCSEPARATEPROC, glBlendFuncSeparate)                     \
    X(PFNGLBLENDEQUATIONSEPARATEPROC, glBlendEquationSeparate)             \
    X(PFNGLGENVERTEXARRAYSPROC, glGenVertexArrays)                         \
    X(PFNGLBINDVERTEXARRAYPROC, glBindVertexArray)                         \
    X(PFNGLACTIVETEXTUREPROC, glActiveTexture)                             \
    X(PFNGLGENBUFFERSPROC, glGenBuffers)                                   \
    X(PFNGLBINDBUFFERPROC, glBindBuffer)                                   \
    X(PFNGLBUFFERDATAPROC, glBufferData)                                   \
    X(PFNGLVERTEXATTRIBPOINTERPROC, glVertexAttribPointer)                 \
    X(PFNGLENABLEVERTEXATTRIBARRAYPROC, glEnableVertexAttribArray)         \
    X(PFNGLBINDFRAGDATALOCATIONINDEXEDPROC, glBindFragDataLocationIndexed) \
    X(PFNGLGENFRAMEBUFFERSPROC, glGenFramebuffers)                         \
    X(PFNGLBINDFRAMEBUFFERPROC, glBindFramebuffer)                         \
    X(PFNGLDELETEFRAMEBUFFERSPROC, glDeleteFramebuffers)                   \
    X(PFNGLFRAMEBUFFERTEXTURE2DPROC, glFramebufferTexture2D)               \
    X(PFNGLCHECKFRAMEBUFFERSTATUSPROC, glCheckFramebufferStatus)           \
    X(PFNGLBLITFRAMEBUFFERPROC, glBlitFramebuffer)                         \
    X(PFNGLGENRENDERBUFFERSPROC, glGenRenderbuffers)                       \
    X(PFNGLDELETERENDERBUFFERSPROC, glDeleteRenderbuffers)                 \
    X(PFNGLBINDRENDERBUFFERPROC, glBindRenderbuffer)                       \
    X(PFNGLRENDERBUFFERSTORAGEPROC, glRenderbufferStorage)                 \
    X(PFNGLFRAMEBUFFERRENDERBUFFERPROC, glFramebufferRenderbuffer)

/* A failed lookup here leaves a null field and no report, so code that uses one of these has to
   test the field first. Moving a row to the required list turns its absence into a reported load
   failure. Each row but the last needs its trailing backslash, and a // comment on a row would
   swallow the rows after it, because lines are joined before comments are removed. */
#define GL_OPTIONAL_ENTRY_POINTS(X)                        \
    X(PFNGLGENQUERIESPROC, glGenQueries)                   \
    X(PFNGLDELETEQUERIESPROC, glDeleteQueries)             \
    X(PFNGLBEGINQUERYPROC, glBeginQuery)                   \
    X(PFNGLENDQUERYPROC, glEndQuery)                       \
    X(PFNGLGETQUERYOBJECTUI64VPROC, glGetQueryObjectui64v) \
    X(PFNGLGETQUERYOBJECTIVPROC, glGetQueryObjectiv)       \
    X(PFNGLQUERYCOUNTERPROC, glQueryCounter)               \
    X(PFNGLMAPBUFFERPROC, glMapBuffer)                     \
    X(PFNGLUNMAPBUFFERPROC, glUnmapBuffer)

/* OpenGL 1.0 and 1.1: every context has them. */
#define GL_BASE_ENTRY_POINTS(X)                  \
    X(PFNGLGETSTRINGPROC, glGetString)           \
    X(PFNGLGETINTEGERVPROC, glGetIntegerv)       \
    X(PFNGLGETERRORPROC, glGetError)             \
    X(PFNGLENABLEPROC, glEnable)                 \
    X(PFNGLDISABLEPROC, glDisable)               \
    X(PFNGLVIEWPORTPROC, glViewport)             \
    X(PFNGLSCISSORPROC, glScissor)               \
    X(PFNGLCLEARPROC, glClear)                   \
    X(PFNGLCLEARCOLORPROC, glClearColor)         \
    X(PFNGLCLEARSTENCILPROC, glClearStencil)     \
    X(PFNGLSTENCILMASKPROC, glStencilMask)       \
    X(PFNGLSTENCILFUNCPROC, glStencilFunc)       \
    X(PFNGLSTENCILOPPROC, glStencilOp)           \
    X(PFNGLCOLORMASKPROC, glColorMask)           \
    X(PFNGLBLENDFUNCPROC, glBlendFunc)           \
    X(PFNGLLINEWIDTHPROC, glLineWidth)           \
    X(PFNGLGENTEXTURESPROC, glGenTextures)       \
    X(PFNGLDELETETEXTURESPROC, glDeleteTextures) \
    X(PFNGLBINDTEXTUREPROC, glBindTexture)       \
    X(PFNGLTEXIMAGE2DPROC, glTexImage2D)         \
    X(PFNGLTEXSUBIMAGE2DPROC, glTexSubImage2D)   \
    X(PFNGLTEXPARAMETERIPROC, glTexParameteri)   \
    X(PFNGLPIXELSTOREIPROC, glPixelStorei)       \
    X(PFNGLREADPIXELSPROC, glReadPixels)         \
    X(PFNGLDRAWARRAYSPROC, glDrawArrays)         \
    X(PFNGLFINISHPROC, glFinish)

/* The row X(PFNGLENDQUERYPROC, glEndQuery) becomes the field PFNGLENDQUERYPROC p_glEndQuery here.
   The loader pastes the same p_ prefix to reach the field, so a change of prefix has to be made in
   both places and at every call. */
#define GL_DECLARE_ENTRY_POINT(type, name) type p_##name;

/* The loaded entry points; a missing optional one stays null. */
struct GlEntryPoints {
    /* The order of the lists does not matter, since the loader reaches each field by name. A
       function may stand in only one list: a second row would declare the same field twice and
       fail to compile. */
    GL_REQUIRED_ENTRY_POINTS(GL_DECLARE_ENTRY_POINT)
    GL_OPTIONAL_ENTRY_POINTS(GL_DECLARE_ENTRY_POINT)
    GL_BASE_ENTRY_POINTS(GL_DECLARE_ENTRY_POINT)
};

/* Has static storage, so every field is null until the first load, and a call made through one
   before then goes to a null pointer. */
extern GlEntryPoints gl;

/* Where entry points come from: SDL's proc-address call unless a test puts
 * another source in. */
typedef void* (*GlProcSource)(const char* name);
/* Takes effect at the next gl_load_entry_points; pointers already in gl stay as they were. The
   source stays in place for later loads until another is set, and null brings back SDL's call. */
void gl_set_proc_source(GlProcSource source);

/* Loads every entry point from the current context. Returns null when all
 * required ones were found, else the name of the first missing one. */
const char* gl_load_entry_points(void);

#endif
