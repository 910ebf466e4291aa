#include <gtest/gtest.h>

#include <clocale>
#include <optional>
#include <string>
#include <typeinfo>

#include "hardware/QVHardware/boards/ordavex2_controller.h"
#include "hardware/QVHardware/ccd/quessen_controller.h"
#include "hardware/QVHardware/ccd/tricen_controller.h"
#include "hardware/QVHardware/controller_selection.h"
#include "hardware/QVHardware/fluorescence/ashgrove_controller.h"
#include "hardware/QVHardware/fluorescence/fluorescence_registration.h"
#include "hardware/QVHardware/fluorescence/glowmark_usb.h"
#include "hardware/QVHardware/mono/corvida_controller.h"
#include "hardware/QVHardware/mono/mono_registration.h"
#include "hardware/QVHardware/mono/quadrel_controller.h"
#include "hardware/QVHardware/outside/outside_registration.h"
#include "hardware/QVHardware/usb_ccd/iga_controller.h"
#include "hardware/support/com_error.h"

namespace {

TEST(ControllerSelectionTest, IdentityRepliesNameTheirKind) {
    const struct {
        const char* reply;
        int32_t kind;
    } cases[] = {
        {"xCCD_TricenIR 2.0", 8},  // tested before its shorter neighbour
        {"xccd_tricen 1.2", 1},    // upper-cased first
        {"xCCD_Quessen", 2},
        // The first letter goes: "SHV 4.0" names nothing and starts with no
        // number, which counts as version 0.
        {"ASHV 4.0", 3},
        {"xASHV", 3},
        {"xASHK", 4},
        {"xQUADREL", 5},
        {"xPXN2 ORDAVEX", 7},  // keywords in table order: ORDAVEX before PXN2
        {"xPXN2", 6},
        {"xHARLUNE", 9},
        {"v3.1", 3},  // no keyword: the version decides
        {"v3.2", 0},
        {"v  3.05x", 3},
        {"v", 3},  // no number counts as 0
    };
    for (const auto& c : cases) EXPECT_EQ(QVControllerKindOf(c.reply), c.kind) << c.reply;
}

// A garbled reply whose number is too large for a double names no
// controller; one too small to tell from 0 is an early version.
TEST(ControllerSelectionTest, AVersionOutOfRangeIsReadAsItsSize) {
    const std::string huge = "v" + std::string(400, '9');
    const std::string tiny = "v0." + std::string(400, '0') + "1";
    const std::string longHuge = "v1" + std::string(400, '0') + ".5";
    const struct {
        std::string reply;
        int32_t kind;
    } cases[] = {
        {huge, 0},
        {longHuge, 0},
        {tiny, 3},
        {"v" + std::string(400, '0') + "3.1", 3},
    };
    for (const auto& c : cases) EXPECT_EQ(QVControllerKindOf(c.reply), c.kind) << c.reply;
}

// The program may run in a locale whose decimal mark is a comma: the
// controller's version keeps its point.
TEST(ControllerSelectionTest, TheVersionIsReadWithItsPointInAnyLocale) {
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8") && !std::setlocale(LC_ALL, "de_DE"))
        GTEST_SKIP() << "no German locale installed";
    struct Restore {
        std::string locale;
        ~Restore() { std::setlocale(LC_ALL, locale.c_str()); }
    } restore{previous};
    EXPECT_EQ(QVControllerKindOf("v3.5"), 0);
    EXPECT_EQ(QVControllerKindOf("v3.1"), 3);
    EXPECT_EQ(QVControllerKindOf("v3.15"), 0);
}

TEST(ControllerSelectionTest, FixedTypesAndLockinWays) {
    for (int32_t type : {2, 3, 4, 5, 6, 8, 15, 31, 33, 46})
        EXPECT_TRUE(QVIsFixedControllerType(type));
    for (int32_t type : {0, 1, 7, 16, 22, 30, 32, 43, 47})
        EXPECT_FALSE(QVIsFixedControllerType(type));
    EXPECT_EQ(QVLockinWayOf("GPIB:8"), 1);
    EXPECT_EQ(QVLockinWayOf("SERIAL:1,9600,8,0,0,0"), 2);
    EXPECT_EQ(QVLockinWayOf("IP:10.0.0.2,50000"), 3);
    EXPECT_EQ(QVLockinWayOf("PCI:card"), 0);
}

class Probed : public CQVNullController {
public:
    Probed(const qvstream& s, int mode) : CQVNullController(s), mode_(mode) {}
    bool IsHardwarePresent() override {
        if (mode_ == 2) throw _com_error(E_FAIL);
        return mode_ == 1;
    }

private:
    int mode_;
};

TEST(ControllerSelectionTest, ProbesKeepOnlyControllersThatFindTheirHardware) {
    QVResetControllerCatalogForTests();
    int mode = 0;
    auto make = [&](const QVControllerContext& c) {
        return std::make_unique<Probed>(c.stream, mode);
    };
    QVRegisterControllerProbe("GetJetiController", {make, true, true, "[%s]Unable to Detect Jeti"});
    QVRegisterFixedController(9, {make, true, false, "[%s]Unable to Detect Dravik III"});
    qvstream stream;
    const std::string connection = "SERIAL:1";
    QVControllerContext context{stream, 9, 0, connection, nullptr};
    EXPECT_EQ(QVRunControllerProbe("GetJetiController", context), nullptr);
    mode = 2;  // a COM error counts as no hardware where the probe catches it
    EXPECT_EQ(QVRunControllerProbe("GetJetiController", context), nullptr);
    bool registered = false;
    EXPECT_THROW(QVCreateFixedController(context, &registered), _com_error);
    mode = 1;
    EXPECT_NE(QVRunControllerProbe("GetJetiController", context), nullptr);
    EXPECT_NE(QVCreateFixedController(context, &registered), nullptr);
    EXPECT_TRUE(registered);
    EXPECT_EQ(QVRunControllerProbe("GetUSBuKTController", context), nullptr);  // none registered
    QVResetControllerCatalogForTests();
}

}  // namespace

