/*
 * Builds a fresh test world for one acquisition module and tears it down again. The constructor
 * registers the component classes, routes controller commands to simulated devices, writes the
 * registry keys and database files, and only then loads the module and fills in its grating
 * tables. Tests drive the module through the stage world and read the result from the simulated
 * devices, which share one controller object. Teardown runs the other way: the module is closed
 * while the controller still answers, then the handler and the class registrations go.
 */
#pragma once
// VQBenchel bound to the real monochromator component, whose controller is
// the in-process monochromator persona behind the stand-in controller
// factory, in the assembled program with the staged module.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "hardware/QVCommonObjects/common_objects_library.h"
#include "hardware/QVCommonObjects/converter_interface.h"
#include "hardware/QVFilterWheel/filter_wheel_interface.h"
#include "hardware/QVHardware/parameter_list.h"
#include "hardware/QVMono/monochromator.h"
#include "hardware/devicebase/qv_registry_values.h"
#include "hardware/devicebase/tests/support/device_stand_ins.h"
#include "hardware/testing/accessory/accessory_persona.h"
#include "hardware/testing/mono_component/mono_controller_persona.h"
#include "modules/acquisition/testing/stage_world.h"
#include "modules/acquisition/testing/widget_recorder.h"
#include "platform/os/registry.h"

using kestrola::acquisition_testing::StageWorld;

