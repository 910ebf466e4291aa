// EGL context and framebuffer object of the off-screen OpenGL drawing.

#include "platform/ui/gl_offscreen.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <GL/glext.h>

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <mutex>

#include "platform/os/text.h"
#include "platform/ui/application.h"

namespace kestrola::ui {

namespace {

// Framebuffer entry points, looked up at run time through EGL. They start null, so Load has to
// succeed before any of them is called.
struct FramebufferCalls {
    PFNGLGENFRAMEBUFFERSPROC genFramebuffers = nullptr;
    PFNGLDELETEFRAMEBUFFERSPROC deleteFramebuffers = nullptr;
    PFNGLBINDFRAMEBUFFERPROC bindFramebuffer = nullptr;
    PFNGLGENRENDERBUFFERSPROC genRenderbuffers = nullptr;
    PFNGLDELETERENDERBUFFERSPROC deleteRenderbuffers = nullptr;
    PFNGLBINDRENDERBUFFERPROC bindRenderbuffer = nullptr;
    PFNGLRENDERBUFFERSTORAGEPROC renderbufferStorage = nullptr;
    PFNGLFRAMEBUFFERRENDERBUFFERPROC framebufferRenderbuffer = nullptr;
    PFNGLCHECKFRAMEBUFFERSTATUSPROC checkFramebufferStatus = nullptr;

    bool Load() {
        genFramebuffers = reinterpret_cast<PFNGLGENFRAMEBUFFERSPROC>(eglGetProcAddress("glGenFramebuffers"));
        deleteFramebuffers =
            reinterpret_cast<PFNGLDELETEFRAMEBUFFERSPROC>(eglGetProcAddress("glDeleteFramebuffers"));
        bindFramebuffer = reinterpret_cast<PFNGLBINDFRAMEBUFFERPROC>(eglGetProcAddress("glBindFramebuffer"));
        genRenderbuffers =
            reinterpret_cast<PFNGLGENRENDERBUFFERSPROC>(eglGetProcAddress("glGenRenderbuffers"));
        deleteRenderbuffers =
            reinterpret_cast<PFNGLDELETERENDERBUFFERSPROC>(eglGetProcAddress("glDeleteRenderbuffers"));
        bindRenderbuffer =
            reinterpret_cast<PFNGLBINDRENDERBUFFERPROC>(eglGetProcAddress("glBindRenderbuffer"));
        renderbufferStorage =
            reinterpret_cast<PFNGLRENDERBUFFERSTORAGEPROC>(eglGetProcAddress("glRenderbufferStorage"));
        framebufferRenderbuffer = reinterpret_cast<PFNGLFRAMEBUFFERRENDERBUFFERPROC>(
            eglGetProcAddress("glFramebufferRenderbuffer"));
        checkFramebufferStatus = reinterpret_cast<PFNGLCHECKFRAMEBUFFERSTATUSPROC>(
            eglGetProcAddress("glCheckFramebufferStatus"));
        return genFramebuffers && deleteFramebuffers && bindFramebuffer && genRenderbuffers &&
               deleteRenderbuffers && bindRenderbuffer && renderbufferStorage &&
               framebufferRenderbuffer && checkFramebufferStatus;
    }
};

// One EGL display for the process: initialised once, never terminated while
// contexts may live on other threads.
EGLDisplay SharedDisplay(std::string* error) {
    // The outcome of the first call is kept for the process: a failure is not tried again, and
    // later callers get the same stored text. The display is published only after eglInitialize
    // succeeded, so a value other than EGL_NO_DISPLAY is ready for use.
    static std::once_flag once;
    static EGLDisplay display = EGL_NO_DISPLAY;
    static std::string failure;
    std::call_once(once, [] {
        const auto platformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
            eglGetProcAddress("eglGetPlatformDisplayEXT"));
        EGLDisplay d = EGL_NO_DISPLAY;
        if (platformDisplay)
            d = platformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        EGLint major = 0, minor = 0;
        if (d == EGL_NO_DISPLAY || !eglInitialize(d, &major, &minor)) {
            // A driver without the surfaceless platform: the default display with a pbuffer.
            d = eglGetDisplay(EGL_DEFAULT_DISPLAY);
            if (d == EGL_NO_DISPLAY || !eglInitialize(d, &major, &minor)) {
                failure = "no EGL display";
                return;
            }
        }
        display = d;
    });
    if (display == EGL_NO_DISPLAY && error) *error = failure;
    return display;
}

}  // namespace

