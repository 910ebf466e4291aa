// The 3-D view's geometry kernels (no OpenGL here).

#include "scene_kernels.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

// The rest of the viewer can rely on this range: finite shifts, angles wrapped by 360 degrees and
// a distance from kNearPlane to kFarPlane - 1. A longitude of -30 becomes 330 and one of 725
// becomes 5.
CVQCamera WrapCamera(float longitude, float latitude, double distance, double sx, double sy,
                     double sz) {
    // A value that is no number (a damaged saved view) is taken as 0, a
    // distance as the farthest: the angles later become whole degrees.
    const auto finite = [](double v) { return std::isfinite(v) ? v : 0.0; };
    CVQCamera c;
    c.shiftX = static_cast<float>(finite(sx));
    c.shiftY = static_cast<float>(finite(sy));
    c.shiftZ = static_cast<float>(finite(sz));
    longitude = static_cast<float>(finite(longitude));
    latitude = static_cast<float>(finite(latitude));
    if (longitude < 0) longitude += 360.0f;
    if (latitude < 0) latitude += 360.0f;
    c.longitude = std::fmod(longitude, 360.0f);
    c.latitude = std::fmod(latitude, 360.0f);
    double d = distance;
    // The comparison is negated so that a NaN distance, for which every comparison is false, also
    // lands on the far value. Written as d > kFarPlane - 1 it would let NaN through.
    if (!(d <= kFarPlane - 1)) d = kFarPlane - 1;
    if (d < kNearPlane) d = kNearPlane;
    c.distance = d;
    return c;
}

// The unit's first character goes out as the single byte 181, so the text is one byte per
// character and is not valid UTF-8. One decimal is kept: 12.34 gives 12.3 before the unit.
std::string LengthText(double length) {
    char text[64];
    std::snprintf(text, sizeof text, "%0.1f %cm", length, static_cast<char>(181));
    return text;
}

// The callers divide positions by these factors, so a short axis gets a large factor and takes up
// less of the unit box. Extents of 100, 50 and 25 give 1, 2 and 4. With keepRatio other than 1 the
// three axes fill the box alike.
std::array<double, 3> ScaleFactors(int32_t keepRatio, double ex, double ey, double ez) {
    std::array<double, 3> k{1.0, 1.0, 1.0};
    if (keepRatio != 1) return k;
    const double e[3] = {std::fabs(ex), std::fabs(ey), std::fabs(ez)};
    const double longest = std::max({e[0], e[1], e[2]});
    // An axis of zero extent, or one so short that the quotient overflows, keeps the factor 1 and
    // is thus not divided by infinity.
    for (int i = 0; i < 3; ++i)
        if (e[i] > 0 && std::isfinite(longest / e[i])) k[i] = longest / e[i];
    return k;
}

// CaptureTexture turns interpolation on when this is false. Scale 0 compares point counts, scale 1
// compares steps, and other scales count as a match.
bool TextureMatches(int32_t scale, int32_t tn, int32_t tm, int32_t mx, int32_t my, float dx,
                    float dy, double tdx, double tdy) {
    if (scale == 0) return tn == mx && tm == my;
    // The float steps are widened to double and compared without tolerance: 0.5f equals 0.5, but
    // 0.1f does not equal 0.1.
    if (scale == 1) return dx == tdx && dy == tdy;
    return true;
}

// The shift is applied first and the flips afterwards on the finished mx by my picture, so ox and
// oy count in the painted picture's own direction. Swapping the steps would move a mirrored
// texture the other way.
std::vector<uint8_t> AlignTexture(const std::vector<uint8_t>& painted, int32_t pw, int32_t ph,
                                  int32_t mx, int32_t my, int32_t ox, int32_t oy, bool mirror,
                                  bool reverse) {
    const int32_t pr = ArrayWidth(pw), gr = ArrayWidth(mx);
    // The plain copy is good as it stands only when nothing is shifted and both sizes agree, since
    // then pr equals gr and the rows line up.
    std::vector<uint8_t> picture = painted;
    if (ox || oy || pw != mx || ph != my) {
        // Pixels the painted picture does not reach stay black, and CompileSurfaceMesh reads black
        // as no texture and keeps the height colour there.
        picture.assign(static_cast<size_t>(gr) * my, 0);
        for (int32_t r = 0; r < my; ++r)
            for (int32_t c = 0; c < mx; ++c) {
                // The subtraction is done in 64 bits so that a large offset cannot overflow. With
                // ox = 2, column 5 takes painted column 3, while columns 0 and 1 find no source
                // and stay black.
                const int64_t sr = static_cast<int64_t>(r) - oy, sc = static_cast<int64_t>(c) - ox;
                if (sr < 0 || sc < 0 || sr >= ph || sc >= pw) continue;
                std::memcpy(&picture[static_cast<size_t>(r) * gr + 3 * static_cast<size_t>(c)],
                            &painted[static_cast<size_t>(sr) * pr + 3 * static_cast<size_t>(sc)], 3);
            }
    }
    // Whole three-byte pixels are swapped, so blue, green and red keep their order and the row's
    // padding stays at its end. With mx = 5, columns 0 and 1 change places with 4 and 3, and
    // column 2 stays.
    if (mirror)
        for (int32_t r = 0; r < my; ++r)
            for (int32_t c = 0; c < mx / 2; ++c)
                std::swap_ranges(&picture[static_cast<size_t>(r) * gr + 3 * static_cast<size_t>(c)],
                                 &picture[static_cast<size_t>(r) * gr + 3 * static_cast<size_t>(c) + 3],
                                 &picture[static_cast<size_t>(r) * gr + 3 * static_cast<size_t>(mx - 1 - c)]);
    if (reverse)
        for (int32_t r = 0; r < my / 2; ++r)
            std::swap_ranges(&picture[static_cast<size_t>(r) * gr],
                             &picture[static_cast<size_t>(r) * gr + gr],
                             &picture[static_cast<size_t>(my - 1 - r) * gr]);
    return picture;
}

// ---------------------------------------------------------------- volume

int32_t ClassifyVoxel(const CVQSceneSettings& s, int32_t r, int32_t g, int32_t b) {
    // The fourth value is the brightness sum, 0 to 765 for byte channels. In the filter and
    // threshold arrays the four lower limits come first and the matching upper limits four places
    // later; both ends are inclusive.
    const int32_t v[4] = {r, g, b, r + g + b};
    // The filter is tested before the threshold and wins over it: with a lower red filter of 10, a
    // voxel of red 5 is class 2 whatever the thresholds say. Class 2 is given opacity 0 and is not
    // drawn.
    for (int i = 0; i < 4; ++i)
        if (v[i] < s.filter[i] || v[i] > s.filter[i + 4]) return 2;
    // Inside the filter, one value outside its threshold is enough for class 0; class 1 needs all
    // four within.
    for (int i = 0; i < 4; ++i)
        if (v[i] < s.threshold[i] || v[i] > s.threshold[i + 4]) return 0;
    return 1;
}

