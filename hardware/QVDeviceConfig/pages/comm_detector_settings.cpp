// The communication page's detector settings: the input choices, the
// lock-in maker and display controls, the second display channel, the
// detector's naming, the single-channel detector tokens and the gain table
// copied from the single-channel detector database.

#include "hardware/QVDeviceConfig/device_database_paths.h"
#include "hardware/QVDeviceConfig/pages/comm_params_page.h"
#include "hardware/QVDeviceConfig/scd_database.h"
#include "platform/com/bstr.h"
#include "platform/os/text.h"

using namespace QVSYSTEMLIBLib;
namespace com = kestrola::com;

// Looks for the detector XML and warns when it is absent. While m_DetectorFound is false the
// constructor leaves m_Device null, and PublishAmplifierGains returns without doing anything.
void CDevCommParamsPage::CheckDetectorDatabase() {
    m_DetectorDatabase = QVComponentsDatabasePath(u"Detectors\\scddb.xml");
    std::error_code error;
    // With the error_code overload, a path that cannot be examined counts as not found instead of
    // throwing.
    m_DetectorFound = std::filesystem::is_regular_file(m_DetectorDatabase, error);
    if (!m_DetectorFound)
        QVWizardMessage(kestrola::os::utf8ToUtf16(m_DetectorDatabase.string()) +
                            u" not found\nPlease copy the file to the proper location before continuing",
                        u"", MB_ICONWARNING);
}

// Turns a radio button into a channel, an input code or both; StoreDetectorSettings later picks
// its tokens by the input code. An id without a case returns before ToControls, so the fields stay
// untouched.
void CDevCommParamsPage::OnInputChoice(int32_t id) {
    switch (id) {
    case kInput1: m_Channel = 1; break;
    case kInput2: m_Channel = 2; break;
    case kMono1: m_Channel = 1; break;
    case kMono2: m_Channel = 2; break;
    case kOrdavexVoltage: m_OrdavexInput = 3, m_Channel = 2; break;
    case kOrdavexCurrent: m_OrdavexInput = 1, m_Channel = 2; break;
    case kOrdavexPhoton: m_OrdavexInput = 2, m_Channel = 1; break;
    case kGorvaneCurrent: m_GorvaneInput = 7; break;
    case kGorvaneVoltage: m_GorvaneInput = 8; break;
    case kCarilloCurrent:
    case kCarilloVoltage:
        // The typed text is read first because the ToControls at the end writes the members back
        // and would replace unread edits. The port is set after the read, or the old text in the
        // port box would overwrite 4321.
        FromControls();
        m_CarilloInput = id == kCarilloCurrent ? 2 : 4;
        m_Port = 4321;
        break;
    case kNoctaneCurrent:
    case kNoctaneVoltage:
        FromControls();
        m_NoctaneInput = id == kNoctaneCurrent ? 2 : 4;
        break;
    default: return;
    }
    ToControls();
}

void CDevCommParamsPage::AddLockinMakers() {
    // Only an empty list is filled, so a repeat call keeps the maker already picked. The list is
    // sorted, hence the position for SetCurSel comes from AddString and not from the order of
    // these calls.
    if (GetCount(kMaker) == 0) {
        SetCurSel(kMaker, AddString(kMaker, u"Stanford Research 800 Series", 3));
        SetCurSel(kMaker, AddString(kMaker, u"Stanford Research 500 Series", 12));
        AddString(kMaker, u"EG&G", 2);
    }
    Show(kMaker, true);
    Show(kMakerLabel, true);
    UpdateLockinControls();
}

void CDevCommParamsPage::OnSelchangeManufacturer() {
    Show(kHint, false);
    if (SelectedData(kController, -1) == 6) UpdateLockinControls();
}