// The EGL and OpenGL names one context owns. The initial values mean "not made", which lets the
// destructor undo a Create that stopped halfway.
struct GLOffscreen::Impl {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
    EGLSurface surface = EGL_NO_SURFACE;
    FramebufferCalls calls;
    GLuint framebuffer = 0;
    GLuint colour = 0;
    GLuint depth = 0;
};

// Builds in a fixed order: display, context, making it current, entry points, object names,
// storage. Once the GLOffscreen exists, an early return destroys it, and its destructor releases
// what was made so far.
std::unique_ptr<GLOffscreen> GLOffscreen::Create(int32_t width, int32_t height,
                                                 std::string* error) {
    std::string ignored;
    if (!error) error = &ignored;
    const EGLDisplay display = SharedDisplay(error);
    if (display == EGL_NO_DISPLAY) return nullptr;
    // EGL keeps the bound API per thread, so each Create binds it before making a context.
    if (!eglBindAPI(EGL_OPENGL_API)) {
        *error = "no desktop OpenGL through EGL";
        return nullptr;
    }
    const EGLint configAttributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE,
                                       EGL_OPENGL_BIT, EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8,
                                       EGL_BLUE_SIZE, 8, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint configs = 0;
    // When no configuration matches, configs is 0: the context is then requested without one, and
    // the pbuffer fallback below is skipped.
    eglChooseConfig(display, configAttributes, &config, 1, &configs);
    const EGLint contextAttributes[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                        EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT, EGL_NONE};
    // The constructor is private, so std::make_unique could not call it.
    std::unique_ptr<GLOffscreen> gl(new GLOffscreen);
    gl->m_pImpl = std::make_unique<Impl>();
    Impl& d = *gl->m_pImpl;
    d.display = display;
    d.context = eglCreateContext(display, configs > 0 ? config : EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT,
                                 contextAttributes);
    if (d.context == EGL_NO_CONTEXT) {
        *error = "the OpenGL context cannot be made";
        return nullptr;
    }
    // Tries without a surface first, which needs driver support. The fallback pbuffer can be 1 x 1
    // because drawing goes to the framebuffer object, not to the surface.
    if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, d.context)) {
        const EGLint pbufferAttributes[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
        if (configs > 0) d.surface = eglCreatePbufferSurface(display, config, pbufferAttributes);
        if (d.surface == EGL_NO_SURFACE ||
            !eglMakeCurrent(display, d.surface, d.surface, d.context)) {
            *error = "the OpenGL context cannot be made current";
            return nullptr;
        }
    }
    if (!d.calls.Load()) {
        *error = "no framebuffer objects";
        return nullptr;
    }
    d.calls.genFramebuffers(1, &d.framebuffer);
    d.calls.genRenderbuffers(1, &d.colour);
    d.calls.genRenderbuffers(1, &d.depth);
    // Generating the names above reserved no pixel memory; Resize allocates and attaches it.
    if (!gl->Resize(width, height)) {
        *error = "the framebuffer cannot be made";
        return nullptr;
    }
    return gl;
}

