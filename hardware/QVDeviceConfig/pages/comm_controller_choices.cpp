// The communication page's controller-dependent rules: what choosing a
// controller fixes, what is applied again when the page is left, the USB
// board list, the GPIB address switch and the controller properties stored.

#include <map>

#include "hardware/QVDeviceConfig/pages/comm_params_page.h"
#include "platform/os/case_compare.h"

using namespace QVSYSTEMLIBLib;
namespace com = kestrola::com;

// Gives the display name of a controller type, or an empty string for a number not in the table,
// such as 16. Types 33 to 40 share the name "Hub", so a name cannot be turned back into a type.
std::u16string CDevCommParamsPage::ControllerName(int32_t type) {
    static const std::map<int32_t, const char16_t*> kNames = {
        {0, u"Default"},           {1, u"Corvida"},       {2, u"OEMCCD"},
        {3, u"OEMAmberwick"},      {4, u"SerialEncoder"}, {5, u"USBTestFixture"},
        {6, u"Lockin"},            {7, u"Carillo"},       {8, u"Jeti"},
        {9, u"Dravik III"},        {10, u"ThermoNESLabBath"}, {11, u"NESLabBath"},
        {12, u"JulaboBath"},       {13, u"Sivrand"},      {14, u"Varenna"},
        {15, u"PeltierDevice"},    {17, u"Ordavex 2"},    {18, u"Gorvane"},
        {19, u"Quadrel"},          {20, u"CCDTricen"},    {21, u"Trelm USB"},
        {22, u"Minivex"},          {23, u"uKT320"},       {24, u"MSD"},
        {25, u"Ashfrond"},         {26, u"Ordavex"},      {27, u"Noctane"},
        {31, u"Titrator"},         {33, u"Hub"},          {34, u"Hub"},
        {35, u"Hub"},              {36, u"Hub"},          {37, u"Hub"},
        {38, u"Hub"},              {39, u"Hub"},          {40, u"Hub"},
        {42, u"ThermoScientific"}, {43, u"Newport Peltier"}, {45, u"Quantum Northwest"},
        {46, u"Quantum Northwest with Sample Changer"},
    };
    const auto found = kNames.find(type);
    return found == kNames.end() ? std::u16string() : std::u16string(found->second);
}

namespace {

// The maker that a bath or temperature controller names by itself.
int32_t MakerOfController(int32_t controllerType, int32_t otherwise) {
    // StoreTemperatureMaker goes the other way, from maker to controller (10 gives 6 here, 6 gives
    // 10 there), so the two must be changed together. Other controllers keep the maker passed in.
    switch (controllerType) {
    case 10: return 6;
    case 11: return 7;
    case 12: return 9;
    case 42: return 13;
    case 43: return 14;
    case 45: return 16;
    case 46: return 17;
    default: return otherwise;
    }
}

}  // namespace

