#include "hardware/QVDeviceConfig/pages/scd_info_page.h"

#include <cmath>
#include <cstdio>

#include "hardware/QVDeviceConfig/device_database_paths.h"
#include "platform/com/bstr.h"

using namespace QVSYSTEMLIBLib;
namespace com = kestrola::com;

namespace {

constexpr int32_t kCountingType = 1;

std::u16string Scale(double value) {
    char text[40];
    std::snprintf(text, sizeof text, "%.10g", value);
    return std::u16string(text, text + std::char_traits<char>::length(text));
}

// The cells of a gain row ("index\tname\t...").
std::vector<std::u16string> Cells(const std::u16string& row) {
    std::vector<std::u16string> cells(1);
    for (char16_t c : row) {
        if (c == u'\t') {
            cells.emplace_back();
        } else {
            cells.back() += c;
        }
    }
    return cells;
}


}  // namespace

CSCDInfoPage::CSCDInfoPage(IQVSCDReqd* detector) : CDevicePage(detector, u"Configure"), m_Detector(detector) {
    AddControl(0, QVControlKind::Group, u"Detector Info");
    AddControl(kType, QVControlKind::DropList, {}, u"Type");
    AddControl(kModel, QVControlKind::DropList, {}, u"Model");
    AddControl(kAmplifier, QVControlKind::DropList, {}, u"Amplifier");
    AddControl(kSubTypeLabel, QVControlKind::Static, u"Name");
    AddControl(kSubType, QVControlKind::DropList);
    AddControl(1, QVControlKind::Group, u"Bias");
    AddControl(kMode, QVControlKind::DropList, {}, u"Mode");
    AddControl(kBiasMin, QVControlKind::Edit, {}, u"Min");
    AddControl(kBiasMax, QVControlKind::Edit, {}, u"Max");
    AddControl(kMaxLimit, QVControlKind::Edit, {}, u"Max Limit:").enabled = false;
    AddControl(2, QVControlKind::Group, u"Gain");
    AddControl(kGains, QVControlKind::Table);
}

bool CSCDInfoPage::OnInitDialog() {
    if (m_Detector) m_Detector->Load();
    m_StoredType = qv_device::GetConfigInt(Device(), qvDevConfigDetectorSCDType);
    m_BiasMode = qv_device::GetConfigInt(Device(), qvDevConfigDetectorSCDBiasType);
    double high = 0, low = 0;
    qv_device::GetConfig(Device(), qvDevConfigDetectorSCDBiasMax).toDouble(&high);
    qv_device::GetConfig(Device(), qvDevConfigDetectorSCDBiasMin).toDouble(&low);
    m_Database = std::make_unique<CSCDDatabase>();
    m_Database->LoadFile(CSCDDatabase::DefaultPath());
    for (int32_t id : {kType, kModel, kAmplifier}) ResetContent(id);
    const auto& types = m_Database->Types();
    for (size_t t = 1; t < types.size() && !types[t].name.empty(); ++t) AddString(kType, types[t].name, types[t].token);
    SetCurSel(kType, 0);
    OnSelchangeType();
    SetText(kBiasMin, QVVariantNumberText(low));
    SetText(kBiasMax, QVVariantNumberText(high));
    SetText(kMaxLimit, QVDecimal(m_MaxLimit));
    for (const auto& [mode, name] : {std::pair{0, u"None"}, std::pair{1, u"Fixed"}, std::pair{2, u"Controllable"}})
        AddString(kMode, name, mode);
    SetCurSel(kMode, m_BiasMode >= 0 && m_BiasMode <= 2 ? m_BiasMode : -1);
    return true;
}

void CSCDInfoPage::OnSelchangeType() {
    ResetContent(kModel);
    ResetContent(kAmplifier);
    const int32_t type = GetCurSel(kType);
    if (type < 0) return;
    const bool none = SelectedText(kType) == u"None";
    Enable(kModel, !none);
    Enable(kAmplifier, !none);
    if (!none) {
        const auto& models = m_Database->Types()[static_cast<size_t>(type + 1)].models;
        for (size_t m = 1; m < models.size(); ++m) AddString(kModel, models[m].name, models[m].token);
    }
    SetCurSel(kModel, 0);
    OnSelchangeModel();
}

