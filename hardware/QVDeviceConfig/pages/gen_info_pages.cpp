/*
 * Implements three wizard pages that work on a device's settings through the qv_device helpers.
 * The general and focus pages write their fields to the device when they are left, while the
 * summary page composes a text from the device's current settings and can test the hardware. That
 * test stores the device for a moment, so its order is fixed: check that the id is free, save, ask
 * the hardware, delete. The functions between the pages turn numeric codes into display text and
 * give an empty text for codes they do not list.
 */
#include "hardware/QVDeviceConfig/pages/gen_info_pages.h"

#include "hardware/QVDeviceConfig/wizard/browser_link.h"
#include "platform/os/wide_format.h"

using namespace QVSYSTEMLIBLib;
namespace com = kestrola::com;

// --- General information ---------------------------------------------------

CDevGenInfoPage::CDevGenInfoPage(IQVSystemReqd* device) : CDevicePage(device) {
    AddControl(0, QVControlKind::Group, u"General Information");
    AddControl(kDisplayName, QVControlKind::Edit, {}, u"Device Display Name");
}

bool CDevGenInfoPage::OnInitDialog() {
    const std::u16string id = qv_device::UniqueId(Device());
    // The id's letters before its first digit; an id without a digit gives
    // the tab no title.
    const size_t digit = id.find_first_of(u"0123456789");
    // The cut falls just before the digit: an id "AB12" gives "AB", and an id that starts with a
    // digit gives an empty title too.
    SetTabText(digit == std::u16string::npos ? std::u16string() : id.substr(0, digit));
    std::u16string name = qv_device::GetConfigText(Device(), qvDevConfigDisplayName);
    // A device with a second display channel opens with its first channel's name.
    if (!qv_device::GetConfigText(Device(), qvDevConfigSecondaryDisplayName).empty())
        name = u"Lockin_S1";
    SetText(kDisplayName, std::move(name));
    return true;
}

bool CDevGenInfoPage::OnSetActive() {
    SetWizardButtons(PSWIZB_NEXT);
    return true;
}

// Stores the name on leaving as well, so the device has the field's text even if no focus loss was
// reported first.
bool CDevGenInfoPage::OnKillActive() {
    StoreName();
    return true;
}

void CDevGenInfoPage::OnCommand(int32_t id, QVNotify code) {
    if (id == kDisplayName && code == QVNotify::KillFocus) StoreName();
}

// Writes whatever the field shows, so the name OnInitDialog put there is stored even when the user
// types nothing.
void CDevGenInfoPage::StoreName() {
    qv_device::SetConfig(Device(), qvDevConfigDisplayName, com::Variant(GetText(kDisplayName)));
}

// --- Summary -------------------------------------------------------------------

namespace {

// An unlisted class gives an empty string and not a null pointer, because SummaryText hands the
// result straight to a %s.
const char16_t* ClassText(int32_t c) {
    switch (c) {
    case 1: return u"qvDevClassDetector";
    case 2: return u"qvDevClassMono";
    case 3: return u"qvDevClassAccessory";
    case 4: return u"qvDevClassLightSource";
    case 8: return u"qvDevClassTCSPCdata";
    default: return u"";
    }
}

// The type number is the index, so the empty strings at 0 and at 14 to 16 keep the later names in
// place: 17 is "qvDevTypeMicroscope". Numbers below 0 or above 22 give an empty text. A new name
// has to go at the index of its number.
const char16_t* TypeText(int32_t t) {
    static const char16_t* const kNames[] = {
        u"",
        u"qvDevTypeMCD",
        u"qvDevTypeSCD",
        u"qvDevTypeMono",
        u"qvDevTypeFW",
        u"qvDevTypePolarizer",
        u"qvDevTypeTempControl",
        u"qvDevTypeXY",
        u"qvDevTypeXYZ",
        u"qvDevTypeSC",
        u"qvDevTypeChopper",
        u"qvDevTypePhos",
        u"qvDevTypeLightSource",
        u"qvDevTypeTitrator",
        u"",
        u"",
        u"",
        u"qvDevTypeMicroscope",
        u"qvDevTypeHVController",
        u"qvDevTypeTCSPC",
        u"qvDevTypeStirrer",
        u"qvDevTypeFocusMount",
        u"qvDevTypeTCSPCdata",
    };
    return t >= 0 && t < static_cast<int32_t>(std::size(kNames)) ? kNames[t] : u"";
}

const char16_t* CommText(int32_t c) {
    switch (c) {
    case 1: return u"GPIB";
    case 2: return u"SERIAL";
    case 3: return u"TCPIP";
    case 4: return u"USB";
    default: return u"";
    }
}

// Any rate but these four, 4800 for example, shows as an empty text instead of a number.
std::u16string BaudText(int32_t baud) {
    return baud == 9600 || baud == 19200 || baud == 57600 || baud == 115200 ? QVDecimal(baud)
                                                                            : std::u16string();
}

const char16_t* ParityText(int32_t p) {
    static const char16_t* const kNames[] = {u"No Parity", u"Odd", u"Even", u"Mark", u"Space"};
    return p >= 0 && p < 5 ? kNames[p] : u"";
}

// The argument is a code and not a number of bits: 0 gives "1", 1 gives "1.5" and 2 gives "2".
const char16_t* StopText(int32_t s) {
    static const char16_t* const kNames[] = {u"1", u"1.5", u"2"};
    return s >= 0 && s < 3 ? kNames[s] : u"";
}

}  // namespace

