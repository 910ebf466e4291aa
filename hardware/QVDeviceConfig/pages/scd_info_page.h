#pragma once
// CSCDInfoPage (420): a single-channel detector's type, model, amplifier and
// sub-type from the detector catalogue, its bias mode and limits, and the
// amplifier's gain table, written to the detector when the page is left.
// It follows the general page in the single-channel detector's sheet.

#include <memory>

#include "hardware/QVDeviceConfig/scd_database.h"
#include "hardware/QVDeviceConfig/wizard/device_page.h"

class CSCDInfoPage final : public CDevicePage {
public:
    static constexpr int32_t kSubType = 245, kAmplifier = 293, kMode = 294, kBiasMin = 296, kBiasMax = 297,
                             kMaxLimit = 298, kGains = 302, kType = 305, kModel = 306, kSubTypeLabel = 387;
    explicit CSCDInfoPage(QVSYSTEMLIBLib::IQVSCDReqd* detector);

    bool OnInitDialog() override;
    bool OnKillActive() override;

private:
    void OnCommand(int32_t id, QVNotify code) override;
    void OnSelchangeType();
    void OnSelchangeModel();
    void OnSelchangeAmplifier();
    void OnSelchangeName();
    const SCDAmplifier* SelectedAmplifier() const;

    kestrola::com::ComPtr<QVSYSTEMLIBLib::IQVSCDReqd> m_Detector;
    std::unique_ptr<CSCDDatabase> m_Database;
    int32_t m_StoredType = 0;
    int32_t m_BiasMode = 0;
    int32_t m_MaxLimit = 0;
};