void CSCDInfoPage::OnSelchangeModel() {
    ResetContent(kAmplifier);
    const int32_t type = GetCurSel(kType), model = GetCurSel(kModel);
    // Without a model there is no amplifier: the sub-types are those of none.
    if (type >= 0 && model >= 0) {
        const auto& amplifiers =
            m_Database->Types()[static_cast<size_t>(type + 1)].models[static_cast<size_t>(model + 1)].amplifiers;
        for (size_t a = 1; a < amplifiers.size(); ++a) AddString(kAmplifier, amplifiers[a].name, amplifiers[a].token);
    }
    // The second amplifier is the usual one; a model with one amplifier has
    // only that to choose.
    SetCurSel(kAmplifier, GetCount(kAmplifier) == 1 ? 0 : 1);
    OnSelchangeAmplifier();
}

const SCDAmplifier* CSCDInfoPage::SelectedAmplifier() const {
    const int32_t type = GetCurSel(kType), model = GetCurSel(kModel), amplifier = GetCurSel(kAmplifier);
    if (type < 0 || model < 0 || amplifier < 0) return nullptr;
    return &m_Database->Types()[static_cast<size_t>(type + 1)]
                .models[static_cast<size_t>(model + 1)]
                .amplifiers[static_cast<size_t>(amplifier + 1)];
}

void CSCDInfoPage::OnSelchangeAmplifier() {
    m_Database->SelectAmplifierGains(SelectedData(kAmplifier, -1));
    ResetContent(kGains);
    const bool counting = m_StoredType == kCountingType;
    Control(kGains).label = counting ? u"Gain\tName\tCounts" : u"Gain\tName\tCurrent\tVoltage\tOffset";
    // Each gain goes on top: the list shows them by descending index.
    auto& rows = Control(kGains).entries;
    for (const auto& [index, gain] : m_Database->Gains()) {
        std::u16string row = QVDecimal(index) + u"\t" + gain.label + u"\t";
        row += counting ? Scale(gain.countsScale)
                        : Scale(gain.currentScale) + u"\t" + Scale(gain.voltageScale) + u"\t" + QVDecimal(gain.offset);
        rows.insert(rows.begin(), {row, index});
    }
    ResetContent(kSubType);
    if (const SCDAmplifier* amplifier = SelectedAmplifier())
        for (size_t s = 1; s < amplifier->subTypes.size(); ++s)
            AddString(kSubType, amplifier->subTypes[s].name, amplifier->subTypes[s].token);
    if (GetCount(kSubType) == 0) {
        Show(kSubType, false);
        Show(kSubTypeLabel, false);
        return;
    }
    SetCurSel(kSubType, 0);
    OnSelchangeName();
}

void CSCDInfoPage::OnSelchangeName() {
    const SCDAmplifier* amplifier = SelectedAmplifier();
    const int32_t sub = GetCurSel(kSubType);
    if (amplifier && sub >= 0 && static_cast<size_t>(sub + 1) < amplifier->subTypes.size())
        m_MaxLimit = amplifier->subTypes[static_cast<size_t>(sub + 1)].maxSignal;
}

void CSCDInfoPage::OnCommand(int32_t id, QVNotify code) {
    if (code == QVNotify::SelChange) {
        if (id == kType) OnSelchangeType();
        if (id == kModel) OnSelchangeModel();
        if (id == kAmplifier) OnSelchangeAmplifier();
        if (id == kSubType) OnSelchangeName();
        if (id == kMode) {
            m_BiasMode = SelectedData(kMode, 0);
            Enable(kBiasMin, m_BiasMode == 2);
            Enable(kBiasMax, m_BiasMode == 2);
        }
    }
    // A double-click edits the row that was clicked.
    if (id == kGains && code == QVNotify::DoubleClick) {
        const int32_t row = GetCurSel(kGains);
        if (row < 0 || row >= GetCount(kGains)) return;
        QVListEntry& entry = Control(kGains).entries[static_cast<size_t>(row)];
        CSCDGainDlg dialog(entry.text, m_StoredType == kCountingType);
        if (dialog.DoModal() == 1) entry.text = dialog.Row();
    }
}