namespace {

struct VolumeWalk {
    // BuildVolumeQuads fills this struct by position, so a field added or moved here must be moved
    // in that initializer too. The voxels, settings and sink are borrowed and must outlive the
    // walk.
    const uint8_t* voxels;
    int32_t nx, ny, nz, aw;
    const CVQSceneSettings& s;
    double op[3];  // opacity by class (class 2: 0)
    // This is the byte offset just past the slice box's last plane, and VisibleFaces uses it as
    // its read limit.
    size_t end;    // z1 * ny * aw
    double px0, py0, pz0;
    // The K values are the ScaleFactors results that positions are divided by. The e values are a
    // voxel's drawn edge lengths, already shrunk and divided, so Emit adds them as they are.
    double Kx, Ky, Kz, ex, ey, ez;
    CVQGeometrySink& sink;
    int32_t faces = 0;

    size_t Offset(int32_t x, int32_t y, int32_t z) const {
        // The cast comes first so that the whole product is formed in size_t and large volumes do
        // not overflow. With aw = 12 and ny = 4, voxel (1, 2, 3) lies at (3 * 4 + 2) * 12 + 3 =
        // 171.
        return (static_cast<size_t>(z) * ny + y) * aw + 3 * static_cast<size_t>(x);
    }
    int32_t ClassAt(size_t o) const {
        // The buffer holds blue, green, red, while ClassifyVoxel takes red first, hence the
        // reversed indices.
        return ClassifyVoxel(s, voxels[o + 2], voxels[o + 1], voxels[o]);
    }
    // An opacity of 0 is neither opaque nor translucent, which is how a class with that opacity
    // drops out of all passes.
    static bool Opaque(double o) { return o >= 1.0; }
    static bool Translucent(double o) { return o > 0.0 && o < 1.0; }

    // Bits 1, 2 and 4 are the faces towards larger x, y and z; 8, 16 and 32 those towards smaller
    // ones. The steps array keeps the same order so that 1 << k names the face, and Emit's table
    // uses the same bits.
    uint32_t VisibleFaces(int32_t x, int32_t y, int32_t z, int32_t cls) const {
        if (cls == 2) return 0;
        const auto& b = s.slice;
        uint32_t mask = 0;
        // Faces on the slice box are shown whatever lies behind them. The loop below can only add
        // bits, so it does no harm that a byte step from a row's end lands in padding or in
        // another row.
        if (x == b[0]) mask |= 8;
        if (y == b[2]) mask |= 16;
        if (z == b[4]) mask |= 32;
        if (x + 1 == b[1]) mask |= 1;
        if (y + 1 == b[3]) mask |= 2;
        if (z + 1 == b[5]) mask |= 4;
        // Offsets are signed here because three of the steps go backwards and may fall before the
        // buffer's start, which the range test must see as a negative number.
        const int64_t o = static_cast<int64_t>(Offset(x, y, z));
        const int64_t plane = static_cast<int64_t>(aw) * ny;
        const int64_t steps[6] = {3, aw, plane, -3, -static_cast<int64_t>(aw), -plane};
        const double mine = op[cls];
        const uint8_t* c = voxels + o;
        for (int k = 0; k < 6; ++k) {
            const int64_t n = o + steps[k];
            // Past the slice box's last plane, or a voxel whose bytes run past it: skipped.
            if (n < 0 || n + 2 >= static_cast<int64_t>(end)) continue;
            const size_t at = static_cast<size_t>(n);
            const int32_t ncls = ClassAt(at);
            const double theirs = op[ncls];
            // A face shows next to a class 2 voxel. An opaque voxel hides its face only behind
            // another opaque one, and a translucent voxel also hides it behind a translucent one
            // of much the same look.
            bool show = false;
            if (ncls == 2)
                show = true;
            else if (Opaque(mine))
                show = !Opaque(theirs);
            else if (Translucent(theirs)) {
                // Two translucent voxels of equal opacity share no visible wall unless a channel
                // differs by more than the tolerance. With tolerance 10, blue 100 against 108
                // hides the face and 100 against 111 shows it.
                const uint8_t* d = voxels + at;
                show = std::abs(c[0] - d[0]) > s.tolerance || std::abs(c[1] - d[1]) > s.tolerance ||
                       std::abs(c[2] - d[2]) > s.tolerance || mine != theirs;
            } else
                show = !Opaque(theirs);  // a neighbour that is not drawn
            if (show) mask |= 1u << k;
        }
        return mask;
    }

    void CornerColour(int32_t x, int32_t y, int32_t z, int32_t corner, int32_t cls,
                      float* rgb) const {
        // The directions must follow the order of the corners array in Emit: entry 0 is low x,
        // high y, high z in both. Each one points from the voxel to the neighbours that touch that
        // corner.
        static const int8_t dirs[8][3] = {{-1, 1, 1},  {1, 1, 1},   {1, 1, -1},  {-1, 1, -1},
                                          {-1, -1, 1}, {1, -1, 1},  {1, -1, -1}, {-1, -1, -1}};
        int32_t sum[3] = {0, 0, 0}, count = 0;
        for (int a = 0; a < 2; ++a)
            for (int b2 = 0; b2 < 2; ++b2)
                for (int c = 0; c < 2; ++c) {
                    const int32_t cx = x + a * dirs[corner][0], cy = y + b2 * dirs[corner][1],
                                  cz = z + c * dirs[corner][2];
                    // The test is against the whole buffer and not the slice box, so a corner's
                    // colour does not change when the box is moved to cut beside it.
                    if (cx < 0 || cy < 0 || cz < 0 || cx >= nx || cy >= ny || cz >= nz) continue;
                    const size_t o = Offset(cx, cy, cz);
                    // Averaging within one class gives neighbouring voxels of that class the same
                    // colour at a shared corner, so their faces blend without a seam, and other
                    // classes do not bleed in.
                    if (ClassAt(o) != cls) continue;
                    sum[0] += voxels[o + 2];
                    sum[1] += voxels[o + 1];
                    sum[2] += voxels[o];
                    ++count;
                }
        count = std::max(count, 1);
        // The division is a whole-number one: reds of 100, 101 and 103 sum to 304 and give 101,
        // then 101 / 255.
        for (int i = 0; i < 3; ++i) rgb[i] = static_cast<float>(sum[i] / count) / 255.0f;
    }