// Hides the display controls, then shows what the maker code calls for: 2 gets the displays, 3 the
// displays and the port settings, 12 the port settings alone. With another code, or -1 for no
// selection, they stay hidden.
void CDevCommParamsPage::UpdateLockinControls() {
    const int32_t maker = SelectedData(kMaker, -1);
    for (int32_t id : {kSecondDisplay, kSecondName, kDisplayLabel, kDisplayParameter, kSecondParameter})
        Show(id, false);
    const auto showDisplays = [this] {
        FillDisplayParameters(kDisplayParameter, 0);
        Show(kHint, false);
        Show(kSecondDisplay, true);
        Show(kDisplayLabel, true);
        Show(kDisplayParameter, true);
        ShowSecondDisplay();
    };
    const auto stanford = [this](const char16_t* typical) {
        const int32_t comm = SelectedData(kCommType, -1);
        Show(kHint, false);
        if (comm == 1) {
            m_Port = 8;
            ToControls();
            Show(kHint, false);
            // The record gets the same port because FillCommTypes reloads m_Port from it.
            m_Record.port = 8;
        } else if (comm == 2) {
            Show(kHint, true);
            // Parity and stop bits are not touched here; the hint tells the user which values are
            // typical.
            SelectString(kBaud, u"9600");
            m_DataBits = 8;
            m_Hint = std::u16string(u"Check user manual for comm settings\n\n") + typical;
        }
    };
    if (maker == 2) {
        showDisplays();
    } else if (maker == 3) {
        showDisplays();
        // Has to follow showDisplays, which would otherwise hide the serial hint again.
        stanford(u"Typical serial settings for SR 800 series:\n    9600, 8 data bits, no parity\n");
    } else if (maker == 12) {
        stanford(u"Typical serial settings for SR 500 series:\n    9600, 8 data bits, odd parity, 2 "
                 u"stop bits");
    }
    ToControls();
}

void CDevCommParamsPage::FillDisplayParameters(int32_t list, int32_t select) {
    // A list that already has entries is left alone, which keeps the user's selection.
    if (GetCount(list) > 0) return;
    AddString(list, u"X", 1);
    AddString(list, u"Y", 2);
    if (SelectedData(kMaker, -1) != 2) {
        AddString(list, u"R", 3);
        AddString(list, u"Theta", 4);
        AddString(list, u"Aux In 1", 5);
    } else {
        AddString(list, u"Magnitude(R)", 3);
        AddString(list, u"Phase(Theta)", 4);
    }
    // The argument is a position, not a parameter code: 0 selects X, whose code is 1, and 1
    // selects Y, whose code is 2.
    SetCurSel(list, select);
}

// Works from m_SecondDisplayOn, so a caller reacting to the check box runs FromControls first.
// Switching off clears the name, and StoreDetectorSettings stores no second display without one.
void CDevCommParamsPage::ShowSecondDisplay() {
    if (m_SecondDisplayOn) {
        Show(kSecondName, true);
        Enable(kSecondName, true);
        m_SecondNameText = u"Lockin_S2";
        Show(kSecondParameter, true);
        FillDisplayParameters(kSecondParameter, 1);
    } else {
        Show(kSecondName, false);
        m_SecondNameText.clear();
        Show(kSecondParameter, false);
    }
    ToControls();
}

