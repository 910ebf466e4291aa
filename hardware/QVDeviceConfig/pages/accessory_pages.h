#pragma once
// The pages of two accessories:
//   CPolarizerInfoPage (216)  automatic or manual, continuous or finite, and
//                             the position range that follows; on the hub
//                             controller the steps dialog CPolarizerStepsDlg
//   CXYStageInfoPage          the stage's name and the sample plates it carries

#include <vector>

#include "hardware/QVDeviceConfig/wizard/device_page.h"
#include "hardware/QVDeviceConfig/wizard/wizard_dialog.h"
#include "hardware/QVDeviceConfig/xy_stage_database.h"

class CPolarizerInfoPage final : public CDevicePage {
public:
    static constexpr int32_t kType = 278, kSubType = 280, kPositions = 281, kMaximum = 282,
                             kMinimum = 283;
    explicit CPolarizerInfoPage(QVSYSTEMLIBLib::IQVSystemReqd* polarizer);

    bool OnInitDialog() override;
    bool OnSetActive() override;
    bool OnKillActive() override;

private:
    void OnCommand(int32_t id, QVNotify code) override;
    int32_t m_Type = 0, m_SubType = 0;
};

class CPolarizerStepsDlg final : public CWizardDialog {
public:
    static constexpr int32_t kStepsPerRev = 426, kBacklash = 427;
    explicit CPolarizerStepsDlg(QVSYSTEMLIBLib::IQVSystemReqd* polarizer);

private:
    void OnOK() override;
    void OnCancel() override { EndDialog(2); }
    QVSYSTEMLIBLib::IQVSystemReqd* m_Polarizer;
};

class CXYStageInfoPage final : public CDevicePage {
public:
    static constexpr int32_t kPlateType = 266, kPlates = 267, kRows = 268, kColumns = 269,
                             kOriginX = 270, kOriginY = 271, kSizeX = 272, kPlateName = 273,
                             kSizeY = 274, kRemove = 278, kStageName = 336, kAdd = 337;
    explicit CXYStageInfoPage(QVSYSTEMLIBLib::IQVXYStageReqd* stage);

    bool OnInitDialog() override;
    int32_t OnWizardNext() override;

private:
    void OnCommand(int32_t id, QVNotify code) override;
    void ShowPlate(int32_t token);
    // The plate fields as the dialog's data exchange reads them; false (and
    // said) when a count or a length is no number.
    bool ReadFields(XYPlateRecord* plate) const;
    void OnAddPlate();
    void OnRemovePlate();

    kestrola::com::ComPtr<QVSYSTEMLIBLib::IQVXYStageReqd> m_Stage;
    CXYStageDatabase m_Database;
    std::vector<XYPlateRecord> m_Plates;  // beside the list's entries
};
