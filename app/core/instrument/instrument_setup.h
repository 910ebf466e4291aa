#pragma once
// The instrument set-up: the spectrometer geometry read from the
// configuration tree, the wavelength of every detector pixel, conversions
// between the spectral units, the unit names in the tree, and the instrument
// configuration files with their change stamp. One instance lives beside the
// root object and is registered as its instrument service.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

#include "app/core/root_services.h"
#include "sdk/vq_app_flags.h"
#include "sdk/vq_general_call.h"
#include "sdk/vq_instrument_codes.h"
#include "sdk/vq_status.h"
#include "sdk/vq_tree.h"

class CVQRoot;

using VQGeometry = std::array<double, VQG_SIZE>;

class CVQInstrumentSetup final : public IVQInstrumentService {
public:
    // The root must outlive the set-up; its services and contexts are read per call.
    explicit CVQInstrumentSetup(CVQRoot& root);
    ~CVQInstrumentSetup() override;
    CVQInstrumentSetup(const CVQInstrumentSetup&) = delete;
    CVQInstrumentSetup& operator=(const CVQInstrumentSetup&) = delete;

    static VQGeometry DefaultGeometry();

    // IVQInstrumentService
    int32_t ComputeSpectralAxis(float* values, int32_t count, double* centre, const char* unit,
                                double* geometryOut, uint32_t geometryCount,
                                const double* geometryIn) override;
    // status, when given: 0, or E_FAIL on failure.
    double ConvertUnits(double value, const char* from, const char* to, const void* source,
                        void* destination, uint32_t count, double* laser, int32_t valueKind,
                        uint32_t flags, int32_t* status = nullptr) override;

    // Re-reads the geometry from the tree when the tree changed since the last time.
    int32_t Refresh(CVQStatus* ctx);
    // The wavelength (nm) of every point of an axis from a geometry vector.
    static int32_t ComputeWavelengths(const double* geometry, double centralWavelength,
                                      float* values, int32_t count);
    VQGeometry Geometry() const;

    // Start-up: writes the unit names below the context's "Info", then loads
    // the instrument configuration.
    void InitUnits(CVQStatus* ctx);
    // Adds the absolute-wavenumber names when a data root lacks them.
    static void InitAbsUnitNames(const CVQVar& dataRoot);

    // Instrument configuration files (general call 16).
    void RegisterCalls();
    int32_t ConfigFiles(VQGeneralCall& call);
    void LoadAtStartUp(CVQStatus* ctx);
    uint32_t ConfigStamp() const { return m_nConfigStamp.load(); }
    // True when "Hardware" changed since the last start-up load or save.
    bool ConfigChanged(CVQStatus* ctx) const;

    // Tests: the source of the tree's change counter (the stamp counter by default).
    void SetChangeCounterForTests(std::function<int32_t()> counter) {
        m_ChangeCounter = std::move(counter);
    }

private:
    double MotorValue(const char* motor, CVQStatus* ctx, uint32_t form);
    CVQVar MotorNode(const CVQVar& config, const char* motor);
    void ReadGeometry(CVQStatus* ctx);
    double LaserWavelength(const double* laser);
    uint32_t AppFlags() const;
    CVQStatus* MainContext() const;

    // File modes of general call 16.
    int32_t LoadOrSaveFile(VQGeneralCall& call);
    int32_t SaveCurrentFile(VQGeneralCall& call);
    int32_t WriteOneEntry(VQGeneralCall& call);
    bool Confirm(const char* question, CVQStatus* ctx);
    bool WriteHardware(CVQStatus* ctx, const std::u16string& file);
    void RenewConfigStamp(CVQStatus* ctx);

    CVQRoot& m_Root;
    std::atomic<uint32_t> m_nConfigStamp{0};
    VQGeometry m_aGeometry{};
    mutable std::recursive_mutex m_Lock;
    // The tree's change counter at the last refresh; -1 so the first refresh reads.
    int32_t m_nRefreshMarker = -1;
    std::function<int32_t()> m_ChangeCounter;
};

// The one instrument set-up of the process, null when none exists.
CVQInstrumentSetup* VQGetInstrumentSetup();
