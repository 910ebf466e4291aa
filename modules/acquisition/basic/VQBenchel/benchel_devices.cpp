// The configured monochromators and filter wheels of the benchtop
// spectrometer: adding one through the device wizard, editing one in its
// component's dialog, deleting one's registry key, and importing a
// monochromator's stored settings (sub-devices, model, gratings and
// geometry) into the configuration tree after the user agreed.

#include <cmath>
#include <cstdio>
#include <string>

#include "hardware/QVDeviceConfig/dev_config_interface.h"
#include "hardware/support/truncated_int.h"
#include "hardware/QVSystemLib/qv_data_interfaces.h"
#include "modules/acquisition/basic/VQBenchel/benchel.h"
#include "platform/com/class_registry.h"
#include "platform/com/safe_array.h"
#include "platform/os/registry.h"
#include "platform/os/text.h"
#include "sdk/module_utils.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_int_range.h"
#include "sdk/vq_motor_codes.h"

namespace benchel {

namespace {

using namespace QVSYSTEMLIBLib;

constexpr const char16_t* kMonosKey = u"Software\\Tarvek Ulmen\\Components\\Monos\\";
constexpr const char16_t* kWheelsKey =
    u"Software\\Tarvek Ulmen\\Components\\Accessories\\FilterWheels\\";
constexpr int32_t kIdYes = 6, kYesNo = 4;

int32_t IntOf(const com::Variant& v) {
    com::Variant copy = v;
    return SUCCEEDED(copy.changeType(VT_I4)) ? copy.lVal : 0;
}
double DoubleOf(const com::Variant& v) {
    com::Variant copy = v;
    return SUCCEEDED(copy.changeType(VT_R8)) ? copy.dblVal : 0.0;
}

// The identifier and name at index i of a list; false outside it.
bool Entry(CVQInstrument& m, bool wheel, int32_t i, std::u16string& id, std::u16string& name) {
    std::lock_guard lock(m.m_ListLock);
    const auto& ids = wheel ? m.m_aWheelIDs : m.m_aMonoIDs;
    const auto& names = wheel ? m.m_aWheelNames : m.m_aMonoNames;
    if (i < 0 || i >= static_cast<int32_t>(ids.size())) return false;
    id = ids[static_cast<size_t>(i)];
    name = i < static_cast<int32_t>(names.size()) ? names[static_cast<size_t>(i)] : u"";
    return true;
}

// The question is narrow text, which the message box reads in the Windows
// code page: the name goes into it in that page.
bool AskImport(const std::u16string& name, CVQStatus* ctx) {
    char text[512];
    std::snprintf(
        text, sizeof text,
        "Do you want to import the settings for : %s\nThis will overwrite the current parameters !",
        kestrola::os::utf16ToCp1252(name).c_str());
    return g_Module.Root()->ShowMessage(text, ctx, "Benchel Configuration", kYesNo, 0, 0, 0, 0) ==
           kIdYes;
}

}  // namespace

void ImportMonochromatorSettings(const std::u16string& id, CVQStatus* ctx) {
    com::ComPtr<IQVMonoReqd> mono;
    if (FAILED(com::createInstance<IQVMonoReqd>(u"QVMono.Monochromator", &mono)) || !mono) return;
    mono->put_Uniqueid(com::BStr(id).get());
    mono->Load();
    const auto property = [&](qvDeviceConfigProperty which) {
        com::Variant value;
        mono->GetDeviceConfigProperty(which, value.put());
        return value;
    };
    const struct {
        const char* motor;
        qvDeviceConfigProperty property;
    } parts[8] = {{"FrontEntrance", qvDevConfigMonoSlitExistFEn},
                  {"FrontExit", qvDevConfigMonoSlitExistFEx},
                  {"SideEntrance", qvDevConfigMonoSlitExistSEn},
                  {"SideExit", qvDevConfigMonoSlitExistSEx},
                  {"FirstIntermediate", qvDevConfigMonoSlitExistInt1},
                  {"SecondIntermediate", qvDevConfigMonoSlitExistInt2},
                  {"EntranceMirror", qvDevConfigMonoMirrorInstEn},
                  {"ExitMirror", qvDevConfigMonoMirrorInstEx}};
    for (const auto& part : parts) {
        const CVQVar mode = MotorRecord(ctx, static_cast<int32_t>(GetHash(part.motor)))["Mode"];
        if (IntOf(property(part.property)) != 0)
            mode &= ~1;
        else
            mode |= 1;
    }
    const CVQVar device = ConfigRoot(ctx)["Hardware"]["Devices"][g_Module.Key()];
    device["DevConfigDBId"] = IntOf(property(qvDevConfigDBId));
    const CVQVar laserMode = MotorRecord(ctx, static_cast<int32_t>(GetHash("LaserPower")))["Mode"];
    if (LaserModel(ctx))
        laserMode &= ~1;
    else
        laserMode |= 1;
    double density = 0;
    com::Variant gratings;
    mono->GetCurrentGrating(&density, gratings.put());
    std::vector<double> densities;
    if ((gratings.vt & VT_ARRAY) && gratings.parray) {
        // Each element read as the kind the array holds (copied straight into
        // a double, a wider element would overrun it); the list ends at the
        // first that is no number, so the turret positions stay in order.
        const uint64_t count = com::safeArrayElementCount(gratings.parray);
        for (uint64_t i = 0; i < count; ++i) {
            double d = 0;
            if (FAILED(com::safeArrayElementAsDouble(gratings.parray, i, &d))) break;
            densities.push_back(d);
        }
    }
    double focal = 0, tilt = 0, included = 0;
    com::ComPtr<IQVConverter> converter;
    if (SUCCEEDED(mono->GetConverterReference(converter.put())) && converter) {
        const auto hardware = [&](qvHardwareProperty which) {
            com::Variant value;
            converter->GetHardwareProperty(which, value.put());
            return DoubleOf(value);
        };
        focal = hardware(qvpMonoFocalLengthLateral);
        tilt = hardware(qvpMonoTiltAngleLateral);
        included = hardware(qvpMonoIncludedAngle);
    }
    if (focal <= 0) focal = 500.0;
    IVQRoot* root = g_Module.Root();
    // The selector's position is the instrument's key: one that is no number
    // (0 would be the first device's position) or names no device (held at
    // the integers' ends) gets no geometry.
    const double selected = root->MoveMotor("Instrument", ctx, 0, nullptr, nullptr);
    const CVQVar geometry = ConfigRoot(ctx)["Hardware"]["Devices"][VQClampToInt32(selected)];
    const bool named = !std::isnan(selected) && geometry.Exists();
    const CVQVar grating = MotorRecord(ctx, static_cast<int32_t>(GetHash("Grating")));
    const int32_t n = static_cast<int32_t>(densities.size());
    for (int32_t i = 0; i < n; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "%g", densities[static_cast<size_t>(i)]);
        grating["Names"][i] = name;
        grating["Values"][i] = densities[static_cast<size_t>(i)];
        grating["Steps"][i] = i;
        if (!named) continue;
        geometry["Focal"][i] = focal;
        geometry["Angle"][i] = included * 0.5;
        geometry["Gamma"][i] = tilt;
    }
    for (const char* list : {"Names", "Values", "Steps"})
        if (grating[list][n].Exists()) grating[list][n].Remove(-1);
    const CVQVar common = device["CommonMode"];
    if (!LaserModel(ctx)) {
        common = static_cast<int32_t>(common) & ~0x200;
        return;
    }
    common |= 0x200;
    StoredPosition(ctx, static_cast<int32_t>(GetHash("Spectro"))) = 1000;
    const double shown = DoubleOf(property(qvDevConfigMonoDefaultWavelengthInNm));
    const int32_t stored = VQClampToInt32(root->MoveMotor("Spectro", ctx, 1, nullptr, nullptr));
    for (int32_t i = 0; named && i < (n == 2 ? 2 : 1); ++i) {
        double c = geometry["Af"][i];
        if (c == 0) c = 0.001;
        // A stored wavelength or coefficient can put the offset past the
        // integers: held at their ends.
        geometry["Bf"][i] = kestrola::hw::TruncInt32((stored * c - shown) / c);
        geometry["Df"][i] = 0;
    }
}

