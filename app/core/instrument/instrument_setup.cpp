#include "app/core/instrument/instrument_setup.h"

#include <algorithm>

#include "app/core/instrument/instrument_units.h"
#include "app/core/root.h"
#include "app/core/tree/tree_state.h"
#include "platform/os/win_constants.h"

namespace {

std::atomic<CVQInstrumentSetup*> g_setup{nullptr};

}  // namespace

CVQInstrumentSetup* VQGetInstrumentSetup() {
    return g_setup.load();
}

VQGeometry CVQInstrumentSetup::DefaultGeometry() {
    VQGeometry g{};
    g[VQG_CENTRAL_WAVELENGTH] = 520.0;
    g[VQG_GROOVES] = 1800.0;
    g[VQG_HALF_DEVIATION] = -15.0;
    g[VQG_FOCAL_LENGTH] = 300.0;
    g[VQG_PIXEL_SIZE] = 25.0;
    g[VQG_CENTRE_PIXEL] = 512.0;
    g[VQG_ORIENTATION] = 0.0;
    g[VQG_FIRST_PIXEL] = 1.0;
    g[VQG_LAST_PIXEL] = 2048.0;
    g[VQG_TILT] = 0.0;
    g[10] = 300.0;
    g[VQG_DETECTOR_WIDTH] = 1024.0;
    return g;
}

CVQInstrumentSetup::CVQInstrumentSetup(CVQRoot& root)
    : m_Root(root),
      m_aGeometry(DefaultGeometry()),
      m_ChangeCounter([] { return TreeCounters().nStamp.load(); }) {
    g_setup.store(this);
}

CVQInstrumentSetup::~CVQInstrumentSetup() {
    CVQInstrumentSetup* self = this;
    g_setup.compare_exchange_strong(self, nullptr);
}

VQGeometry CVQInstrumentSetup::Geometry() const {
    std::lock_guard guard(m_Lock);
    return m_aGeometry;
}

uint32_t CVQInstrumentSetup::AppFlags() const {
    return m_Root.Runner().m_AppFlags.load();
}

CVQStatus* CVQInstrumentSetup::MainContext() const {
    CVQCallContexts* contexts = m_Root.Contexts();
    return contexts ? contexts->Context(CVQCallContexts::kGuiContext) : nullptr;
}

int32_t CVQInstrumentSetup::ComputeSpectralAxis(float* values, int32_t count, double* centre,
                                                const char* unit, double* geometryOut,
                                                uint32_t geometryCount, const double* geometryIn) {
    std::lock_guard guard(m_Lock);
    Refresh(MainContext());
    if (geometryOut)
        std::copy_n(m_aGeometry.begin(), std::min<uint32_t>(geometryCount, VQG_SIZE), geometryOut);
    if (!values) return S_OK;
    const double* geometry = geometryIn ? geometryIn : m_aGeometry.data();
    const double central = centre ? *centre : geometry[VQG_CENTRAL_WAVELENGTH];
    int32_t status = ComputeWavelengths(geometry, central, values, count);
    // An axis below two points is not computed: the buffer is not the axis's.
    if (SUCCEEDED(status) && unit && count >= 2) {
        ConvertUnits(0.0, "nm", unit, values, values, static_cast<uint32_t>(count), nullptr,
                     VQ_FLOAT, 0, &status);
    }
    return status;
}

double CVQInstrumentSetup::LaserWavelength(const double* laser) {
    if (laser && *laser != 0.0) return *laser;
    return m_Root.MoveMotor("Laser", MainContext(), 0, nullptr, nullptr);
}

double CVQInstrumentSetup::ConvertUnits(double value, const char* from, const char* to,
                                        const void* source, void* destination, uint32_t count,
                                        double* laser, int32_t valueKind, uint32_t flags,
                                        int32_t* status) {
    std::lock_guard guard(m_Lock);
    const bool byKey = (flags & VQCU_UNITS_BY_KEY) != 0;
    const VQSpectralUnit fromUnit =
        byKey ? VQSpectralUnitFromKey(VQTextAsKey(from)) : VQSpectralUnitFromText(from);
    const VQSpectralUnit toUnit =
        byKey ? VQSpectralUnitFromKey(VQTextAsKey(to)) : VQSpectralUnitFromText(to);
    if (status) *status = S_OK;
    double single = value;
    if (!source || !destination) {
        source = &value;
        destination = &single;
        count = 1;
        valueKind = VQ_DOUBLE;
    }
    const bool floats = valueKind == VQ_FLOAT;
    if (count == 0) return value;
    if (valueKind != VQ_FLOAT && valueKind != VQ_DOUBLE) {
        if (status) *status = E_FAIL;
        return value;
    }
    auto first = [floats](const void* p) {
        return floats ? static_cast<double>(*static_cast<const float*>(p))
                      : *static_cast<const double*>(p);
    };
    const double firstSource = first(source);
    const double laserNm = fromUnit == toUnit ? 0.0 : LaserWavelength(laser);
    const int32_t result =
        VQConvertSpectralValues(source, destination, count, floats, fromUnit, toUnit, laserNm);
    if (FAILED(result)) {
        if (status) *status = result;
        return firstSource;
    }
    return fromUnit == toUnit ? firstSource : first(destination);
}
