// The projection of the 3-D view and its state codes.
#include <algorithm>
#include <cmath>

#include "app/view/drawer/drawer.h"
#include "app/view/drawer/gdi_extras.h"

namespace {

constexpr double kTurn = 0.786475;            // default turn about the vertical axis
constexpr double kTilt = 0.5243166666666667;  // default tilt
constexpr double kTiltRange = 1.57295;

// A zoom setting (-100 .. ) as a factor: 0.25 .. 1 below zero, 1 and up above.
double ZoomFactor(double f) {
    // The two slopes meet at a factor of 1 for a setting of 0; -50 gives 0.625 and 100 gives 1.25.
    return f <= 0.0 ? (f + 100.0) * 0.75 / 100.0 + 0.25 : f * 0.25 / 100.0 + 1.0;
}

// Halves away from zero; points past the 32-bit range stop at its ends.
int32_t Nearest(double v) {
    return vqdraw::RoundToInt(v);
}

}  // namespace

// The state codes are handled first and return without projecting, and they give the arguments
// other meanings. Any other mode projects x, y, z to a pixel, and each output pointer may be null.
void CVQDrawer::Project3D(double x, double y, double z, int32_t* px, int32_t* py, double* depth,
                          int32_t mode) {
    BreakLayer();  // the projection reads the area's 3-D settings
    switch (mode) {
        case VQ3D_GET_LIMITS:
            // Here depth is an array with room for six doubles, not a single value.
            if (depth) {
                const bool raw = (m_n3DMode & 1) != 0;
                depth[0] = raw ? m_fRawHFrom : m_fHFrom;
                depth[1] = raw ? m_fRawHTo : m_fHTo;
                depth[2] = raw ? m_fRawVFrom : m_fVFrom;
                depth[3] = raw ? m_fRawVTo : m_fVTo;
                depth[4] = m_fCFrom;
                depth[5] = m_fCTo;
            }
            return;
        case VQ3D_ENTER_BOX:
            // Box mode makes the limits above report the raw ranges and the projection below
            // convert from them. It lasts until VQ3D_LEAVE_BOX, so the two calls belong in pairs.
            if ((m_nPaint & VQPF_FIT_3D) && (static_cast<int32_t>(m_Area["Axis"]["Mode"]) & 3) == 0)
                m_n3DMode = 1;
            return;
        case VQ3D_LEAVE_BOX:
            m_n3DMode = 0;
            return;
        case VQ3D_SET_ROTATION:
            // x and y carry the centre and z the angle; they stay in force for later RotatePoint
            // calls, including those in DrawBox.
            m_fRotX = x, m_fRotY = y, m_fRotAngle = z;
            return;
        case VQ3D_ROTATE_POINT: {
            // RotatePoint reads the members, so the lasting rotation is set aside for this one
            // point and put back after it.
            const double keepX = m_fRotX, keepY = m_fRotY, keepAngle = m_fRotAngle;
            m_fRotX = x, m_fRotY = y, m_fRotAngle = z;
            RotatePoint(px, py);
            m_fRotX = keepX, m_fRotY = keepY, m_fRotAngle = keepAngle;
            return;
        }
        default:
            break;
    }

    // Turns a fraction of the raw range into a fraction of the shown one. With raw 0..100 and
    // shown 20..120, x = 0.5 is the value 50 and becomes 0.3. An empty span divides by 1 instead
    // of 0.
    if (m_n3DMode & 1) {
        const double hSpan = m_fHTo - m_fHFrom, vSpan = m_fVTo - m_fVFrom;
        x = (m_fRawHFrom + (m_fRawHTo - m_fRawHFrom) * x - m_fHFrom) / (hSpan != 0 ? hSpan : 1);
        y = (m_fRawVFrom + (m_fRawVTo - m_fRawVFrom) * y - m_fVFrom) / (vSpan != 0 ? vSpan : 1);
    }
    if (mode & VQ3D_NORMALISE) {
        x = x * m_fNormHk + m_fNormH0;
        y = y * m_fNormVk + m_fNormV0;
        z = z * m_fNormCk + m_fNormC0;
    }
    const double L = m_rc3D.left, T = m_rc3D.top, R = m_rc3D.right, B = m_rc3D.bottom;
    // The centre sits 3% of the height above the middle of the rectangle.
    const double cx = (L + R) / 2, cy = (T + B) / 2 - 0.03 * (B - T);

    // The coefficients are kept between calls, as this runs for each point. A change to the "3D"
    // settings takes effect only after m_bFreshLayout is set or the projection is marked invalid.
    if (m_bFreshLayout || !m_Projection.valid) {
        m_bFreshLayout = 0;
        CVQVar view = m_Area["3D"];
        const int32_t mask = view["Mask"];
        // Maps a setting of -100 to 0 and 100 to 100; without mask bit 4 there is no perspective.
        const double p = (mask & 4) ? (static_cast<double>(view["Persp"]) + 100.0) / 2.0 : 0.0;
        const double fi1 = view["Fi1"];
        double fi2 = view["Fi2"];
        // Stronger perspective lowers the highest tilt: 1.52295 at p = 0 and 1.31295 at p = 100.
        // The limit applies to the whole tilt, so kTilt is added for the clamp and taken off
        // again.
        const double highest = (kTiltRange - 0.21 * p / 100.0) - 0.05;
        fi2 = std::clamp(fi2 + kTilt, 0.05, std::max(0.05, highest)) - kTilt;
        const double a1 = fi1 + kTurn, a2 = fi2 + kTilt;

        const double zxy = ZoomFactor((mask & 1) ? static_cast<double>(view["ZoomXY"]) : 0.0);
        const double zz = ZoomFactor((mask & 2) ? static_cast<double>(view["ZoomZ"]) : 0.0);
        // Row r is the image of data axis r, and the columns are across, depth and up. The turn
        // must come before the tilt, since swapping the two loops would give another view.
        double M[3][3] = {{zxy, 0, 0}, {0, zxy, 0}, {0, 0, zz}};
        for (auto& row : M) {
            const double m0 = row[0], m1 = row[1];
            row[0] = m0 * std::cos(a1) + m1 * std::sin(a1);
            row[1] = m1 * std::cos(a1) - m0 * std::sin(a1);
        }
        for (auto& row : M) {
            const double m1 = row[1], m2 = row[2];
            row[1] = m1 * std::cos(a2) + m2 * std::sin(a2);
            row[2] = m2 * std::cos(a2) - m1 * std::sin(a2);
        }
        // The vertical scale is negative because pixel rows grow downwards.
        const double s[3] = {(R - L) * 0.5816326530612245, 1.0, (T - B) * 0.5};
        double o[3];
        // Half the sum of the rows is the image of the box centre (0.5, 0.5, 0.5); subtracting it
        // puts that point at cx, cy with depth 0.
        for (int k = 0; k < 3; ++k) o[k] = (M[0][k] + M[1][k] + M[2][k]) / 2;
        m_Projection.x0 = cx - o[0] * s[0];
        m_Projection.d0 = -o[1];
        m_Projection.y0 = cy - o[2] * s[2];
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 3; ++k) m_Projection.c[r][k] = M[r][k] * s[k];
        m_Projection.perspective = p / 200.0 * 0.55;
        m_Projection.valid = true;
    }
    const auto& c = m_Projection.c;
    const double X = m_Projection.x0 + c[0][0] * x + c[1][0] * y + c[2][0] * z;
    const double D = m_Projection.d0 + c[0][1] * x + c[1][1] * y + c[2][1] * z;
    const double Y = m_Projection.y0 + c[0][2] * x + c[1][2] * y + c[2][2] * z;
    // Points with a larger D spread away from the centre. At p = 100 the perspective is 0.275, so
    // D = 0.5 gives a factor of 1.1375.
    const double f = 1.0 + D * m_Projection.perspective + ((mode & VQ3D_NEARER) ? 0.05 : 0.0);
    const double outX = cx + (X - cx) * f, outY = cy + (Y - cy) * f;
    if (mode & VQ3D_DOUBLES) {
        // In this mode px and py must be the addresses of doubles, passed as int32_t pointers.
        if (px) *reinterpret_cast<double*>(px) = outX;
        if (py) *reinterpret_cast<double*>(py) = outY;
    } else {
        if (px) *px = Nearest(outX);
        if (py) *py = Nearest(outY);
    }
    // The depth is the value before perspective and without the VQ3D_NEARER shift.
    if (depth) *depth = D;
}