// Rebuilds the page for a newly chosen controller. It first undoes what the previous choice hid,
// locked or relabelled, then reloads the device's settings, applies the controller's own defaults
// in the switch, and ends with ApplyControllerType and the connection types. Values are set in the
// members and reach the screen through ToControls, so a change made after the last ToControls
// would not show.
void CDevCommParamsPage::OnSelchangeControllerType() {
    HideOptionalControls();
    m_Identifier = 0;
    m_Manufacturer = 1;
    ToControls();
    Enable(kIdentifier, false);
    // ApplyControllerType and FillUsbBoards lock these fields for some controllers, and the USB
    // list renames the port label. Without this reset the next controller would inherit that.
    Enable(kPort, true);
    Enable(kCommType, true);
    Enable(kHardwareId, true);
    SetText(kPortLabel, u"Port Number");

    int32_t v = SelectedController();
    // Two device types of class 3 override the list: type 7 takes controller 1 and selects the
    // first entry, type 13 takes 31.
    if (m_WizardClass == 3 && m_WizardType == 7) {
        v = 1;
        SetCurSel(kController, 0);
    }
    // Zero remains for the baths and temperature controllers handled in the default case;
    // StoreTemperatureMaker works out their type from the maker.
    m_ControllerType = 0;
    if (m_WizardClass == 3 && m_WizardType == 13) m_ControllerType = v = 31;
    bool hideIdentifier = true;
    m_HardwareId = u"Unknown";
    // The name is reset on the device as well, and before LoadFromDevice, so that the previous
    // controller's name is not what gets loaded.
    qv_device::UpdateComm(Device(), qvCPTDeviceName, com::Variant(u"Unknown"));
    LoadFromDevice();

    const bool singleChannel = m_DeviceType == 2;
    switch (v) {
    case 0: Enable(kIdentifier, false); break;
    case 1: case 2: case 3: case 5: case 8: case 14: case 33: case 34: case 35: case 36: case 40:
        m_ControllerType = v;
        break;
    case 6: AddLockinMakers(); break;
    case 7:
        // Despite its name this flag governs the hardware id field and its label, shown or hidden
        // after the switch. The separate identifier field is not affected.
        hideIdentifier = false;
        m_Manufacturer = 1;
        m_HardwareId = u"Carillo";
        m_ControllerType = 7;
        // Device type 2 uses the auxiliary name and has to choose between current and voltage,
        // with voltage preselected. The name is sent to the device before the second
        // LoadFromDevice, so that the reload works with the new one.
        if (singleChannel) {
            m_HardwareId = u"CarilloAux";
            Show(kConfigPath, true);
            Show(kConfigPathLabel, true);
            Show(kInputGroup, true);
            SetText(kInputGroup, u"Select Input Type");
            Show(kCarilloCurrent, true);
            Show(kCarilloVoltage, true);
            m_Identifier = 4;
            m_Channel = 5;
            qv_device::UpdateComm(Device(), qvCPTDeviceName, com::Variant(m_HardwareId));
            ToControls();
            Click(kCarilloVoltage);
            LoadFromDevice();
        }
        break;
    case 9:
        Show(kBaseUnitsLabel, true);
        Show(kBaseUnits, true);
        m_Manufacturer = 5;
        m_ControllerType = 9;
        break;
    case 17:
        m_ControllerType = 17;
        Show(kInputGroup, true);
        SetText(kInputGroup, u"Select Input Type");
        for (int32_t id : {kOrdavexVoltage, kOrdavexCurrent, kOrdavexPhoton}) Show(id, true);
        Click(kOrdavexVoltage);
        break;
    case 18:
        m_ControllerType = 18;
        Show(kInputGroup, true);
        // The same group box serves two questions: which monochromator for device type 3, and
        // which input channel and signal for type 2. The first is answered with mono 1, the second
        // with voltage on input 1, until the user changes it.
        if (m_DeviceType == 3) {
            SetText(kInputGroup, u"Select Mono");
            Show(kMono1, true);
            Show(kMono2, true);
            Click(kMono1);
        } else if (m_DeviceType == 2) {
            SetText(kInputGroup, u"Select Input Channel");
            for (int32_t id : {kInput2, kInput1, kGorvaneGroup, kGorvaneVoltage, kGorvaneCurrent})
                Show(id, true);
            Click(kGorvaneVoltage);
            Click(kInput1);
        }
        break;
    case 19:
        m_ControllerType = 19;
        // The channel is fixed at 1, so its field is hidden.
        Show(kChannel, false);
        m_Channel = 1;
        break;
    case 20:
        Show(kGpibAddress, true);
        m_Manufacturer = 1;
        m_ControllerType = 20;
        // The order matters: the first call turns the address switch into port 5 or 6 and shows
        // it, the second reads the shown port back into m_Record. With the switch on, both m_Port
        // and m_Record.port end as 6.
        OnClickedGpibAddress();
        OnKillfocusPort();
        break;
    case 21: FillUsbBoards(); break;
    case 27:
        hideIdentifier = false;
        m_Manufacturer = 1;
        m_HardwareId = u"Noctane";
        m_ControllerType = 27;
        if (singleChannel) {
            Show(kInputGroup, true);
            SetText(kInputGroup, u"Select Input Type");
            Show(kNoctaneCurrent, true);
            Show(kNoctaneVoltage, true);
            // Identifier, port and the record's port are set together so that the page and the
            // stored record agree; ApplyControllerType repeats the same values.
            m_Identifier = m_Port = m_Record.port = 7;
            m_Channel = 5;
            ToControls();
            Click(kNoctaneVoltage);
            hideIdentifier = true;
        }
        break;
    case 31:
        // The maker is added once, so choosing this controller again does not list it twice. Its
        // item data, 10, is the maker number set below.
        if (GetCount(kMaker) == 0) SetCurSel(kMaker, AddString(kMaker, u"Hamilton", 10));
        Show(kMaker, true);
        Show(kMakerLabel, true);
        m_ControllerType = 31;
        m_Manufacturer = 10;
        break;
    case 37:
        m_ControllerType = 37;
        m_Manufacturer = 7;
        break;
    case 38: case 39:
        m_ControllerType = v;
        m_Manufacturer = 11;
        break;
    default: m_Manufacturer = MakerOfController(v, m_Manufacturer); break;
    }
    // A list with a single entry offers no choice and is locked.
    for (int32_t id : {kController, kCommType, kModel})
        if (GetCount(id) == 1) Enable(id, false);
    Show(kHardwareId, !hideIdentifier);
    Show(kHardwareIdLabel, !hideIdentifier);
    ApplyControllerType();
    FillCommTypes();
    // The connection types filled again show the port and name the device
    // held; a controller that fixes its whole line fixes it again, so that
    // the page shows, and leaves with, the line the controller needs.
    if (const int32_t chosen = SelectedController(); chosen == 7 || chosen == 20 || chosen == 27)
        ApplyControllerType();
    ToControls();
}

