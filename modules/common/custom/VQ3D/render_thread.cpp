// The render thread: it owns the OpenGL context, rebuilds the data list when
// the settings signature changed, draws frames from a copy of the scene, and
// hands frames to the 3-D window and to "Display".

#include <GL/gl.h>
#include <GL/glu.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cmath>
#include <cstring>
#include <exception>
#include <stdexcept>

#include "platform/os/case_compare.h"
#include "platform/os/log.h"
#include "platform/os/win_constants.h"
#include "platform/ui/gl_offscreen.h"
#include "platform/ui/window.h"
#include "sdk/vq_codes.h"
#include "view3d.h"

namespace ui = kestrola::ui;

namespace {

// Fixed display list numbers, used directly with no call to glGenLists. Font glyphs sit from 1000
// up, so with the list base set in AttachContext the byte 65 calls list 1065.
constexpr GLuint kAxisList = 5, kDataList = 6, kMessageList = 8, kLightList = 9,
                 kCursorList = 10, kCursorStippleList = 11, kFontBase = 1000;
// Set by StartRenderThread and read by the quit test in Populate, where bit 0 ends the loop; while
// it is null that test is skipped.
std::atomic<int32_t>* g_pQuitWord = nullptr;

// OpenGL applies the last transform first: a vertex is shifted, turned by the longitude, tilted by
// the latitude, then pushed away by the distance. The angles are separate arguments so that the
// message view can use fixed ones with the camera's own distance.
void ApplyCamera(const CVQCamera& c, float latitude, float longitude, bool shifts) {
    glTranslated(0, 0, -c.distance);
    glRotated(-latitude, 1, 0, 0);
    glRotated(longitude, 0, 0, 1);
    if (shifts) glTranslated(c.shiftX, c.shiftY, c.shiftZ);
}

// The caller must have set a raster position: each glyph's bitmap is drawn there and moves it on
// by the glyph's advance. The text takes the colour that was current when the raster position was
// set.
void DrawText(const std::string& text) {
    if (!text.empty())
        glCallLists(static_cast<GLsizei>(text.size()), GL_UNSIGNED_BYTE, text.data());
}

// Display list 5: the box's edges but the three the view leaves out, one
// label per axis on the edge the view chooses, the ticks at the grid steps.
void BuildAxisBox(const CVQSceneOutput& scene, const CVQCamera& camera) {
    // No colour is set inside the list, so the axes take the one DrawFrame sets before calling it.
    // The edges depend on the camera angles, which is why DrawFrame compiles the list again for
    // each frame that shows axes.
    glNewList(kAxisList, GL_COMPILE);
    for (const CVQAxisEdge& e : AxisBoxEdges(camera.longitude, camera.latitude, scene.gridSteps,
                                             scene.axisTexts)) {
        glBegin(GL_LINES);
        glVertex3fv(e.line[0].data());
        glVertex3fv(e.line[1].data());
        glEnd();
        // The label stands between the two line blocks because glRasterPos is not allowed between
        // glBegin and glEnd.
        if (!e.label.empty()) {
            glRasterPos3fv(e.labelAt.data());
            DrawText(e.label);
        }
        if (e.ticks.empty()) continue;
        glBegin(GL_LINES);
        for (const auto& t : e.ticks) {
            glVertex3dv(t[0].data());
            glVertex3dv(t[1].data());
        }
        glEnd();
    }
    glEndList();
}

// Draws two lines of length 1 in the plane of the given z, one along y at x and one along x at y.
// Red and green are given as 0 to 255; blue stays 0.
void DrawCursorCross(double x, double y, double z, int32_t red, int32_t green) {
    glColor4f(red / 255.0f, green / 255.0f, 0.0f, 1.0f);
    glBegin(GL_LINES);
    glVertex3d(x, -0.5, z);
    glVertex3d(x, 0.5, z);
    glEnd();
    glBegin(GL_LINES);
    glVertex3d(-0.5, y, z);
    glVertex3d(0.5, y, z);
    glEnd();
}

// One quadric per context, released with it.
GLUquadric* Quadric() {
    // One a render thread, freed when the thread ends.
    struct Held {
        GLUquadric* q = nullptr;
        ~Held() {
            if (q) gluDeleteQuadric(q);
        }
    };
    // A quadric holds drawing settings on the client side and no GL objects, so it stays usable
    // when AttachContext replaces the context on the same thread.
    static thread_local Held held;
    if (!held.q) {
        held.q = gluNewQuadric();
        gluQuadricDrawStyle(held.q, GLU_FILL);
        gluQuadricNormals(held.q, GLU_SMOOTH);
    }
    return held.q;
}

// a and b are the red and blue parts on a 0 to 255 scale, green is fixed at 50, and c scales all
// three. Types 0 and 2 are placed by DirectedMarkerPose, type 1 at the raw position; another type
// draws nothing.
void DrawLightMarker(int32_t type, int32_t a, int32_t b, float c, double px, double py, double pz) {
    glColor4f(a * c / 255.0f, 50 * c / 255.0f, b * c / 255.0f, 1.0f);
    const CVQMarkerPose pose = DirectedMarkerPose(px, py, pz);
    const double ux = pose.at[0], uy = pose.at[1], uz = pose.at[2];
    // An arrow along the turned local z axis: a cone 0.3 long with its base closed by a disk, then
    // a thin shaft. The shaft's offset of -0.1 is taken in the turned frame, so the shaft ends
    // where the cone begins.
    if (type == 0) {
        glPushMatrix();
        glTranslated(ux, uy, uz);
        glRotated(pose.degrees, pose.axis[0], pose.axis[1], pose.axis[2]);
        gluCylinder(Quadric(), 0.05, 0.0, 0.3, 10, 10);
        gluDisk(Quadric(), 0, 0.05, 10, 10);
        glTranslated(0, 0, -0.1);
        gluCylinder(Quadric(), 0.01, 0.01, 0.1, 10, 10);
        gluDisk(Quadric(), 0, 0.01, 10, 10);
        glPopMatrix();
    } else if (type == 1) {
        glPushMatrix();
        glTranslated(px, py, pz);
        gluSphere(Quadric(), 0.03, 20, 20);
        glPopMatrix();
    } else if (type == 2) {
        // A small pyramid from the light's direction toward the centre.
        const float h = 0.01f, x = static_cast<float>(ux), y = static_cast<float>(uy), z = static_cast<float>(uz);
        // A square 0.02 wide in the plane of constant z. The apex lies halfway between the marker
        // and the origin, so a marker at z = 1 has its apex at z = 0.5.
        const float corners[4][3] = {{x + h, y + h, z}, {x + h, y - h, z}, {x - h, y - h, z}, {x - h, y + h, z}};
        const float apex[3] = {x / 2, y / 2, z / 2};
        const int faces[4][2] = {{0, 1}, {2, 1}, {2, 3}, {3, 0}};
        for (const auto& face : faces) {
            float normal[3];
            FaceNormal(corners[face[0]], corners[face[1]], apex, normal);
            glBegin(GL_TRIANGLES);
            glNormal3fv(normal);
            glVertex3fv(corners[face[0]]);
            glVertex3fv(corners[face[1]]);
            glVertex3fv(apex);
            glEnd();
        }
        glBegin(GL_QUADS);
        glNormal3f(0, 0, 1);
        for (const auto& corner : corners) glVertex3fv(corner);
        glEnd();
    }
}

// The lights of the frame, given after the camera transform so that they stay
// fixed in the scene; the type is the fourth coordinate (0 directed, 1 positioned).
void SetLights(const CVQSceneSettings& scene) {
    // With lighting off the light values are left as they are; they are given anew on the next
    // frame that has lighting on.
    if (scene.lighting != 1) {
        glDisable(GL_LIGHTING);
        return;
    }
    glEnable(GL_LIGHTING);
    const float ambient[4] = {scene.ambient, scene.ambient, scene.ambient, 1};
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
    const float d0[4] = {scene.light0, scene.light0, scene.light0, 1};
    const float d1[4] = {scene.light1, scene.light1, scene.light1, 1};
    const float p0[4] = {scene.light0Pos[0], scene.light0Pos[1], scene.light0Pos[2],
                         static_cast<float>(scene.light0Type)};
    const float p1[4] = {scene.light1Pos[0], scene.light1Pos[1], scene.light1Pos[2],
                         static_cast<float>(scene.light1Type)};
    glLightfv(GL_LIGHT0, GL_DIFFUSE, d0);
    glLightfv(GL_LIGHT0, GL_POSITION, p0);
    glLightfv(GL_LIGHT1, GL_DIFFUSE, d1);
    glLightfv(GL_LIGHT1, GL_POSITION, p1);
}

// Light 0 reddish, light 1 bluish; with no light to show the list is neither
// compiled nor called.
void DrawLightMarkers(const CVQSceneSettings& scene) {
    if (scene.lighting != 1 || scene.showLightSources != 1 || !(scene.light0 > 0 || scene.light1 > 0))
        return;
    glNewList(kLightList, GL_COMPILE);
    // A light of strength 0 gets no marker. The strength is divided by 3 to dim the colour: light
    // 0 at 0.9 gives a factor of 0.3, hence red 0.3 and about 0.06 for green and blue.
    if (scene.light0 > 0)
        DrawLightMarker(scene.light0Type, 255, 50, scene.light0 / 3, scene.light0Pos[0],
                        scene.light0Pos[1], scene.light0Pos[2]);
    if (scene.light1 > 0)
        DrawLightMarker(scene.light1Type, 50, 255, scene.light1 / 3, scene.light1Pos[0],
                        scene.light1Pos[1], scene.light1Pos[2]);
    glEndList();
    glCallList(kLightList);
}

// Turns the geometry the builders emit into immediate GL calls. It needs a current context on the
// calling thread; the Compile functions below use it between glNewList and glEndList, so that the
// calls are recorded in the data list.
class GLSink final : public CVQGeometrySink {
public:
    // One normal serves the whole face. With cornerRgb given, each corner's colour replaces rgb
    // and OpenGL blends between them; with null the face has the single colour rgb. Alpha is the
    // same for all four corners.
    void Quad(const float* rgb, float alpha, const float* normal, const float (*v)[3],
              const float (*cornerRgb)[3]) override {
        glColor4f(rgb[0], rgb[1], rgb[2], alpha);
        glBegin(GL_QUADS);
        glNormal3fv(normal);
        for (int i = 0; i < 4; ++i) {
            if (cornerRgb) glColor4f(cornerRgb[i][0], cornerRgb[i][1], cornerRgb[i][2], alpha);
            glVertex3fv(v[i]);
        }
        glEnd();
    }
    // Colour and normal are given per vertex, which shades smoothly across the mesh. glColor3fv
    // sets alpha to 1, so triangles are opaque.
    void Triangle(const float (*rgb)[3], const float (*normal)[3], const float (*v)[3]) override {
        glBegin(GL_TRIANGLES);
        for (int i = 0; i < 3; ++i) {
            glColor3fv(rgb[i]);
            glNormal3fv(normal[i]);
            glVertex3fv(v[i]);
        }
        glEnd();
    }
};

}  // namespace

