#pragma once
// The InGaAs linear array on the Z-command protocol of the Tricen series:
// every command as the Tricen controller handles it, two gains, and a
// read-out of the whole acquisition (a hardware series at once) as one
// binary transfer with a long time-out. The detector's points are signed:
// unless the signed-data flag is set they are shifted into the unsigned
// range (0x0000 -> 32768, 0xFFFF -> 32767).

#include "hardware/QVHardware/ccd/tricen_controller.h"

class CQVIGACtrlr : public CQVCCDTricenCtrlr {
public:
    // The read-out's time-out: a long series must fit in it.
    static constexpr int32_t kReadTimeoutMs = 300000;

    explicit CQVIGACtrlr(const qvstream& stream);
    ~CQVIGACtrlr() override;

    HRESULT ReadAndFillResultsObject(IQVParameterList* in, IQVParameterList* out) override;
    int32_t BuildGainList() override;

    void SetSignedData(bool flag) { m_signedData = flag; }

private:
    // The points of `frames` frames into the areas' data objects.
    HRESULT FillFrames(const std::vector<uint16_t>& points, int32_t frames);
};
