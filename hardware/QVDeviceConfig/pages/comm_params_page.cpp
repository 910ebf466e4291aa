/*
 * Runs the wizard page on which the user picks a device's controller and connection, and writes
 * the choice back to the device. Values live in three places: the controls, the page members,
 * which ToControls and FromControls exchange with them, and m_Record, which LoadFromDevice fills
 * and OnKillActive writes out. The lists depend on each other, so they are filled in order: the
 * controller decides the communication types, and the first of those decides between a plain port
 * box and a COM list. If a database is missing, m_Device stays null and the page's event handlers
 * return at once.
 */
#include "hardware/QVDeviceConfig/pages/comm_params_page.h"

#include <map>

#include "platform/os/case_compare.h"

using namespace QVSYSTEMLIBLib;
namespace com = kestrola::com;

namespace {

// The keys are the codes kept as item data and stored in the device; the texts are only for
// display. OnSelchangeCommType also accepts code 5, which has no text here.
const std::map<int32_t, const char16_t*> kCommTypes = {
    {1, u"GPIB"}, {2, u"Serial"}, {3, u"IP"}, {4, u"USB"}};
// Each key is the rate itself. ApplySerialDefaults looks rates up with at(), which throws on a
// missing key, so a rate used there needs an entry here.
const std::map<int32_t, const char16_t*> kBauds = {{1200, u"1200"},   {9600, u"9600"},
                                                   {19200, u"19200"}, {38400, u"38400"},
                                                   {57600, u"57600"}, {115200, u"115200"}};
const std::map<int32_t, const char16_t*> kParities = {
    {0, u"No Parity"}, {1, u"Odd"}, {2, u"Even"}, {3, u"Mark"}, {4, u"Space"}};
// The code is not the number of stop bits: 0 shows 1, 1 shows 1.5 and 2 shows 2.
const std::map<int32_t, const char16_t*> kStopTexts = {{0, u"1"}, {1, u"1.5"}, {2, u"2"}};

// An unknown code gives an empty text rather than null, so callers can pass the result straight
// on.
const char16_t* CommTypeName(int32_t type) {
    const auto found = kCommTypes.find(type);
    return found == kCommTypes.end() ? u"" : found->second;
}

// The name a device called "unknown" shows in the page's tab.
const char16_t* TypeDescription(int32_t type) {
    switch (type) {
    case 1: return u"A Multi Channel Detector";
    case 2: return u"A Single Channel Detector";
    case 3: return u"A Mono";
    case 4: return u"A Filter Wheel";
    case 5: return u"A Polarizer";
    case 6: return u"A Temperature Controller";
    case 7: return u"An XY Stage Controller";
    case 13: return u"A Titrator Controller";
    case 17: return u"A Microscope Controller";
    // Null tells InitControls to keep the device's own name in the tab.
    default: return nullptr;
    }
}

}  // namespace

