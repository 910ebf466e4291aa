#pragma once
// CDevicePage: a wizard page that configures the device component handed to
// it. The page holds a reference to the component for its life; the
// controller holds its own.

#include <string>

#include "hardware/QVDeviceConfig/wizard/device_calls.h"
#include "hardware/QVDeviceConfig/wizard/property_sheet.h"
#include "hardware/support/field_numbers.h"
#include "platform/com/com_ptr.h"

class CDevicePage : public CQVPropertyPage {
public:
    CDevicePage(QVSYSTEMLIBLib::IQVSystemReqd* device,
                std::u16string title = u"Device Configuration")
        : CQVPropertyPage(std::move(title)), m_Device(device) {}

    QVSYSTEMLIBLib::IQVSystemReqd* Device() const { return m_Device.get(); }

protected:
    kestrola::com::ComPtr<QVSYSTEMLIBLib::IQVSystemReqd> m_Device;
};

// Decimal text of a number, and the leading integer of a field (0 without one).
std::u16string QVDecimal(int64_t value);
int32_t QVFieldInt(const std::u16string& text);
// An integer field as a dialog's data exchange takes it: the whole text,
// spaces around it allowed, a 32-bit integer. Anything else shows "Please
// enter an integer." and answers false, so the dialog stays as it is.
bool QVExchangeInt(const std::u16string& text, int32_t* value);
// The same, and within low .. high ("Please enter an integer between low and high.").
bool QVExchangeInt(const std::u16string& text, int32_t low, int32_t high, int32_t* value);
// A double field as a dialog's data exchange takes it: anything but a
// number shows "Please enter a number." and answers false.
bool QVExchangeNumber(const std::u16string& text, double* value);
// A double as the standard variant conversion writes it ("100", "532.5").
std::u16string QVVariantNumberText(double value);
