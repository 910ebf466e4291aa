#include <gtest/gtest.h>

#include "hardware/PortLink/communications.h"
#include "hardware/testing/fake_usb.h"
#include "hardware/testing/scratch_settings.h"
#include "hardware/QVHardware/controller_interface.h"
#include "hardware/QVHardware/controller_selection.h"
#include "hardware/QVHardware/ccd/tricen_controller.h"
#include "hardware/QVHardware/diagnostics/lscan_fixture_ctrlr.h"
#include "hardware/QVHardware/diagnostics/noctane_fixture_ctrlr.h"
#include "hardware/QVHardware/diagnostics/te_board_ctrlr.h"
#include "hardware/QVHardware/fluorescence/glowmark_usb.h"
#include "hardware/QVHardware/fluorescence/tdc_board_controller.h"
#include "hardware/QVHardware/mono/mono_registration.h"
#include "hardware/QVHardware/mono/quadrel_usb_controller.h"
#include "hardware/QVHardware/mono/tesselin_controller.h"
#include "hardware/QVHardware/mono/varenna_usb_controller.h"
#include "hardware/QVHardware/usb_ccd/brindle_controller.h"
#include "hardware/QVHardware/usb_ccd/noctane_family.h"
#include "hardware/QVHardware/usb_ccd/oem_ccd_controller.h"
#include "hardware/QVHardware/usb_ccd/varenna_ccd_controller.h"
#include "hardware/QVHardware/tests/fake_system_device.h"
#include "hardware/support/error_prompt.h"

namespace {

using kestrola::com::makeObject;
using kestrola::com::Variant;
using namespace qvhardware_testing;

template <class Controller>
bool isA(CQVControllerBase* made) {
    return dynamic_cast<Controller*>(made) != nullptr;
}

// Picks a row of the selection and records what it was shown.
class Chooser final : public IQVErrorPrompt {
public:
    int32_t pick = -1;
    std::vector<QVUSBSelectionRequest> shown;
    int32_t Ask(const QVPromptRequest&) override { return IDOK; }
    int32_t AskUSBDevice(const QVUSBSelectionRequest& request) override {
        shown.push_back(request);
        return pick;
    }
};

class UsbSelectionTest : public kestrola::hw::testing::ScratchSettingsTest {
protected:
    void SetUp() override {
        ScratchSettingsTest::SetUp();
        QVSetErrorPrompt(&chooser_);
        QVResetControllerCatalogForTests();
    }
    void TearDown() override {
        QVSetErrorPrompt(nullptr);
        QVResetControllerCatalogForTests();
        ScratchSettingsTest::TearDown();
    }
    ComPtr<CQVParameterList> usbList(int32_t type, int32_t productId, const char16_t* serial) {
        auto list = makeObject<CQVParameterList>();
        list->AddParameter(Variant(int32_t{4}), qv_pid_comm_type);
        list->AddParameter(Variant(type), qv_pid_controller_type);
        list->AddParameter(Variant(productId), qv_pid_comm_port_num);
        list->AddParameter(Variant(u"Spectrograph"), qv_pid_comm_device_name);
        if (serial) list->AddParameter(Variant(serial), qv_pid_serial_num_string);
        return list;
    }
    static int32_t longOf(IQVParameterList* list, qvParamId id) {
        return CQVControllerBase::GetParameterAsLong(list, id);
    }

