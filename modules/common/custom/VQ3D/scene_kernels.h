#pragma once
// The 3-D view's geometry without OpenGL: the camera rules, the faces of a
// voxel buffer, the triangles of a height grid, the resampling, the tilt
// plane, the height probe and the axis box choice. The drawing code feeds
// what these produce to OpenGL through a sink; tests and benchmarks count it.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// What the builds read from the scene: the settings that shape the geometry.
struct CVQSceneSettings {
    double opacity1 = 1.0;  // alpha of class 1 (inside the threshold box)
    double opacity0 = 0.0;  // alpha of class 0
    int32_t tolerance = 100;
    std::array<int32_t, 6> slice{0, 1, 0, 1, 0, 1};  // x0, x1, y0, y1, z0, z1
    int32_t keepRatio = 0;
    double shrinkZ = 0.0, shrinkY = 0.0, shrinkX = 0.0;
    // low R, G, B, I then high R, G, B, I
    std::array<int32_t, 8> threshold{0, 0, 0, 0, 255, 255, 255, 765};
    std::array<int32_t, 8> filter{0, 0, 0, 0, 255, 255, 255, 765};
    int32_t showAxes = 0;
    int32_t binning = 1;
    uint8_t smoothColours = 0;
    uint32_t backColour = 1, frontColour = 33023;
    int32_t lighting = 1;
    float ambient = 0.5f, light0 = 0.5f, light1 = 0.5f;
    int32_t light0Type = 0, light1Type = 0;
    std::array<float, 3> light0Pos{0.5f, 0.0f, 0.0f}, light1Pos{0.5f, 0.0f, 0.0f};
    int32_t smoothSurface = 0;
    int32_t showLightSources = 0;
    std::array<float, 3> cursor0{0.0f, 0.0f, 0.0f}, cursor1{0.0f, 0.0f, 0.0f};
    int32_t showCursors = 0;
};

struct CVQCamera {
    float longitude = 0.0f;
    float latitude = 0.0f;
    double distance = 0.0;
    float shiftX = 0.0f, shiftY = 0.0f, shiftZ = 0.0f;
};

inline constexpr double kNearPlane = 0.1;
inline constexpr double kFarPlane = 6.0;

// The camera rules: angles wrapped (360 added once to a negative angle, then
// the remainder by 360), the distance kept in near .. far - 1.
CVQCamera WrapCamera(float longitude, float latitude, double distance, double sx, double sy,
                     double sz);

// Narrow length text "%0.1f %cm" with the micro sign (byte 181).
std::string LengthText(double length);

// Receives the geometry of a build. The default methods do nothing, so a
// counting sink overrides only what it needs.
class CVQGeometrySink {
public:
    virtual ~CVQGeometrySink() = default;
    // A quadrilateral of a voxel face: colour, alpha, normal, four corners
    // (and, with smooth colours, one colour per corner).
    virtual void Quad(const float* /*rgb*/, float /*alpha*/, const float* /*normal*/,
                      const float (* /*v*/)[3], const float (* /*cornerRgb*/)[3]) {}
    // A triangle: colours and normals per vertex (flat: the same normal thrice).
    virtual void Triangle(const float (* /*rgb*/)[3], const float (* /*normal*/)[3],
                          const float (* /*v*/)[3]) {}
};

struct CVQVolumeResult {
    int32_t faces = 0;  // -1 when stopped
    std::array<double, 3> gridSteps{0, 0, 0};
    std::array<std::string, 3> axisTexts;
    // The order pass 3 ran in (for tests): +1 up, -1 down, and the nesting
    // (outer, middle, inner as 'x', 'y', 'z').
    std::array<int32_t, 3> backToFront{0, 0, 0};
    std::string nesting;
};

// Voxel classes: 2 outside the filter box, 1 inside the threshold box, else 0.
int32_t ClassifyVoxel(const CVQSceneSettings& s, int32_t r, int32_t g, int32_t b);

// Row width of a 24-bit row of n voxels, padded to 4 bytes.
inline int32_t ArrayWidth(int32_t n) { return (3 * n + 3) & ~3; }

// Whether a texture of tn x tm points with steps tdx, tdy is painted as it
// is on an mx x my surface grid of steps dx, dy: by size when the texture
// takes the grid's size (scale 0), by step when it keeps its own (scale 1;
// the single-precision steps compared exactly with the texture's).
bool TextureMatches(int32_t scale, int32_t tn, int32_t tm, int32_t mx, int32_t my, float dx,
                    float dy, double tdx, double tdy);

// The texture picture on an mx x my grid (my rows of ArrayWidth(mx) bytes):
// pixel (r, c) is the painted pixel (r - oy, c - ox) of the pw x ph picture
// (rows of ArrayWidth(pw) bytes), black where that lies outside it; then
// each row mirrored (mirror) and the row order reversed (reverse).
std::vector<uint8_t> AlignTexture(const std::vector<uint8_t>& painted, int32_t pw, int32_t ph,
                                  int32_t mx, int32_t my, int32_t ox, int32_t oy, bool mirror,
                                  bool reverse);