// The level is tested first, so a disabled trace costs no formatting, though the caller's
// arguments are still evaluated. Text beyond 511 characters is cut off.
void Trace3D(const char* format, ...) {
    if (!kestrola::os::logs(kestrola::os::LogLevel::debug)) return;
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    kestrola::os::log(kestrola::os::LogLevel::debug, "VQ3D", text);
}

CVQManager::CVQManager() = default;

// The thread uses this object's members, and destroying a std::thread that is still joinable would
// end the program, so the thread is joined first.
CVQManager::~CVQManager() { StopRenderThread(); }

CVQStatus CVQManager::SavedContext() {
    std::lock_guard lock(m_Lock);
    return m_SavedCtx;
}

// Returned by value under the lock, so a frame drawn from the copy keeps one consistent set of
// settings while other threads change m_Scene.
CVQSceneSettings CVQManager::SceneCopy() {
    std::lock_guard lock(m_Lock);
    return m_Scene;
}

// Stores the camera as WrapCamera returns it and mirrors the resulting angles, not the ones passed
// in, into the settings. The settings are written after m_Lock is released, through a copy of the
// saved context.
void CVQManager::SetCamera(float longitude, float latitude, double distance, double sx, double sy,
                           double sz) {
    const CVQCamera c = WrapCamera(longitude, latitude, distance, sx, sy, sz);
    CVQStatus ctx;
    {
        std::lock_guard lock(m_Lock);
        m_Camera = c;
        ctx = m_SavedCtx;
    }
    if (ctx.m_pParamVars) {
        Settings(&ctx)["tmpLatitude"] = static_cast<double>(c.latitude);
        Settings(&ctx)["tmpLongitude"] = static_cast<double>(c.longitude);
    }
}