// Creates the controls, then looks for the databases the page relies on. The device is taken only
// at the very end, once they have all been found.
CDevCommParamsPage::CDevCommParamsPage(IQVSystemReqd* device) : CDevicePage(nullptr) {
    AddControl(kController, QVControlKind::DropList, {}, u"Special Types");
    AddControl(kIdentifier, QVControlKind::Edit, {}, u"ID").enabled = false;
    AddControl(kCommType, QVControlKind::DropList, {}, u"Communications Type");
    AddControl(kPortLabel, QVControlKind::Static, u"Port Number");
    AddControl(kPort, QVControlKind::Edit);
    AddControl(kSerialPort, QVControlKind::DropList);
    AddControl(kHardwareIdLabel, QVControlKind::Static, u"Hardware identifier");
    AddControl(kHardwareId, QVControlKind::Edit);
    AddControl(kChannelLabel, QVControlKind::Static, u"Channel").visible = false;
    AddControl(kChannel, QVControlKind::Edit).visible = false;
    AddControl(kBaud, QVControlKind::DropList, {}, u"Baud rate");
    AddControl(kParity, QVControlKind::DropList, {}, u"Parity");
    AddControl(kStopBits, QVControlKind::DropList, {}, u"Stop bits");
    AddControl(kDataBits, QVControlKind::Edit, {}, u"Data bits");
    AddControl(kExternalFilterWheel, QVControlKind::Check, u"External Filter Wheel");
    AddControl(kMakerLabel, QVControlKind::Static, u"Manufacturer");
    // In a sorted list an entry's position depends on its text, so code that selects an entry
    // needs the index AddString returns.
    AddControl(kMaker, QVControlKind::DropList).sorted = true;
    AddControl(kBaseUnitsLabel, QVControlKind::Static, u"Base Units");
    AddControl(kBaseUnits, QVControlKind::DropList).sorted = true;
    AddControl(kGpibAddress, QVControlKind::Check, u"GPIB = 6   (IGA)");
    AddControl(kModelLabel, QVControlKind::Static, u"Model");
    AddControl(kModel, QVControlKind::DropList);
    AddControl(kInputGroup, QVControlKind::Group, u"Make a Selection");
    // Radios with the same group number exclude each other. Voltage and Current appear in several
    // groups, so the group number and not the text tells them apart.
    const struct {
        int32_t id;
        const char16_t* text;
        int32_t group;
    } radios[] = {{kInput1, u"Input 1", 1},         {kInput2, u"Input 2", 1},
                  {kMono2, u"Mono 2", 2},           {kMono1, u"Mono 1", 2},
                  {kOrdavexVoltage, u"Voltage", 3}, {kOrdavexCurrent, u"Current", 3},
                  {kOrdavexPhoton, u"Photon", 3},   {kGorvaneVoltage, u"Voltage", 4},
                  {kGorvaneCurrent, u"Current", 4}, {kCarilloVoltage, u"Voltage", 5},
                  {kCarilloCurrent, u"Current", 5}, {kNoctaneCurrent, u"Current", 6},
                  {kNoctaneVoltage, u"Voltage", 6}};
    for (const auto& radio : radios) {
        // The group box goes in just before the first radio of group 4, so this test depends on
        // kGorvaneVoltage standing ahead of kGorvaneCurrent in the table.
        if (radio.id == kGorvaneVoltage)
            AddControl(kGorvaneGroup, QVControlKind::Group, u"Select Input Type");
        AddControl(radio.id, QVControlKind::Radio, radio.text).radioGroup = radio.group;
    }
    AddControl(kHint, QVControlKind::Static);
    AddControl(kConfigPathLabel, QVControlKind::Static, u"Select a config file path");
    AddControl(kConfigPath, QVControlKind::Edit);
    AddControl(kSecondDisplay, QVControlKind::Check, u"Create second display channel");
    AddControl(kSecondName, QVControlKind::Edit);
    AddControl(kDisplayLabel, QVControlKind::Static, u"Display Parameter");
    AddControl(kDisplayParameter, QVControlKind::DropList);
    AddControl(kSecondParameter, QVControlKind::DropList);

    m_ControllerLoaded = m_Controllers.IsFileFound();
    m_UsbLoaded = m_Usb.IsFileFound();
    m_PciLoaded = m_Pci.IsFileFound();
    m_Mono = std::make_unique<CQVMonoDatabase>();
    m_MonoLoaded = m_Mono->IsDatabaseFound();
    CheckDetectorDatabase();
    // This is the page's on switch: with one database missing m_Device stays null, and the event
    // handlers test for that before they touch the device.
    if (m_ControllerLoaded && m_UsbLoaded && m_PciLoaded && m_MonoLoaded && m_DetectorFound)
        m_Device = device;
}

CDevCommParamsPage::~CDevCommParamsPage() = default;

// These two values come from the caller and are separate from m_DeviceClass and m_DeviceType,
// which InitControls reads from the device. OnInitDialog already uses them, so they must be set
// before it runs.
void CDevCommParamsPage::SetDeviceClassAndType(int32_t deviceClass, int32_t deviceType) {
    m_WizardClass = deviceClass;
    m_WizardType = deviceType;
}

// Writes the members over whatever the fields show, so text typed since the last FromControls is
// lost. Drop lists are not covered: their selection lives in the control and is read with
// SelectedData.
void CDevCommParamsPage::ToControls() {
    SetText(kChannel, QVDecimal(m_Channel));
    SetText(kHardwareId, m_HardwareId);
    SetText(kPort, QVDecimal(m_Port));
    SetText(kIdentifier, QVDecimal(m_Identifier));
    SetCheck(kGpibAddress, m_GpibSix);
    SetText(kHint, m_Hint);
    SetText(kDataBits, QVDecimal(m_DataBits));
    SetText(kConfigPath, m_ConfigPathText);
    SetCheck(kExternalFilterWheel, m_ExternalWheel);
    SetCheck(kSecondDisplay, m_SecondDisplayOn);
    SetText(kSecondName, m_SecondNameText);
}