// Sets what a controller prescribes, working from the current selection. It can run repeatedly, as
// OnSelchangeControllerType does, because each case assigns fixed values or recomputes them from
// the controls. A maker of 0 counts as unset and becomes 1.
void CDevCommParamsPage::ApplyControllerType() {
    if (m_Manufacturer == 0) m_Manufacturer = 1;
    const int32_t v = SelectedController();
    const bool singleChannel = m_DeviceType == 2;
    switch (v) {
    case 0:
        Enable(kIdentifier, false);
        FromControls();
        // Under the default controller, an identifier from 2 to 5 names the controller type
        // itself: 3 gives type 3, while 6 gives 0. FromControls has to run first to fetch the
        // identifier.
        m_ControllerType = m_Identifier >= 2 && m_Identifier <= 5 ? m_Identifier : 0;
        break;
    case 1: case 8: m_ControllerType = v; break;
    case 6:
        m_ControllerType = 6;
        m_Manufacturer = SelectedData(kMaker, m_Manufacturer);
        break;
    case 7:
        // Connection type, port and name are all fixed for this controller, so each is set and
        // then locked. ToControls follows the assignments to show them.
        SelectCommType(3);
        Enable(kCommType, false);
        m_Port = 4321;
        Enable(kPort, false);
        m_HardwareId = singleChannel ? u"CarilloAux" : u"Carillo";
        Enable(kHardwareId, false);
        ToControls();
        if (singleChannel) m_Channel = 5;
        break;
    case 9:
        SelectCommType(1);
        m_Port = 3;
        ToControls();
        break;
    case 20:
        SelectCommType(1);
        Enable(kCommType, false);
        // The same rule as in OnClickedGpibAddress, read straight from the check box: 6 when
        // ticked, 5 when not.
        m_Port = GetCheck(kGpibAddress) ? 6 : 5;
        m_HardwareId = u"CCDTricen";
        Enable(kPort, false);
        ToControls();
        break;
    case 21: {
        int32_t board = -1;
        if (GetCurSel(kModel) >= 0) m_Usb.GetControllerType(SelectedData(kModel), &board);
        // Four board types keep their own number and all others become 21. A board reporting 22
        // gives 22; one reporting 8, or no selected board at all (-1), gives 21.
        m_ControllerType = board == 13 || board == 22 || board == 23 || board == 27 ? board : 21;
        if (board == 27 && singleChannel) {
            m_Identifier = m_Port = m_Record.port = 7;
            m_Channel = 5;
        }
        break;
    }
    case 27:
        SelectCommType(4);
        Enable(kCommType, false);
        m_Identifier = m_Port = m_Record.port = 7;
        Enable(kPort, false);
        m_HardwareId = u"Noctane";
        Enable(kHardwareId, false);
        ToControls();
        m_ControllerType = 27;
        break;
    case 31:
        m_ControllerType = 31;
        m_Manufacturer = 10;
        break;
    default: m_Manufacturer = MakerOfController(v, m_Manufacturer); break;
    }
}