CVQCamera CVQManager::GetCamera() {
    std::lock_guard lock(m_Lock);
    return m_Camera;
}

// Changes the stored camera as well as returning it: a longitude of -30 becomes 330, which is the
// same direction. The settings written by SetCamera are not touched.
CVQCamera CVQManager::RaiseNegativeAngles() {
    std::lock_guard lock(m_Lock);
    if (m_Camera.longitude < 0) m_Camera.longitude += 360.0f;
    if (m_Camera.latitude < 0) m_Camera.latitude += 360.0f;
    return m_Camera;
}

// The flag is set under the lock so that a thread between its check and its wait cannot miss it.
// Several wakes before the thread takes the flag give one pass; their levels have been merged by
// Raise.
void CVQManager::Wake() {
    {
        std::lock_guard lock(m_WakeLock);
        m_bWake = true;
    }
    m_WakeCv.notify_all();
}

int32_t CVQManager::RequestRedraw(CVQStatus* ctx, int32_t level) {
    const CVQVar s = Settings(ctx);
    // A running build is stopped only if the settings no longer match the stamp it was started
    // for; a repeated request for the same scene lets it finish.
    if (level == VQRL_REBUILD && static_cast<int32_t>(s["ParsingMap"]) == 1 &&
        kestrola::os::compareNoCase(Signature(ctx), s["CurrentMapStamp"].GetString().c_str()) != 0)
    {
        m_nAbort = 1;
        Trace3D("a rebuild asked during a build stops it");
    }
    // The level is raised before the wake: the other way round, the pass could find level 0 and
    // the request would wait for some later wake.
    Raise(level);
    Wake();
    return 0;
}