    Chooser chooser_;
    kestrola::hw::testing::FakeUsb usb_;
};

TEST_F(UsbSelectionTest, OemCameraProductIdsAreNormalisedWithoutASearch) {
    const struct {
        int32_t type, given, kept;
    } cases[] = {{2, 9, 4}, {2, 7, 7}, {3, 33, 4}, {5, 13, 13}, {14, 12, 4}, {28, 9, 9}};
    for (const auto& c : cases) {
        auto list = usbList(c.type, c.given, nullptr);
        auto controller = makeObject<CQVControllerInterface>();
        EXPECT_EQ(controller->CommIntfPreFlightCheck(list.get()), S_OK);
        EXPECT_EQ(static_cast<int16_t>(longOf(list.get(), qv_pid_comm_port_num)), c.kept)
            << c.type << "/" << c.given;
    }
    EXPECT_TRUE(usb_.openedNames().empty());
}

TEST_F(UsbSelectionTest, TheUserPicksAmongBoardsWithTheProductId) {
    usb_.addLibraryBoard(257, u"SN-B");
    usb_.addLibraryBoard(257, u"SN-A");
    usb_.addLibraryBoard(300, u"SN-C");
    kestrola::hw::installUsbBackend(usb_.backend());
    auto device = makeObject<FakeSystemDevice>(qvDevClassMono, qvDevTypeMono);
    auto* fake = static_cast<FakeSystemDevice*>(device.get());
    fake->SetName(u"Main Spectrograph");

    auto list = usbList(0, 257, u"x");  // one character: not configured
    list->AddParameter(Variant(device.get()), qv_pid_component_interface_ptr);
    chooser_.pick = 1;
    auto controller = makeObject<CQVControllerInterface>();
    ASSERT_EQ(controller->CommIntfPreFlightCheck(list.get()), S_OK);
    ASSERT_EQ(chooser_.shown.size(), 1u);
    const auto& request = chooser_.shown[0];
    EXPECT_EQ(request.deviceName, u"Main Spectrograph");
    ASSERT_EQ(request.rows.size(), 2u);
    EXPECT_EQ(request.rows[0].serial, u"SN-A");  // sorted by serial number
    EXPECT_EQ(request.rows[1].serial, u"SN-B");
    EXPECT_EQ(CQVControllerBase::GetParameterAsString(list.get(), qv_pid_serial_num_string),
              "SN-B");
    EXPECT_EQ(fake->storedSerial, u"SN-B");
    EXPECT_EQ(fake->saves, 1);
    EXPECT_EQ(controller->GetUSBDeviceText(), u"SN-B");

    // Cancel fails the connection.
    chooser_.pick = -1;
    EXPECT_EQ(makeObject<CQVControllerInterface>()->CommIntfPreFlightCheck(
                  usbList(0, 257, nullptr).get()),
              E_FAIL);
}

TEST_F(UsbSelectionTest, AConfiguredSerialFindsItsBoardOrFailsWithoutAsking) {
    usb_.addLibraryBoard(257, u"SN-A");
    kestrola::hw::installUsbBackend(usb_.backend());
    auto controller = makeObject<CQVControllerInterface>();
    EXPECT_EQ(controller->CommIntfPreFlightCheck(usbList(0, 257, u"SN-A").get()), S_OK);
    EXPECT_EQ(controller->GetUSBDeviceText(), u"SN-A");
    EXPECT_EQ(controller->CommIntfPreFlightCheck(usbList(0, 257, u"SN-Z").get()), E_FAIL);
    EXPECT_EQ(controller->CommIntfPreFlightCheck(usbList(0, 999, u"SN-A").get()), E_FAIL);
    EXPECT_TRUE(chooser_.shown.empty());
}

// The driver's string requests carry the boards' language id 0x001B; only
// the strings the descriptor names are asked for, nothing else.
TEST_F(UsbSelectionTest, BoardsBehindTheDriverAreFoundToo) {
    auto board = usb_.addDriverBoard("\\\\.\\qvezu-2", 257, u"SN-D");
    kestrola::hw::installUsbBackend(usb_.backend());
    auto controller = makeObject<CQVControllerInterface>();
    EXPECT_EQ(controller->CommIntfPreFlightCheck(usbList(0, 257, u"SN-D").get()), S_OK);
    EXPECT_EQ(controller->GetUSBDeviceText(), u"SN-D");
    using Request = std::array<uint8_t, 4>;
    EXPECT_EQ(board->stringRequests, (std::vector<Request>{{3, 0, 0x1B, 0x00}}));
    EXPECT_FALSE(board->open);
}

// Both halves of the search feed one list of boards by serial number: a
// board seen twice is listed once; the driver's device names follow the
// configured prefix; an exact match among them needs no choice.
TEST_F(UsbSelectionTest, BothHalvesOfTheSearchMakeOneListByTheDriversPrefix) {
    usb_.addLibraryBoard(257, u"SN-C");
    usb_.addLibraryBoard(300, u"SN-X");
    usb_.addDriverBoard("\\\\.\\lab-0", 257, u"SN-A");
    usb_.addDriverBoard("\\\\.\\lab-7", 257, u"SN-C");
    usb_.addDriverBoard("\\\\.\\qvezu-1", 257, u"SN-Q");  // another prefix
    kestrola::hw::installUsbBackend(usb_.backend());
    auto list = usbList(0, 257, nullptr);
    list->AddParameter(Variant(u"lab-"), qv_pid_dev_prefix_string);
    chooser_.pick = 0;
    auto controller = makeObject<CQVControllerInterface>();
    ASSERT_EQ(controller->CommIntfPreFlightCheck(list.get()), S_OK);
    ASSERT_EQ(chooser_.shown.size(), 1u);
    std::vector<std::u16string> serials;
    for (const auto& row : chooser_.shown[0].rows) serials.push_back(row.serial);
    EXPECT_EQ(serials, (std::vector<std::u16string>{u"SN-A", u"SN-C"}));
    EXPECT_EQ(chooser_.shown[0].deviceName, u"Spectrograph");
    EXPECT_EQ(CQVControllerBase::GetParameterAsString(list.get(), qv_pid_serial_num_string),
              "SN-A");
    EXPECT_EQ(controller->GetUSBDeviceText(), u"") << "no component keeps the choice";

    auto configured = usbList(0, 257, u"SN-C");
    configured->AddParameter(Variant(u"lab-"), qv_pid_dev_prefix_string);
    ASSERT_EQ(controller->CommIntfPreFlightCheck(configured.get()), S_OK);
    EXPECT_EQ(controller->GetUSBDeviceText(), u"SN-C");
    EXPECT_EQ(chooser_.shown.size(), 1u) << "an exact match asks nothing";

    // Other connections are not checked: nothing is opened or rewritten.
    const size_t opened = usb_.openedNames().size();
    auto serial = usbList(0, 9, nullptr);
    serial->AddParameter(Variant(int32_t{2}), qv_pid_comm_type);
    EXPECT_EQ(controller->CommIntfPreFlightCheck(serial.get()), S_OK);
    EXPECT_EQ(usb_.openedNames().size(), opened);
    Variant port;
    serial->GetParameterById(qv_pid_comm_port_num, port.put());
    EXPECT_EQ(port.vt, VT_I4);
    EXPECT_EQ(port.lVal, 9);
}

TEST_F(UsbSelectionTest, ControllersByTypeAndProductId) {
    std::pair<int32_t, int32_t> numbers;
    class Board : public CQVNullController {
    public:
        using CQVNullController::CQVNullController;
    };
    QVRegisterControllerProbe("Get647KTController", {[&](const QVControllerContext& c) {
                                  numbers = {c.configA, c.configB};
                                  return std::make_unique<Board>(c.stream);
                              }});
    QVRegisterUSBProductController(
        13, {[](const QVControllerContext& c) { return std::make_unique<Board>(c.stream); }, false,
             false, "", true, true});
    auto controller = makeObject<CQVControllerInterface>();
    controller->SetUSBDeviceText(u"SN-9");
    EXPECT_EQ(controller->GetUSBDevController(usbList(0, 1036, nullptr).get()), S_OK);
    EXPECT_EQ(numbers, std::make_pair(2, 1));
    EXPECT_EQ(controller->Controller()->GetSerialNumber(), u"SN-9");
    EXPECT_EQ(controller->GetUSBDevController(usbList(0, 13, nullptr).get()), S_OK);
    EXPECT_EQ(CQVControllerBase::GetParameterAsString(controller->Controller()->CommandInputList(),
                                                      qv_pid_comm_device_name),
              "Spectrograph");
    EXPECT_EQ(controller->GetUSBDevController(usbList(0, 12, nullptr).get()), E_FAIL);
    // The diagnostic product id stands in for the configured one.
    auto diagnostic = usbList(0, 12, nullptr);
    diagnostic->AddParameter(Variant(int32_t{1034}), qv_pid_diag_usb_prod_id);
    EXPECT_EQ(controller->GetUSBDevController(diagnostic.get()), S_OK);
    EXPECT_EQ(numbers, std::make_pair(1, 1));
}

// The catalogue the component registers: each controller type of the OEM
// cameras and each product id made directly gives its class, and only the
// classes that are to have them get the connection string as device name and
// the device name in their first list.
TEST_F(UsbSelectionTest, TheRegisteredCatalogueMakesEachClassWithItsNames) {
    QVRegisterCCDControllers();
    QVRegisterMonoControllers();
    QVRegisterUSBFluorescenceControllers();
    qvstream stream;
    const std::string connection = "USB:,0,";
    QVControllerContext context{stream, 0, 0, connection};
    struct Case {
        int32_t kind, key;
        bool (*is)(CQVControllerBase*);
        bool named, nameParameter;
    };
    const Case cases[] = {
        {0, 2, &isA<CQVOEMCCD>, false, false},
        {0, 3, &isA<CQVOEMAmberwickCCDCtrlr>, false, false},
        {0, 5, &isA<CQVTEBoardTestCtrlr>, false, false},
        {0, 14, &isA<CQVOEMVarennaCCDCtrlr>, false, false},
        {0, 16, &isA<CQVBrindleCtrlr>, true, false},
        {1, 6, &isA<CQVBrindleCtrlr>, true, false},
        {1, 7, &isA<CQVNoctane>, true, true},
        {1, 8, &isA<CQVCompactCCDCtrlr>, true, true},
        {1, 14, &isA<CQVCompactCCDCtrlr>, true, true},
        {1, 31, &isA<CQVCompactCCDCtrlr>, true, true},
        {1, 11, &isA<CQVTamber>, true, true},
        {1, 13, &isA<CQVVellmar>, true, true},
        {1, 32, &isA<CQVEMCCD>, true, true},
        {1, 505, &isA<CQVUSBLScanFixture>, false, false},
        {1, 506, &isA<CQVNoctaneFixtureCtrlr>, false, false},
        {1, 1027, &isA<CQVTDCBoardCtrlr>, false, false},
        // The spectrofluorometer opens its own read port on the connection.
        {1, 1028, &isA<CQVGlowmarkUSB>, true, false},
        {1, 1042, &isA<CQVQuadrelUSBCtrlr>, false, false},
        {1, 1043, &isA<CQVVarennaUSBCtrlr>, false, false},
        {1, 1044, &isA<CQVTesselinCtrlr>, false, false},
    };
    for (const Case& c : cases) {
        QVControllerClass used;
        auto made = QVCreateUSBController(c.kind, c.key, context, &used);
        ASSERT_TRUE(made) << c.kind << "/" << c.key;
        EXPECT_TRUE(c.is(made.get())) << c.kind << "/" << c.key;
        EXPECT_EQ(used.setsDeviceName, c.named) << c.kind << "/" << c.key;
        EXPECT_EQ(used.addsDeviceNameParameter, c.nameParameter) << c.kind << "/" << c.key;
    }
    // Product ids no class is made for directly.
    for (const int32_t none : {0, 1, 3, 4, 12, 33, 255, 1026, 1045})
        EXPECT_FALSE(QVCreateUSBController(1, none, context, nullptr)) << none;
    // The probes the selection runs are all there.
    for (const char* probe :
         {"GetUSBLineScanController", "GetUSBLineScanHighSpeedController", "GetUSBMinivexController",
          "GetUSBuKTController", "GetUSBZRWPMTController", "GetZRWMBoard", "Get647KTController"})
        EXPECT_TRUE(QVControllerProbeClassForTests(probe)) << probe;
}

}  // namespace