// One bad field does not stop the rest. With "abc" as the port and "8" as the data bits, the port
// member keeps its value, the data bits become 8 and the result is false.
bool CDevCommParamsPage::FromControls() {
    // An integer field is read whole; one that is not keeps the value held,
    // and the framework's message says so once.
    bool read = true;
    const auto take = [&](int32_t id, int32_t* member) {
        int32_t value = 0;
        if (QVWholeInteger(GetText(id), &value))
            *member = value;
        else
            read = false;
    };
    take(kChannel, &m_Channel);
    m_HardwareId = GetText(kHardwareId);
    take(kPort, &m_Port);
    take(kIdentifier, &m_Identifier);
    m_GpibSix = GetCheck(kGpibAddress);
    m_Hint = GetText(kHint);
    take(kDataBits, &m_DataBits);
    m_ConfigPathText = GetText(kConfigPath);
    m_ExternalWheel = GetCheck(kExternalFilterWheel);
    m_SecondDisplayOn = GetCheck(kSecondDisplay);
    m_SecondNameText = GetText(kSecondName);
    if (!read) QVWizardMessage(u"Please enter an integer.");
    return read;
}

int32_t CDevCommParamsPage::SelectedController() const {
    const int32_t selected = SelectedData(kController, -1);
    // With nothing selected, wizard classes 3 and 4 work with controller 0, so FillCommTypes can
    // still ask for communication types; otherwise the -1 is passed on.
    if (GetCurSel(kController) < 0 && (m_WizardClass == 4 || m_WizardClass == 3)) return 0;
    return selected;
}

bool CDevCommParamsPage::OnInitDialog() {
    if (!m_Device) return true;
    UpdateWizardButtons();
    InitControls();
    ToControls();
    SetCurSel(kController, m_WizardClass == 3 && m_WizardType == 7 ? 1 : 0);
    // Called by hand so that the controls depending on the controller follow the selection just
    // made.
    OnSelchangeControllerType();
    return true;
}

// Each visit reloads the page from the device and goes back to the first controller in the list.
bool CDevCommParamsPage::OnSetActive() {
    if (!m_Device) return true;
    UpdateWizardButtons();
    // Runs before InitControls because it writes the selected communication type to the device.
    // LoadFromDevice then reads that choice back into m_Record instead of an older one.
    OnSelchangeCommType();
    InitControls();
    SetCurSel(kController, 0);
    OnSelchangeControllerType();
    return true;
}

void CDevCommParamsPage::UpdateWizardButtons() {
    qv_device::DeviceType(Device());
    SetWizardButtons(PSWIZB_NEXT);
}

// Rebuilds the page from the device. The order matters: the device values come first, the
// controller list needs the device type, and the communication types need the selected controller.
void CDevCommParamsPage::InitControls() {
    const int32_t type = qv_device::DeviceType(Device());
    std::u16string name = qv_device::Name(Device());
    // Only the tab text and the check for the manual mono below use this name; the device itself
    // is not renamed.
    if (kestrola::os::equalsNoCase(name, u"unknown"))
        if (const char16_t* description = TypeDescription(type)) name = description;
    SetTabText(name + u" - " + qv_device::UniqueId(Device()));

    m_DeviceClass = qv_device::DeviceClass(Device());
    m_DeviceType = type;
    if (m_DeviceClass == 1 && m_DeviceType == 1) Enable(kHardwareId, true);
    LoadFromDevice();
    Enable(kCommType, true);
    Enable(kController, true);
    Enable(kPort, true);

    // A mono takes its controllers from the mono database by its name, while other devices take
    // theirs from the controller database by device type.
    if (m_DeviceType == 3) {
        if (!m_Mono) {
            m_Mono = std::make_unique<CQVMonoDatabase>();
            m_MonoLoaded = m_Mono->IsDatabaseFound();
        }
        if (!m_Mono->IsDatabaseFound()) return;
        FillMonoControllerList();
    } else {
        FillControllerList();
    }
    FillCommTypes();
    FillSerialSettings();
    ShowSerialControls(false);
    ResetContent(kSerialPort);
    // This device has nothing to choose, so the connection controls are locked. It has to come
    // after the general enabling and after FillCommTypes, which sets the state of kCommType
    // itself.
    if (m_DeviceType == 3 && name == u"Minivex_Manual") {
        Enable(kCommType, false);
        Enable(kController, false);
        Enable(kPort, false);
    }
    if (m_WizardClass == 4) Enable(kController, false);
    ResetContent(kBaseUnits);
    SetCurSel(kBaseUnits, AddString(kBaseUnits, u"nm", 3));
    AddString(kBaseUnits, u"A", 4);
    SetCheck(kInput1, true);
    SetCheck(kMono1, true);
    SetCheck(kInput2, false);
    SetCheck(kMono2, false);
    // Comes after the lists are filled, as filling them runs selection handlers. The callers run
    // OnSelchangeControllerType once more after this.
    HideOptionalControls();
    ToControls();
}