// Merges a request into the pending level without a lock. A rebuild wins over everything whatever
// its numeric value; otherwise the higher level stays. When another thread changes the word in
// between, the failed exchange reloads current and the choice is made again.
void CVQManager::Raise(int32_t level) {
    int32_t current = m_nRedraw.load();
    for (;;) {
        int32_t next = current;
        if (current == VQRL_REBUILD || level == VQRL_REBUILD) next = VQRL_REBUILD;
        else next = std::max(current, level);
        if (next == current || m_nRedraw.compare_exchange_weak(current, next)) return;
    }
}

// Blocks until a pass has moved the GL state to 2, and returns false on timeout. Without a running
// thread it returns at once, since nobody would change the state.
bool CVQManager::WaitReady(uint32_t timeoutMs) {
    std::unique_lock lock(m_FrameLock);
    m_FrameCv.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                       [&] { return m_nGLState == 2 || !m_Thread.joinable(); });
    return m_nGLState == 2;
}

void CVQManager::StartRenderThread(CVQStatus* ctx) {
    // Assigning to a std::thread that is still joinable would end the program, so an earlier
    // thread is joined first. m_nStop is cleared only after that, or the old thread might miss its
    // stop.
    StopRenderThread();
    m_nStop = 0;
    std::atomic<int32_t>* word = nullptr;
    // Counts the thread in and receives the address of the quit word. The matching -1 is sent by
    // the render thread itself once Populate has returned, thus before a join in StopRenderThread
    // completes.
    m_pRoot->RootCall(VQR_THREAD_COUNT, ctx, 1, 0, &word, nullptr, nullptr, nullptr);
    g_pQuitWord = word;
    // Must be set before the thread starts, because Populate leaves its loop when this is not 1.
    m_nRunning = 1;
    m_Thread = std::thread([this] {
        Populate();
        CVQStatus saved = SavedContext();
        if (m_pRoot)
            m_pRoot->RootCall(VQR_THREAD_COUNT, &saved, -1, 0, nullptr, nullptr, nullptr, nullptr);
    });
}

// The flags go up before the wake, so the loop sees them without waiting out its timeout. The join
// waits for a pass in progress to return. This must not be called on the render thread, which
// cannot join itself.
void CVQManager::StopRenderThread() {
    m_nRunning = 0;
    m_nStop = 1;
    Wake();
    if (m_Thread.joinable()) m_Thread.join();
    // Reset after the join, when the old thread can no longer set it to 2.
    m_nGLState = 0;
}

// Copies the pixels under the lock, so the caller's frame stays intact when Publish replaces
// m_Frame.
CVQManager::Frame CVQManager::LastFrame() {
    std::lock_guard lock(m_FrameLock);
    return m_Frame;
}

// The thread's main loop: sleep until woken, run one RenderPass, and turn an exception into a
// fresh start through recover. The context is both made and released on this thread, since a GL
// context is current to one thread at a time.
void CVQManager::Populate() {
    const auto quit = [this] {
        return m_nStop.load() != 0 || m_nRunning.load() != 1 ||
               (g_pQuitWord && (g_pQuitWord->load() & 1));
    };
    // One message per run of failing passes: a fault that comes back with
    // every retry is shown once, not once a pass.
    bool shown = false;
    const auto recover = [this, &shown](const char* what) {
        // A failed pass must not end the view: log it, tell the user, make
        // the context anew, go on.
        kestrola::os::logf(kestrola::os::LogLevel::error, "Populate3D", "exception: %s", what);
        m_pGL.reset();
        CVQStatus ctx = SavedContext();
        if (!shown && m_pRoot) {
            // The root's message service hands the box to the GUI thread.
            m_pRoot->ShowMessage("Populate3D", &ctx, "Exception", MB_OK, 0, 0, 0, 0);
            shown = true;
        }
        // A build that threw may have left this at 1, and the next Rebuild would then wait up to 5
        // seconds for a build that no longer runs.
        if (ctx.m_pParamVars) Settings(&ctx)["ParsingMap"] = 0;
        // State 3 makes the next pass attach a new context and keep the camera. State 0 is left
        // alone, as no context has been asked for yet.
        if (m_nGLState != 0) m_nGLState = 3;
        // The failed pass already took its level out of m_nRedraw, so the work has to be asked for
        // again.
        Raise(VQRL_REBUILD);
        if (ctx.m_pParamVars) Settings(&ctx)["CurrentMapStamp"] = "";
        Wake();
    };
    while (!quit()) {
        {
            std::unique_lock lock(m_WakeLock);
            // The quit word is changed without a signal to this condition variable, so the wait
            // ends every 100 ms to let the loop test it. A timeout alone does not draw.
            m_WakeCv.wait_for(lock, std::chrono::milliseconds(100), [this] { return m_bWake; });
            if (!m_bWake) continue;
            // Cleared before the pass runs, so that a wake arriving during the pass leads to
            // another one.
            m_bWake = false;
        }
        if (quit()) break;
        try {
            RenderPass();
            // A pass that succeeds ends the run of failures, and the next fault is shown to the
            // user again.
            shown = false;
        } catch (const std::exception& e) {
            recover(e.what());
        } catch (...) {
            recover("unknown");
        }
    }
    m_pGL.reset();
}

