#pragma once
// The small device pages of the wizard:
//   CLSInfoPage (214)            a light source's pair of xenon lamps
//   CLaserConfigPage (232)       a laser's maker and serial settings
//   CMicroscopeConfigPage (229)  a microscope's camera, stage and stage line
//   CStirrerPropPage (231)       a stirrer's bus address
//   CTitratorInfoPage (102)      a titrator's two syringes
//   CSampleChangerInfoPage (215) a sample changer's number of positions

#include "hardware/QVDeviceConfig/wizard/device_page.h"

class CLSInfoPage final : public CDevicePage {
public:
    static constexpr int32_t kSource = 260, kDescription1 = 272, kType2 = 273, kDescription2 = 274,
                             kType1 = 275;
    explicit CLSInfoPage(QVSYSTEMLIBLib::IQVLightSourceReqd* source);
    bool OnInitDialog() override;
    bool OnSetActive() override;
    bool OnKillActive() override;

private:
    kestrola::com::ComPtr<QVSYSTEMLIBLib::IQVLightSourceReqd> m_Source;
};

class CLaserConfigPage final : public CDevicePage {
public:
    static constexpr int32_t kPort = 368, kCommType = 369, kBaud = 370, kParity = 371,
                             kStopBits = 372, kDataBits = 373, kMaker = 374;
    explicit CLaserConfigPage(QVSYSTEMLIBLib::IQVSystemReqd* laser);
    bool OnInitDialog() override;
    int32_t OnWizardNext() override;

private:
    void FillLists();
    int32_t m_FlowControl = 0;
};

class CMicroscopeConfigPage final : public CDevicePage {
public:
    static constexpr int32_t kCamera = 356, kStage = 357, kInterface = 358, kPortLabel = 442,
                             kPort = 443, kBaudLabel = 444, kBaud = 445;
    explicit CMicroscopeConfigPage(QVSYSTEMLIBLib::IQVMicroscopeReqd* microscope);
    bool OnInitDialog() override;

private:
    void OnCommand(int32_t id, QVNotify code) override;
    void OnStageInterface();
    kestrola::com::ComPtr<QVSYSTEMLIBLib::IQVMicroscopeReqd> m_Microscope;
};

class CStirrerPropPage final : public CDevicePage {
public:
    static constexpr int32_t kAddress = 440;
    explicit CStirrerPropPage(QVSYSTEMLIBLib::IQVSystemReqd* stirrer);
    bool OnKillActive() override;
};

class CTitratorInfoPage final : public CDevicePage {
public:
    static constexpr int32_t kRightCapacity = 338, kLeftSpeed = 339, kRightSpeed = 340,
                             kLeftUnits = 341, kRightUnits = 342, kLeftLabel = 343,
                             kRightLabel = 344, kLeftSyringe = 345, kRightSyringe = 346,
                             kLeftCapacity = 355;
    explicit CTitratorInfoPage(QVSYSTEMLIBLib::IQVSystemReqd* titrator);
    bool OnInitDialog() override;
    int32_t OnWizardNext() override;
};

class CSampleChangerInfoPage final : public CDevicePage {
public:
    static constexpr int32_t kPositions = 277;
    explicit CSampleChangerInfoPage(QVSYSTEMLIBLib::IQVSystemReqd* changer);
    bool OnInitDialog() override;
    bool OnKillActive() override;

private:
    void OnCommand(int32_t id, QVNotify code) override;
};