    void Emit(int32_t x, int32_t y, int32_t z, uint32_t mask, int32_t cls, double alpha) {
        if (!mask) return;
        const size_t o = Offset(x, y, z);
        const float rgb[3] = {voxels[o + 2] / 255.0f, voxels[o + 1] / 255.0f, voxels[o] / 255.0f};
        // The volume is centred on the origin in a unit box. With nx = 4 and a factor of 1, x = 1
        // starts at 1 / 4 - 0.5 = -0.25. Shrinking shortens only the e lengths, so the gap opens
        // at the voxel's high side.
        const float px = static_cast<float>((static_cast<double>(x) / nx - 0.5) / Kx);
        const float py = static_cast<float>((static_cast<double>(y) / ny - 0.5) / Ky);
        const float pz = static_cast<float>((static_cast<double>(z) / nz - 0.5) / Kz);
        const float qx = px + static_cast<float>(ex), qy = py + static_cast<float>(ey),
                    qz = pz + static_cast<float>(ez);
        const float corners[8][3] = {{px, qy, qz}, {qx, qy, qz}, {qx, qy, pz}, {px, qy, pz},
                                     {px, py, qz}, {qx, py, qz}, {qx, py, pz}, {px, py, pz}};
        struct Face {
            uint32_t bit;
            float normal[3];
            int32_t v[4];
        };
        // The four vertices do not turn the same way about the normal on all six faces, so the
        // normals are spelled out here and must not be derived from the vertex order.
        static const Face table[6] = {{16, {0, -1, 0}, {7, 6, 5, 4}}, {1, {1, 0, 0}, {6, 2, 1, 5}},
                                      {4, {0, 0, 1}, {5, 4, 0, 1}},   {2, {0, 1, 0}, {3, 2, 1, 0}},
                                      {8, {-1, 0, 0}, {7, 3, 0, 4}},  {32, {0, 0, -1}, {6, 7, 3, 2}}};
        for (const Face& f : table) {
            if (!(mask & f.bit)) continue;
            float v[4][3], colours[4][3];
            for (int i = 0; i < 4; ++i) {
                std::memcpy(v[i], corners[f.v[i]], sizeof v[i]);
                if (s.smoothColours) CornerColour(x, y, z, f.v[i], cls, colours[i]);
            }
            // The corner colours are filled only when smoothColours is set; otherwise the sink
            // gets a null pointer and has the voxel's own colour in rgb.
            sink.Quad(rgb, static_cast<float>(alpha), f.normal, v,
                      s.smoothColours ? colours : nullptr);
            ++faces;
        }
    }
};

}  // namespace

// Output plane i is made from the painted source planes around i / F. The voxels need nz planes of
// aw * ny bytes, and a and b are work space of one plane each. False means the abort flag was
// seen: the buffer is then only partly filled and BuildVolume does not compile it.
bool FillVolumePlanes(uint8_t* voxels, uint8_t* a, uint8_t* b, int32_t nx, int32_t ny, int32_t nz,
                      int32_t aw, float F, bool flipX, bool flipY,
                      const std::atomic<int32_t>* abort,
                      const std::function<void(int32_t, uint8_t*)>& paint,
                      std::atomic<double>* progress) {
    const size_t planeBytes = static_cast<size_t>(aw) * static_cast<size_t>(ny);
    for (int32_t i = 0; i < nz; ++i) {
        // The flag is looked at between planes, so a plane already begun is finished first.
        if (abort && abort->load()) return false;
        const double si = i / static_cast<double>(F);
        // With F = 2, plane 3 lies at 1.5 and mixes source planes 1 and 2 half and half. The upper
        // index can run one past the data: 3 source planes give nz = 6, and plane 5 at 2.5 asks
        // for plane 3, so paint must accept that.
        const int32_t pa = static_cast<int32_t>(std::floor(si)),
                      pb = static_cast<int32_t>(std::ceil(si));
        const double f = si - pa;
        paint(pa, a);
        // A plane that falls exactly on a source plane is not blended, which spares the second
        // painting. Blended bytes are cut, not rounded: 100 and 201 at one half give 150.
        if (f > 0) {
            paint(pb, b);
            for (size_t k = 0; k < planeBytes; ++k)
                a[k] = static_cast<uint8_t>((1 - f) * a[k] + f * b[k]);
        }
        uint8_t* plane = voxels + static_cast<size_t>(i) * planeBytes;
        for (int32_t r = 0; r < ny; ++r)
            for (int32_t c = 0; c < nx; ++c) {
                // The flips are done while copying, after the blend, so paint and the blend work
                // in one orientation. Only pixel bytes are copied; the padding of the voxel rows
                // keeps what the caller put there.
                const uint8_t* from = a + static_cast<size_t>(flipY ? ny - 1 - r : r) * aw +
                                      3 * static_cast<size_t>(flipX ? nx - 1 - c : c);
                std::memcpy(plane + static_cast<size_t>(r) * aw + 3 * static_cast<size_t>(c), from,
                            3);
            }
        if (progress) *progress = static_cast<double>(i + 1) / nz;
    }
    return true;
}