// Resizes the existing context, or makes a new one when there is none or the resize fails. A new
// context has lost its display lists, which created reports to the caller; the glyph lists are
// compiled here, the data list by the next rebuild.
bool CVQManager::AttachContext(bool* created) {
    // At least 1 each way, which keeps the aspect ratio below free of a division by zero.
    const int32_t w = std::max<int32_t>(m_nWidth, 1), h = std::max<int32_t>(m_nHeight, 1);
    *created = false;
    if (m_pGL) {
        if (!m_pGL->Resize(w, h)) m_pGL.reset();
    }
    if (!m_pGL) {
        *created = true;
        std::string error;
        m_pGL = ui::GLOffscreen::Create(w, h, &error);
        if (!m_pGL) {
            kestrola::os::logf(kestrola::os::LogLevel::error, "Populate3D", "%s", error.c_str());
            return false;
        }
        const auto& glyphs = ui::FixedFontGlyphs();
        // Each glyph bitmap row is read as padded to a multiple of 4 bytes.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        for (size_t c = 0; c < glyphs.size(); ++c) {
            const ui::GLGlyph& g = glyphs[c];
            glNewList(kFontBase + static_cast<GLuint>(c), GL_COMPILE);
            // The advance moves the raster position to the right after each glyph, so a string can
            // be drawn by calling its lists in sequence.
            glBitmap(g.width, g.height, g.originX, g.originY, g.advance, 0, g.rows.data());
            glEndList();
        }
        glListBase(kFontBase);
    }
    // The state from here on is set for a resized context too. This clear colour is provisional:
    // RenderPass replaces it with the area's background colour in the same pass.
    glClearColor(0.1f, 0.9f, 0.9f, 0.0f);
    glClearDepth(1.0);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glEnable(GL_LIGHT1);
    glEnable(GL_NORMALIZE);
    glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
    // Lets glColor set the ambient and diffuse material, so the colours of quads and triangles
    // still count while lighting is on.
    glEnable(GL_COLOR_MATERIAL);
    // Fragments with alpha of 0.01 or less are dropped before they write depth, so an invisible
    // face does not hide what lies behind it.
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(GL_GREATER, 0.01f);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(20.0, static_cast<double>(w) / h, kNearPlane, kFarPlane);  // h is at least 1
    // The modelview matrix is left selected because DrawFrame loads its identity and transforms
    // without choosing a matrix.
    glMatrixMode(GL_MODELVIEW);
    {
        std::lock_guard lock(m_Lock);
        if (m_Camera.distance == 0 && m_Camera.latitude == 0 && m_Camera.longitude == 0) {
            m_Camera.distance = 5;
            m_Camera.latitude = 60;
            m_Camera.longitude = 30;
        }
    }
    glViewport(0, 0, w, h);
    return true;
}

// Switches DrawFrame to its message branch and records the text even when there is no context;
// only the display list is skipped then.
void CVQManager::ShowMessage(const std::string& text) {
    m_Out.messageMode = 1;
    m_Out.message = text;
    if (!m_pGL) return;
    glNewList(kMessageList, GL_COMPILE);
    glRasterPos3d(0.5, 0.5, 0.5);
    DrawText(text);
    glEndList();
}

