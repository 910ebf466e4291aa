// VQTrucal and VQDorn on an empty and on a stored configuration.

#include <gtest/gtest.h>

#include "modules/acquisition/testing/point_detector_world.h"

using kestrola::acquisition_testing::PointDetectorWorld;

namespace {

CVQVar Entry(PointDetectorWorld& w, const char* motor, const char* module) {
    return w.Config()["Hardware"]["Motors"][motor][static_cast<int32_t>(GetHash(module))];
}

TEST(Trucal, EachBuildEntersItsFixedOpticsAndItsModeBits) {
    for (const auto& [module, mode] : {std::pair{"VQTrucal", 5}, std::pair{"VQDorn", 4}}) {
        PointDetectorWorld w("trucal");
        w.Load(module);
        const int32_t instrument = static_cast<int32_t>(GetHash("Instrument"));
        for (const auto& [motor, bits] : {std::pair{"Spectro", 0x205C64}, std::pair{"Grating", 0x25464},
                                          std::pair{"Laser", 0x200A0424}}) {
            const CVQVar e = Entry(w, motor, module);
            EXPECT_EQ(static_cast<int32_t>(w.Config()["Hardware"]["Selectors"][motor]), instrument) << motor;
            EXPECT_STREQ(e["ID"].GetString().c_str(), motor);
            EXPECT_EQ(static_cast<int32_t>(e["Mode"]), bits) << module << " " << motor;
            EXPECT_TRUE(e["Type"].Exists());
        }
        EXPECT_DOUBLE_EQ(static_cast<double>(Entry(w, "Laser", module)["Values"][0]), 785.0);
        EXPECT_STREQ(Entry(w, "Laser", module)["Names"][0].GetString().c_str(), "785 nm");
        const CVQVar device = w.Config()["Hardware"]["Devices"][static_cast<int32_t>(GetHash(module))];
        EXPECT_EQ(static_cast<int32_t>(device["CommonMode"]), mode) << module;
        CVQParList none;
        EXPECT_EQ(w.Call(module, "Anything", &none), E_NOTIMPL);
    }
}

TEST(Trucal, AStoredConfigurationKeepsItsTypeNamesAndModeBitZero) {
    PointDetectorWorld w("trucal");
    const CVQVar grating = Entry(w, "Grating", "VQTrucal");
    grating["Mode"] = static_cast<int32_t>(0xFFFFFFFF);
    grating["Type"] = 3.0;
    grating["ID"] = "Old";
    Entry(w, "Laser", "VQTrucal")["Names"][0] = "Mine";
    w.Config()["Hardware"]["Devices"]["VQTrucal"]["CommonMode"] = 0x10;
    w.Load("VQTrucal");
    EXPECT_EQ(static_cast<int32_t>(grating["Mode"]), 0x25465);
    EXPECT_DOUBLE_EQ(static_cast<double>(grating["Type"]), 3.0);
    EXPECT_STREQ(grating["ID"].GetString().c_str(), "Grating");
    EXPECT_STREQ(Entry(w, "Laser", "VQTrucal")["Names"][0].GetString().c_str(), "Mine");
    EXPECT_EQ(static_cast<int32_t>(w.Config()["Hardware"]["Devices"]["VQTrucal"]["CommonMode"]), 0x15);
}

// The host starts a module by calling it with its own name and no
// parameters; a repeat of that call is no second start.
TEST(Trucal, ARepeatedStartCallChangesNothing) {
    for (const char* module : {"VQTrucal", "VQDorn"}) {
        PointDetectorWorld w("trucal");
        w.Load(module);
        const CVQVar grating = Entry(w, "Grating", module);
        grating["ID"] = "Edited";
        grating["Mode"] = 0x11;
        const CVQVar device = w.Config()["Hardware"]["Devices"][static_cast<int32_t>(GetHash(module))];
        device["CommonMode"] = 0;
        EXPECT_EQ(w.Call(module, module, nullptr), E_NOTIMPL) << module;
        EXPECT_STREQ(grating["ID"].GetString().c_str(), "Edited") << module;
        EXPECT_EQ(static_cast<int32_t>(grating["Mode"]), 0x11) << module;
        EXPECT_EQ(static_cast<int32_t>(device["CommonMode"]), 0) << module;
    }
}

}  // namespace