CVQVolumeResult BuildVolumeQuads(const uint8_t* voxels, double dX, double dY, double dZ,
                                 int32_t nx, int32_t ny, int32_t nz, int32_t arrayWidth,
                                 const CVQSceneSettings& settings, float longitude, float latitude,
                                 const std::atomic<int32_t>* abort, CVQGeometrySink& sink) {
    // Opaque voxels go to the sink before translucent ones, because blending needs the solid
    // picture behind it. A count of -1 means the build was stopped; quads already sent stay with
    // the sink.
    CVQVolumeResult result;
    // Only voxels of the buffer are read: a slice box stored for another
    // volume is brought inside 0 <= lo <= hi <= size along each axis.
    CVQSceneSettings boxed = settings;
    const int32_t sizes[3] = {nx, ny, nz};
    for (int i = 0; i < 3; ++i) {
        const int32_t n = std::max(sizes[i], 0);
        int32_t& lo = boxed.slice[2 * i];
        int32_t& hi = boxed.slice[2 * i + 1];
        // The upper end is clamped to the lower one already corrected. For a size of 20, a stored
        // 10 to 50 becomes 10 to 20, and 30 to 50 becomes the empty range 20 to 20, which draws
        // nothing.
        lo = std::clamp(lo, 0, n);
        hi = std::clamp(hi, lo, n);
    }
    const CVQSceneSettings& s = boxed;
    if (longitude < 0) longitude += 360.0f;
    if (latitude < 0) latitude += 360.0f;
    // The view angles are cut to whole degrees, so the sector limits further down are tested on
    // integers: 90.9 counts as 90.
    const int32_t A1 = static_cast<int32_t>(std::fmod(longitude, 360.0f));
    const int32_t A2 = static_cast<int32_t>(std::fmod(latitude, 360.0f));
    const double cx = 1.0 / nx, cy = 1.0 / ny, cz = 1.0 / nz;
    const auto K = ScaleFactors(s.keepRatio, nx * dX, ny * dY, nz * dZ);
    VolumeWalk w{voxels, nx, ny, nz, arrayWidth, s, {s.opacity0, s.opacity1, 0.0},
                 static_cast<size_t>(s.slice[5]) * ny * arrayWidth, 0, 0, 0, K[0], K[1], K[2],
                 (cx - s.shrinkX * cx) / K[0], (cy - s.shrinkY * cy) / K[1],
                 (cz - s.shrinkZ * cz) / K[2], sink};
    // Grid lines are a whole number of voxels apart, the tenth part of the axis rounded up: 64
    // voxels give 7, or 7 / 64 of the box at a factor of 1.
    result.gridSteps = {std::ceil(nx / 10.0) * cx * K[0], std::ceil(ny / 10.0) * cy * K[1],
                        std::ceil(nz / 10.0) * cz * K[2]};
    // The texts measure from the first point to the last, so 11 points with a step of 0.5 read
    // 5.0.
    result.axisTexts = {LengthText(dX * (nx - 1)), LengthText(dY * (ny - 1)),
                        LengthText(dZ * (nz - 1))};
    const auto& b = s.slice;
    const auto stopped = [abort] { return abort && abort->load(std::memory_order_relaxed) != 0; };
    // Passes 1 and 2: the opaque classes in storage order.
    for (int32_t cls = 1; cls >= 0; --cls) {
        // One pass per class: class 1 is sent first, then class 0. A translucent class is left for
        // the ordered pass, as storage order would blend it wrongly.
        if (w.op[cls] != 1.0) continue;
        for (int32_t z = b[4]; z < b[5]; ++z)
            for (int32_t y = b[2]; y < b[3]; ++y)
                for (int32_t x = b[0]; x < b[1]; ++x) {
                    if (stopped()) {
                        result.faces = -1;
                        return result;
                    }
                    const int32_t c = w.ClassAt(w.Offset(x, y, z));
                    if (c != cls) continue;
                    w.Emit(x, y, z, w.VisibleFaces(x, y, z, c), c, 1.0);
                }
    }
    // Pass 3: translucent voxels back to front.
    if (VolumeWalk::Translucent(s.opacity0) || VolumeWalk::Translucent(s.opacity1)) {
        // The signs pick the end each axis starts from. At longitude 30 and latitude 30, x and y
        // run down and z runs up; at latitude 200 all three are the other way round.
        const int32_t dz = (A2 > 90 && A2 < 270) ? -1 : 1;
        int32_t dy, dx;
        if (A2 >= 180) {
            dy = (A1 >= 91 && A1 <= 269) ? -1 : 1;
            dx = (A1 >= 180 && A1 <= 360) ? -1 : 1;
        } else {
            dy = (A1 < 90 || A1 >= 270) ? -1 : 1;
            dx = (A1 > 0 && A1 < 180) ? -1 : 1;
        }
        const bool side = (A1 > 45 && A1 < 135) || (A1 >= 226 && A1 <= 314);
        const bool steep = (A2 > 45 && A2 < 135) || (A2 >= 226 && A2 <= 314);
        // The first letter is the outermost loop, the last the innermost. At 30 and 30 degrees the
        // view is neither steep nor from the side, so whole z planes are sent one after another,
        // each row by row.
        std::string order = steep ? (side ? "xyz" : "yxz") : (side ? "zxy" : "zyx");
        result.backToFront = {dx, dy, dz};
        result.nesting = order;
        struct Axis {
            int32_t lo, hi, step;
        };
        const auto axis = [&](char a) {
            if (a == 'x') return Axis{b[0], b[1], dx};
            if (a == 'y') return Axis{b[2], b[3], dy};
            return Axis{b[4], b[5], dz};
        };
        const Axis ax[3] = {axis(order[0]), axis(order[1]), axis(order[2])};
        // Ranges are half open, so a downward walk starts at hi - 1. For an empty range the inside
        // test fails at once in both directions.
        const auto first = [](const Axis& a) { return a.step > 0 ? a.lo : a.hi - 1; };
        const auto inside = [](const Axis& a, int32_t v) { return v >= a.lo && v < a.hi; };
        int32_t pos[3];
        for (pos[0] = first(ax[0]); inside(ax[0], pos[0]); pos[0] += ax[0].step)
            for (pos[1] = first(ax[1]); inside(ax[1], pos[1]); pos[1] += ax[1].step)
                for (pos[2] = first(ax[2]); inside(ax[2], pos[2]); pos[2] += ax[2].step) {
                    if (stopped()) {
                        result.faces = -1;
                        return result;
                    }
                    int32_t xyz[3];
                    // The loop positions are put back into x, y, z places by their letter: for the
                    // order zyx, pos[0] goes to xyz[2].
                    for (int i = 0; i < 3; ++i) xyz[order[i] - 'x'] = pos[i];
                    const int32_t c = w.ClassAt(w.Offset(xyz[0], xyz[1], xyz[2]));
                    // One class may be opaque while the other is translucent; the opaque one was
                    // sent in the earlier passes and must not be drawn twice.
                    if (c == 2 || !VolumeWalk::Translucent(w.op[c])) continue;
                    w.Emit(xyz[0], xyz[1], xyz[2], w.VisibleFaces(xyz[0], xyz[1], xyz[2], c), c,
                           w.op[c]);
                }
    }
    result.faces = w.faces;
    return result;
}

// ---------------------------------------------------------------- surface

