#pragma once
// CDevicePage: a wizard page that configures the device component handed to
// it. The page holds a reference to the component for its life; the
// controller holds its own.

#include <string>

#include "hardware/QVDeviceConfig/wizard/device_calls.h"
#include "hardware/QVDeviceConfig/wizard/property_sheet.h"
#include "platform/com/com_ptr.h"

class CDevicePage : public CQVPropertyPage {
public:
    CDevicePage(QVSYSTEMLIBLib::IQVSystemReqd* device, std::u16string title = u"Device Configuration")
        : CQVPropertyPage(std::move(title)), m_Device(device) {}

    QVSYSTEMLIBLib::IQVSystemReqd* Device() const { return m_Device.get(); }

protected:
    kestrola::com::ComPtr<QVSYSTEMLIBLib::IQVSystemReqd> m_Device;
};

// Decimal text of a number, and the leading integer of a field (0 without one).
std::u16string QVDecimal(int64_t value);
int32_t QVFieldInt(const std::u16string& text);
// A double as the standard variant conversion writes it ("100", "532.5").
std::u16string QVVariantNumberText(double value);