// The voxel planes of a volume of nx x ny x nz voxels (rows of aw bytes)
// from the painted planes of its data, factor F: buffer plane i shows data
// plane i / F, blended (1 - f, f) from the planes below and above it when
// that is no whole number; columns mirrored (flipX) and rows (flipY).
// paint(p, rows) paints data plane p (one past the last plane for the top
// blend) into ny rows of aw bytes; a and b hold a plane each for it. abort
// is read before each plane; false when it stopped the fill. progress, when
// given, runs up to 1.
bool FillVolumePlanes(uint8_t* voxels, uint8_t* a, uint8_t* b, int32_t nx, int32_t ny, int32_t nz,
                      int32_t aw, float F, bool flipX, bool flipY,
                      const std::atomic<int32_t>* abort,
                      const std::function<void(int32_t, uint8_t*)>& paint,
                      std::atomic<double>* progress);

// The visible faces of the voxel buffer (blue, green, red per voxel) in the
// order opaque class 1, opaque class 0, translucent back to front for the
// view (longitude, latitude in degrees). abort is read once per voxel.
CVQVolumeResult BuildVolumeQuads(const uint8_t* voxels, double dX, double dY, double dZ,
                                 int32_t nx, int32_t ny, int32_t nz, int32_t arrayWidth,
                                 const CVQSceneSettings& s, float longitude, float latitude,
                                 const std::atomic<int32_t>* abort, CVQGeometrySink& sink);

struct CVQSurfaceResult {
    int32_t triangles = 0;
    std::array<double, 3> gridSteps{0, 0, 0};
    std::array<std::string, 3> axisTexts;
};

// The checkerboard fans of the height grid (mx x my, row-major). texture:
// my rows of rowWidth bytes (blue, green, red), or null.
CVQSurfaceResult CompileSurfaceMesh(const float* grid, const uint8_t* texture, int32_t rowWidth,
                                    float zmin, float zmax, int32_t mx, int32_t my, float depth,
                                    const std::string& xText, const std::string& yText, double ex,
                                    double ey, const CVQSceneSettings& s,
                                    std::atomic<double>* progress, CVQGeometrySink& sink);

// The unit normal of the plane through three points (the surface's orientation).
void FaceNormal(const float* p0, const float* p1, const float* p2, float* n);

// Where the arrow of a directed light goes: `at`, the light's coordinates cut
// to unit length (as they stand when they are all 0), and the turn of
// `degrees` about `axis` that points the arrow's local z axis from there at
// the centre. A light on the z axis gets the zero axis, with no special case.
struct CVQMarkerPose {
    std::array<double, 3> at{0, 0, 0};
    double degrees = 0;
    std::array<double, 3> axis{0, 0, 0};
};
CVQMarkerPose DirectedMarkerPose(double px, double py, double pz);

// Cubic B-spline resampling of an nx x ny grid into mx x my.
void ResampleBSpline(const float* source, int32_t nx, int32_t ny, float* out, int32_t mx,
                     int32_t my);

// The least-squares plane z = p x + q y + c through the grid (x = k dx, y = j dy).
struct CVQPlane {
    double p = 0, q = 0, c = 0;
};
CVQPlane FitPlane(const float* grid, int32_t nx, int32_t ny, float dx, float dy);

// The surface height at the normalised (x, y), on the mesh triangle that covers it.
float ProbeHeight(const float* grid, int32_t mx, int32_t my, float x, float y);

// The axis box for a view: which of the 12 edges (enumeration order) are
// left out, and which edge carries each axis label (-1: none).
struct CVQAxisBox {
    std::array<bool, 12> leftOut{};
    std::array<int32_t, 3> labelled{-1, -1, -1};
    // Ends of edge e: vertex numbers.
    static std::array<std::array<int32_t, 2>, 12> Edges();
    // "X[y-, z+]" style name of an edge.
    static std::string EdgeName(int32_t e);
};
CVQAxisBox ChooseAxisBox(float longitude, float latitude);

// The drawn axis box for a view: each edge that is not left out, in
// enumeration order, with its label ("X (%s)" filled with the axis text;
// empty on an unlabelled edge) placed outward of its middle, and its tick
// marks, 0.02 long and pointing outward, from the box face (-0.5) on by the
// axis's grid step while they lie in the box (none for a step of 0 or less).
struct CVQAxisEdge {
    int32_t edge = 0;
    int32_t axis = 0;
    std::array<std::array<float, 3>, 2> line{};
    std::string label;
    std::array<float, 3> labelAt{};
    std::vector<std::array<std::array<double, 3>, 2>> ticks;
};
std::vector<CVQAxisEdge> AxisBoxEdges(float longitude, float latitude,
                                      const std::array<double, 3>& gridSteps,
                                      const std::array<std::string, 3>& axisTexts);

// Scale factors of the scene axes: longest extent / extent when keepRatio.
std::array<double, 3> ScaleFactors(int32_t keepRatio, double ex, double ey, double ez);
