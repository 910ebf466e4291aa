// The filter wheel's setup and configure dialogs, and the engine's Setup and
// Configure that run them.

#include "hardware/QVFilterWheel/filter_wheel_dialogs.h"

#include <cmath>

#include "hardware/support/error_prompt.h"
#include "platform/os/win_constants.h"
#include "platform/os/wide_format.h"

using namespace QVSYSTEMLIBLib;

namespace com = kestrola::com;
namespace os = kestrola::os;
using com::Variant;

namespace {

// Sorted, as the list shows them.
constexpr CQVAccessoryDialog::Entry kInterfaces[] = {
    {u"GPIB", 1}, {u"IP", 3}, {u"Serial", 2}, {u"USB", 4}};

// Formatted as a floating value, so a wavelength past any integer type still
// shows its digits.
std::u16string WholeNumberText(double value) {
    // The sign is dropped, so -532.6 shows as 533. std::round takes halves away from zero before
    // formatting: 532.5 gives 533, where %.0f alone would settle the tie to the even 532.
    return os::formatW(u"%.0f", std::round(std::fabs(value)));
}

std::u16string ExactText(double value) {
    // Up to ten significant digits with trailing zeros dropped: 532.6 stays 532.6, and 532.0
    // becomes 532.
    return os::formatW(u"%.10g", value);
}

std::u16string Range(int32_t low, int32_t high) {
    // The limits of a spin field in one string: 1 and 6 give "1|6".
    return CQVAccessoryDialog::Decimal(low) + u"|" + CQVAccessoryDialog::Decimal(high);
}

// A device call that fails has been reported by the device itself; the
// dialog carries on.
template <typename Step>
void Attempt(Step&& step) {
    try {
        // A throw ends the whole step, so calls that must run despite each other's failure need an
        // Attempt each, as in OnOK. Exceptions other than _com_error pass through.
        step();
    } catch (const _com_error&) {
    }
}

}  // namespace

// ---- setup ----

void CFilterWheelSetupDlg::OnInitDialog() {
    // A failed read leaves m_Position as it was, 0 in a new dialog, and ShowFilter then shows the
    // record of that position. The limits read next are also what Request puts on the spin, so a
    // request built before this has run would offer "0|0".
    m_pDevice->GetIndexPosition(&m_Position, Variant(int32_t{0}));
    m_pDevice->GetIndexMaxPosition(&m_MaxPosition, Variant());
    m_pDevice->GetIndexMinPosition(&m_MinPosition, Variant());
    m_Fields[u"Min"] = Decimal(m_MinPosition);
    m_Fields[u"Max"] = Decimal(m_MaxPosition);
    ShowFilter(m_Position);
}

void CFilterWheelSetupDlg::ShowFilter(int32_t position) {
    std::u16string description;
    double low = 0, high = 0;
    // A position without a record still fills all three values, from an empty record, so the text
    // of the filter shown before doesn't linger.
    m_pDevice->GetFilterInfo(position, &description, &low, &high);
    m_Fields[u"Position"] = Decimal(position);
    m_Fields[u"Description"] = description;
    m_Fields[u"MinWavelength"] = WholeNumberText(low);
    m_Fields[u"MaxWavelength"] = WholeNumberText(high);
}

void CFilterWheelSetupDlg::OnDeltaposPositionSpin(int32_t delta) {
    const int32_t next = m_Position + delta;
    // The limits are checked here because the engine's SetIndexPosition passes any number on to
    // the controller. With a range of 1 to 6, a step up from 6 asks for 7 and is dropped without a
    // message.
    if (next < m_MinPosition || next > m_MaxPosition) return;
    // A move the controller refused is said, and the window goes on showing
    // the filter still in place.
    HRESULT moved = E_FAIL;
    // The move can fail by its status or by throwing. After a throw the assignment hasn't
    // happened, so moved still holds E_FAIL and the check below covers both cases.
    Attempt([&] { moved = m_pDevice->SetIndexPosition(next, Variant(int32_t{0})); });
    if (FAILED(moved)) {
        QVErrorPrompt().Ask({os::formatW(u"Unable to move the filter wheel to position %d (error 0x%08X).",
                                         next, static_cast<uint32_t>(moved)),
                             u"Filter Wheel Setup", MB_OK | MB_ICONEXCLAMATION});
        return;
    }
    // Updated after the move has succeeded, so the next spin counts from the filter in place. Set
    // earlier, a refused move from 2 to 3 would make the next step ask for 4.
    m_Position = next;
    ShowFilter(next);
}

bool CFilterWheelSetupDlg::OnAction(const std::u16string& action, const QVDialogAction& decoded) {
    // False tells the caller that the action is not one of this dialog's.
    if (action != u"spin") return false;
    OnDeltaposPositionSpin(ToInt(decoded.value));
    return true;
}