namespace {

// Each identity kind creates its own class; "ASHK" serves the XY stage for
// controller type 1 and the spectrometer board for any other.
TEST(ControllerSelectionTest, EachIdentityKindCreatesItsClass) {
    QVResetControllerCatalogForTests();
    QVRegisterCCDControllers();
    QVRegisterMonoControllers();
    QVRegisterFluorescenceControllers();
    qvstream stream;
    const std::string connection = "SERIAL:1";
    const struct {
        const char* reply;
        int32_t controllerType;
        const std::type_info& made;
    } cases[] = {
        {"zCCD_TricenIR 2.0", 0, typeid(CQVIGACtrlr)},
        {"zCCD_Tricen 1.2", 0, typeid(CQVCCDTricenCtrlr)},
        {"zCCD_Quessen", 0, typeid(CQVCCDQuessenCtrlr)},
        {"zASHV 4.0", 0, typeid(CQVAshgroveCtrlr)},
        {"zASHK 3.1", 1, typeid(CQVCorvidaCtrlr)},
        {"zASHK 3.1", 0, typeid(CQVAshfrondCtrlr)},
        {"zASHK 3.1", 25, typeid(CQVAshfrondCtrlr)},
        {"zQUADREL", 0, typeid(CQVQuadrelCtrlr)},
        {"zPXN2", 0, typeid(CQVOrdavex2Ctrlr)},
        {"zHARLUNE", 0, typeid(CQVAshgroveCtrlr)},
        {"z3.0", 0, typeid(CQVAshgroveCtrlr)},
    };
    for (const auto& c : cases) {
        const QVControllerContext context{stream, c.controllerType, 0, connection, nullptr};
        const auto made = QVCreateSerialController(context, c.reply);
        ASSERT_NE(made, nullptr) << c.reply;
        EXPECT_EQ(typeid(*made), c.made) << c.reply << " type " << c.controllerType;
    }
    const QVControllerContext context{stream, 0, 0, connection, nullptr};
    EXPECT_EQ(QVCreateSerialController(context, "z3.2"), nullptr);
    QVResetControllerCatalogForTests();
}

}  // namespace

namespace {

// The USB probes and the probed USB types: each catches a port failure as
// no hardware and, when nothing answers, writes its own line or none, under
// its probe's name (the high-speed board's is the line-scan probe's).
TEST(ControllerSelectionTest, TheUsbProbesCatchPortFailuresAndWriteTheirOwnLines) {
    QVResetControllerCatalogForTests();
    QVRegisterCCDControllers();
    QVRegisterMonoControllers();
    QVRegisterUSBFluorescenceControllers();
    const std::string lineScan = "GetUSBLineScanController";
    const struct {
        const char* probe;
        const char* trace;
        std::string function;
    } probes[] = {
        {"GetUSBLineScanController", "[%s]Unable to Detect USB LineScan Controller", lineScan},
        {"GetUSBLineScanHighSpeedController",
         "[%s]Unable to Detect USB HIGH SPEED LineScan Controller", lineScan},
        {"GetUSBMinivexController", "[%s]Unable to Detect USB Minivex Controller",
         "GetUSBMinivexController"},
        {"GetUSBZRWPMTController", "[%s]Unable to Detect USB ZRW PMT Controller",
         "GetUSBZRWPMTController"},
        {"GetZRWMBoard", "", "GetZRWMBoard"},
        {"GetUSBuKTController", "[%s]Unable to Detect USB uKT Controller", "GetUSBuKTController"},
    };
    for (const auto& p : probes) {
        const std::optional<QVControllerClass> cls = QVControllerProbeClassForTests(p.probe);
        ASSERT_TRUE(cls) << p.probe;
        EXPECT_TRUE(cls->probe && cls->catchesComErrors) << p.probe;
        EXPECT_EQ(cls->noHardwareTrace, p.trace) << p.probe;
        // A probe without a name of its own is named by the name it is run under.
        const std::string named = "CQVControllerInterface::" + p.function;
        EXPECT_TRUE(cls->function == named || (cls->function.empty() && p.function == p.probe))
            << p.probe << ": " << cls->function;
    }
    const struct {
        int32_t type;
        const char* trace;
        const char* function;
    } types[] = {{8, "[%s]Unable to Detect Jeti Controller", "GetJetiController"},
                 {13, "[%s]Unable to Detect USB LineScan Controller", "GetUSBLineScanController"}};
    for (const auto& t : types) {
        const std::optional<QVControllerClass> cls = QVFixedControllerClassForTests(t.type);
        ASSERT_TRUE(cls) << t.type;
        EXPECT_TRUE(cls->probe && cls->catchesComErrors) << t.type;
        EXPECT_EQ(cls->noHardwareTrace, t.trace) << t.type;
        EXPECT_EQ(cls->function, std::string("CQVControllerInterface::") + t.function) << t.type;
    }
    QVResetControllerCatalogForTests();
}

}  // namespace