namespace {

TEST_F(UsbSelectionTest, AUsbConnectionChecksTheBoardOpensItAndMakesItsController) {
    ASSERT_EQ(kestrola::hw::registerPortLinkClass(), S_OK);
    auto board = usb_.addLibraryBoard(257, u"SN-A");
    kestrola::hw::installUsbBackend(usb_.backend());
    class Board : public CQVNullController {
    public:
        using CQVNullController::CQVNullController;
    };
    QVRegisterControllerProbe(
        "GetUSBuKTController",
        {[](const QVControllerContext& c) { return std::make_unique<Board>(c.stream); }, true});
    auto list = usbList(0, 257, u"SN-A");
    auto controller = makeObject<CQVControllerInterface>();
    ASSERT_EQ(controller->ConnectToController(list.get()), S_OK);
    EXPECT_EQ(controller->GetConnectionString(), "USB:,257,SN-A");
    EXPECT_TRUE(board->open);
    ASSERT_NE(dynamic_cast<Board*>(controller->Controller()), nullptr);
    EXPECT_EQ(controller->Controller()->GetSerialNumber(), u"SN-A");
    // No board with that serial number: the connection fails before a port exists.
    EXPECT_EQ(
        makeObject<CQVControllerInterface>()->ConnectToController(usbList(0, 257, u"SN-Z").get()),
        E_FAIL);
}

}  // namespace
