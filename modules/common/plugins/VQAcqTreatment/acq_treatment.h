#pragma once
// VQAcqTreatment: corrections of detector spectra held in the callers'
// buffers. "Correct" subtracts the dark signal interpolated by exposure from
// the dark files of the present conditions, "Dark" records the active data as
// the next dark file, "BadPixels" repairs the listed detector pixels and
// "Adjust" matches two spectral pieces where they overlap. The one command
// object, `CVQManager`, owns the dark table; one lock serialises the services
// that read or change it, because they come from different threads.

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "sdk/vq_module.h"
#include "sdk/vq_widger.h"

// One recorded exposure of the dark table.
struct ExpoRow {
    float exposure = 0;
    std::vector<float> spectrum;
};

// The values that choose a set of dark files.
struct VQDarkSelection {
    int32_t position = 0, darkIndex = 0, z2 = 0, z3 = 0, z4 = 0, setTemp = 0;
    bool operator==(const VQDarkSelection&) const = default;
};

class CVQManager {
public:
    ~CVQManager() { ClearDarkTable(); }

    void Start(IVQRoot* root, int32_t key, CVQStatus* ctx);
    CVQModuleState& Module() { return m_Module; }
    IVQRoot* Root() const { return m_Module.Root(); }
    int32_t Key() const { return m_Module.Key(); }

    // The services; each takes the module lock.
    int32_t CorrectDark(float* values, int32_t size, int32_t shift, CVQStatus* ctx, double exposure);
    int32_t SaveDark(CVQStatus* ctx);
    int32_t FixBadPixels(float* values, int32_t size, int32_t shift, CVQStatus* ctx);
    int32_t EditBadPixel(int32_t row, int32_t ignored, CVQStatus* ctx);
    int32_t BuildTreatmentPanel(IVQWidger* widger, CVQStatus* ctx);

    // The dark file name of index n under the present conditions; 0 when a
    // file of that name exists, -1 when not (the name is built in every case
    // but one: a set temperature that fits no integer names nothing, and the
    // name is left empty).
    int32_t MakeDarkFileName(const CVQVar& params, const CVQVar& config, int32_t index,
                             CVQStatus* ctx, std::u16string& name);
    void ClearDarkTable();

    // The detector number (mode 0 of the "Detector" motor) and its position (mode 3).
    int32_t DetectorNumber(CVQStatus* ctx) const;
    int32_t DetectorPosition(CVQStatus* ctx) const;

private:
    VQDarkSelection ReadSelection(CVQStatus* ctx) const;
    // Reads the dark files of the selection; false (table dropped) on failure.
    int32_t LoadDarkTable(CVQStatus* ctx);
    int32_t FixBadPixelsLocked(float* values, int32_t size, int32_t shift, CVQStatus* ctx);

    CVQModuleState m_Module;
    std::recursive_mutex m_Lock;
    std::vector<ExpoRow> m_Rows;
    int32_t m_nLength = 0;              // L: common length of the row spectra
    std::vector<float> m_Dark;          // the dark spectrum of the last exposure
    float m_fLastExposure = -1e9f;      // -1e9: the dark spectrum is not valid
    VQDarkSelection m_Cached;
    bool m_bCacheValid = false;
};

CVQManager& Manager();

// The overlap adjustment of two pieces on one grid (see the module's notes):
// T from index s, F and W aligned with the window of n points. Null arrays
// answer E_INVALIDARG with nothing changed; n <= 0 or an empty overlap 0.
int32_t AdjustOverlap(int32_t n, float* to, float* from, const double* weights, int32_t start);
