// Reading the spectrometer geometry from the configuration tree: the motors
// give the central wavelength, the grating and which devices are in use; the
// instrument and detector devices give the optics of each grating.

#include "app/core/instrument/instrument_setup.h"
#include "app/core/root.h"

namespace {

constexpr uint32_t kValueForm = 0;
constexpr uint32_t kIndexForm = 3;

int32_t Bit(int32_t word, int32_t bit) {
    return (bit >= 0 && bit < 32) ? (static_cast<uint32_t>(word) >> bit) & 1u : 0;
}

int32_t ToInt(double value) {
    if (!(value == value) || value >= 2147483647.0 || value <= -2147483648.0) return 0;
    return static_cast<int32_t>(value);
}

}  // namespace

double CVQInstrumentSetup::MotorValue(const char* motor, CVQStatus* ctx, uint32_t form) {
    return m_Root.MoveMotor(motor, ctx, form, nullptr, nullptr);
}

// The entry of a motor that its selector makes active.
CVQVar CVQInstrumentSetup::MotorNode(const CVQVar& config, const char* motor) {
    const int32_t selector = config["Hardware"]["Selectors"][motor].Get(-1);
    const int32_t position = config["Common"]["MotorPos"][selector][0];
    return config["Hardware"]["Motors"][motor][position];
}

int32_t CVQInstrumentSetup::Refresh(CVQStatus* ctx) {
    std::lock_guard guard(m_Lock);
    if (!ctx || !ctx->m_pConfigVars || (AppFlags() & VQAF_NO_ACQUISITION)) return 0;
    const int32_t counter = m_ChangeCounter();
    if (counter == m_nRefreshMarker) return 0;
    m_nRefreshMarker = counter;
    ReadGeometry(ctx);
    return 0;
}

void CVQInstrumentSetup::ReadGeometry(CVQStatus* ctx) {
    VQGeometry& g = m_aGeometry;
    const CVQVar& config = *ctx->m_pConfigVars;
    const int32_t detectorIndex = ToInt(MotorValue("Detector", ctx, kIndexForm));
    const CVQVar detectorMotor = MotorNode(config, "Detector");
    const bool invert = Bit(detectorMotor["Inv"], detectorIndex) != 0;
    const bool swap = Bit(detectorMotor["Swap"], detectorIndex) != 0;

    const CVQVar devices = config["Hardware"]["Devices"];
    const CVQVar instrument = devices[ToInt(MotorValue("Instrument", ctx, kValueForm))];
    g[VQG_CENTRAL_WAVELENGTH] = MotorValue("Spectro", ctx, kValueForm);
    g[VQG_GROOVES] = MotorValue("Grating", ctx, kValueForm);
    const int32_t grating = ToInt(MotorValue("Grating", ctx, kIndexForm));
    g[VQG_HALF_DEVIATION] = instrument["Angle"][grating];
    g[VQG_FOCAL_LENGTH] = instrument["Focal"][grating];
    g[VQG_FOCAL_LENGTH] *= MotorNode(config, "Spectro")["Triple"].Get(1.0);

    if ((AppFlags() & VQAF_MOTOR_GEOMETRY) &&
        (MotorNode(config, "Premono")["Mode"].Get(1) & 1) == 0) {
        g[VQG_CENTRAL_WAVELENGTH] = MotorValue("Premono", ctx, kValueForm);
        g[VQG_GROOVES] = MotorValue("MonoGrating", ctx, kValueForm);
    }
    if (g[VQG_FOCAL_LENGTH] < 10.0) g[VQG_FOCAL_LENGTH] = 300.0;
    if (g[VQG_GROOVES] < 10.0) g[VQG_GROOVES] = 1800.0;

    const int32_t detectorValue = ToInt(MotorValue("Detector", ctx, kValueForm));
    const CVQVar detector = devices[detectorValue];
    const CVQVar params = ctx->m_pParamVars ? (*ctx->m_pParamVars)["Params"][detectorValue]
                                            : CVQVar(ctx->m_pEmptyTree);
    g[VQG_PIXEL_SIZE] = detector["PixelSize"];
    const int32_t width = detector["Zonesd"][0];
    g[VQG_CENTRE_PIXEL] = instrument["Center"][grating][detector.GetID()].Get(width / 2);
    int32_t orientation = instrument["Inv"][grating];
    if (invert) orientation = 1 - orientation;
    if (swap) orientation += 2;
    g[VQG_ORIENTATION] = orientation;
    g[VQG_FIRST_PIXEL] = params["Zonesd"][0];
    g[VQG_LAST_PIXEL] = params["Zonesd"][1];
    g[VQG_TILT] = instrument["Gamma"][grating];
    g[VQG_DETECTOR_WIDTH] = width;

    if (g[VQG_DETECTOR_WIDTH] < 1.0) g[VQG_DETECTOR_WIDTH] = 1024.0;
    if (g[VQG_FIRST_PIXEL] < 1.0 && g[VQG_LAST_PIXEL] < 1.0) {
        g[VQG_FIRST_PIXEL] = 1.0;
        g[VQG_LAST_PIXEL] = 1024.0;
    }
    if (g[VQG_LAST_PIXEL] == g[VQG_FIRST_PIXEL]) g[VQG_LAST_PIXEL] = g[VQG_FIRST_PIXEL] + 1.0;
}