void FaceNormal(const float* p0, const float* p1, const float* p2, float* n) {
    const float a[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
    const float b[3] = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
    float c[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    const float len = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
    // The cross product is negated, so p1 one step along y and p2 one along x give a normal of +z.
    // The fans pass their outer points in that turn. A triangle without area keeps the zero vector
    // and is not divided by 0.
    for (int i = 0; i < 3; ++i) n[i] = len > 0 ? -c[i] / len : c[i];
}

CVQMarkerPose DirectedMarkerPose(double px, double py, double pz) {
    const double len = std::sqrt(px * px + py * py + pz * pz);
    CVQMarkerPose pose;
    pose.at = len > 0 ? std::array<double, 3>{px / len, py / len, pz / len}
                      : std::array<double, 3>{px, py, pz};
    // The angle and axis turn the -z direction onto the marker's direction. The point (2, 0, 0) is
    // brought to (1, 0, 0) and gives 90 degrees about (0, -1, 0).
    pose.degrees = std::acos(-pose.at[2]) * 180.0 / 3.141592653589793;
    pose.axis = {pose.at[1], -pose.at[0], 0.0};
    return pose;
}

namespace {

// The grid's normalised heights, computed once (-1: missing), with the
// neighbour steps; the fans and the vertex normals read them.
struct Mesh {
    int32_t mx, my;
    double cx, cy;
    std::vector<float> z;
    Mesh(const float* grid, int32_t mx_, int32_t my_, float zmin, float zmax, float depth, double cx_,
         double cy_)
        : mx(mx_), my(my_), cx(cx_), cy(cy_), z(static_cast<size_t>(mx_) * my_) {
        // Divided, not multiplied by a reciprocal: a height on the edge of
        // the drawn range is kept or dropped by its exact quotient.
        const float range = zmax - zmin;
        // Heights from zmin to zmax land on -depth / 2 to depth / 2. With zmin 0, zmax 10 and
        // depth 1, a height of 10 gives 0.5 and one of -5 gives -1, the mark for missing. NaN
        // fails the comparison and is marked missing too.
        for (size_t i = 0; i < z.size(); ++i) {
            const float v = ((grid[i] - zmin) / range - 0.5f) * depth;
            z[i] = v > -1.0f ? v : -1.0f;
        }
    }
    float Height(int32_t r, int32_t c) const {
        // Places outside the grid read as missing, so the fans and normals at the border need no
        // cases of their own.
        if (r < 0 || c < 0 || r >= my || c >= mx) return -1.0f;
        return z[static_cast<size_t>(r) * mx + c];
    }
    // The five heights: centre, row + 1, column + 1, row - 1, column - 1.
    void Five(int32_t r, int32_t c, float* f) const {
        // This order is shared by Points, by dr and dc, and by the pairs and tris tables. Changing
        // it in one place only would join the wrong points.
        f[0] = Height(r, c);
        f[1] = Height(r + 1, c);
        f[2] = Height(r, c + 1);
        f[3] = Height(r - 1, c);
        f[4] = Height(r, c - 1);
    }
    void Points(double x, double y, const float* f, float (*p)[3]) const {
        const double dx[5] = {0, 0, cx, 0, -cx}, dy[5] = {0, cy, 0, -cy, 0};
        for (int i = 0; i < 5; ++i) {
            p[i][0] = static_cast<float>(x + dx[i]);
            p[i][1] = static_cast<float>(y + dy[i]);
            p[i][2] = f[i];
        }
    }
    void VertexNormal(int32_t r, int32_t c, float* n) const {
        float f[5], p[5][3];
        Five(r, c, f);
        n[0] = n[1] = n[2] = 0;
        // A missing centre leaves a zero normal, and missing neighbours only drop their triangles
        // from the sum. The triangle normals have unit length, so each present triangle weighs the
        // same whatever its size.
        if (f[0] <= -1.0f) return;
        Points(0, 0, f, p);  // the normal does not depend on where the point lies
        static const int pairs[4][2] = {{1, 2}, {2, 3}, {3, 4}, {4, 1}};
        for (const auto& pr : pairs) {
            if (f[pr[0]] <= -1.0f || f[pr[1]] <= -1.0f) continue;
            float fn[3];
            FaceNormal(p[0], p[pr[0]], p[pr[1]], fn);
            for (int i = 0; i < 3; ++i) n[i] += fn[i];
        }
        const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        if (len > 0)
            for (int i = 0; i < 3; ++i) n[i] /= len;
    }
};

}  // namespace

CVQSurfaceResult CompileSurfaceMesh(const float* grid, const uint8_t* texture, int32_t rowWidth,
                                    float zmin, float zmax, int32_t mx, int32_t my, float depth,
                                    const std::string& xText, const std::string& yText, double ex,
                                    double ey, const CVQSceneSettings& s,
                                    std::atomic<double>* progress, CVQGeometrySink& sink) {
    CVQSurfaceResult result;
    const double W = ex * mx, H = ey * my;
    // The mx cells are spread over mx - 1 gaps, so sx / W is 1 / (mx - 1) and the first and last
    // columns lie exactly on -0.5 and 0.5.
    const double sx = W / (mx - 1), sy = H / (my - 1);
    double kx = 1, ky = 1;
    if (s.keepRatio == 1) {
        const double A = sx * mx, B = sy * my;
        // Only the shorter side is squeezed: A = 200 and B = 100 give ky = 2, and y then runs from
        // -0.25 to 0.25. The neighbour steps handed to the mesh are divided by the same factors,
        // or the fans would not meet.
        if (A > B) ky = A / B;
        if (A < B) kx = B / A;
    }
    const Mesh mesh(grid, mx, my, zmin, zmax, depth, (sx / W) / kx, (sy / H) / ky);
    // Smooth normals once per grid point, not once per fan that uses the point.
    std::vector<float> vertexNormals;
    if (s.smoothSurface == 1) {
        vertexNormals.resize(static_cast<size_t>(mx) * my * 3);
        for (int32_t r = 0; r < my; ++r)
            for (int32_t c = 0; c < mx; ++c)
                mesh.VertexNormal(r, c, &vertexNormals[(static_cast<size_t>(r) * mx + c) * 3]);
    }
    result.gridSteps = {std::ceil(mx / 10.0) * (sx / W) * kx, std::ceil(my / 10.0) * (sy / H) * ky,
                        0.1};
    // The z text is the length of the full box height. A range of 10 at depth 0.5 fills half the
    // box, so it reads 20.0.
    result.axisTexts = {xText, yText, LengthText((zmax - zmin) / depth)};
    if (progress) *progress = 0.0;
    const auto gradient = [&](float z, float* rgb) {
        // A depth factor of 0 draws every height at 0, where the place no longer
        // shows: the middle colour then, and never a byte outside back .. front.
        float t = 0.5f + z / depth;
        t = std::isfinite(t) ? std::clamp(t, 0.0f, 1.0f) : 0.5f;
        for (int i = 0; i < 3; ++i) {
            // Channel i comes from bits 8 * i upwards, so the first output channel is the colour's
            // low byte. With 50 behind, 150 in front and t = 0.25 the byte is 75.
            const int32_t lo = (s.backColour >> (8 * i)) & 0xFF, hi = (s.frontColour >> (8 * i)) & 0xFF;
            rgb[i] = static_cast<float>(static_cast<int32_t>(lo + (hi - lo) * t)) / 255.0f;
        }
    };
    static const int32_t dr[5] = {0, 1, 0, -1, 0}, dc[5] = {0, 0, 1, 0, -1};
    for (int32_t r = 0; r < my; ++r) {
        int32_t visited = 0;
        // The progress counts every centre visited, drawn or missing.
        const auto advance = [&] {
            // Each centre stands for two columns. With mx = 10 and my = 4, the first centre of row
            // 1 gives (10 + 2) / 40 = 0.3.
            if (progress)
                *progress = (static_cast<double>(r) * mx + 2.0 * (visited + 1)) /
                            (static_cast<double>(mx) * my);
        };
        // Centres sit where row plus column is even, and each grid square gets one triangle from
        // each of its two centre corners, which covers it once. ProbeHeight relies on this same
        // split. Counting in the loop header keeps skipped centres in the progress.
        for (int32_t c = r % 2; c < mx; c += 2, ++visited) {
            float z[5];
            mesh.Five(r, c, z);
            if (z[0] <= -1.0f) {
                advance();
                continue;
            }
            const double x = ((c * sx) / W - 0.5) / kx, y = ((r * sy) / H - 0.5) / ky;
            float p[5][3], rgb[5][3], normals[5][3] = {};
            mesh.Points(x, y, z, p);
            for (int i = 0; i < 5; ++i) {
                // This test guards the reads below: points outside the grid are marked missing, so
                // without it the texture and normal indices could leave their arrays at the
                // border.
                if (z[i] <= -1.0f) continue;
                gradient(z[i], rgb[i]);
                if (texture) {
                    const uint8_t* t = texture + static_cast<size_t>(r + dr[i]) * rowWidth +
                                       3 * static_cast<size_t>(c + dc[i]);
                    // A texel with any colour replaces the height colour; a fully black one leaves
                    // it. The texture is stored blue first, hence t[2 - k].
                    if (t[0] || t[1] || t[2])
                        for (int k = 0; k < 3; ++k) rgb[i][k] = t[2 - k] / 255.0f;
                }
                if (s.smoothSurface == 1)
                    std::memcpy(normals[i],
                                &vertexNormals[(static_cast<size_t>(r + dr[i]) * mx + c + dc[i]) * 3],
                                sizeof normals[i]);
            }
            // Row t of both tables names the same triangle. The pairs give its outer points for
            // the missing test and the flat normal; tris gives the order in which the sink
            // receives the vertices, which is not the one to take normals from.
            static const int tris[4][3] = {{2, 0, 1}, {0, 2, 3}, {0, 3, 4}, {1, 4, 0}};
            static const int pairs[4][2] = {{1, 2}, {2, 3}, {3, 4}, {4, 1}};
            for (int t = 0; t < 4; ++t) {
                if (z[pairs[t][0]] <= -1.0f || z[pairs[t][1]] <= -1.0f) continue;
                float v[3][3], col[3][3], nor[3][3];
                float flat[3];
                if (s.smoothSurface != 1) FaceNormal(p[0], p[pairs[t][0]], p[pairs[t][1]], flat);
                for (int k = 0; k < 3; ++k) {
                    const int i = tris[t][k];
                    std::memcpy(v[k], p[i], sizeof v[k]);
                    std::memcpy(col[k], rgb[i], sizeof col[k]);
                    std::memcpy(nor[k], s.smoothSurface == 1 ? normals[i] : flat, sizeof nor[k]);
                }
                sink.Triangle(col, nor, v);
                ++result.triangles;
            }
            advance();
        }
    }
    // The running count need not end at 1: for mx = 5 and my = 4 the last centre gives (15 + 4) /
    // 20 = 0.95.
    if (progress) *progress = 1.0;
    return result;
}

void ResampleBSpline(const float* source, int32_t nx, int32_t ny, float* out, int32_t mx,
                     int32_t my) {
    // The spline is built from cubes cut off at zero. On a grid point the four weights are 1/6,
    // 4/6, 1/6 and 0, so the result is smoothed and does not pass through the samples: heights 0,
    // 6, 0 give 4 in the middle, even when the size is unchanged.
    const auto cube = [](double a) { return a > 0 ? a * a * a : 0.0; };
    const auto B = [&](double x) {
        return (cube(x + 2) - 4 * cube(x + 1) + 6 * cube(x) - 4 * cube(x - 1)) / 6.0;
    };
    // Column weights and indices are the same for all rows, so they are worked out once. The
    // output is written while source is still being read, so the two must be separate buffers.
    std::vector<double> wx(static_cast<size_t>(mx) * 4);
    std::vector<int32_t> ix(static_cast<size_t>(mx) * 4);
    for (int32_t j = 0; j < mx; ++j) {
        const double x = static_cast<double>(nx) * j / mx;
        const int32_t i0 = static_cast<int32_t>(x);
        const double f = x - i0;
        for (int l = -1; l <= 2; ++l) {
            wx[static_cast<size_t>(j) * 4 + l + 1] = B(l - f);
            // Past the border the edge sample is repeated. With nx = 4 and mx = 8, output column 7
            // lies at 3.5 and reads columns 2, 3, 3 and 3.
            ix[static_cast<size_t>(j) * 4 + l + 1] = std::clamp(i0 + l, 0, nx - 1);
        }
    }
    std::vector<double> row(static_cast<size_t>(mx));
    for (int32_t i = 0; i < my; ++i) {
        const double y = static_cast<double>(ny) * i / my;
        const int32_t iy = static_cast<int32_t>(y);
        const double fy = y - iy;
        std::fill(row.begin(), row.end(), 0.0);
        for (int k = -1; k <= 2; ++k) {
            const double wy = B(k - fy);
            // On a source row exactly, the fourth weight is 0 and that row is not read.
            if (wy == 0.0) continue;
            const float* src = source + static_cast<size_t>(std::clamp(iy + k, 0, ny - 1)) * nx;
            for (int32_t j = 0; j < mx; ++j) {
                const double* w = &wx[static_cast<size_t>(j) * 4];
                const int32_t* at = &ix[static_cast<size_t>(j) * 4];
                row[j] += wy * (w[0] * src[at[0]] + w[1] * src[at[1]] + w[2] * src[at[2]] +
                                w[3] * src[at[3]]);
            }
        }
        float* o = out + static_cast<size_t>(i) * mx;
        for (int32_t j = 0; j < mx; ++j) o[j] = static_cast<float>(row[j]);
    }
}

CVQPlane FitPlane(const float* grid, int32_t nx, int32_t ny, float dx, float dy) {
    // Least squares for z = p * x + q * y + c, with x and y measured from the first grid point.
    // FitTiltPlane stores the negated slopes and ReadHeights adds them as tilt terms, so a rise of
    // 2 per unit of x is cancelled by a tilt of -2.
    float N = static_cast<float>(nx) * ny, Sx = 0, Sy = 0, Sxx = 0, Syy = 0, Sxy = 0, Sxz = 0,
          Syz = 0, Sz = 0;
    for (int32_t j = 0; j < ny; ++j)
        for (int32_t k = 0; k < nx; ++k) {
            const float x = k * dx, y = j * dy, z = grid[static_cast<size_t>(j) * nx + k];
            Sx += x;
            Sy += y;
            Sxx += x * x;
            Syy += y * y;
            Sxy += x * y;
            Sxz += x * z;
            Syz += y * z;
            Sz += z;
        }
    const double x = Sx, y = Sy, xx = Sxx, yy = Syy, xy = Sxy, xz = Sxz, yz = Syz, z = Sz, n = N;
    CVQPlane p;
    // The unknowns are eliminated in turn, so c must be found before q and q before p. A grid of
    // one column makes the divisors 0 and the results non-finite, which FitTiltPlane tests before
    // it stores them.
    p.c = ((xz * x - z * xx) * (yy * x - y * xy) - (x * xy - y * xx) * (yz * x - z * xy)) /
          ((x * x - n * xx) * (yy * x - y * xy) - (y * x - n * xy) * (x * xy - y * xx));
    p.q = ((yz * x - z * xy) - (y * x - n * xy) * p.c) / (yy * x - y * xy);
    p.p = (z - y * p.q - n * p.c) / x;
    return p;
}

float ProbeHeight(const float* grid, int32_t mx, int32_t my, float x, float y) {
    // A grid too narrow to interpolate answers with its first height, and no grid at all with 0.
    if (!grid || mx < 2 || my < 2) return grid && mx > 0 && my > 0 ? grid[0] : 0.0f;
    if (std::isnan(x) || std::isnan(y)) return 0.0f;
    x = std::clamp(x, -0.5f, 0.5f);
    y = std::clamp(y, -0.5f, 0.5f);
    // Positions -0.5 to 0.5 span the grid from first to last point: with mx = 5, x = 0.1 gives
    // 2.4, which is 0.4 of the way from column 2 to column 3.
    const float gx = (mx - 1) * (x + 0.5f), gy = (my - 1) * (y + 0.5f);
    const int32_t x0 = std::clamp(static_cast<int32_t>(std::floor(gx)), 0, mx - 1),
                  x1 = std::clamp(static_cast<int32_t>(std::ceil(gx)), 0, mx - 1),
                  y0 = std::clamp(static_cast<int32_t>(std::floor(gy)), 0, my - 1),
                  y1 = std::clamp(static_cast<int32_t>(std::ceil(gy)), 0, my - 1);
    const float fx = gx - x0, fy = gy - y0;
    const auto h = [&](int32_t r, int32_t c) { return grid[static_cast<size_t>(r) * mx + c]; };
    // Points on a grid point or grid line must leave here. There x0 equals x1 or y0 equals y1, the
    // triangle below would have no area, and D would be 0.
    if (fx == 0 && fy == 0) return h(y0, x0);
    if (fx == 0) return (1 - fy) * h(y0, x0) + fy * h(y1, x0);
    if (fy == 0) return (1 - fx) * h(y0, x0) + fx * h(y0, x1);
    struct V {
        float x, y, h;
    };
    const auto at = [&](int32_t c, int32_t r) {
        return V{static_cast<float>(c) / (mx - 1), static_cast<float>(r) / (my - 1), h(r, c)};
    };
    V A, Bv, C;
    // An even sum means the fan centres are (x0, y0) and (x1, y1), so the square is cut between
    // the other two corners, as CompileSurfaceMesh draws it. The nearer centre completes the
    // triangle; on the cut itself both choices give the same height.
    if ((x0 + y0) % 2 == 0) {
        A = at(x0, y1);
        Bv = at(x1, y0);
        C = std::sqrt(fx * fx + fy * fy) < std::sqrt((1 - fx) * (1 - fx) + (1 - fy) * (1 - fy))
                ? at(x0, y0)
                : at(x1, y1);
    } else {
        A = at(x1, y1);
        Bv = at(x0, y0);
        C = std::sqrt(fx * fx + (1 - fy) * (1 - fy)) < std::sqrt((1 - fx) * (1 - fx) + fy * fy)
                ? at(x0, y1)
                : at(x1, y0);
    }
    const float Px = x + 0.5f, Py = y + 0.5f;
    // The height is mixed by weights that sum to 1. In an even square with 0 at (x0, y0), 1 at
    // (x1, y0) and 2 at (x0, y1), fx = 0.2 and fy = 0.3 give 0.2 * 1 + 0.3 * 2 = 0.8.
    const float D = (Bv.y - C.y) * (A.x - C.x) + (C.x - Bv.x) * (A.y - C.y);
    const float wA = ((Bv.y - C.y) * (Px - C.x) + (C.x - Bv.x) * (Py - C.y)) / D;
    const float wB = ((C.y - A.y) * (Px - C.x) + (A.x - C.x) * (Py - C.y)) / D;
    const float wC = 1 - wA - wB;
    return wA * A.h + wB * Bv.h + wC * C.h;
}

// ---------------------------------------------------------------- axis box

std::array<std::array<int32_t, 2>, 12> CVQAxisBox::Edges() {
    // A corner's bits 1, 2 and 4 say that it lies on the minus side of x, y and z. Pairing each
    // corner with those that have one more bit set yields every edge once, 12 in all. The leftOut
    // and labelled values are indexes into this order.
    std::array<std::array<int32_t, 2>, 12> edges{};
    int32_t e = 0;
    for (int32_t j = 0; j < 8; ++j)
        for (int32_t bit : {1, 2, 4})
            if (!(j & bit)) edges[e++] = {j, j | bit};
    return edges;
}

std::string CVQAxisBox::EdgeName(int32_t e) {
    const auto edge = Edges()[e];
    // The two ends differ in one bit, which names the axis the edge runs along; the other two bits
    // give its fixed sides. Edge 3 joins corners 1 and 3 and is called Y[x-, z+].
    const int32_t j = edge[0], bit = edge[1] ^ edge[0];
    const auto sign = [j](int32_t b) { return (j & b) ? '-' : '+'; };
    std::string name;
    if (bit == 1) name = std::string("X[y") + sign(2) + ", z" + sign(4) + "]";
    if (bit == 2) name = std::string("Y[x") + sign(1) + ", z" + sign(4) + "]";
    if (bit == 4) name = std::string("Z[x") + sign(1) + ", y" + sign(2) + "]";
    return name;
}

CVQAxisBox ChooseAxisBox(float longitude, float latitude) {
    struct Case {
        // Most rows leave out three edges, and the longitude 0 rows five; unused places are null
        // and are skipped. The texts must match EdgeName letter for letter, since an edge is found
        // by comparing names.
        const char* leftOut[5];
        const char* labels[3];
    };
    // Rows: longitude 0, 1 .. 90, 91 .. 180, 181 .. 270, 271 .. 359; upper half then lower.
    static const Case cases[2][5] = {
        {{{"X[y-, z+]", "Y[x+, z+]", "Y[x-, z+]", "Z[x+, y-]", "Z[x-, y-]"},
          {"X[y-, z-]", "Y[x-, z-]", "Z[x-, y+]"}},
         {{"X[y-, z+]", "Y[x-, z+]", "Z[x-, y-]"}, {"X[y-, z-]", "Y[x-, z-]", "Z[x-, y+]"}},
         {{"X[y+, z+]", "Y[x-, z+]", "Z[x-, y+]"}, {"X[y+, z-]", "Y[x-, z-]", "Z[x+, y+]"}},
         {{"X[y+, z+]", "Y[x+, z+]", "Z[x+, y+]"}, {"X[y+, z-]", "Y[x+, z-]", "Z[x+, y-]"}},
         {{"X[y-, z+]", "Y[x+, z+]", "Z[x+, y-]"}, {"X[y-, z-]", "Y[x+, z-]", "Z[x-, y-]"}}},
        {{{"X[y+, z-]", "Y[x+, z-]", "Y[x-, z-]", "Z[x+, y+]", "Z[x-, y+]"},
          {"X[y+, z+]", "Y[x+, z+]", nullptr}},
         {{"X[y+, z-]", "Y[x+, z-]", "Z[x+, y+]"}, {"X[y+, z+]", "Y[x+, z+]", "Z[x-, y+]"}},
         {{"X[y-, z-]", "Y[x+, z-]", "Z[x+, y-]"}, {"X[y-, z+]", "Y[x+, z+]", "Z[x+, y+]"}},
         {{"X[y-, z-]", "Y[x-, z-]", "Z[x-, y-]"}, {"X[y-, z+]", "Y[x-, z+]", "Z[x+, y-]"}},
         {{"X[y+, z-]", "Y[x-, z-]", "Z[x-, y+]"}, {"X[y+, z+]", "Y[x-, z+]", "Z[x-, y-]"}}}};
    if (longitude < 0) longitude += 360.0f;
    if (latitude < 0) latitude += 360.0f;
    const int32_t lambda = static_cast<int32_t>(std::fmod(longitude, 360.0f));
    const int32_t phi = static_cast<int32_t>(std::fmod(latitude, 360.0f));
    // Angles are cut to whole degrees first, so 0.9 still counts as longitude 0, and latitude 180
    // belongs to the upper half. Longitude 120 with latitude 30 picks the third row of the first
    // block.
    const int32_t half = phi <= 180 ? 0 : 1;
    const int32_t cls = lambda == 0 ? 0 : lambda <= 90 ? 1 : lambda <= 180 ? 2 : lambda <= 270 ? 3 : 4;
    const Case& c = cases[half][cls];
    CVQAxisBox box;
    for (int32_t e = 0; e < 12; ++e) {
        const std::string name = CVQAxisBox::EdgeName(e);
        for (const char* out : c.leftOut)
            if (out && name == out) box.leftOut[e] = true;
        for (int32_t a = 0; a < 3; ++a)
            if (c.labels[a] && name == c.labels[a]) box.labelled[a] = e;
    }
    return box;
}

std::vector<CVQAxisEdge> AxisBoxEdges(float longitude, float latitude,
                                      const std::array<double, 3>& gridSteps,
                                      const std::array<std::string, 3>& axisTexts) {
    const CVQAxisBox box = ChooseAxisBox(longitude, latitude);
    const auto edges = CVQAxisBox::Edges();
    static const char* const prefixes[3] = {"X (", "Y (", "Z ("};
    std::vector<CVQAxisEdge> out;
    for (int32_t e = 0; e < 12; ++e) {
        if (box.leftOut[e]) continue;
        CVQAxisEdge d;
        d.edge = e;
        // A set corner bit means -0.5 on that axis, the same sense that EdgeName writes as a minus
        // sign.
        for (int k = 0; k < 2; ++k)
            for (int a = 0; a < 3; ++a) d.line[k][a] = (edges[e][k] & (1 << a)) ? -0.5f : 0.5f;
        const int32_t bit = edges[e][0] ^ edges[e][1];
        d.axis = bit == 1 ? 0 : bit == 2 ? 1 : 2;
        const auto& p1 = d.line[0];
        const auto& p2 = d.line[1];
        // Outward in the x-y plane, by the signs of the edge's fixed x and y.
        const float sx = p1[0] < 0 ? -1.0f : 1.0f, sy = p1[1] < 0 ? -1.0f : 1.0f;
        // Labels and ticks are moved away from the box, but not along the edge's own axis. For
        // X[y-, z-] this gives oy = -0.1 and puts the label at (0, -0.7, -0.47).
        const float ox = d.axis == 0 ? 0 : 0.1f * sx, oy = d.axis == 1 ? 0 : 0.1f * sy;
        if (box.labelled[d.axis] == e)
            d.label = prefixes[d.axis] + axisTexts[static_cast<size_t>(d.axis)] + ")";
        d.labelAt = {(p1[0] + p2[0]) / 2 + 2 * ox, (p1[1] + p2[1]) / 2 + 2 * oy, (p1[2] + p2[2]) / 2 + 0.03f};
        const double step = gridSteps[static_cast<size_t>(d.axis)];
        // A step of 0 would keep the tick loop from ending, so such an edge gets its line and
        // label but no ticks.
        if (step > 0 && std::isfinite(step)) {
            // The last tick at 0.5 is kept against the rounding of the sum.
            for (double t = -0.5; t <= 0.5 + 1e-9; t += step) {
                // Ticks are 0.02 long and point outwards, along y for the x and z axes and along x
                // for the y axis.
                if (d.axis == 0)
                    d.ticks.push_back({{{t, p1[1], p1[2]}, {t, p1[1] + oy / 5, p1[2]}}});
                else if (d.axis == 2)
                    d.ticks.push_back({{{p1[0], p1[1], t}, {p1[0], p1[1] + oy / 5, t}}});
                else
                    d.ticks.push_back({{{p1[0], t, p1[2]}, {p1[0] + ox / 5, t, p1[2]}}});
            }
        }
        out.push_back(std::move(d));
    }
    return out;
}
