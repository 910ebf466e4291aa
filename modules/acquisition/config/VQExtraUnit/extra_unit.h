#pragma once
// VQExtraUnit's pieces: it lends the instrument in use eleven motors that
// VQQuintar drives, keeping each motor's selected record and VQQuintar's
// record in step on the background worker, and offers the diode reading of
// VQQuintar as the motor "Reflector". With the second microscope
// spectrometer as instrument it only marks that instrument's polariser.

#include <array>
#include <cstdint>

#include "sdk/vq_module.h"

inline constexpr const char* kInterfaceMotors[] = {
    "Laser",        "LaserPol",      "Filter",        "FilterV",       "RamanPol", "Trino",
    "LaserShutter", "LaserShutter1", "LaserShutter2", "LaserShutter3", "VideoF"};
inline constexpr int32_t kInterfaceCount = 11;

class CVQManager {
public:
    void Bind(IVQRoot* root, int32_t key) { m_pRoot = root, m_nKey = key; }
    IVQRoot* Root() const { return m_pRoot; }
    int32_t Key() const { return m_nKey; }

    // The record of `motor` its selector chooses now; VQQuintar's own record.
    static CVQVar Selected(const CVQStatus* ctx, const char* motor);
    static CVQVar Quintar(const CVQStatus* ctx, const char* motor);
    CVQVar Reflector(const CVQStatus* ctx) const;
    // The key of the instrument in use.
    int32_t ActiveInstrument(CVQStatus* ctx) const;

    static int32_t Background(void* object, intptr_t, intptr_t, CVQStatus* ctx);
    static int32_t RefreshReflector(void* object, intptr_t, intptr_t, CVQStatus* ctx);
    // The polariser page's "OK": sizes the choice lists of "Filter" and "Pol3".
    static int32_t Filter(void* object, int32_t, int32_t, CVQStatus* ctx);

    int32_t Pass(CVQStatus* ctx);

private:
    void CopyBack(const CVQVar& from, const CVQVar& to, int32_t index, int32_t intf, CVQStatus* ctx);

    IVQRoot* m_pRoot = nullptr;
    int32_t m_nKey = 0;
    int32_t m_nLastLaser = -1;
    bool m_bFirstPass = true;
    std::array<int32_t, kInterfaceCount> m_QuintarStamps{};
    std::array<int32_t, kInterfaceCount> m_SelectedStamps{};
    // The configuration's stamp after the last whole pass and its tree: with
    // neither changed, a pass would find every record in step.
    int32_t m_nPassStamp = -1;
    const IVQTree* m_pPassTree = nullptr;
    friend int32_t StartExtraUnit(IVQRoot*, int32_t, CVQStatus*);
};

int32_t BuildPolarizationFilterPage(void* object, intptr_t widgerWord, intptr_t, CVQStatus* ctx);