namespace benchel_testing {

namespace com = kestrola::com;
namespace fs = std::filesystem;
using devicebase_testing::StandInControllerFactory;
using devicebase_testing::Values;

// GoogleTest constructs a new fixture for each test, so nothing a test changes in the members
// reaches the next one. The registry keys and class registrations live outside the object and need
// explicit cleanup.
class BenchelMono : public ::testing::Test {
protected:
    // dbId: the device database identifier of the spectrometer model (77 has the built-in laser).
    // wheel: a filter wheel FW1 is registered (filters 400-500 nm at 1 and
    // 500-600 nm at 2) and served by the accessory persona on the same controller.
    explicit BenchelMono(int32_t dbId = 9, bool wheel = false)
        : w("benchel-mono"), factory(com::makeObject<StandInControllerFactory>()) {
        auto& classes = com::ClassRegistry::instance();
        RegisterQVParameterListClass();
        classes.registerClass(QVCOMMONOBJECTSLib::converterInterfaceRegistration(),
                              &com::createObjectAs<QVCOMMONOBJECTSLib::CQVConverterInterface>);
        classes.registerClass(QVMONOLib::CMonochromator::registration(),
                              &com::createObjectAs<QVMONOLib::CMonochromator>);
        // The lambda captures its own counted reference rather than this, so the registration
        // can't dangle. Each request for the class gets the same factory object, which is how a
        // handler set on factory->Controller() reaches the controller the monochromator talks to.
        com::ComPtr<StandInControllerFactory> keep = factory;
        classes.registerClass({kFactory, u"QVHardware.QVControllerFactory.1",
                               u"QVHardware.QVControllerFactory", u"QVControllerFactory Class"},
                              [keep](const com::IID& iid, void** object) {
                                  return keep->QueryInterface(iid, object);
                              });
        // The handler captures this and uses both personas, so it has to be removed before they
        // are destroyed. A test that calls SetHandler replaces it as a whole, including the
        // routing to the wheel.
        factory->Controller().SetHandler([this](QVSYSTEMLIBLib::qvStdCmdSet command,
                                                const Values& in, Values& out) {
            // The wheel's commands to its persona, the rest to the monochromator's.
            kestrola::hw_testing::AccessoryPersona::Values wheelIn(in.begin(), in.end()), wheelOut;
            // S_FALSE means the command was not the wheel's; any other result, errors included, is
            // final and is not offered to the monochromator.
            const HRESULT hr = accessory.Answer(command, wheelIn, wheelOut);
            if (hr != S_FALSE) {
                for (auto& [id, value] : wheelOut)
                    out[static_cast<QVSYSTEMLIBLib::qvParamId>(id)] = value;
                return hr;
            }
            return persona.Handle(command, in, out);
        });
        if (wheel) {
            classes.registerClass(QVFILTERWHEELLib::filterWheelRegistration(),
                                  &com::createObjectAs<QVFILTERWHEELLib::CQVFilterWheelInterface>);
            const std::u16string fw =
                u"Software\\Tarvek Ulmen\\Components\\Accessories\\FilterWheels\\FW1";
            HKEY key = 0;
            kestrola::os::regCreateKey(HKEY_LOCAL_MACHINE, fw.c_str(), &key);
            WriteRegistryDword(key, u"dwMinPosition", 1);
            WriteRegistryDword(key, u"dwMaxPosition", 2);
            // The monochromator below has device number 1, so the wheel on the same controller
            // takes 2.
            WriteRegistryDword(key, u"dwDevNum", 2);
            WriteRegistryWideText(key, u"szName", u"FW1");
            WriteRegistryWideText(key, u"szUniqueId", u"FW1");
            // The subkey names run over the same range as dwMinPosition to dwMaxPosition; another
            // filter needs a larger array and a higher dwMaxPosition too.
            const struct {
                const char16_t* name;
                const char16_t* low;
                const char16_t* high;
                const char16_t* text;
            } filters[2] = {{u"Position1", u"400", u"500", u"Blue"},
                            {u"Position2", u"500", u"600", u"Green"}};
            for (const auto& f : filters) {
                HKEY sub = 0;
                kestrola::os::regCreateKey(key, f.name, &sub);
                WriteRegistryWideText(sub, u"szMinWavelength", f.low);
                WriteRegistryWideText(sub, u"szMaxWavelength", f.high);
                WriteRegistryWideText(sub, u"szDescription", f.text);
                kestrola::os::regCloseKey(sub);
            }
            kestrola::os::regCloseKey(key);
        }
        // The databases where the module's installation path says they are.
        char16_t folder[1024] = {};
        w.Root().RootCall(VQR_GET_FOLDER, w.Ctx(), 0, 0, folder, nullptr, nullptr, nullptr);
        const fs::path base = fs::path(kestrola::os::utf16ToUtf8(folder)) / "Register" /
                              "Acquisition" / "Common" / "QV Components" / "Monos" / "QVMono";
        fs::create_directories(base);
        // Without overwrite_existing, copy_file would throw when an earlier fixture had left the
        // files in the folder. A missing source file also throws, which fails the test before the
        // module is loaded.
        for (const char* name : {"qvAllMonos.ini", "qvAllSlits.ini"})
            fs::copy_file(fs::path(KESTROLA_MONO_DATA) / name, base / name,
                          fs::copy_options::overwrite_existing);
        // This single key makes a monochromator list of one entry: index 0 selects it, and 1 is
        // already beyond the list.
        HKEY key = 0;
        kestrola::os::regCreateKey(HKEY_LOCAL_MACHINE,
                                   u"Software\\Tarvek Ulmen\\Components\\Monos\\Mono1", &key);
        WriteRegistryDword(key, u"dwDBId", 9);
        WriteRegistryDword(key, u"dwCommType", 1);
        WriteRegistryDword(key, u"dwDevNum", 1);
        WriteRegistryWideText(key, u"szName", u"Mono1");
        WriteRegistryWideText(key, u"szUniqueId", u"Mono1");
        kestrola::os::regCloseKey(key);
        // Both settings are in place before Load, so the module finds them from its first read.
        w.Config()["Hardware"]["Devices"]["VQBenchel"]["DevConfigDBId"] = dbId;
        w.Config()["Hardware"]["Devices"]["VQBenchel"]["LaserStabilizationTime"] = 4000;
        w.Load("VQBenchel");
        // The instrument selector names this module; three gratings.
        const int32_t module = static_cast<int32_t>(GetHash("VQBenchel"));
        w.Config()["Common"]["MotorPos"]["Instrument"]["VQSim"] = module;
        const CVQVar grating = w.Record("Grating", "VQBenchel");
        // Index, step and turret position agree: i = 1 gives 1200 with step 1, so a move to
        // grating 1200.0 ends at turret 1. The factor 0.001 goes with positions in thousandths,
        // where 532.0 nm is stored as about 532000.
        for (int32_t i = 0; i < 3; ++i) {
            grating["Values"][i] = 600.0 * (i + 1);
            grating["Steps"][i] = i;
            grating["Names"][i] = std::to_string(600 * (i + 1)).c_str();
            w.Instrument()["Af"][i] = 0.001;
        }
    }
    // Close comes first because it ends a move still waiting and gives the monochromator back,
    // which needs a controller that answers. Only then can the handler, which points into this
    // object, be dropped.
    ~BenchelMono() override {
        CVQParList none;
        w.Call("VQBenchel", "Close", &none);
        factory->Controller().SetHandler({});
        // The filter wheel goes with the test: the next world has none registered.
        kestrola::os::regDeleteTree(
            HKEY_LOCAL_MACHINE,
            u"Software\\Tarvek Ulmen\\Components\\Accessories\\FilterWheels\\FW1");
        // The classes go with the test: the next world has no monochromator.
        auto& classes = com::ClassRegistry::instance();
        // The wheel's class is in the list whether or not this fixture registered it.
        for (const com::CLSID& clsid : {QVCOMMONOBJECTSLib::converterInterfaceRegistration().clsid,
                                        QVMONOLib::CMonochromator::registration().clsid, kFactory,
                                        QVFILTERWHEELLib::filterWheelRegistration().clsid})
            classes.revokeClass(clsid);
    }
    // The module's command handler with a code and a second parameter, as
    // its widgets call it: the handler bound to the instrument page's buttons.
    int32_t Oper(int32_t code, int32_t param) {
        // The first widget on the page that has a method supplies the handler. Method and object
        // are kept for later calls, so the page is built only until one is found.
        if (!m_pOper) {
            const auto page = kestrola::acquisition_testing::BuildHook(
                *w.world, w.Ctx(), "InstrGratings", static_cast<int32_t>(GetHash("VQBenchel")));
            for (const auto& widget : page.widgets)
                if (widget.method) {
                    m_pOper = widget.method;
                    m_pOperObject = widget.object;
                    break;
                }
        }
        EXPECT_NE(m_pOper, nullptr) << "the instrument page binds no command";
        // EXPECT_NE records the failure but lets execution go on, so the null check is still
        // needed here; the caller then gets E_FAIL.
        return m_pOper ? m_pOper(m_pOperObject, code, param, w.Ctx()) : E_FAIL;
    }
    // Registration and revocation must use the same identifier, or the factory would stay
    // registered after the test.
    static constexpr com::CLSID kFactory = com::makeGuid("{6E0B2D4C-61F1-4E0E-9A51-8C1D2B3A4F60}");
    // Members are destroyed in reverse order: the personas go first, then the factory reference,
    // and the world last.
    StageWorld w;
    com::ComPtr<StandInControllerFactory> factory;
    mono_testing::MonoControllerPersona persona;
    kestrola::hw_testing::AccessoryPersona accessory;

private:
    VQCommandProc m_pOper = nullptr;
    void* m_pOperObject = nullptr;
};

}  // namespace benchel_testing
