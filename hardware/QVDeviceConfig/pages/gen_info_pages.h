#pragma once
// The pages every sheet shares and the focus-mount page:
//   CDevGenInfoPage (205)  the device's display name
//   CDevSummaryPage (208)  what will be stored, and "Validate Hardware"
//   CFocusInfoPage (441)   bus address, steps and position range

#include "hardware/QVDeviceConfig/wizard/device_page.h"

class CDevGenInfoPage final : public CDevicePage {
public:
    static constexpr int32_t kDisplayName = 405;
    explicit CDevGenInfoPage(QVSYSTEMLIBLib::IQVSystemReqd* device);

    bool OnInitDialog() override;
    bool OnSetActive() override;
    bool OnKillActive() override;

private:
    void OnCommand(int32_t id, QVNotify code) override;
    void StoreName();
};

class CDevSummaryPage final : public CDevicePage {
public:
    static constexpr int32_t kSummary = 413;
    static constexpr int32_t kValidate = 339;
    explicit CDevSummaryPage(QVSYSTEMLIBLib::IQVSystemReqd* device);

    bool OnInitDialog() override;
    bool OnSetActive() override;
    // "Validate Hardware": the device saved under its id, asked whether its
    // hardware answers, and the key it wrote removed again. Refused when a
    // stored device already has that id, so no stored device changes.
    void ValidateHardware();

    // The summary of a device's settings as the page shows it.
    static std::u16string SummaryText(QVSYSTEMLIBLib::IQVSystemReqd* device);

private:
    void OnCommand(int32_t id, QVNotify code) override;
};

class CFocusInfoPage final : public CDevicePage {
public:
    static constexpr int32_t kSteps = 428, kAddress = 429, kMinimum = 431, kMaximum = 433;
    explicit CFocusInfoPage(QVSYSTEMLIBLib::IQVSystemReqd* device);

    bool OnInitDialog() override;
    bool OnKillActive() override;
};
