// The geometry that ties the video image to the instrument: image scale per
// objective and camera, laser spot and offset, scanner range, laser origin.
// Mode bit 0 set writes, clear reads; a null argument is not wanted (read)
// or left as it is (write).

#include "sdk/vq_motor_codes.h"
#include "service.h"

namespace service {

namespace {

// Combines the selected objective record, the objective index and the camera number into the
// scale, laser position, laser offset and scanner limits of the video image. Each access reads the
// current optics afresh, so a result belongs to the objective and camera in place at that moment.
// The scanner range builds on the image scale and laser position, being stored relative to both.
// The laser origin stands apart and comes from the motors or from the image itself.
struct Optics {
    int32_t objective;  // index of the objective position
    int32_t camera;     // camera number
    CVQVar record;      // the selected "Objective" record
};

// The objective is asked for as an entry index because it subscripts the record's arrays; the
// camera position is used as the subscript as it is.
Optics CurrentOptics(CVQStatus* ctx) {
    return {MotorKeyPosition("Objective", ctx, VQMF_ENTRY_INDEX), MotorKeyPosition("Camera", ctx),
            SelectedRecord(ctx, "Objective")};
}

// A missing entry reads as 0; turning it into 1 makes it a neutral factor and keeps the divisions
// below defined.
double OneIfZero(double v) { return v == 0.0 ? 1.0 : v; }

void CurrentScale(const Optics& o, CVQStatus* ctx, double& sx, double& sy) {
    const CVQVar r = o.record;
    sx = r["ScalesX"][o.objective];
    sy = r["ScalesY"][o.objective];
    const double v = OneIfZero(r["Values"][o.objective]);
    const double sx0 = OneIfZero(r["ScalesX"][0]), sy0 = OneIfZero(r["ScalesY"][0]);
    const double v0 = OneIfZero(r["Values"][0]);
    // An objective without its own scale derives one from position 0 by the ratio of their values.
    // With 0.5 stored for a value of 10, an objective of value 50 gets 0.5 * 10 / 50 = 0.1.
    if (sx == 0.0) sx = sx0 * v0 / v;
    if (sy == 0.0) sy = sy0 * v0 / v;
    if (o.camera != 0) {
        const CVQVar camera = SelectedRecord(ctx, "Camera");
        const double f = camera["ScalesX"][o.camera], g = camera["ScalesY"][o.camera];
        if (f != 0.0) sx *= f;
        if (g != 0.0) sy *= g;
    }
}

}  // namespace

int32_t AccessImageScale(int32_t mode, double* scaleX, double* scaleY, double* laserX,
                         double* laserY, CVQStatus* ctx) {
    const Optics o = CurrentOptics(ctx);
    const CVQVar laser = o.record["LaserPos"][o.camera][o.objective];
    if (!(mode & 1)) {
        if (laserX || laserY) {
            const VQPoint at = laser.GetPoint();
            if (laserX) *laserX = at.x;
            if (laserY) *laserY = at.y;
        }
        if (scaleX || scaleY) {
            double sx = 0.0, sy = 0.0;
            CurrentScale(o, ctx, sx, sy);
            if (scaleX) *scaleX = sx;
            if (scaleY) *scaleY = sy;
        }
        return 0;
    }
    if (laserX || laserY) {
        // The stored point is read first so that a coordinate passed as null keeps its old value.
        VQPoint at = laser.GetPoint();
        if (laserX) at.x = static_cast<float>(*laserX);
        if (laserY) at.y = static_cast<float>(*laserY);
        laser.SetPoint(at);
    }
    // The scale arguments are factors on the current scale.
    if (o.camera != 0) {
        const CVQVar camera = SelectedRecord(ctx, "Camera");
        // Only the camera's own factor changes here, leaving the objective scale shared by the
        // other cameras alone. A stored factor of 2 and an argument of 1.1 give 2.2.
        const double f = OneIfZero(camera["ScalesX"][o.camera]);
        const double g = OneIfZero(camera["ScalesY"][o.camera]);
        if (scaleX) camera["ScalesX"][o.camera] = *scaleX * f;
        if (scaleY) camera["ScalesY"][o.camera] = *scaleY * g;
    } else {
        double sx = 0.0, sy = 0.0;
        // Camera 0 adds no factor, so this is the pure objective scale. Writing turns a derived
        // scale into a stored one, which from then on no longer follows position 0: a derived 0.1
        // with a factor of 1.2 is stored as 0.12.
        CurrentScale(o, ctx, sx, sy);
        if (scaleX) o.record["ScalesX"][o.objective] = *scaleX * sx;
        if (scaleY) o.record["ScalesY"][o.objective] = *scaleY * sy;
    }
    return 0;
}

int32_t AccessScannerRange(CVQStatus* ctx, int32_t mode, int32_t* flag, double* from, double* to) {
    const int32_t camera = MotorKeyPosition("Camera", ctx);
    const CVQVar scanner = SelectedRecord(ctx, "Scanner");
    double sx = 0.0, sy = 0.0, lx = 0.0, ly = 0.0;
    AccessImageScale(0, &sx, &sy, &lx, &ly, ctx);
    if (mode & 1) {
        // The flag is stored before it is read back, because its bit 0 picks the axis whose origin
        // and scale convert the limits.
        if (flag) scanner["Flag"] = *flag;
        const int32_t f = scanner["Flag"];
        if (sx == 0.0 || sy == 0.0) return 0;
        const bool alongY = f & 1;
        const double origin = alongY ? ly : lx, scale = alongY ? sy : sx;
        // Limits are kept relative to the laser spot and divided by the scale, so they follow a
        // change of objective. With the laser at 10 and a scale of 0.5, a limit of 0 is stored as
        // -20; at a scale of 0.1 it reads back as 10 - 20 * 0.1 = 8.
        if (from) scanner["ScaleFrom"][camera] = (*from - origin) / scale;
        if (to) scanner["ScaleTo"][camera] = (*to - origin) / scale;
        return 0;
    }
    const int32_t f = scanner["Flag"];
    if (from || to) {
        const double a = scanner["ScaleFrom"][camera].Get(-0.25);
        const double b = scanner["ScaleTo"][camera].Get(0.25);
        const bool alongY = f & 1;
        const double origin = alongY ? ly : lx, scale = alongY ? sy : sx;
        if (from) *from = origin + a * scale;
        if (to) *to = origin + b * scale;
    }
    if (flag) *flag = f;
    return 0;
}

int32_t AccessLaserOffset(CVQStatus* ctx, int32_t mode, double* offsetX, double* offsetY) {
    if (!offsetX && !offsetY) return 0;
    const Optics o = CurrentOptics(ctx);
    const CVQVar offset = o.record["LaserOffset"][o.camera][o.objective];
    VQPoint stored = offset.GetPoint();
    if (!(mode & 1)) {
        if (offsetX) *offsetX = stored.x;
        if (offsetY) *offsetY = stored.y;
        return 0;
    }
    VQPoint wanted = stored;
    if (offsetX) wanted.x = static_cast<float>(*offsetX);
    if (offsetY) wanted.y = static_cast<float>(*offsetY);
    // The comparison is made after rounding to float, so a difference too small to store causes no
    // write.
    if (wanted.x != stored.x || wanted.y != stored.y) offset.SetPoint(wanted);
    return 0;
}

int32_t GetLaserOrigin(CVQStatus* ctx, const CVQVar& image, double* originX, double* originY) {
    double x = 0.0, y = 0.0;
    // State bit 0 selects the live motor positions; otherwise the origin recorded with the image
    // is used. Both are negated on return, so a motor at 12.5 gives an origin of -12.5.
    if (StateFlags(ctx) & 1) {
        x = MotorPosition("XL", ctx, 0x2000);
        y = MotorPosition("YL", ctx);
    } else {
        x = image["LasOrigin"][0];
        y = image["LasOrigin"][1];
    }
    if (originX) *originX = -x;
    if (originY) *originY = -y;
    return 0;
}

}  // namespace service