QVComponentDialogRequest CFilterWheelSetupDlg::Request() {
    QVComponentDialogRequest request = NewRequest(kQVFilterWheelSetupDialog, u"Filter Wheel Setup");
    request.texts[u"icon"] = kQVFilterWheelIcon;
    // The limits are copied into the request as text, so they are those read by OnInitDialog.
    QVAddDialogField(request, u"Position", u"spin", u"Position", Range(m_MinPosition, m_MaxPosition));
    QVAddDialogField(request, u"Min", u"readonly", u"Min:");
    QVAddDialogField(request, u"Max", u"readonly", u"Max:");
    QVAddDialogField(request, u"FilterGroup", u"group", u"Filter Information");
    QVAddDialogField(request, u"Description", u"readonly", u"Description");
    QVAddDialogField(request, u"MinWavelength", u"readonly", u"Min Wavelength");
    QVAddDialogField(request, u"MaxWavelength", u"readonly", u"Max Wavelength");
    return request;
}

// ---- configure ----

void CFilterWheelConfigDlg::OnInitDialog() {
    qvCommType commType = qvCommType(0);
    int32_t port = 0;
    Variant deviceName;
    m_pDevice->GetCommParams(&commType, &port, &deviceName, nullptr, nullptr, nullptr, nullptr);
    std::u16string name, uniqueId;
    m_pDevice->GetName(&name);
    m_pDevice->GetUniqueId(&uniqueId);
    int32_t position = 0;
    m_pDevice->GetIndexPosition(&position, Variant(int32_t{0}));
    m_pDevice->GetIndexMinPosition(&m_MinPosition, Variant());
    m_pDevice->GetIndexMaxPosition(&m_MaxPosition, Variant());
    Variant motor, logEnabled, logLevel;
    m_pDevice->GetDeviceConfigProperty(qvDevConfigMotorIndex, &motor);
    m_pDevice->GetDeviceConfigProperty(qvDevConfigLogEnabled, &logEnabled);
    m_pDevice->GetDeviceConfigProperty(qvDevConfigLogLevel, &logLevel);
    // The level stays -1 when the stored property can't be read as a number. A fractional level is
    // cut, not rounded, when handed to ShowLogging: 2.7 becomes 2.
    double level = -1;
    if (SUCCEEDED(logLevel.changeType(VT_R8))) level = logLevel.dblVal;

    std::u16string deviceNameText;
    // An empty variant means no device name was given, and the field then stays blank.
    if (deviceName.vt != VT_EMPTY) deviceName.toText(&deviceNameText);
    m_Fields[u"Interface"] = Decimal(static_cast<int32_t>(commType));
    m_Fields[u"Port"] = Decimal(port);
    m_Fields[u"DeviceName"] = deviceNameText;
    m_Fields[u"Name"] = name;
    m_Fields[u"UniqueID"] = uniqueId;
    m_Fields[u"MinPosition"] = Decimal(m_MinPosition);
    m_Fields[u"MaxPosition"] = Decimal(m_MaxPosition);
    m_Fields[u"Motor"] = Decimal(LongOf(motor, 0));
    ShowLogging(LongOf(logEnabled, 0) != 0, static_cast<int32_t>(level));
    LoadPosition(position);
}

void CFilterWheelConfigDlg::LoadPosition(int32_t position) {
    std::u16string description;
    double low = 0, high = 0;
    // The fields below replace what the user typed for the position in view, so edits worth
    // keeping must go through StorePosition first, as OnDeltaposPositionSpin does.
    m_pDevice->GetFilterInfo(position, &description, &low, &high);
    Variant extended;
    m_pDevice->GetExtendedPositionInfo(position, &extended);
    m_Fields[u"Position"] = Decimal(position);
    m_Fields[u"FilterDescription"] = description;
    m_Fields[u"MinWavelength"] = ExactText(low);
    m_Fields[u"MaxWavelength"] = ExactText(high);
    m_Fields[u"ExtendedInfo"] = Decimal(LongOf(extended, 0));
}

bool CFilterWheelConfigDlg::ReadEdits(double* low, double* high) {
    int32_t port = 0;  // shown, not stored, but read as the integer it is
    // The extended information is stored as its text and saved as a 32-bit
    // number, so it must read as one.
    int32_t extended = 0;
    // Reading stops at the first refused field, which may leave low already written and high not.
    // Callers may use the two values only when this returns true.
    return ExchangeInt(u"Port", &port) && ExchangeDouble(u"MinWavelength", low) &&
           ExchangeDouble(u"MaxWavelength", high) && ExchangeInt(u"ExtendedInfo", &extended);
}

void CFilterWheelConfigDlg::StorePosition(int32_t position, double low, double high) {
    // SetFilterInfo adds a record when the position has none. Stepping from 4 to 5 therefore gives
    // position 4 a record even if nothing was typed, and a later Save writes a sub-key for it.
    m_pDevice->SetFilterInfo(position, Field(u"FilterDescription"), low, high);
    m_pDevice->SetExtendedPositionInfo(position, Variant(Field(u"ExtendedInfo")));
}