// One pass: take the pending level, attach a context if asked, apply tool edits and colours,
// rebuild, draw, and serve a capture. The context comes before the rebuild because display lists
// are compiled into it. Without settings the pass returns early and leaves the pending level in
// place.
void CVQManager::RenderPass() {
    CVQStatus ctx = SavedContext();
    if (!ctx.m_pParamVars) return;
    const CVQVar s = Settings(&ctx);
    // The level asked so far is this pass's; requests made meanwhile wait for the next.
    int32_t level = m_nRedraw.exchange(0);
    {
        std::lock_guard lock(m_FrameLock);  // a waiter between its check and its wait hears it
    }
    m_FrameCv.notify_all();
    // The last build was stopped, so the scene is incomplete and even a plain redraw becomes a
    // rebuild.
    if (static_cast<int32_t>(s["CanceledMode"]) == 1) level = VQRL_REBUILD;
    const int32_t state = m_nGLState;
    // Both states attach a context; state 1 also restores the view saved in the settings, while 3
    // keeps the present camera.
    if (state == 1 || state == 3) {
        bool created = false;
        const bool attached = AttachContext(&created);
        Trace3D("GL state %d: context %d x %d %s", state, static_cast<int32_t>(m_nWidth),
                static_cast<int32_t>(m_nHeight), attached ? "attached" : "failed");
        if (state == 1) {
            const CVQVar v = s["BackupView"];
            SetCamera(static_cast<float>(v[0].Get(0.0)), static_cast<float>(v[1].Get(0.0)),
                      v[2].Get(0.0), v[3].Get(0.0), v[4].Get(0.0), v[5].Get(0.0));
            std::lock_guard lock(m_Lock);
            // A stored distance of 0 counts as no saved view, and the default of distance 5,
            // latitude 60 and longitude 30 is used. The lock is taken only now because SetCamera
            // takes m_Lock itself.
            if (m_Camera.distance < kNearPlane + 1e-9 && v[2].Get(0.0) == 0.0) {
                m_Camera.distance = 5;
                m_Camera.latitude = 60;
                m_Camera.longitude = 30;
            }
        }
        if (attached && created) {
            // A new context has no data list: the next rebuild compiles it.
            // A resized one keeps its lists, so an unchanged scene is only drawn.
            s["CurrentMapStamp"] = "";
        }
        // A resize asked while this context was made (state 3 again) is not
        // overwritten: it gets a pass of its own.
        int32_t expected = state;
        if (!m_nGLState.compare_exchange_strong(expected, 2)) Wake();
        {
            std::lock_guard lock(m_FrameLock);  // a waiter between its check and its wait hears it
        }
        m_FrameCv.notify_all();
        // Marks both colours as not yet applied: any 24-bit colour differs from this value, so the
        // comparisons below set them again.
        m_nBackColour = 0xFFFFFFFFu;
        m_nAxesColour = 0xFFFFFFFFu;
        level = VQRL_REBUILD;
    }
    int32_t tool = 0;
    {
        std::lock_guard lock(m_Lock);
        tool = m_Wnd.tool;
    }
    if (tool == 3) ApplyCursorEdits(&ctx);
    if (tool == 2) ApplyLightEdits(&ctx);
    // The translucent faces are ordered for one view direction: a turn rebuilds
    // them, once there is a context to build for.
    if (level == VQRL_VIEW && m_nGLState >= 1 && static_cast<int32_t>(s["TransparencyFix"]) == 2) {
        // Only values strictly between 0 and 1 make translucent faces: 0.5 causes a rebuild, while
        // 0 and 1 do not.
        const double h = s["HiddenTransparency"], t = s["Transparency"];
        if ((h > 0 && h < 1) || (t > 0 && t < 1)) level = VQRL_REBUILD;
    }
    const CVQVar area = Data(&ctx)["Areas"]["Open3D"]["BackPar"][2];
    const uint32_t back = static_cast<uint32_t>(area["BackColor"].Get(0xFFFFFF));
    const uint32_t axes = static_cast<uint32_t>(area["AxesBack"].Get(0));
    if (back != m_nBackColour) {
        // The lowest byte is red, then green, then blue: 0x0000FF gives (1, 0, 0).
        if (m_pGL)
            glClearColor((back & 0xFF) / 255.0f, ((back >> 8) & 0xFF) / 255.0f,
                         ((back >> 16) & 0xFF) / 255.0f, 0.0f);
        m_nBackColour = back;
        // A colour change alone still needs a frame; a level already asked for is kept.
        if (level == 0) level = VQRL_DRAW;
    }
    if (axes != m_nAxesColour) {
        // The axis colour is kept in m_Out rather than in GL state, and DrawFrame sets it before
        // it calls the axis list.
        m_Out.axisColour[0] = (axes & 0xFF) / 255.0f;
        m_Out.axisColour[1] = ((axes >> 8) & 0xFF) / 255.0f;
        m_Out.axisColour[2] = ((axes >> 16) & 0xFF) / 255.0f;
        m_nAxesColour = axes;
        if (level == 0) level = VQRL_DRAW;
    }
    Trace3D("pass: level %d, GL state %d, abort %d", level, static_cast<int32_t>(m_nGLState),
            static_cast<int32_t>(m_nAbort));
    // Comes before the drawing test because a stopped build leaves m_nAbort at 1, which keeps the
    // incomplete scene off the screen in this pass.
    if (level == VQRL_REBUILD) Rebuild(&ctx);
    bool drawn = false;
    if (level >= 1 && m_nGLState >= 1 && m_nAbort == 0) {
        DrawFrame();
        drawn = true;
    } else if (level >= 1) {
        Trace3D("pass: not drawn (GL state %d, abort %d)", static_cast<int32_t>(m_nGLState),
                static_cast<int32_t>(m_nAbort));
        // A stopped build: the level gets the next pass, which comes at once
        // (nothing else may ever wake the thread again). Without a context
        // yet, the window's first placement wakes it.
        Raise(level);
        if (m_nGLState >= 1) Wake();
    }
    // A frame already drawn in this pass serves the capture. The request is cleared before the
    // count rises, so a waiter that sees the new count finds it done. The lock is taken after
    // DrawFrame, since Publish takes the same one.
    if (static_cast<int32_t>(s["GetGLBuffer"]) == 1) {
        if (!drawn) DrawFrame();
        s["GetGLBuffer"] = 0;
        std::lock_guard lock(m_FrameLock);
        ++m_nCaptureCount;
        m_FrameCv.notify_all();
    }
}

