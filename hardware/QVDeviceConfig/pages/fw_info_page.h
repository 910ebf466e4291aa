#pragma once
// CFWInfoPage (211): the filter wheel's type, which sets its number of
// positions, and each position's filter (description, wavelength range,
// extended info). The page keeps its own copy while the user edits and
// writes every position to the component each time it is left.

#include <array>

#include "hardware/QVDeviceConfig/wizard/device_page.h"

class CFWInfoPage final : public CDevicePage {
public:
    static constexpr int32_t kList = 245, kDescription = 247, kMinimum = 248, kMaximum = 250,
                             kPosition = 251, kApply = 252, kExtended = 253, kFilterType = 254,
                             kCancel = 259, kWheelType = 289, kMotorLabel = 290, kMotor = 291;

    explicit CFWInfoPage(QVSYSTEMLIBLib::IQVFilterWheelReqd* wheel);

    bool OnInitDialog() override;
    bool OnSetActive() override;
    bool OnKillActive() override;

    int32_t Positions() const { return m_Positions; }

private:
    void OnCommand(int32_t id, QVNotify code) override;
    void FillWheelTypes();
    void OnWheelTypeChange();
    void FillFilterList();
    void ShowSelectedFilter();
    // Takes the edits into a position (1 to 6; the motor number only for any
    // other); false, after the framework's message, for a field that is no number.
    bool TakeEdits(int32_t position);
    void ApplyWheelType(int32_t kind, bool showList);

    kestrola::com::ComPtr<QVSYSTEMLIBLib::IQVFilterWheelReqd> m_Wheel;
    int32_t m_Positions = 6;
    int32_t m_Kind = 1;
    int32_t m_Manufacturer = 1;
    int32_t m_MotorNumber = 0;
    int32_t m_Shown = 1;
    std::array<std::u16string, 6> m_Descriptions{u"1", u"2", u"3", u"4", u"5", u"6"};
    std::array<double, 6> m_Minimum{100, 100, 100, 100, 100, 100};
    std::array<double, 6> m_Maximum{10000, 10000, 10000, 10000, 10000, 10000};
    std::array<int32_t, 6> m_Extended{};
};
