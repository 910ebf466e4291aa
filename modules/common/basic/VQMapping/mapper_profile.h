#pragma once
// Spectral profiles, a part of the mapping module's object: spectra of the
// probe's cursor range added, inserted or deleted one at a time
// (mapper_profile.cpp). The range is the one the probe last took; the busy
// word tells the update pass that a profile operation runs.

#include <atomic>
#include <cstdint>
#include <vector>

#include "modules/common/basic/VQMapping/mapper_part.h"

class CVQMapProfiles : public CVQMapperPart {
public:
    explicit CVQMapProfiles(CVQMapper& mapper);

    int32_t GenerSpIm(int32_t operation, int32_t, CVQStatus* ctx);
    int32_t AddToProfile(const CVQVar& profile, const CVQVar& source, int32_t kind, int32_t flags,
                         int32_t* newId, int32_t position, CVQStatus* ctx);
    int32_t DeleteFromProfile(const CVQVar& profile, int32_t kind, int32_t flags,
                              CVQStatus* ctx);
    int32_t NumberProfilePoints(const CVQVar& profile, CVQStatus* ctx);
    // A new session: no profile changed yet.
    void Reset() { m_nLastProfile = 0; }

private:
    bool ShiftRowsDown(float* v, int32_t n, int32_t s, int32_t position,
                       std::vector<float>& carry, int32_t flags, CVQStatus* ctx);

    int32_t m_nLastProfile = 0;  // the last profile changed, 0 for none
    // The mapper's busy word and the probe's cursor range.
    std::atomic<int32_t>& m_bBusy;
    const int32_t &m_nCursorFirst, &m_nCursorLast;
    const double &m_dCursorX1, &m_dCursorX2;
};