CSCDGainDlg::CSCDGainDlg(std::u16string row, bool counting)
    : CWizardDialog(u"Configure", u"Gain", {}), m_Row(std::move(row)), m_Counting(counting) {
    const std::vector<std::u16string> cells = Cells(m_Row);
    const auto cell = [&](size_t i) { return i < cells.size() ? cells[i] : std::u16string(); };
    AddControl(kGain, QVControlKind::Edit, cell(0), u"Gain").enabled = false;
    AddControl(kName, QVControlKind::Edit, cell(1), u"Name").enabled = false;
    if (counting) {
        AddControl(kCounts, QVControlKind::Edit, cell(2), u"Counts");
    } else {
        AddControl(kCurrent, QVControlKind::Edit, cell(2), u"Current");
        AddControl(kVoltage, QVControlKind::Edit, cell(3), u"Voltage");
        AddControl(kOffset, QVControlKind::Edit, cell(4), u"Offset");
    }
}

void CSCDGainDlg::OnOK() {
    std::u16string row = GetText(kGain) + u"\t" + GetText(kName);
    const auto scale = [&](int32_t id, double* value) {
        if (QVWholeNumber(GetText(id), value)) return true;
        QVWizardMessage(u"Please enter a number.");
        return false;
    };
    double value = 0;
    if (m_Counting) {
        if (!scale(kCounts, &value)) return;
        row += u"\t" + Scale(value);
    } else {
        double current = 0, voltage = 0, offset = 0;
        if (!scale(kCurrent, &current) || !scale(kVoltage, &voltage)) return;
        if (!QVWholeNumber(GetText(kOffset), &offset) || std::fabs(offset) > 2147483647.0 ||
            offset != std::trunc(offset)) {
            QVWizardMessage(u"Please enter an integer.");
            return;
        }
        row += u"\t" + Scale(current) + u"\t" + Scale(voltage) + u"\t" + QVDecimal(static_cast<int32_t>(offset));
    }
    m_Row = std::move(row);
    EndDialog(1);
}

bool CSCDInfoPage::OnKillActive() {
    // The fields are read back whole before anything is sent.
    double low = 0, high = 0;
    int32_t maxLimit = 0;
    if (!QVExchangeNumber(GetText(kBiasMin), &low) || !QVExchangeNumber(GetText(kBiasMax), &high) ||
        !QVExchangeInt(GetText(kMaxLimit), &maxLimit))
        return false;
    if (m_Detector && m_StoredType != kCountingType) {
        for (const QVListEntry& row : Control(kGains).entries) {
            const std::vector<std::u16string> cells = Cells(row.text);
            if (cells.size() < 5) continue;
            const auto index = static_cast<int16_t>(QVFieldInt(cells[0]));
            m_Detector->SetOffsetForGain(index, static_cast<double>(QVFieldInt(cells[4])));
            m_Detector->SetVoltageForGain(index, QVDecimalNumber(cells[3], 0));
            m_Detector->SetCurrentForGain(index, QVDecimalNumber(cells[2], 0));
        }
    }
    const int32_t type = SelectedData(kType, -1), model = SelectedData(kModel, -1),
                  amplifier = SelectedData(kAmplifier, -1), subType = SelectedData(kSubType, -1);
    if (m_Detector) m_Detector->SetSCDInfo(type, model, amplifier);
    const com::Variant zero(int32_t{0});
    const auto set = [&](qvDeviceConfigProperty property, int32_t value, const com::Variant& second,
                         const com::Variant& third) {
        Device()->SetDeviceConfigProperty(property, com::Variant(value), second, third, zero);
    };
    set(qvDevConfigDetectorSCDType, type, zero, zero);
    set(qvDevConfigDetectorSCDModel, model, zero, zero);
    set(qvDevConfigDetectorSCDAmplifier, amplifier, zero, zero);
    set(qvDevConfigDetectorSCDName, subType, com::Variant(low), com::Variant(high));
    set(qvDevConfigDetectorSCDBiasType, m_BiasMode, com::Variant(low), com::Variant(high));
    set(qvDevConfigDetectorSCDMaxSignalLimit, maxLimit, zero, zero);
    return true;
}