// Has to run before the lists are filled: FillCommTypes, FillPortList and FillSerialSettings take
// their starting values from m_Record.
void CDevCommParamsPage::LoadFromDevice() {
    m_Record.commType = qv_device::ReadCommInt(Device(), qvCPTCommType);
    m_Record.port = qv_device::ReadCommInt(Device(), qvCPTPortNum);
    m_Record.baud = qv_device::ReadCommInt(Device(), qvCPTBaudRate);
    m_Record.dataBits = qv_device::ReadCommInt(Device(), qvCPTDatabits);
    m_Record.parity = qv_device::ReadCommInt(Device(), qvCPTParitybits);
    m_Record.stopBits = qv_device::ReadCommInt(Device(), qvCPTStopbits);
    m_Record.deviceName = qv_device::ReadCommText(Device(), qvCPTDeviceName);
    // The device stores its channel less one (in 32-bit words that wrap, so
    // that any stored number, even the largest, comes back as it was).
    m_Channel = static_cast<int32_t>(
        static_cast<uint32_t>(qv_device::GetConfigInt(Device(), qvDevConfigDeviceNum)) + 1u);
    m_ControllerType = qv_device::GetConfigInt(Device(), qvDevConfigControllerType);
}

void CDevCommParamsPage::HideOptionalControls() {
    for (int32_t id : {kBaseUnitsLabel, kBaseUnits, kInputGroup, kInput1, kInput2, kMono1, kMono2,
                       kOrdavexVoltage, kOrdavexCurrent, kOrdavexPhoton, kGorvaneGroup,
                       kGorvaneVoltage, kGorvaneCurrent, kCarilloVoltage, kCarilloCurrent,
                       kNoctaneCurrent, kNoctaneVoltage, kGpibAddress, kModelLabel, kModel,
                       kChannelLabel, kChannel, kMakerLabel, kMaker, kConfigPathLabel, kConfigPath,
                       kHardwareIdLabel, kHardwareId, kSecondDisplay, kSecondName, kDisplayLabel,
                       kDisplayParameter, kSecondParameter})
        Show(id, false);
    // Only the member is cleared here; the text on the page changes with the next ToControls.
    m_Hint.clear();
}

// Lists the controllers for the device type and selects the first one. It ends by running the
// selection handler, which FillMonoControllerList does not do.
void CDevCommParamsPage::FillControllerList() {
    ResetContent(kController);
    m_Controllers.SetDeviceType(m_DeviceType);
    int32_t value = -1;
    m_Controllers.GetFirstController(&value);
    // When the database offers no first controller, these two wizard classes still get one entry:
    // code 1 for class 3 with type 7, otherwise code 0.
    if (value == -1 && (m_WizardClass == 4 || m_WizardClass == 3))
        value = m_WizardClass == 3 && m_WizardType == 7 ? 1 : 0;
    const auto nameOf = [&](int32_t type) {
        std::u16string name = ControllerName(type);
        // The suffix is only for display. The item data keeps the plain controller code, and
        // ControllerName still returns the name without it.
        if (m_DeviceType == 2 && (name == u"Carillo" || name == u"Noctane")) name += u" Aux";
        return name;
    };
    if (value != -1) AddString(kController, nameOf(value), value);
    while (m_Controllers.GetNextController(&value)) {
        if (value == -1) continue;
        // The USB camera families after "Noctane" belong to detectors only.
        if (ControllerName(value) == u"Noctane" && m_DeviceType != 2) break;
        const std::u16string name = nameOf(value);
        // Entries are compared by the text shown, so when two codes share a name the first one
        // stays and the second is dropped.
        if (!HasEntry(kController, name)) AddString(kController, name, value);
    }
    SetCurSel(kController, 0);
    // With an empty list the controller type keeps its previous value.
    m_ControllerType = SelectedData(kController, m_ControllerType);
    OnSelchangeControllerType();
}