// Lists the connected boards for the device type and takes over the first one listed. From here on
// m_Port holds a USB product id instead of a port number, which is why the label changes and why
// StoreControllerProperties can store m_Port as the product id.
void CDevCommParamsPage::FillUsbBoards() {
    ResetContent(kModel);
    m_ControllerType = 21;
    Show(kModel, true);
    Show(kModelLabel, true);
    Enable(kCommType, false);
    Enable(kPort, false);
    m_Usb.SetDeviceType(m_DeviceType);
    CQVUSBDeviceEntry entry;
    bool found = false;
    m_Usb.GetFirstEntry(&entry, &found);
    int32_t monoProductId = -1;
    const bool mono = m_DeviceType == 3;
    // m_Mono is used for device type 3 alone and must be set for it. The id starts at -1, and if
    // no board matches, the first one found stays listed.
    if (mono) {
        const int32_t databaseId = qv_device::GetConfigInt(Device(), qvDevConfigDBId);
        m_Mono->GetUsbProductId(databaseId, &monoProductId);
        Show(kExternalFilterWheel, false);
        Enable(kExternalFilterWheel, false);
    } else {
        // The external wheel box is shown locked; OnSelchangeModel unlocks it for the boards that
        // allow it.
        Show(kExternalFilterWheel, true);
        Enable(kExternalFilterWheel, false);
    }
    // A monochromator keeps only the last board that matches its model, or
    // the first board of its type when none does.
    const auto offer = [&](bool first) {
        if (!found) return;
        if (!mono) {
            AddString(kModel, entry.description, entry.entryNumber);
        } else if (first || monoProductId == entry.productId) {
            if (monoProductId == entry.productId) ResetContent(kModel);
            if (first || GetCount(kModel) == 0) AddString(kModel, entry.description, entry.entryNumber);
        }
    };
    // For a model with product id 1043 and boards 1042, 1043, 1043 in that order, the first is
    // listed provisionally, the second replaces it, and the third replaces the second, leaving one
    // entry.
    offer(true);
    while (m_Usb.GetNextEntry(&entry, &found)) offer(false);
    SetCurSel(kModel, 0);
    // A single board leaves nothing to choose, so the list is locked below two entries.
    Enable(kModel, GetCount(kModel) >= 2);
    if (GetCount(kModel) > 0) {
        const int32_t board = GetItemData(kModel, 0);
        m_Usb.GetProductId(board, &m_Port);
        m_Record.port = m_Port;
        m_Usb.GetDevicePrefix(board, &m_DevicePrefix);
    }
    m_Record.commType = 4;
    SetText(kPortLabel, u"Product ID");
    // Called directly so that the controller type and the wheel box follow the board preselected
    // above; with no board selected it returns at once.
    OnSelchangeModel();
    ToControls();
}