// Called by OnKillActive for device types 1 and 2, after the general settings are written, so the
// values stored here replace those. A display name other than the two placeholders is kept,
// together with the device name already stored.
void CDevCommParamsPage::StoreDetectorSettings(const std::u16string& displayName) {
    IQVSystemReqd* device = Device();
    const bool singleChannel = m_DeviceType == 2;
    if (displayName == u"Unknown" || displayName == u"impossible") {
        std::u16string r = ControllerName(m_ControllerType);
        std::u16string d;
        if (singleChannel && r == u"Carillo") {
            d = u"Carillo Aux";
        } else if (singleChannel && (r == u"Trelm USB" || r == u"Noctane")) {
            d = u"Noctane Aux";
        } else if (m_DeviceType == 1 && r == u"Trelm USB") {
            d = r = u"Noctane";
        } else {
            // For Noctane the model picked in the list becomes the display name; other controllers
            // use their own name for both.
            d = r == u"Noctane" ? SelectedText(kModel) : r;
        }
        qv_device::UpdateComm(device, qvCPTDeviceName, com::Variant(r));
        qv_device::SetConfig(device, qvDevConfigDisplayName, com::Variant(d));
    }
    // Defaults for a single-channel detector. The token block and the controller 6 block below may
    // overwrite them, so they have to come first.
    if (singleChannel) {
        qv_device::SetConfig(device, qvDevConfigDetectorSCDType, com::Variant(int32_t{4}));
        qv_device::SetConfig(device, qvDevConfigDisplayIndex, com::Variant(int32_t{1}));
    }
    struct Tokens {
        int32_t type, model, amplifier;
    };
    // Stays empty when the controller or its input code has no match; then no gains are published
    // and the type stored above remains.
    std::optional<Tokens> tokens;
    switch (m_ControllerType) {
    case 6: tokens = Tokens{18, 24, 17}; break;
    case 7:
        if (singleChannel && m_CarilloInput == 4) tokens = Tokens{10, 16, 10};
        if (singleChannel && m_CarilloInput == 2) tokens = Tokens{9, 15, 9};
        break;
    case 17:
        // For example, kOrdavexCurrent sets m_OrdavexInput to 1, which gives type 7, model 13 and
        // amplifier 1.
        if (m_OrdavexInput == 1) tokens = Tokens{7, 13, 1};
        if (m_OrdavexInput == 2) tokens = Tokens{6, 12, 2};
        if (m_OrdavexInput == 3) tokens = Tokens{8, 14, 3};
        break;
    case 18:
        if (m_GorvaneInput == 7) tokens = Tokens{13, 19, 13};
        if (m_GorvaneInput == 8) tokens = Tokens{14, 20, 14};
        break;
    case 24: tokens = Tokens{16, 22, 14}; break;
    case 27:
        if (singleChannel) {
            m_Identifier = m_Port = m_Record.port = 7;
            if (m_NoctaneInput == 4) tokens = Tokens{12, 18, 12};
            if (m_NoctaneInput == 2) tokens = Tokens{11, 17, 11};
        }
        break;
    default: break;
    }
    if (tokens) {
        PublishAmplifierGains(tokens->amplifier);
        qv_device::SetConfig(device, qvDevConfigDetectorSCDType, com::Variant(tokens->type));
        qv_device::SetConfig(device, qvDevConfigDetectorSCDModel, com::Variant(tokens->model));
        qv_device::SetConfig(device, qvDevConfigDetectorSCDAmplifier, com::Variant(tokens->amplifier));
    }
    // The display index is the item's code, so X stores 1 and Y stores 2, replacing the default 1
    // written above.
    if (m_ControllerType == 6) {
        qv_device::SetConfig(device, qvDevConfigDisplayIndex, com::Variant(SelectedData(kDisplayParameter, 0)));
        if (GetCheck(kSecondDisplay) && !m_SecondNameText.empty()) {
            qv_device::SetConfig(device, qvDevConfigSecondaryDisplayName, com::Variant(m_SecondNameText));
            qv_device::SetConfig(device, qvDevConfigSecondaryDisplayIndex,
                                 com::Variant(SelectedData(kSecondParameter, 0)));
        }
    }
}

// Copies the gain rows of one amplifier from the detector database to the device, row by row from
// index 0 until a row has no voltage.
void CDevCommParamsPage::PublishAmplifierGains(int32_t amplifierToken) {
    if (!m_DetectorFound) return;
    CSCDDatabase database;
    if (database.LoadFile(m_DetectorDatabase) != 0) QVWizardMessage(u"Error");
    database.SelectAmplifierGains(amplifierToken);
    com::ComPtr<IQVSCDReqd> scd = m_Device.as<IQVSCDReqd>();
    // The bound keeps the 16-bit index from overflowing should the end marker never turn up.
    for (int16_t i = 0; i < INT16_MAX; ++i) {
        // The voltage is preset to -9999.0; a row that leaves it unchanged marks the end of the
        // table.
        double voltage = -9999.0, current = 0;
        database.GetGainVoltage(i, &voltage);
        if (voltage == -9999.0) break;
        int32_t offset = 0;
        std::u16string label;
        database.GetGainCurrent(i, &current);
        database.GetGainOffset(i, &offset);
        database.GetGainLabel(i, &label);
        Device()->SetDeviceConfigProperty(qvDevConfigSCDGainInfo, com::Variant(i), com::Variant(offset),
                                          com::Variant(QVVariantNumberText(voltage)),
                                          com::Variant(QVVariantNumberText(current)));
        // A device without the IQVSCDReqd interface still gets the gain values, only not the
        // labels.
        if (scd) {
            // The string belongs to this loop: it is allocated for one call and freed straight
            // after it.
            com::BSTR text = com::allocBstr(label);
            scd->SetLabelForGain(i, text);
            com::SysFreeString(text);
        }
    }
}