GLOffscreen::~GLOffscreen() {
    if (!m_pImpl) return;
    Impl& d = *m_pImpl;
    if (d.context != EGL_NO_CONTEXT) {
        // OpenGL deletes act on the current context, so they run only if that is ours; otherwise
        // the names go with the unshared context. A nonzero framebuffer also proves that Load
        // succeeded, so no null pointer is called.
        if (eglGetCurrentContext() == d.context && d.framebuffer) {
            d.calls.deleteFramebuffers(1, &d.framebuffer);
            d.calls.deleteRenderbuffers(1, &d.colour);
            d.calls.deleteRenderbuffers(1, &d.depth);
        }
        // EGL postpones destroying a context or surface that is still current, so both are
        // released from this thread first.
        eglMakeCurrent(d.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(d.display, d.context);
    }
    if (d.surface != EGL_NO_SURFACE) eglDestroySurface(d.display, d.surface);
}

// Needed before drawing when another context has become current on this thread. It fails while
// this context is current on another thread. The framebuffer binding belongs to the context and
// survives the switch.
bool GLOffscreen::MakeCurrent() {
    Impl& d = *m_pImpl;
    return eglMakeCurrent(d.display, d.surface, d.surface, d.context) == EGL_TRUE;
}

// Requires this context to be current. The old frame's contents are lost, and the framebuffer
// stays bound afterwards, so later drawing and ReadPixels use it.
bool GLOffscreen::Resize(int32_t width, int32_t height) {
    Impl& d = *m_pImpl;
    width = std::max(width, 1);
    height = std::max(height, 1);
    d.calls.bindFramebuffer(GL_FRAMEBUFFER, d.framebuffer);
    d.calls.bindRenderbuffer(GL_RENDERBUFFER, d.colour);
    d.calls.renderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    d.calls.framebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                                    d.colour);
    d.calls.bindRenderbuffer(GL_RENDERBUFFER, d.depth);
    d.calls.renderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, width, height);
    d.calls.framebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, d.depth);
    // On failure Width and Height keep their previous values, although the storage has already
    // been respecified.
    if (d.calls.checkFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return false;
    m_nWidth = width;
    m_nHeight = height;
    // A context's first viewport comes from its surface, here absent or 1 x 1, so it must be set
    // to the framebuffer's size.
    glViewport(0, 0, width, height);
    return true;
}

// Reads whatever framebuffer is bound in the current context, so this one must be current. The
// vector is sized to the frame first, because glReadPixels writes width x height x 4 bytes without
// knowing its capacity.
void GLOffscreen::ReadPixels(std::vector<uint32_t>& out) const {
    out.assign(static_cast<size_t>(m_nWidth) * m_nHeight, 0);
    glFinish();
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, m_nWidth, m_nHeight, GL_BGRA, GL_UNSIGNED_BYTE, out.data());
}

// The table is filled once under call_once and not changed afterwards, so threads can share the
// returned reference.
const std::vector<GLGlyph>& FixedFontGlyphs() {
    static std::once_flag once;
    static std::vector<GLGlyph> glyphs;
    std::call_once(once, [] {
        // Qt needs its application object before fonts can be measured or drawn.
        ensureApplication();
        QFont font(QStringLiteral("DejaVu Sans Mono"));
        font.setPixelSize(12);
        font.setStyleStrategy(QFont::NoAntialias);
        const QFontMetrics metrics(font);
        const int32_t height = metrics.height();
        const int32_t descent = metrics.descent();
        glyphs.resize(255);
        for (int32_t c = 0; c < 255; ++c) {
            GLGlyph& g = glyphs[static_cast<size_t>(c)];
            const char byte[2] = {static_cast<char>(c), 0};
            // Codes below 32 give an empty text: their glyph is one blank column with an advance
            // of 0, so the index still equals the character code.
            const std::u16string wide = c >= 32 ? os::cp1252ToUtf16(byte) : std::u16string();
            const QString text = QString::fromUtf16(wide.data(), static_cast<qsizetype>(wide.size()));
            const int32_t width = std::max(1, static_cast<int32_t>(metrics.horizontalAdvance(text)));
            g.width = width;
            g.height = height;
            // The baseline lies descent rows above the bitmap's bottom, matching the drawText
            // position below.
            g.originY = static_cast<float>(descent);
            g.advance = static_cast<float>(text.isEmpty() ? 0 : width);
            QImage image(width, height, QImage::Format_Grayscale8);
            image.fill(0);
            if (!text.isEmpty()) {
                QPainter painter(&image);
                painter.setFont(font);
                painter.setPen(Qt::white);
                painter.drawText(0, height - descent, text);
            }
            // Bytes per row, rounded up to a multiple of 4: width 7 needs 1 byte and takes 4,
            // width 33 needs 5 and takes 8.
            const int32_t stride = ((width + 7) / 8 + 3) & ~3;
            g.rows.assign(static_cast<size_t>(stride) * height, 0);
            for (int32_t y = 0; y < height; ++y) {
                uint8_t* row = g.rows.data() + static_cast<size_t>(height - 1 - y) * stride;
                const uchar* line = image.constScanLine(y);
                // Packs eight pixels to a byte: x = 10 sets bit 0x80 >> 2 = 0x20 of byte 1.
                for (int32_t x = 0; x < width; ++x)
                    if (line[x] > 127) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
            }
        }
    });
    return glyphs;
}

}  // namespace kestrola::ui