void CDevCommParamsPage::FillMonoControllerList() {
    ResetContent(kController);
    // The mono has to be selected first, since the calls below step through the controllers it
    // supports.
    m_Mono->SelectMono(qv_device::Name(Device()));
    int32_t value = -1;
    for (bool more = m_Mono->GetFirstSupportedController(&value); more;
         more = m_Mono->GetNextSupportedController(&value)) {
        if (value == -1) continue;
        const std::u16string name = ControllerName(value);
        if (!HasEntry(kController, name)) AddString(kController, name, value);
    }
    SetCurSel(kController, 0);
    m_ControllerType = SelectedData(kController, m_ControllerType);
}

// Offers the communication types of the selected controller and sets up the port and serial fields
// for the first of them, which is the one selected.
void CDevCommParamsPage::FillCommTypes() {
    ResetContent(kCommType);
    m_ControllerType = SelectedData(kController, -1);
    const int32_t controller = SelectedController();
    if (controller != -1) {
        int32_t type = -1;
        m_Controllers.GetFirstCommType(controller, &type);
        if (type != -1) AddString(kCommType, CommTypeName(type), type);
        while (m_Controllers.GetNextCommType(&type)) AddString(kCommType, CommTypeName(type), type);
    }
    // This wizard type gets USB in addition to what the database lists; OnSelchangeCommType has a
    // matching case that presets its product ID.
    if (m_WizardClass == 3 && m_WizardType == 9) AddString(kCommType, u"USB", 4);
    SetCurSel(kCommType, 0);
    // A single entry leaves nothing to choose, so the list is enabled only from two entries on.
    Enable(kCommType, GetCount(kCommType) >= 2);
    SelectString(kCommType, GetEntryText(kCommType, 0));
    const int32_t first = GetItemData(kCommType, 0, -1);
    if (first == 2) {
        ShowSerialControls(true);
        FillPortList();
        ResetContent(kBaud);
        // These controllers get a shortened list of rates. It has to contain the rate
        // ApplySerialDefaults selects next: 1200 for controller 11, and 19200 for 42 and 45.
        if (controller == 11) {
            AddString(kBaud, u"1200", 1200);
        } else if (controller == 42) {
            for (int32_t baud : {1200, 9600, 19200, 38400}) AddString(kBaud, kBauds.at(baud), baud);
        } else if (controller == 45) {
            AddString(kBaud, u"19200", 19200);
        } else {
            FillSerialSettings();
        }
        // Runs after the lists are filled, because it finds its defaults by searching the entries
        // for their text.
        ApplySerialDefaults(controller);
    } else {
        ShowSerialControls(false);
        ResetContent(kSerialPort);
        // For USB the same number field holds a product ID, so only its label changes.
        SetText(kPortLabel, first == 4 ? u"Product ID" : u"Port Number");
    }
    // The port follows the connection: a serial one takes the COM entry FillPortList selected,
    // GPIB with controller 17 takes 3, and the others take the port stored in the device.
    if (first == 2) {
        m_Port = SelectedData(kSerialPort, 0);
    } else if (first == 1 && controller == 17) {
        m_Port = 3;
    } else {
        m_Port = m_Record.port;
    }
    m_HardwareId = m_Record.deviceName;
    ToControls();
}

// The COM list and the plain port box take turns, so exactly one of them is shown. The serial
// settings are only greyed out, not hidden.
void CDevCommParamsPage::ShowSerialControls(bool show) {
    Show(kSerialPort, show);
    Show(kPort, !show);
    for (int32_t id : {kBaud, kStopBits, kParity, kDataBits}) Enable(id, show);
}

