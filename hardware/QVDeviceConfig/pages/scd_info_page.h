#pragma once
// CSCDInfoPage (420): a single-channel detector's type, model, amplifier and
// sub-type from the detector catalogue, its bias mode and limits, and the
// amplifier's gain table, written to the detector when the page is left.
// It follows the general page in the single-channel detector's sheet.
// A double-click on a gain row opens CSCDGainDlg for that row; what its OK
// keeps is what the page sends.

#include <memory>

#include "hardware/QVDeviceConfig/scd_database.h"
#include "hardware/QVDeviceConfig/wizard/device_page.h"
#include "hardware/QVDeviceConfig/wizard/wizard_dialog.h"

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

// The values of one row of the gain table: its scales (current and voltage,
// or counts for the counting type) and its offset. OK writes them into the
// row when every field is a number (the offset a whole one); Cancel leaves
// the row as it was.
class CSCDGainDlg final : public CWizardDialog {
public:
    static constexpr int32_t kGain = 421, kName = 422, kCurrent = 423, kVoltage = 424, kOffset = 425,
                             kCounts = 426;
    // `row`: the cells "index\tname\tcurrent\tvoltage\toffset", or
    // "index\tname\tcounts" for the counting type.
    CSCDGainDlg(std::u16string row, bool counting);
    const std::u16string& Row() const { return m_Row; }

private:
    void OnOK() override;
    std::u16string m_Row;
    bool m_Counting;
};
