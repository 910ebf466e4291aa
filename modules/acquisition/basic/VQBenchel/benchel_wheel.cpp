// The filter wheel of the benchtop spectrometer: its binding, its moves,
// the filter positions imported from the component, the dynamic control
// that turns the wheel to the filter holding the spectrometer's wavelength,
// and the "SetupTree" and "Align" panels.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "modules/acquisition/basic/VQBenchel/benchel.h"
#include "platform/com/class_registry.h"
#include "platform/os/text.h"
#include "sdk/module_utils.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_int_range.h"
#include "sdk/vq_motor_codes.h"
#include "sdk/vq_panel.h"
#include "sdk/vq_widget_kinds.h"

namespace benchel {

namespace {

constexpr const char16_t* kWheelProgId = u"QVFilterWheel.QVFilterWheelInterface";

CVQVar Module(CVQStatus* ctx) {
    return ParamRoot(ctx)["Params"][g_Module.Key()];
}
CVQVar WheelRecord(CVQStatus* ctx) {
    return MotorRecord(ctx, static_cast<int32_t>(GetHash("FilterWheel")));
}

// The chosen filter wheel's identifier; false when the choice is outside the list.
bool ChosenWheel(CVQInstrument& m, CVQStatus* ctx, std::u16string& id) {
    const int32_t index = Module(ctx)["FilterWheel"];
    std::lock_guard lock(m.m_ListLock);
    if (index < 0 || index >= static_cast<int32_t>(m.m_aWheelIDs.size())) return false;
    id = m.m_aWheelIDs[static_cast<size_t>(index)];
    return true;
}

// A filter wheel opened only to read its stored settings.
com::ComPtr<IQVFilterWheelReqd> LoadWheel(const std::u16string& id) {
    com::ComPtr<IQVFilterWheelReqd> wheel;
    if (FAILED(com::createInstance<IQVFilterWheelReqd>(kWheelProgId, &wheel)) || !wheel) return {};
    wheel->put_Uniqueid(com::BStr(id).get());
    wheel->Load();
    return wheel;
}

void Limits(IQVFilterWheelReqd* wheel, int32_t& lowest, int32_t& highest) {
    lowest = highest = 1;
    wheel->GetIndexMaxPosition(&highest, Missing());
    wheel->GetIndexMinPosition(&lowest, Missing());
}

// The positions a walk from the lowest covers: up to the highest, but no
// more than the motor's six. The range comes from the wheel's stored
// settings, where a highest of 2^31 - 1 would walk (and list) two thousand
// million positions and step past the integers.
constexpr int64_t kWheelPositions = 6;
int32_t LastWalked(int32_t lowest, int32_t highest) {
    return static_cast<int32_t>(std::min<int64_t>(highest, int64_t{lowest} + kWheelPositions - 1));
}

// The chip width of the selected detector: dynamic control serves single-channel detectors.
// A selector position that is no number names no detector (0 would be the
// first device's position); one beyond the integers is held at their ends.
int32_t DetectorWidth(CVQStatus* ctx) {
    const double detector = g_Module.Root()->MoveMotor("Detector", ctx, 0, nullptr, nullptr);
    if (std::isnan(detector)) return 0;
    return ConfigRoot(ctx)["Hardware"]["Devices"][VQClampToInt32(detector)]["Zonesd"][0];
}

}  // namespace

HRESULT BindFilterWheel(CVQInstrument& m, CVQStatus* ctx) {
    const int32_t state = m.m_nWheelState;
    if (state != 0) return state > 0 ? S_OK : E_FAIL;
    m.m_nWheelState = -1;
    std::u16string id;
    if (!ChosenWheel(m, ctx, id)) return E_FAIL;
    com::CoInitialize(nullptr);
    if (FAILED(com::createInstance<IQVFilterWheelReqd>(kWheelProgId, &m.m_pWheel)) || !m.m_pWheel)
        return E_FAIL;
    m.m_pWheel->put_Uniqueid(com::BStr(id).get());
    m.m_pWheel->Load();
    m.m_pWheel->OpenCommunications();
    InitializeWithEvent(
        m.m_pWheel.get(), [&] { m.m_pWheel->Initialize(Missing(), Missing(), Missing()); }, ctx);
    Sleep(ctx, std::chrono::milliseconds(500));
    m.m_nWheelState = 1;
    return S_OK;
}

int32_t MoveFilterWheel(CVQInstrument& m, int32_t position, CVQStatus* ctx) {
    if (position < 1 || position > 6) return E_FAIL;
    if (FAILED(BindFilterWheel(m, ctx))) return E_FAIL;
    m.m_pWheel->SetIndexPosition(position, Missing());
    StoredPosition(ctx, static_cast<int32_t>(GetHash("FilterWheel"))) = position;
    Sleep(ctx, std::chrono::milliseconds(2000));
    return 0;
}

int32_t FilterForWavelength(CVQInstrument& m, double x, CVQStatus* ctx) {
    if (static_cast<int32_t>(Module(ctx)["FilterWheelAutomation"]) == 0) return -1;
    if (DetectorWidth(ctx) > 1) return -1;
    x = std::trunc(x * 1000 + 0.5) / 1000;
    std::u16string id;
    if (!ChosenWheel(m, ctx, id)) return kNoChosenWheel;
    const com::ComPtr<IQVFilterWheelReqd> wheel = LoadWheel(id);
    if (!wheel) return -1;
    int32_t lowest = 1, highest = 1;
    Limits(wheel.get(), lowest, highest);
    double lastMax = 0;
    const int32_t last = LastWalked(lowest, highest);
    for (int64_t i = lowest; i <= last; ++i) {
        com::BSTR text = nullptr;
        double low = 0, high = 0;
        wheel->GetFilterInfo(static_cast<int32_t>(i), &text, &low, &high);
        com::SysFreeString(text);
        if (low <= x && x < high) return static_cast<int32_t>(i - lowest + 1);
        lastMax = high;
    }
    // The top edge of the last range counts as inside.
    return x == lastMax ? last : -2;
}

void ImportFilterPositions(const std::u16string& id, CVQStatus* ctx) {
    const com::ComPtr<IQVFilterWheelReqd> wheel = LoadWheel(id);
    if (!wheel) return;
    int32_t lowest = 1, highest = 1;
    Limits(wheel.get(), lowest, highest);
    const CVQVar record = WheelRecord(ctx);
    const int32_t last = LastWalked(lowest, highest);
    for (int32_t n = 0; n == 0 || int64_t{lowest} + n <= last; ++n) {
        const int32_t i = static_cast<int32_t>(int64_t{lowest} + n);
        com::BSTR text = nullptr;
        double low = 0, high = 0;
        wheel->GetFilterInfo(i, &text, &low, &high);
        // The list's names are narrow texts, in the code page every panel shows them in.
        const std::string description =
            text ? kestrola::os::utf16ToCp1252(com::bstrView(text)) : std::string();
        com::SysFreeString(text);
        char range[96];
        std::snprintf(range, sizeof range, " - (%g nm / %g nm)", low, high);
        record["Names"][n] = (description + range).c_str();
        record["Values"][n] = i;
        record["Steps"][n] = i;
    }
}

int32_t SetupTreePanel(void* object, intptr_t widgerWord, intptr_t, CVQStatus* ctx) {
    auto& m = *static_cast<CVQInstrument*>(object);
    auto* widger = reinterpret_cast<IVQWidger*>(widgerWord);
    if (!widger) return 0;
    CVQPanelWriter p(widger, ctx, g_Module.Key(), &m);
    const CVQVar module = Module(ctx), mode = WheelRecord(ctx)["Mode"];
    if (DetectorWidth(ctx) <= 1) {
        if (static_cast<int32_t>(module["AllowFilterWheelAutomation"]) == 1) {
            p.Label("");
            const CVQVar automation = module["FilterWheelAutomation"];
            p.Add(VQW_KIND_CHECK, "Dynamic filter wheel", &automation, 0, 1, 0, nullptr,
                  "Automatic filter selection");
            p.Bind(Oper, VQI_BENCHEL_CHANGE_FW_MODE, 1,
                   "&CVQInstrument::Oper,GetParam_(VQI_BENCHEL_CHANGE_FW_MODE),GetParam_(1)");
        } else {
            module["FilterWheelAutomation"] = 0;
            mode &= ~0x800;
        }
    } else {
        mode &= ~0x800;
    }
    const int32_t laserMode = MotorRecord(ctx, static_cast<int32_t>(GetHash("LaserPower")))["Mode"];
    // The row needs the monochromator: a pass before any move has it bound.
    if ((laserMode & 1) == 0 && SUCCEEDED(BindOnMoveThread(m, ctx))) {
        p.Label("Laser power (%)");
        p.Grid(770, 0, 2);
        const CVQVar power = module["LaserPowerPos"];
        const char* command = "&CVQInstrument::Oper,GetParam_(VQI_LASER_POWER),GetParam_()";
        p.Add(VQW_KIND_EDIT, nullptr, &power, 0x8000080, 4);
        p.Bind(Oper, VQI_LASER_POWER, 0, command);
        p.Size(5);
        p.Add(VQW_KIND_SLIDER, nullptr, &power, 0x8000081, 0, 100000);
        p.Bind(Oper, VQI_LASER_POWER, 0, command);
        p.Close();
    }
    return 0;
}

int32_t AlignPanel(void* object, intptr_t widgerWord, intptr_t, CVQStatus* ctx) {
    auto* widger = reinterpret_cast<IVQWidger*>(widgerWord);
    if (!widger) return 0;
    CVQPanelWriter p(widger, ctx, g_Module.Key(), object);
    p.Grid(783, 0, 1);
    const CVQVar automation = Module(ctx)["FilterWheelAutomation"];
    p.Add(VQW_KIND_CHECK, "Dynamic control", &automation, 0, 1, 0, nullptr,
          "Automatic filter selection");
    p.NoCommand();
    p.Close();
    return 0;
}

}  // namespace benchel