void CFilterWheelConfigDlg::OnDeltaposPositionSpin(const QVDialogFields& edited, int32_t delta) {
    // Must come first: the position being left and the edits are all taken from the fields this
    // fills. The dialog keeps no current position of its own, and spinning here pages through the
    // list without moving the wheel.
    ReadControls(edited);
    const int32_t leaving = ToInt(Field(u"Position"));
    const int32_t next = leaving + delta;
    double low = 0, high = 0;
    // An unreadable edit holds the dialog on its position, since loading the next one would
    // overwrite what was typed.
    if (!ReadEdits(&low, &high)) return;
    // Tested before storing, so a step past either end changes nothing in the engine.
    if (next < m_MinPosition || next > m_MaxPosition) return;
    StorePosition(leaving, low, high);
    LoadPosition(next);
}

bool CFilterWheelConfigDlg::OnOK(const QVDialogFields& edited) {
    ReadControls(edited);
    double low = 0, high = 0;
    // Read before the first store, so a refused field leaves the engine and the registry as they
    // were.
    if (!ReadEdits(&low, &high)) return false;
    // Each step is tried, and the dialog closes all the same.
    Attempt([&] { StorePosition(ToInt(Field(u"Position")), low, high); });
    // Separate attempts, so that a failed store doesn't keep the logging from being stored or the
    // rest from being saved. Only the position in view needs storing above, because the others
    // were stored as the spin left them.
    Attempt([&] { StoreLogging(*m_pDevice); });
    Attempt([&] { m_pDevice->Save(); });
    return true;
}

bool CFilterWheelConfigDlg::OnAction(const std::u16string& action, const QVDialogAction& decoded) {
    if (action == u"spin") {
        OnDeltaposPositionSpin(decoded.fields, ToInt(decoded.value));
    } else if (action == u"check") {
        // The window shows the fields anew: what was typed so far stays.
        ReadControls(decoded.fields);
        // The check box sends its new state as the value: "1" is ticked, anything else is not.
        OnEnableLogging(decoded.value == u"1");
    } else if (action == u"ok") {
        // The result is dropped because true from OnAction means that the action was known, not
        // that the edits were accepted.
        OnOK(decoded.fields);
    } else {
        return false;
    }
    return true;
}

QVComponentDialogRequest CFilterWheelConfigDlg::Request() {
    QVComponentDialogRequest request =
        NewRequest(kQVFilterWheelConfigDialog, u"Filter Wheel Configure");
    request.texts[u"icon"] = kQVFilterWheelIcon;
    QVAddDialogField(request, u"CommGroup", u"group", u"Communications Settings");
    // The field's value is the entry's number, not its place in the list: communication type 3
    // selects "IP", which stands second.
    QVAddDialogField(request, u"Interface", u"list", u"Interface:", ListEntries(kInterfaces));
    QVAddDialogField(request, u"Port", u"digits", u"Port:");
    QVAddDialogField(request, u"DeviceName", u"edit", u"Device Name:");
    QVAddDialogField(request, u"Name", u"edit", u"Description:");
    QVAddDialogField(request, u"UniqueID", u"readonly", u"Unique ID:");
    QVAddDialogField(request, u"WheelGroup", u"group", u"Filter Wheel Properties");
    QVAddDialogField(request, u"MinPosition", u"readonly", u"Min Position");
    QVAddDialogField(request, u"MaxPosition", u"readonly", u"Max Position:");
    QVAddDialogField(request, u"FilterGroup", u"group", u"Filter Settings");
    // Also the limits that OnDeltaposPositionSpin tests, so the spin offers what the dialog
    // accepts.
    QVAddDialogField(request, u"Position", u"spin", u"Position:", Range(m_MinPosition, m_MaxPosition));
    QVAddDialogField(request, u"MinWavelength", u"digits", u"Min Wavelength:");
    QVAddDialogField(request, u"MaxWavelength", u"digits", u"Max Wavelength:");
    QVAddDialogField(request, u"FilterDescription", u"edit", u"Description:");
    QVAddDialogField(request, u"ExtendedInfo", u"edit", u"Extended Info:");
    AddLoggingFields(request);
    return request;
}

// ---- the engine's dialogs ----

HRESULT CQVFilterWheelObject::Configure() {
    // The dialog is a temporary that lives until Run returns. S_OK is the answer after Cancel as
    // well, so callers can't tell from it whether anything was saved.
    CFilterWheelConfigDlg(this).Run();
    return S_OK;
}

// The setup window is modeless: the call returns at once, and a second one
// brings up the same window.
HRESULT CQVFilterWheelObject::Setup() {
    // The engine keeps the dialog, and the dialog holds a plain pointer back to the engine.
    // Uninitialize and the destructor hide it for that reason, and after Uninitialize the next
    // call makes a new one.
    if (!m_pSetupDialog) m_pSetupDialog = std::make_shared<CFilterWheelSetupDlg>(this);
    CQVAccessoryDialog::ShowModeless(m_pSetupDialog);
    return S_OK;
}