CDevSummaryPage::CDevSummaryPage(IQVSystemReqd* device) : CDevicePage(device) {
    AddControl(0, QVControlKind::Group, u"Summary");
    AddControl(kSummary, QVControlKind::MultiLineEdit).enabled = false;
    AddControl(kValidate, QVControlKind::Button, u"Validate Hardware");
}

// Reads everything from the device passed in and nothing from the page's controls, so it can be
// called without a page.
std::u16string CDevSummaryPage::SummaryText(IQVSystemReqd* device) {
    using kestrola::os::formatW;
    const std::u16string id = qv_device::UniqueId(device);
    const int32_t deviceClass = qv_device::DeviceClass(device);
    const int32_t deviceType = qv_device::DeviceType(device);
    // The support folder is read just for class 1 with type 1. For other devices the path stays
    // empty, which picks the shorter GPIB text below.
    const std::u16string path =
        deviceClass == 1 && deviceType == 1 ? qv_device::SupportFilesPath(device) : std::u16string();
    const int32_t comm = qv_device::ReadCommInt(device, qvCPTCommType);
    const int32_t port = qv_device::ReadCommInt(device, qvCPTPortNum);
    const std::u16string name = qv_device::ReadCommText(device, qvCPTDeviceName);
    const int32_t baud = qv_device::ReadCommInt(device, qvCPTBaudRate);
    const int32_t data = qv_device::ReadCommInt(device, qvCPTDatabits);
    const int32_t parity = qv_device::ReadCommInt(device, qvCPTParitybits);
    const int32_t stop = qv_device::ReadCommInt(device, qvCPTStopbits);
    std::u16string settings;
    if (comm == 1 && !path.empty()) {
        settings = formatW(u"\tType: %s\tPort number: %d\tDevice Name: %s\r\n\tConfig file path: %s\r\n",
                           CommText(comm), port, name.c_str(), path.c_str());
    } else if (comm == 1) {
        settings = formatW(u"\tType: %s\tPort number: %d\tDevice Name: %s\r\n", CommText(comm), port,
                           name.c_str());
    } else if (comm == 5) {
        settings = formatW(u"\tType: %s\tDevice Name: %s\r\n\n", CommText(comm), name.c_str());
    } else {
        // Every type other than 1 and 5 is shown with the line settings, and codes the helpers do
        // not list stay blank. The string BaudText returns lives until formatW is done, so its
        // c_str() is valid during the call.
        settings = formatW(
            u"\tType: %s\tPort number: %d\tDevice Name: %s\r\n\tBaud rate: %s\tParity: %s\tStop "
            u"bits: %s\tData bits: %d\r\n",
            CommText(comm), port, name.c_str(), BaudText(baud).c_str(), ParityText(parity),
            StopText(stop), data);
    }
    return formatW(u"Device ID: %s\r\nDevice Class: %s\r\nDevice Type: %s\r\nCommunication Settings:\r\n %s\r\n",
                   id.c_str(), ClassText(deviceClass), TypeText(deviceType), settings.c_str());
}

