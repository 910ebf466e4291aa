// The laser setup dialog, and the engine's Configure that runs it.

#include "hardware/QVLaser/laser_dialog.h"

using namespace QVSYSTEMLIBLib;

namespace com = kestrola::com;
using com::Variant;

namespace {

using Entry = CQVAccessoryDialog::Entry;
constexpr Entry kBaudRates[] = {{u"57600", 57600}, {u"115200", 115200}};
constexpr Entry kDataBits[] = {{u"4", 4}, {u"5", 5}, {u"6", 6}, {u"7", 7}, {u"8", 8}};
// The values are the Win32 codes, not the numbers of bits: 0 stands for one stop bit, 1 for one
// and a half, 2 for two.
constexpr Entry kStopBits[] = {{u"1", 0}, {u"1.5", 1}, {u"2", 2}};
// Sorted by text, so an entry's position differs from its value: "Even" comes first but has the
// Win32 code 2. Code must go by the value and not by the row.
constexpr Entry kParities[] = {
    {u"Even", 2}, {u"Mark", 3}, {u"No Parity", 0}, {u"Odd", 1}, {u"Space", 4}};

}  // namespace

// Fills m_Fields from the engine. The keys have to be the ones Request gives its fields and OnOK
// reads back; a key spelled differently would lose its value.
void CLaserSetupDlg::OnInitDialog() {
    qvCommType commType = qvCommType(0);
    int32_t port = 0;
    Variant deviceName, baud, dataBits, parity, stopBits;
    m_pDevice->GetCommParams(&commType, &port, &deviceName, &baud, &dataBits, &parity, &stopBits);
    std::u16string name, uniqueId, version;
    m_pDevice->GetName(&name);
    m_pDevice->GetUniqueId(&uniqueId);
    com::BSTR versionText = nullptr;
    if (SUCCEEDED(m_pDevice->GetVersion(&versionText)) && versionText)
        version = std::u16string(com::bstrView(versionText));
    // Runs after a failed call too: SysFreeString accepts null. The text was copied into version
    // before.
    com::SysFreeString(versionText);
    Variant logEnabled, logLevel;
    m_pDevice->GetDeviceConfigProperty(qvDevConfigLogEnabled, &logEnabled);
    m_pDevice->GetDeviceConfigProperty(qvDevConfigLogLevel, &logLevel);

    std::u16string deviceNameText;
    if (deviceName.vt != VT_EMPTY) deviceName.toText(&deviceNameText);
    m_Fields[u"Port"] = Decimal(port);
    m_Fields[u"DeviceName"] = deviceNameText;
    m_Fields[u"BaudRate"] = Decimal(Listed(kBaudRates, LongOf(baud)));
    m_Fields[u"DataBits"] = Decimal(Listed(kDataBits, LongOf(dataBits)));
    m_Fields[u"Parity"] = Decimal(Listed(kParities, LongOf(parity)));
    m_Fields[u"StopBits"] = Decimal(Listed(kStopBits, LongOf(stopBits)));
    m_Fields[u"Name"] = name;
    m_Fields[u"UniqueID"] = uniqueId;
    m_Fields[u"Version"] = version;
    // An enabled flag that cannot be read counts as off, through the fallback 0.
    ShowLogging(LongOf(logEnabled, 0) != 0, LongOf(logLevel));
}

// The port is checked before anything reaches the engine, so a refused port leaves the device as
// it was. After that the steps are independent: if opening the port raises an error, name and
// logging are still stored and saved.
bool CLaserSetupDlg::OnOK(const QVDialogFields& edited) {
    ReadControls(edited);
    int32_t port = 0;
    if (!ExchangeInt(u"Port", &port)) return false;
    // A field without a readable number becomes -1, which is passed on and not stopped here.
    const auto number = [&](const char16_t* key) { return Variant(ToInt(Field(key), -1)); };
    // Each step is tried: a failure was reported by the device itself, and
    // the dialog closes all the same.
    const auto attempt = [](auto&& step) {
        // Catches _com_error alone; any other exception leaves OnOK. A failure status that a step
        // merely returns is dropped.
        try {
            step();
        } catch (const _com_error&) {
        }
    };
    attempt([&] {
        m_pDevice->OpenCommunicationsEx(qvSerial, port, Variant(Field(u"DeviceName")),
                                        number(u"BaudRate"), number(u"DataBits"),
                                        number(u"Parity"), number(u"StopBits"));
    });
    attempt([&] { m_pDevice->UpdateCommSetting(qvCPTFlowCtrl, Variant(int32_t{4})); });
    attempt([&] { m_pDevice->SetName(Field(u"Name")); });
    attempt([&] { StoreLogging(*m_pDevice); });
    // Has to stay last, so that what the steps before it changed is part of what gets saved.
    attempt([&] { m_pDevice->Save(); });
    return true;
}

// Returns false for an action it does not know, and true for the two it handles.
bool CLaserSetupDlg::OnAction(const std::u16string& action, const QVDialogAction& decoded) {
    if (action == u"check") {
        // The window shows the fields anew: what was typed so far stays.
        ReadControls(decoded.fields);
        OnEnableLogging(decoded.value == u"1");
    } else if (action == u"ok") {
        OnOK(decoded.fields);
    } else {
        return false;
    }
    return true;
}

// Describes the fields without their values, which come from m_Fields. DeviceName is read-only for
// the user, yet OnOK hands it back to the engine when it opens the port; UniqueID and Version are
// for display and are not written back.
QVComponentDialogRequest CLaserSetupDlg::Request() {
    QVComponentDialogRequest request = NewRequest(kQVLaserSetupDialog, u"Laser");
    QVAddDialogField(request, u"SerialGroup", u"group", u"Serial Communications Parameters");
    QVAddDialogField(request, u"Port", u"digits", u"Port:");
    QVAddDialogField(request, u"DeviceName", u"readonly", u"DevName:");
    QVAddDialogField(request, u"BaudRate", u"list", u"BaudRate:", ListEntries(kBaudRates));
    QVAddDialogField(request, u"DataBits", u"list", u"DataBits:", ListEntries(kDataBits));
    QVAddDialogField(request, u"Parity", u"list", u"Parity:", ListEntries(kParities));
    QVAddDialogField(request, u"StopBits", u"list", u"StopBits:", ListEntries(kStopBits));
    QVAddDialogField(request, u"PropertiesGroup", u"group", u"Properties");
    QVAddDialogField(request, u"Name", u"edit", u"Name:");
    QVAddDialogField(request, u"UniqueID", u"readonly", u"UniqueID:");
    QVAddDialogField(request, u"Version", u"readonly", u"Version:");
    AddLoggingFields(request);
    return request;
}

// Answers S_OK however the dialog ended, so a caller cannot tell OK from Cancel by the status.
HRESULT CQVLaserObject::Configure() {
    CLaserSetupDlg(this).Run();
    return S_OK;
}