void CDevCommParamsPage::FillPortList() {
    ResetContent(kSerialPort);
    for (int32_t port = 1; port <= 8; ++port) AddString(kSerialPort, u"COM " + QVDecimal(port), port);
    // The device's serial port is shown again: with COM 1 each visit, the
    // page would store it over the port the device (or the user) chose.
    const bool serial = m_Record.commType == 2 && m_Record.port >= 1 && m_Record.port <= 8;
    // Positions count from 0 while ports count from 1: a stored serial port 5 selects position 4,
    // which is COM 5. A stored port 12, or a port 5 stored for GPIB, falls back to COM 1.
    SetCurSel(kSerialPort, serial ? m_Record.port - 1 : 0);
}

// Preselects the entries whose codes match m_Record. A stored value without an entry, such as 4800
// baud, selects nothing; as long as that stays so, OnKillActive falls back on the record and the
// value is kept.
void CDevCommParamsPage::FillSerialSettings() {
    const auto fill = [this](int32_t id, const std::map<int32_t, const char16_t*>& table, int32_t value) {
        ResetContent(id);
        for (const auto& [key, text] : table) {
            const int32_t index = AddString(id, text, key);
            if (key == value) SetCurSel(id, index);
        }
    };
    fill(kBaud, kBauds, m_Record.baud);
    fill(kParity, kParities, m_Record.parity);
    fill(kStopBits, kStopTexts, m_Record.stopBits);
    m_DataBits = m_Record.dataBits;
}

// Sets the usual serial settings of a controller, replacing what the record had preselected. Where
// the row says so, the fields are then locked against changes.
void CDevCommParamsPage::ApplySerialDefaults(int32_t controllerType) {
    for (int32_t id : {kBaud, kDataBits, kStopBits, kParity}) Enable(id, true);
    struct Row {
        int32_t baud, parity, stop, data;
        bool enabled;
    };
    // Used for controllers without a case: 19200 baud, no parity, one stop bit (code 0) and 7 data
    // bits, all open to change.
    Row row{19200, 0, 0, 7, true};
    switch (controllerType) {
    case 1: row = {9600, 0, 0, 8, false}; break;
    case 8: row = {115200, 0, 0, 8, false}; break;
    case 10:
    case 11: row = {1200, 0, 0, 8, true}; break;
    case 15: row = {19200, 0, 0, 8, false}; break;
    // Parity code 1 is Odd and stop code 0 is one stop bit, so this row means 9600 baud, odd
    // parity, 7 data bits, locked.
    case 31: row = {9600, 1, 0, 7, false}; break;
    case 42: row = {19200, 0, 0, 8, true}; break;
    case 45:
    case 46: row = {19200, 0, 0, 8, false}; break;
    // Keeps the current selections. Because of the loop at the top, the fields are enabled even if
    // an earlier controller had locked them.
    case 43: ToControls(); return;
    default: break;
    }
    // The search goes by text, so each code is first turned into its text. The codes in the rows
    // must exist in the tables, or at() throws.
    SetCurSel(kBaud, FindStringExact(kBaud, kBauds.at(row.baud)));
    SetCurSel(kParity, FindStringExact(kParity, kParities.at(row.parity)));
    SetCurSel(kStopBits, FindStringExact(kStopBits, kStopTexts.at(row.stop)));
    m_DataBits = row.data;
    for (int32_t id : {kBaud, kDataBits, kStopBits, kParity}) Enable(id, row.enabled);
    ToControls();
}

void CDevCommParamsPage::SelectCommType(int32_t commType) {
    SelectString(kCommType, CommTypeName(commType));
}

