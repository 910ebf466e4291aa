#pragma once
// VQQV on the real CCD component, whose controller is the in-process CCD
// persona behind the stand-in controller factory, the module staged in the
// assembled program with "Detector" on "VQQV0".

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hardware/QVCCD/tests/ccd_test_support.h"
#include "hardware/devicebase/tests/support/device_stand_ins.h"
#include "hardware/testing/ccd_component/ccd_component_persona.h"
#include "modules/acquisition/basic/VQQV/tests/vqqv_steps.h"
#include "modules/acquisition/testing/stage_world.h"

using kestrola::acquisition_testing::StageWorld;

namespace vqqv_testing {

namespace com = kestrola::com;
using ccd_component_testing::CcdControllerPersona;
using devicebase_testing::StandInControllerFactory;

class VqqvPersona : public ::testing::Test {
protected:
    VqqvPersona() : w("vqqv-persona"), factory(com::makeObject<StandInControllerFactory>()) {
        ccd_testing::RegisterCcdComponent();
        ComPtrFactory keep = factory;
        com::ClassRegistry::instance().registerClass(
            {com::makeGuid("{6E0B2D4C-61F1-4E0E-9A51-8C1D2B3A4F50}"),
             u"QVHardware.QVControllerFactory.1", u"QVHardware.QVControllerFactory",
             u"QVControllerFactory Class"},
            [keep](const com::IID& iid, void** object) {
                return keep->QueryInterface(iid, object);
            });
        // The other component libraries the module checks for, known by their classes only.
        const std::pair<const char16_t*, com::GUID> others[2] = {
            {u"PortLink.ICommunications", com::makeGuid("{6E0B2D4C-61F1-4E0E-9A51-8C1D2B3A4F51}")},
            {u"QVSystemLib.QVSimpleDevice",
             com::makeGuid("{6E0B2D4C-61F1-4E0E-9A51-8C1D2B3A4F52}")}};
        for (const auto& [progId, clsid] : others)
            com::ClassRegistry::instance().registerClass(
                {clsid, nullptr, progId, nullptr},
                [](const com::IID&, void**) { return E_NOINTERFACE; });
        persona.Attach(factory->Controller());
        ccd_testing::WriteChipDescription(w.folder / "support");
        // The installation's own detector kinds keep their table files in its
        // folder, the module's data folder.
        ccd_testing::WriteChipDescription(ModuleDataFolder());
        ccd_testing::StoreCcdConfiguration(u"Noctane", ModuleDataFolder());
        w.SetDetectors({"VQQV0", "VQEmulator"}, 0);
        w.Load("VQQV");
        WholeChipZone();
    }
    // The zone the acquisition settings give: the whole 1024 x 256 chip as one spectrum.
    void WholeChipZone() {
        const CVQVar zone = w.ModuleParams("VQQV0")["Zonesd"];
        const int32_t whole[6] = {1, 1024, 1, 256, 1, 0};
        for (int32_t i = 0; i < 6; ++i) zone[i] = whole[i];
    }
    ~VqqvPersona() override {
        CVQParList none;
        w.Call("VQQV", "Close", &none);
        // The classes go with the test: the next world has no CCD component.
        auto& classes = com::ClassRegistry::instance();
        for (const com::CLSID& clsid : {QVCCDLib::CQVMCD::registration().clsid,
                                        com::makeGuid("{6E0B2D4C-61F1-4E0E-9A51-8C1D2B3A4F50}"),
                                        com::makeGuid("{6E0B2D4C-61F1-4E0E-9A51-8C1D2B3A4F51}"),
                                        com::makeGuid("{6E0B2D4C-61F1-4E0E-9A51-8C1D2B3A4F52}")})
            classes.revokeClass(clsid);
    }
    using ComPtrFactory = com::ComPtr<StandInControllerFactory>;
    int32_t GetData(int32_t* buffer, int32_t size, int32_t* format) {
        return vqqv_testing::GetData(w, buffer, size, format);
    }
    // The areas the component was given since the record was cleared: x, y, width, height, x and y
    // binning.
    std::vector<std::vector<int32_t>> Areas() const {
        std::vector<std::vector<int32_t>> areas;
        for (const auto& c : factory->Controller().Commands()) {
            if (c.command != qv_std_mcd_define_area) continue;
            std::vector<int32_t> a;
            for (const auto id :
                 {qv_pid_ccd_area_x_origin, qv_pid_ccd_area_y_origin, qv_pid_ccd_area_x_size,
                  qv_pid_ccd_area_y_size, qv_pid_ccd_area_x_bin, qv_pid_ccd_area_y_bin})
                a.push_back(c.inputs.count(id) ? c.inputs.at(id).lVal : -1);
            areas.push_back(a);
        }
        return areas;
    }
    size_t ErrorsWith(const std::string& text) { return vqqv_testing::ErrorsWith(w, text); }
    StageWorld w;
    ComPtrFactory factory;
    CcdControllerPersona persona;
};

}  // namespace vqqv_testing