// The commands on the device lists (codes 0-3, 5-7 and 9).
void DeviceCommand(CVQInstrument& m, int32_t code, int32_t i, CVQStatus* ctx) {
    const bool wheel = code >= VQI_BENCHEL_EDIT_FW && code <= VQI_BENCHEL_COPY_FW;
    std::u16string id, name;
    switch (code) {
        case VQI_BENCHEL_ADD: {
            RegisterInstallationPaths(ctx);
            com::ComPtr<QVDEVICECONFIGLib::IQVDevConfigInterface> wizard;
            // Without the wizard nothing was added: no import is offered.
            if (FAILED(com::createInstance<QVDEVICECONFIGLib::IQVDevConfigInterface>(
                    QVDEVICECONFIGLib::kDevConfigIndependentProgId, &wizard)) ||
                !wizard)
                break;
            wizard->QA();
            RefreshLists(m, ctx);
            if (i == 0) DeviceCommand(m, VQI_BENCHEL_CHANGE_MONO, 0, ctx);
            if (i == 1) Oper(&m, 10, 0, ctx);
            break;
        }
        case VQI_BENCHEL_EDIT:
        case VQI_BENCHEL_EDIT_FW: {
            RegisterInstallationPaths(ctx);
            if (!Entry(m, wheel, i, id, name)) break;
            if (wheel) {
                com::ComPtr<IQVFilterWheelReqd> device;
                if (FAILED(com::createInstance<IQVFilterWheelReqd>(
                        u"QVFilterWheel.QVFilterWheelInterface", &device)) ||
                    !device)
                    break;
                device->put_Uniqueid(com::BStr(id).get());
                device->Load();
                device->Configure();
                Oper(&m, 10, 0, ctx);
            } else {
                com::ComPtr<IQVMonoReqd> device;
                if (FAILED(com::createInstance<IQVMonoReqd>(u"QVMono.Monochromator", &device)) ||
                    !device)
                    break;
                device->put_Uniqueid(com::BStr(id).get());
                device->Load();
                device->Configure();
                DeviceCommand(m, VQI_BENCHEL_CHANGE_MONO, 0, ctx);
            }
            break;
        }
        case VQI_BENCHEL_DEL:
        case VQI_BENCHEL_DEL_FW:
            if (!Entry(m, wheel, i, id, name)) break;
            kestrola::os::regDeleteTree(
                HKEY_LOCAL_MACHINE, (std::u16string(wheel ? kWheelsKey : kMonosKey) + id).c_str());
            RefreshLists(m, ctx);
            break;
        case VQI_BENCHEL_COPY:
            if (Entry(m, false, i, id, name) && AskImport(name, ctx))
                ImportMonochromatorSettings(id, ctx);
            break;
        case VQI_BENCHEL_COPY_FW:
            if (Entry(m, true, i, id, name) && AskImport(name, ctx)) ImportFilterPositions(id, ctx);
            break;
        case VQI_BENCHEL_CHANGE_MONO:
            DeviceCommand(m, VQI_BENCHEL_COPY, ParamRoot(ctx)["Params"][g_Module.Key()]["Mono"],
                          ctx);
            break;
        default:
            break;
    }
}

}  // namespace benchel