// Adjusts the port and serial fields to the selected type. It also stores the type in the device
// immediately, without waiting for OnKillActive.
void CDevCommParamsPage::OnSelchangeCommType() {
    const int32_t commType = SelectedData(kCommType, -1);
    Show(kPort, true);
    const int32_t controller = SelectedController();
    Show(kExternalFilterWheel, false);
    Enable(kExternalFilterWheel, false);
    // The range check keeps the -1 of an empty selection out of the device.
    if (commType >= 1 && commType <= 5) qv_device::UpdateComm(Device(), qvCPTCommType, com::Variant(commType));
    switch (commType) {
    case 1:
    case 2:
        ShowSerialControls(commType == 2);
        if (commType == 2) {
            FillPortList();
        } else {
            ResetContent(kSerialPort);
        }
        SetText(kPortLabel, u"Port Number");
        Show(kHardwareId, false);
        Show(kHardwareIdLabel, false);
        // The lock-in settings depend on the connection, GPIB getting a preset port and serial a
        // hint, so they are worked out again after each change.
        if (controller == 6) UpdateLockinControls();
        break;
    case 3:
        if (controller == 7) {
            // The default name replaces only the placeholder, in either case; a name already read
            // from the field stays. The port is the same 4321 that OnInputChoice sets for this
            // controller.
            if (kestrola::os::equalsNoCase(m_HardwareId, u"unknown"))
                m_HardwareId = m_DeviceType == 2 ? u"CarilloAux" : u"Carillo";
            qv_device::UpdateComm(Device(), qvCPTPortNum, com::Variant(int32_t{4321}));
            qv_device::UpdateComm(Device(), qvCPTDeviceName, com::Variant(m_HardwareId));
        }
        ShowSerialControls(false);
        ResetContent(kSerialPort);
        SetText(kPortLabel, u"Port Number");
        break;
    case 4:
        ShowSerialControls(false);
        ResetContent(kSerialPort);
        SetText(kPortLabel, u"Product ID");
        Show(kHardwareId, false);
        Show(kHardwareIdLabel, false);
        Show(kExternalFilterWheel, true);
        if (m_WizardClass == 3 && m_WizardType == 9) {
            // Needs the ToControls after it, because FromControls would otherwise read the old
            // number back from the field.
            m_Port = 1028;
            ToControls();
        }
        break;
    case 5:
        ShowSerialControls(false);
        ResetContent(kSerialPort);
        break;
    default: break;
    }
}

// Sends control events to their handlers. Without a device it returns first, as the handlers use
// the device without a check of their own.
void CDevCommParamsPage::OnCommand(int32_t id, QVNotify code) {
    if (!m_Device) return;
    switch (id) {
    case kCommType:
        if (code == QVNotify::SelChange) OnSelchangeCommType();
        break;
    case kController:
        if (code == QVNotify::SelChange) OnSelchangeControllerType();
        break;
    case kMaker:
        if (code == QVNotify::SelChange) OnSelchangeManufacturer();
        break;
    case kModel:
        if (code == QVNotify::SelChange) OnSelchangeModel();
        break;
    case kPort:
        if (code == QVNotify::KillFocus) OnKillfocusPort();
        break;
    case kGpibAddress:
        if (code == QVNotify::Clicked) OnClickedGpibAddress();
        break;
    case kExternalFilterWheel:
        if (code == QVNotify::Clicked) FromControls();
        break;
    case kSecondDisplay:
        if (code == QVNotify::Clicked) {
            // ShowSecondDisplay looks at the member and not at the check box, so the click has to
            // be read first. Reading also saves typed text from the ToControls at its end.
            FromControls();
            ShowSecondDisplay();
        }
        break;
    default:
        // The radio buttons share this branch. Checking the control's kind keeps clicks on other
        // controls from reaching OnInputChoice.
        if (code == QVNotify::Clicked && Control(id).kind == QVControlKind::Radio) OnInputChoice(id);
        break;
    }
}