namespace {

// Every controller type with a fixed class has one, created directly or
// through its probe: which probes catch a port failure, what each writes
// when nothing answers and under which probe name. The other types have
// none (28 and 43 are served before a port exists).
TEST(ControllerSelectionTest, EveryFixedTypeHasItsClassAndProbe) {
    QVResetControllerCatalogForTests();
    QVRegisterCCDControllers();
    QVRegisterMonoControllers();
    QVRegisterOutsideControllers();
    QVRegisterFluorescenceControllers();
    struct Row {
        int32_t type;
        bool probe, catches;
        const char* trace;
        const char* probeName;  // empty: created directly
    };
    const Row rows[] = {
        {2, false, false, "", ""},
        {3, false, false, "", ""},
        {4, false, false, "", ""},
        {5, false, false, "", ""},
        {14, false, false, "", ""},
        {8, true, true, "[%s]Unable to Detect Jeti Controller", "GetJetiController"},
        {13, true, true, "[%s]Unable to Detect USB LineScan Controller",
         "GetUSBLineScanController"},
        {9, true, false, "[%s]Unable to Detect Dravik III Controller", "GetDravik3Controller"},
        {10, true, false, "[%s]Unable to Detect ThermoNESLab Controller", "GetThermoNESController"},
        {11, true, false, "[%s]Unable to Detect NESLabRTE111 Controller", "GetNESLabBath"},
        {12, true, false, "[%s]Unable to Detect JulaboHD4 Controller", "GetJulaboBath"},
        {15, true, false, "[%s] Unable to Detect Peltier Device", "GetPeltierDevice"},
        {33, true, false, "[%s] Unable to Detect hub controller", "GetHubDevice"},
        {34, true, false, "[%s] Unable to Detect NI PCI-6602 card (controller)", "GetNI6602Device"},
        {35, true, false, "[%s] Unable to Detect MCA3 card (controller)", "GetMCA3Device"},
        {36, true, false, "[%s] Unable to Detect P7888 card (controller)", "GetP7888Device"},
        {37, true, false, "[%s] Unable to Detect NeslabR TE7", "GetNeslabRTE7Device"},
        {38, true, false, "[%s] Unable to Detect Oxford ITC502 Device",
         "GetOxfordTempControlITC502Device"},
        {39, true, false, "[%s] Unable to Detect Oxford ITC503 Device",
         "GetOxfordTempControlITC503Device"},
        {40, true, false, "[%s] Unable to Detect Fluoro 3PS controller", "GetFluoro3PSDevice"},
        {41, true, false, "", "GetSMC100Device"},
        {42, true, false, "", "GetThermoScientificBath"},
        {44, true, false, "", "GetNKTLaserCtrlr"},
        {45, true, false, "[%s]Unable to Detect Quantum NorthWest Controller", "GetQuantumNWCtrlr"},
        {46, true, false, "[%s]Unable to Detect Quantum NorthWest Controller with Sample Changer",
         "GetQuantumNWCtrlrSC"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.type);
        EXPECT_TRUE(QVIsFixedControllerType(r.type));
        const std::optional<QVControllerClass> cls = QVFixedControllerClassForTests(r.type);
        ASSERT_TRUE(cls);
        EXPECT_EQ(cls->probe, r.probe);
        EXPECT_EQ(cls->catchesComErrors, r.catches);
        EXPECT_EQ(cls->noHardwareTrace, r.trace);
        if (*r.probeName) {
            EXPECT_EQ(cls->function, std::string("CQVControllerInterface::") + r.probeName);
        }
    }
    // The lock-in and the titrator choose their class by the manufacturer
    // and probe it themselves.
    for (int32_t type : {6, 31}) EXPECT_TRUE(QVFixedControllerClassForTests(type)) << type;
    for (int32_t type : {0, 1, 7, 16, 22, 27, 29, 30, 32, 47})
        EXPECT_FALSE(QVFixedControllerClassForTests(type)) << type;
    QVResetControllerCatalogForTests();
}

}  // namespace