void CDevCommParamsPage::OnSelchangeModel() {
    if (GetCurSel(kModel) < 0) return;
    const int32_t board = SelectedData(kModel);
    m_Usb.GetProductId(board, &m_Port);
    m_Usb.GetDevicePrefix(board, &m_DevicePrefix);
    // The board's own type replaces the 21 set while listing, and the tests below depend on it.
    m_Usb.GetControllerType(board, &m_ControllerType);
    m_ExternalWheel = false;
    // For device type 4, product 1042 leaves the external wheel to the user, starting unticked.
    // Product 1043 requires it, so the box is ticked and locked.
    if (m_ControllerType == 21 && m_WizardType == 4) {
        if (m_Port == 1042 || m_Port == 1043) Enable(kExternalFilterWheel, true);
        if (m_Port == 1043) {
            m_ExternalWheel = true;
            Enable(kExternalFilterWheel, false);
        }
    }
    if (m_ControllerType == 22) Enable(kExternalFilterWheel, false);
    if (m_ControllerType == 23) Enable(kExternalFilterWheel, true);
    ToControls();
}

void CDevCommParamsPage::OnClickedGpibAddress() {
    // Typed values are fetched first, because ToControls below would otherwise overwrite them with
    // the older members.
    FromControls();
    m_Port = m_GpibSix ? 6 : 5;
    ToControls();
}

void CDevCommParamsPage::OnKillfocusPort() {
    FromControls();
    // Keeps the record's port in step with the field, since the two are held separately.
    m_Record.port = m_Port;
}

void CDevCommParamsPage::StoreFilterWheelChannel() {
    // For this controller over connection type 4 the channel tells the wheels apart: 2 for the
    // external one, 1 otherwise. Other combinations keep their channel.
    if (m_DeviceType == 4 && m_ControllerType == 23 && m_Record.commType == 4)
        m_Channel = m_ExternalWheel ? 2 : 1;
}

// Turns the chosen maker, and for some makers the model name, into the controller type. Maker 1 is
// also the page's reset value and gives 15 here, and the device type is not tested, so this is
// meant to run for temperature devices alone.
void CDevCommParamsPage::StoreTemperatureMaker() {
    const std::u16string model = SelectedText(kMaker);
    const auto is = [&](const char16_t* text) { return kestrola::os::equalsNoCase(model, text); };
    int32_t controller = -1;
    switch (m_Manufacturer) {
    case 1: controller = 15; break;
    case 6: controller = 10; break;
    // Makers 7 and 11 have several controllers, told apart by model name without regard to case.
    // Maker 7 falls back to 11 for other models; maker 11 has no fallback and yields -1.
    case 7: controller = is(u"NeslabRTE7") ? 37 : 11; break;
    case 9: controller = 12; break;
    case 11: controller = is(u"OxfordITC502") ? 38 : is(u"OxfordITC503") ? 39 : -1; break;
    case 13: controller = 42; break;
    case 14: controller = 43; break;
    case 16: controller = 45; break;
    case 17: controller = 46; break;
    default: break;
    }
    // An unrecognised maker or model leaves both the controller type and the flow setting
    // untouched.
    if (controller == -1) return;
    m_ControllerType = controller;
    m_Record.flow = 1;
}

void CDevCommParamsPage::StoreControllerProperties() {
    IQVSystemReqd* device = Device();
    // The base units come from the list, or 3 when nothing is selected, while the automatic
    // calibration value is always written as 1.
    if (m_ControllerType == 9) {
        // Overload values of the monochromator: value name, registry type 4
        // (a 32-bit number), value.
        device->SetDeviceConfigProperty(qvDevConfigOverload, com::Variant(u"dwBaseUnits"),
                                        com::Variant(int32_t{4}),
                                        com::Variant(SelectedData(kBaseUnits, 3)), com::Variant::missing());
        device->SetDeviceConfigProperty(qvDevConfigOverload, com::Variant(u"dwAutoCal"),
                                        com::Variant(int32_t{4}), com::Variant(int32_t{1}),
                                        com::Variant::missing());
    }
    // These are the types a USB board can end up with in ApplyControllerType. Their product id is
    // taken from m_Port, so the port must have its final value before this runs.
    if (m_ControllerType == 21 || m_ControllerType == 13 || m_ControllerType == 22 ||
        m_ControllerType == 23 || m_ControllerType == 27) {
        qv_device::SetConfig(device, qvDevConfigProductId, com::Variant(m_Port));
        qv_device::SetConfig(device, qvDevConfigDevPrefix, com::Variant(m_DevicePrefix));
    }
}