bool CDevSummaryPage::OnInitDialog() {
    SetTabText(qv_device::Name(Device()));
    // The text is composed here and not in OnSetActive, which sets just the buttons.
    SetText(kSummary, SummaryText(Device()));
    return true;
}

bool CDevSummaryPage::OnSetActive() {
    SetWizardButtons(PSWIZB_FINISH);
    return true;
}

void CDevSummaryPage::OnCommand(int32_t id, QVNotify code) {
    if (id == kValidate && code == QVNotify::Clicked) ValidateHardware();
}

void CDevSummaryPage::ValidateHardware() {
    // Read once and used for both the check and the delete, so the entry removed at the end is the
    // one that was found to be free.
    const std::u16string id = qv_device::UniqueId(Device());
    {
        // Saving writes the device's key: never over a device already stored.
        CQVBrowserLink stored;
        // Without the list of stored devices nobody can tell whether the id is taken, and the save
        // and delete below could then hit a real entry.
        if (!stored.Available()) {
            QVWizardMessage(u"The stored devices cannot be read, so the hardware is not validated.",
                            u"Validate Hardware", MB_ICONWARNING);
            return;
        }
        if (QVContainsId(stored.AllDevices(), id)) {
            QVWizardMessage(kestrola::os::formatW(u"A stored device already has the id %s.\nValidate "
                                                  u"Hardware would change it, so it is not run.",
                                                  id.c_str()),
                            u"Validate Hardware", MB_ICONWARNING);
            return;
        }
    }
    Device()->Save();
    // Anything but S_OK counts as not found, so a success code such as S_FALSE does as well.
    const HRESULT found = Device()->ValidateHW();
    if (found != S_OK) {
        QVWizardMessage(u"Device not found\nIf you want to save this configuration\nClick the Finish "
                        u"button on the Wizard\nUse the cancel button if you don't want to save "
                        u"configuration",
                        u"Validate Hardware", MB_ICONWARNING);
    } else {
        QVWizardMessage(u"Found hardware!", u"Validate Hardware");
    }
    CQVBrowserLink browser;
    // Runs after either answer: the entry was needed just for the test, and the device is kept by
    // finishing the wizard.
    if (!browser.DeleteDeviceById(id)) QVWizardMessage(u"Unable to delete temporary registry key");
}

// --- Focus mount -----------------------------------------------------------------

CFocusInfoPage::CFocusInfoPage(IQVSystemReqd* device) : CDevicePage(device) {
    AddControl(0, QVControlKind::Group, u"Focus mount");
    AddControl(kSteps, QVControlKind::Edit, {}, u"Total number of steps :");
    AddControl(kAddress, QVControlKind::DropList, {}, u"Address :");
    AddControl(kMinimum, QVControlKind::Edit, {}, u"Minimum position :");
    AddControl(kMaximum, QVControlKind::Edit, {}, u"Maximum position :");
}

bool CFocusInfoPage::OnInitDialog() {
    // The number is both the text and the item data, so OnKillActive gets the address without
    // parsing. 78 comes first and is therefore the preselected one.
    for (int32_t address : {78, 76, 74, 72}) AddString(kAddress, QVDecimal(address), address);
    SetCurSel(kAddress, 0);
    // The three start values are fixed and not read from the device.
    SetText(kSteps, u"950");
    SetText(kMinimum, u"0");
    SetText(kMaximum, u"100");
    return true;
}

bool CFocusInfoPage::OnKillActive() {
    // The fields are read whole and within their ranges before anything is
    // written; a refused one keeps the page.
    int32_t steps = 0, minimum = 0, maximum = 0;
    // The chain stops at the first refused field, so a bad step count leaves both positions
    // unread.
    if (!QVExchangeInt(GetText(kSteps), 0, 2000, &steps) ||
        !QVExchangeInt(GetText(kMinimum), 0, 100, &minimum) ||
        !QVExchangeInt(GetText(kMaximum), 0, 500, &maximum))
        return false;
    qv_device::SetConfig(Device(), qvDevConfigFocusAddress, com::Variant(SelectedData(kAddress, 0)));
    qv_device::SetConfig(Device(), qvDevConfigFocusMaxSteps, com::Variant(steps));
    qv_device::SetConfig(Device(), qvDevConfigMinPosition, com::Variant(minimum));
    qv_device::SetConfig(Device(), qvDevConfigMaxPosition, com::Variant(maximum));
    return true;
}