// Stores the page in the device when the user leaves it: first the fields go into m_Record, then
// the record is written, then the configuration, and last the names, which depend on the device
// type. Returning false keeps the user on the page.
bool CDevCommParamsPage::OnKillActive() {
    if (!m_Device) return true;
    // A field that is no integer keeps the page; nothing is written.
    if (!FromControls()) return false;
    m_MakerListValue = SelectedData(kMaker, -1);
    m_Record.commType = SelectedData(kCommType, m_Record.commType);
    // A serial connection takes its port from the COM list, since the plain port box is hidden
    // then. The other types use the number in the box.
    m_Record.port = m_Record.commType == 2 ? SelectedData(kSerialPort, m_Port) : m_Port;
    m_Record.deviceName = m_HardwareId;
    // The second argument is the fallback: with nothing selected, the value loaded from the device
    // is written back unchanged.
    m_Record.baud = SelectedData(kBaud, m_Record.baud);
    m_Record.stopBits = SelectedData(kStopBits, m_Record.stopBits);
    m_Record.parity = SelectedData(kParity, m_Record.parity);
    m_Record.dataBits = m_DataBits;
    // Stands between filling the record and writing it, so that a change it makes to the record
    // still reaches the device.
    ApplyControllerType();

    IQVSystemReqd* device = Device();
    qv_device::UpdateComm(device, qvCPTCommType, com::Variant(m_Record.commType));
    qv_device::UpdateComm(device, qvCPTPortNum, com::Variant(m_Record.port));
    qv_device::UpdateComm(device, qvCPTDeviceName, com::Variant(m_Record.deviceName));
    qv_device::UpdateComm(device, qvCPTBaudRate, com::Variant(m_Record.baud));
    qv_device::UpdateComm(device, qvCPTDatabits, com::Variant(m_Record.dataBits));
    qv_device::UpdateComm(device, qvCPTParitybits, com::Variant(m_Record.parity));
    qv_device::UpdateComm(device, qvCPTStopbits, com::Variant(m_Record.stopBits));
    StoreFilterWheelChannel();
    // Forces the controller type, so it must come before the line that stores m_ControllerType.
    // The display name set here is read back further down.
    if (m_WizardType == 13) {
        m_ControllerType = 31;
        qv_device::SetConfig(device, qvDevConfigDisplayName, com::Variant(u"Titrator"));
    }
    if (m_WizardType == 6) {
        StoreTemperatureMaker();
        qv_device::UpdateComm(device, qvCPTFlowCtrl, com::Variant(m_Record.flow));
    }
    qv_device::SetConfig(device, qvDevConfigControllerType, com::Variant(m_ControllerType));
    // Reverses the addition in LoadFromDevice: channel 1 is stored as 0 and channel 2 as 1. The
    // subtraction is unsigned because the lowest 32-bit number less one would overflow a signed
    // type, which is undefined.
    qv_device::SetConfig(device, qvDevConfigDeviceNum,
                         com::Variant(static_cast<int32_t>(static_cast<uint32_t>(m_Channel) - 1u)));
    qv_device::SetConfig(device, qvDevConfigSerialNum, com::Variant(m_SerialNumber));
    qv_device::SetConfig(device, qvDevConfigManufacturer, com::Variant(m_MakerListValue));
    // Controllers in this list store the value of m_Manufacturer, the others store 1.
    static constexpr int32_t kOwnMakers[] = {6, 10, 11, 12, 31, 42, 43, 45, 46};
    const bool ownMaker = std::find(std::begin(kOwnMakers), std::end(kOwnMakers), m_ControllerType) !=
                          std::end(kOwnMakers);
    qv_device::SetConfig(device, qvDevConfigManufacturer, com::Variant(ownMaker ? m_Manufacturer : 1));
    StoreControllerProperties();

    // Read only now, after the calls above that can change it. StoreDetectorSettings uses it to
    // see whether the detector still carries a placeholder name.
    const std::u16string displayName = qv_device::GetConfigText(device, qvDevConfigDisplayName);
    const int32_t type = qv_device::DeviceType(device);
    static const std::map<int32_t, const char16_t*> kDisplayNames = {
        {4, u"Filter Wheel"}, {5, u"Polarizer"}, {6, u"Temperature Controller"},
        {7, u"XY Stage"},     {13, u"Titrator"}, {17, u"Microscope"}};
    if (type == 1 || type == 2) {
        StoreDetectorSettings(displayName);
    } else if (type == 3) {
        qv_device::SetConfig(device, qvDevConfigDisplayName, com::Variant(displayName));
        // Replaces the device name written from the record above: a mono is stored under the name
        // of its controller.
        qv_device::UpdateComm(device, qvCPTDeviceName, com::Variant(ControllerName(m_ControllerType)));
    } else if (const auto found = kDisplayNames.find(type); found != kDisplayNames.end()) {
        qv_device::SetConfig(device, qvDevConfigDisplayName, com::Variant(found->second));
    }
    return true;
}

// Returning 0 lets the wizard move on and -1 keeps it on this page.
int32_t CDevCommParamsPage::OnWizardNext() {
    if (!m_Device) return 0;
    if (!FromControls()) return -1;
    // Only a single-channel detector on controller 7 needs the path. For other devices an empty
    // one is accepted and stored as it is.
    if (m_ConfigPathText.empty() && m_DeviceType == 2 && SelectedController() == 7) {
        QVWizardMessage(u"The config files path is required.  Click browse button to select.");
        SetFocus(kConfigPath);
        return -1;
    }
    qv_device::SetConfig(Device(), qvDevConfigTabFilePath, com::Variant(m_ConfigPathText));
    return 0;
}