// Builds the scene only if its signature differs from the stamp, ignoring case. The source setting
// selects a volume for 0, a surface for 1 and a message for -1; it is read again for each test.
void CVQManager::Rebuild(CVQStatus* ctx) {
    const CVQVar s = Settings(ctx);
    if (kestrola::os::compareNoCase(Signature(ctx), s["CurrentMapStamp"].GetString().c_str()) == 0) {
        Trace3D("rebuild: the scene is unchanged");
        m_nAbort = 0;  // a stop asked for a build that is no longer running
        return;
    }
    // Another build is marked as running: ask it to stop and wait at most 500 times 10 ms, or 5
    // seconds, then go on either way.
    if (static_cast<int32_t>(s["ParsingMap"]) == 1) {
        m_nAbort = 1;
        for (int i = 0; i < 500 && static_cast<int32_t>(s["ParsingMap"]) == 1; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The stop request was meant for the earlier build and would otherwise end the new one too.
    m_nAbort = 0;
    // The exchange consumes the request, so just one build fails. ParsingMap is left at 1, as by a
    // build that broke off midway, and recover in Populate clears it.
    if (m_nFailNextBuild.exchange(0)) {
        s["ParsingMap"] = 1;
        throw std::runtime_error("injected build fault");
    }
    if (static_cast<int32_t>(s["3DSEnable"]) == 0) BuildVolume(ctx);
    if (static_cast<int32_t>(s["3DSEnable"]) == 1) BuildSurface(ctx);
    if (static_cast<int32_t>(s["3DSEnable"]) == -1) {
        std::string text;
        Translate(kNoSourceText, ctx, &text);
        ShowMessage(text);
    }
    // RenderPass reads this at its start and turns the next pass into a rebuild.
    s["CanceledMode"] = m_nAbort == 1 ? 1 : 0;
    // A stopped build left an incomplete scene: the next rebuild must run,
    // though the signature it wrote at its start may equal the settings'.
    if (m_nAbort == 1) s["CurrentMapStamp"] = "";
    Trace3D("rebuild: source %d, %s", static_cast<int32_t>(s["3DSEnable"]),
            m_nAbort == 1 ? "stopped" : "done");
}

void CVQManager::DrawFrame() {
    // The GL state can be 2 without a context when its creation failed, and a capture may ask for
    // a frame before any context exists.
    if (!m_pGL) return;
    const CVQSceneSettings scene = SceneCopy();
    const CVQCamera camera = GetCamera();
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glLoadIdentity();
    glPushMatrix();
    glEnable(GL_DEPTH_TEST);
    // The message is shown from fixed angles at the camera's distance and without shifts, so
    // turning the scene does not move the text.
    if (m_Out.messageMode == 1) {
        ApplyCamera(camera, 125, 70, false);
        glDisable(GL_LIGHTING);
        glColor3f(0, 0, 0);
        glCallList(kMessageList);
    } else {
        ApplyCamera(camera, camera.latitude, camera.longitude, true);
        glClear(GL_DEPTH_BUFFER_BIT);
        glDisable(GL_LIGHTING);
        if (scene.showAxes == 1) {
            // Set outside the list, which carries no colour of its own.
            glColor3fv(m_Out.axisColour);
            // The box's view case takes a negative angle raised by 360, and the camera keeps it so.
            BuildAxisBox(m_Out, RaiseNegativeAngles());
            glCallList(kAxisList);
        }
        // Draws the crosses in red and green and, when both cursors are set, a blue line between
        // them. A first coordinate of -1 or less means the cursor is not set. The stippled form
        // uses 100 of 255, about 0.39, to look dimmer.
        const auto cursors = [&](bool stippled) {
            if (scene.showCursors != 1) return;
            const int32_t v = stippled ? 100 : 255;
            glNewList(stippled ? kCursorStippleList : kCursorList, GL_COMPILE);
            const auto& c0 = scene.cursor0;
            const auto& c1 = scene.cursor1;
            if (c0[0] > -1) DrawCursorCross(c0[0], c0[1], c0[2], v, 0);
            if (c1[0] > -1) DrawCursorCross(c1[0], c1[1], c1[2], 0, v);
            if (c0[0] > -1 && c1[0] > -1) {
                glColor4f(0, 0, v / 255.0f, 1);
                glBegin(GL_LINES);
                glVertex3fv(c0.data());
                glVertex3fv(c1.data());
                glEnd();
            }
            glEndList();
            glCallList(stippled ? kCursorStippleList : kCursorList);
        };
        // Draws the cursors twice: dim and dotted without the depth test, so they show through
        // whatever covers them, then solid with it, so the parts in front stand out. The pattern
        // 0xAAAA lights every second pixel.
        const auto drawCursors = [&] {
            if (scene.showCursors != 1) return;
            glDisable(GL_DEPTH_TEST);
            glLineStipple(1, 0xAAAA);
            glEnable(GL_LINE_STIPPLE);
            cursors(true);
            glDisable(GL_LINE_STIPPLE);
            glEnable(GL_DEPTH_TEST);
            cursors(false);
        };
        // Drawn before the data so that translucent faces blend over the cursors, and again after
        // it so that the dotted form shows on top of opaque ones.
        drawCursors();
        // The markers and the data list need the lights, so they come after this; lighting goes
        // off again before the cursors, whose plain colours it would change.
        SetLights(scene);
        DrawLightMarkers(scene);
        glCallList(kDataList);
        glDisable(GL_LIGHTING);
        drawCursors();
    }
    glPopMatrix();
    Publish();
}

// Needs a context, which DrawFrame has checked. The size is taken from the context, since m_nWidth
// and m_nHeight may already hold a newer request.
void CVQManager::Publish() {
    Frame frame;
    frame.width = m_pGL->Width();
    frame.height = m_pGL->Height();
    // The slow read-back happens before the lock is taken, so a caller of LastFrame waits only for
    // the move of the finished frame.
    m_pGL->ReadPixels(frame.pixels);
    {
        std::lock_guard lock(m_FrameLock);
        m_Frame = std::move(frame);
    }
    m_FrameCv.notify_all();
    Trace3D("frame %d x %d published", m_pGL->Width(), m_pGL->Height());
    // Posted rather than sent: the render thread does not wait for the window's thread, which
    // might itself be waiting for this one to end.
    if (m_hWnd) ui::PostMessageW(m_hWnd, WM_APP + 3, 0, 0);
}

// ---------------------------------------------------------------- builds' GL side

namespace view3d_gl {

// Runs the volume build with its faces recorded in the data list. Without a context the faces go
// to the plain base sink, and the result is still filled in. The abort word is passed along so
// that a stop request can reach the build.
void CompileVolume(CVQManager& m, const uint8_t* voxels, double dX, double dY, double dZ,
                   int32_t nx, int32_t ny, int32_t nz, int32_t aw, const CVQSceneSettings& s,
                   CVQVolumeResult* result) {
    // The face order depends on the view direction, so the build gets the angles with negative
    // values already raised.
    const CVQCamera c = m.RaiseNegativeAngles();
    GLSink sink;
    if (m.m_pGL) {
        // The list first says why it is empty: when the faces cannot be
        // compiled for want of memory, this text is what stays in it.
        glNewList(kDataList, GL_COMPILE);
        glRasterPos3d(0.5, 0.5, 0.5);
        DrawText("Not enough memory to load the 3D map");
        glEndList();
        // Opening the list again replaces its content only when glEndList succeeds; until then the
        // text compiled above remains. If the build throws, the list stays open, and recover in
        // Populate drops the whole context.
        glNewList(kDataList, GL_COMPILE);
    }
    CVQGeometrySink none;
    *result = BuildVolumeQuads(voxels, dX, dY, dZ, nx, ny, nz, aw, s, c.longitude, c.latitude,
                               &m.m_nAbort, m.m_pGL ? static_cast<CVQGeometrySink&>(sink) : none);
    if (m.m_pGL) glEndList();
}

// Records the surface mesh in the data list in the same way, with the base sink when there is no
// context. The mesh builder is handed the progress value, but no abort word.
void CompileSurface(CVQManager& m, const float* grid, const uint8_t* texture, int32_t rowWidth,
                    float zmin, float zmax, int32_t mx, int32_t my, float depth,
                    const std::string& xText, const std::string& yText, double ex, double ey,
                    const CVQSceneSettings& s, CVQSurfaceResult* result) {
    GLSink sink;
    CVQGeometrySink none;
    if (m.m_pGL) glNewList(kDataList, GL_COMPILE);
    *result = CompileSurfaceMesh(grid, texture, rowWidth, zmin, zmax, mx, my, depth, xText, yText,
                                 ex, ey, s, &m.m_fProgress,
                                 m.m_pGL ? static_cast<CVQGeometrySink&>(sink) : none);
    if (m.m_pGL) glEndList();
}

void Message(CVQManager& m, const std::string& text);

}  // namespace view3d_gl
