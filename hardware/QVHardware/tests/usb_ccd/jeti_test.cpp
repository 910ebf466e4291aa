// The Jeti spectrometer on its pseudo-terminal persona.

#include "hardware/QVHardware/tests/usb_ccd/usb_ccd_fixture.h"

#include <algorithm>
#include <deque>
#include <typeinfo>

#include "hardware/QVCommonObjects/converter_interface.h"
#include "hardware/QVHardware/controller_selection.h"
#include "hardware/QVHardware/diagnostics/te_board_ctrlr.h"
#include "hardware/QVHardware/tests/fake_system_device.h"
#include "hardware/QVHardware/tests/support/fake_port.h"
#include "hardware/QVHardware/tests/support/posted_error.h"
#include "hardware/QVHardware/usb_ccd/jeti_controller.h"
#include "hardware/QVHardware/usb_ccd/varenna_ccd_controller.h"
#include "hardware/testing/usb_ccd/jeti_persona.h"

namespace usb_ccd_testing {
namespace {

using kestrola::hw::testing::JetiPersona;

class JetiTest : public UsbCcdTest {
protected:
    CQVJetiCtrlr& spectrometer(const std::string& identity, int32_t pixels = 8,
                               int64_t exposure = 100, const std::string& second = "OK") {
        persona_ = std::make_unique<JetiPersona>(identity, pixels, exposure, second);
        persona_->mapToPort(7);
        port_ = kestrola::com::makeObject<kestrola::hw::CICommunications>();
        EXPECT_EQ(port_->Create(Variant(u"S:7,9600")), S_OK);
        stream_.SetCommInterface(port_.get());
        auto made = std::make_unique<CQVJetiCtrlr>(stream_);
        auto& jeti = *made;
        controller_ = std::move(made);
        return jeti;
    }

    qvstream stream_;
    std::unique_ptr<JetiPersona> persona_;
};

TEST_F(JetiTest, TheIdentityLineIsCutAtItsFirstKnownWord) {
    struct Case {
        const char* identity;
        const char16_t* firmware;  // null: no controller
    };
    for (const Case& c : {Case{"arrayspec 1201 for spectra ver 2", u"arrayspec 1201"},
                          Case{"arrayspec ver 3.1", u"arrayspec"},
                          Case{"ARRAYSPEC VER 4", u"ARRAYSPEC"},
                          // The instrument's 8-bit text is the program's code page.
                          Case{"array\xE9spec \x80 ver 5", u"array\u00E9spec \u20AC"},
                          Case{"arrayspec 1201", nullptr}}) {
        SCOPED_TRACE(c.identity);
        auto& jeti = spectrometer(c.identity);
        ASSERT_EQ(jeti.IsHardwarePresent(), c.firmware != nullptr);
        if (!c.firmware) continue;
        EXPECT_EQ(jeti.GetFirmwareVersionText(), c.firmware);
        EXPECT_EQ(jeti.PixelCount(), 8);
        EXPECT_EQ(jeti.ExposureTime(), 100);
    }
    EXPECT_FALSE(spectrometer("arrayspec ver 1", 8, 100, "").IsHardwarePresent());
    // A number beyond 32 bits reads as the nearest limit.
    auto& slow = spectrometer("arrayspec ver 1", 8, 99999999999);
    ASSERT_TRUE(slow.IsHardwarePresent());
    EXPECT_EQ(slow.ExposureTime(), 2147483647);
    // A pixel count whose two bytes a pixel overflow the read's 32-bit count
    // is refused rather than read as a wrapped size.
    auto& wide = spectrometer("arrayspec ver 1", 1073741824);
    EXPECT_FALSE(wide.IsHardwarePresent());
    EXPECT_EQ(wide.PixelCount(), 0);
}

TEST_F(JetiTest, AStartMeasuresAndEachResultGetsItsOwnObject) {
    auto& jeti = spectrometer("arrayspec ver 1", 8, 100);
    ASSERT_TRUE(jeti.IsHardwarePresent());
    ASSERT_EQ(run(qv_std_mcd_read_chip_info), S_OK);
    EXPECT_EQ(outputDouble(qv_pid_ccd_activeX_pixels), 8);
    EXPECT_EQ(outputDouble(qv_pid_ccd_horizontal_pixel_spacing), 500);
    for (int measurement = 0; measurement < 2; ++measurement) {
        ASSERT_EQ(run(qv_std_detector_start), S_OK);
        auto results = newResults();
        ASSERT_EQ(getResult(results.get()), S_OK);
        const auto values = elements(results.get(), u"AREA 1");
        ASSERT_EQ(values.size(), 8u);
        for (int32_t i = 0; i < 8; ++i) EXPECT_EQ(values[size_t(i)], JetiPersona::Value(i));
    }
    EXPECT_NE(persona_->received().find("R 100 1\r"), std::string::npos);
    // The shutter opens on a flag of 1 or a boolean true ("I") and closes on
    // any other ("O").
    for (const auto& [flag, text] : {std::pair{Variant(int32_t(1)), "I\r"}, {Variant(int32_t(0)), "O\r"},
                                     {Variant(int32_t(2)), "O\r"}, {Variant(true), "I\r"},
                                     {Variant(false), "O\r"}}) {
        SCOPED_TRACE(testing::Message() << "type " << flag.vt << ", " << text);
        const size_t before = persona_->received().size();
        ASSERT_EQ(run(qv_std_set_shutter, {{qv_pid_shutter_flag, flag}}), S_OK);
        ASSERT_TRUE(persona_->waitForReceived(before + 2));
        EXPECT_EQ(persona_->received().substr(before), text);
    }
    ASSERT_EQ(run(qv_std_detector_get_data_size), S_OK);
    EXPECT_EQ(outputDouble(qv_pid_ccd_data_buf_size), 16);
}

// The exposure is converted into milliseconds by the detector's converter
// and measured with; without a converter it stays; a time that is no number
// is refused and the one before stays.
TEST_F(JetiTest, TheExposureIsSetInMillisecondsThroughTheDetectorsConverter) {
    auto& jeti = spectrometer("arrayspec ver 1", 8, 500);
    ASSERT_TRUE(jeti.IsHardwarePresent());
    const auto setExposure = [&](const Variant& time) {
        return run(qv_std_detector_set_exposure_time,
                   {{qv_pid_device_number, Variant(int32_t(0))},
                    {qv_pid_integration_time, time},
                    {qv_pid_units_default, Variant(int32_t(qvuSeconds))}});
    };
    ASSERT_EQ(setExposure(Variant(0.25)), S_OK);
    EXPECT_EQ(jeti.ExposureTime(), 500) << "no converter: unchanged";
    detector_ = kestrola::com::makeObject<qvhardware_testing::FakeSystemDevice>(qvDevClassDetector,
                                                                               qvDevTypeMCD);
    auto converter = kestrola::com::makeObject<QVCOMMONOBJECTSLib::CQVConverterInterface>();
    detector_->SetConverter(converter.get());
    jeti.AddControlledDevice(detector_.get());
    ASSERT_EQ(setExposure(Variant(0.25)), S_OK);
    EXPECT_EQ(jeti.ExposureTime(), 250);
    ASSERT_EQ(run(qv_std_detector_get_exposure_time), S_OK);
    EXPECT_EQ(outputDouble(qv_pid_integration_time), 250);
    for (const Variant& bad : {Variant(u"long"), Variant(std::nan("")), Variant()}) {
        SCOPED_TRACE(bad.vt);
        EXPECT_EQ(setExposure(bad), E_INVALIDARG);
        EXPECT_EQ(jeti.ExposureTime(), 250);
    }
    // The instrument measures with the time set.
    ASSERT_EQ(setExposure(Variant(0.5)), S_OK);
    const size_t before = persona_->received().size();
    ASSERT_EQ(run(qv_std_detector_start), S_OK);
    EXPECT_EQ(persona_->received().substr(before), "R 500 1\r");
}

// The spectrum read waits three exposures for its 2 x pixel count bytes, and
// the port goes back to its 1 s time-out after it. The three exposures are
// held at the 32-bit end: an exposure of 10^9 ms gave an overflowed (and so
// a 1 ms) time-out, and a spectrum that came a little later was lost.
TEST_F(JetiTest, TheSpectrumReadWaitsThreeExposuresHeldToTheRange) {
    struct Case {
        int64_t exposure;
        const char* wait;
    };
    for (const Case& c : {Case{100, "TimeOut 300"}, Case{1000000000, "TimeOut 2147483647"}}) {
        SCOPED_TRACE(c.exposure);
        // The identification's seven lines, then one binary read, on a port
        // that records what it is asked.
        auto log = std::make_shared<qvhardware_testing::PortLog>();
        std::deque<std::string> lines = {"JETI", "OK", "arrayspec ver 1", "ADC 16 bit", "Pixel:8",
                                         "Range 380-780", "Tint:" + std::to_string(c.exposure)};
        std::vector<int32_t> binaryReads;
        log->reply = [&](const std::string&, int32_t count) {
            if (count > 0) {
                binaryReads.push_back(count);
                return std::string();  // nothing comes: the read times out
            }
            if (lines.empty()) return std::string();
            std::string line = lines.front() + "\r";
            lines.pop_front();
            return line;
        };
        auto port = kestrola::com::makeObject<qvhardware_testing::FakePort>(log);
        qvstream stream;
        stream.SetCommInterface(port.get());
        auto made = std::make_unique<CQVJetiCtrlr>(stream);
        CQVJetiCtrlr& jeti = *made;
        controller_ = std::move(made);
        ASSERT_TRUE(jeti.IsHardwarePresent());
        log->calls.clear();
        EXPECT_TRUE(FAILED(run(qv_std_detector_start)));
        EXPECT_NE(qvhardware_testing::PostedErrorText().find(
                      u"The spectrometer did not send its spectrum"),
                  std::u16string::npos);
        EXPECT_EQ(binaryReads, std::vector<int32_t>{16});
        std::vector<std::string> calls;
        for (const std::string& call : log->calls)
            if (call.rfind("TimeOut", 0) == 0 || call.rfind("SendDataCR", 0) == 0)
                calls.push_back(call);
        const std::vector<std::string> expected = {
            "SendDataCR R " + std::to_string(std::min<int64_t>(c.exposure, INT32_MAX)) + " 1",
            c.wait, "TimeOut 1000"};
        EXPECT_EQ(calls, expected);
        controller_.reset();  // before the port's answers go
    }
}

// Regression: a command that could not be sent (the port gone) answered
// success, since only the post step's answer reached the caller: a shutter
// that never moved was reported moved.
TEST_F(JetiTest, ACommandThatCannotBeSentFails) {
    auto& jeti = spectrometer("arrayspec ver 1");
    ASSERT_TRUE(jeti.IsHardwarePresent());
    ASSERT_EQ(run(qv_std_set_shutter, {{qv_pid_shutter_flag, Variant(int32_t(1))}}), S_OK);
    ASSERT_EQ(port_->CloseComm(), S_OK);
    EXPECT_TRUE(FAILED(run(qv_std_set_shutter, {{qv_pid_shutter_flag, Variant(int32_t(0))}})));
    EXPECT_TRUE(FAILED(run(qv_std_detector_start)));
    ASSERT_EQ(port_->OpenComm(), S_OK);
    EXPECT_EQ(run(qv_std_set_shutter, {{qv_pid_shutter_flag, Variant(int32_t(0))}}), S_OK);
    // The start that failed measured nothing: its result is no spectrum of zeros.
    auto results = newResults();
    EXPECT_TRUE(FAILED(getResult(results.get())));
    EXPECT_EQ(dataObjectCount(results.get()), 0);
    ASSERT_EQ(run(qv_std_detector_start), S_OK);
    ASSERT_EQ(getResult(results.get()), S_OK);
    EXPECT_EQ(elements(results.get(), u"AREA 1").size(), 8u);
}

// A result asked for twice without a new measurement fails with an error
// and leaves the caller's results as they were (they were emptied).
TEST_F(JetiTest, ASecondResultWithoutAMeasurementKeepsTheResults) {
    auto& jeti = spectrometer("arrayspec ver 1");
    ASSERT_TRUE(jeti.IsHardwarePresent());
    ASSERT_EQ(run(qv_std_detector_start), S_OK);
    auto results = newResults();
    ASSERT_EQ(getResult(results.get()), S_OK);
    EXPECT_TRUE(FAILED(getResult(results.get())));
    EXPECT_EQ(dataObjectCount(results.get()), 1);
    EXPECT_EQ(elements(results.get(), u"AREA 1").size(), 8u);
}

// A pixel count whose spectrum is larger than one read of the port can take
// (16 MiB) is no instrument's: identification refuses it instead of making
// a data object for it.
TEST_F(JetiTest, APixelCountBeyondOneReadIsRefused) {
    EXPECT_TRUE(spectrometer("arrayspec ver 1", 1 << 23).IsHardwarePresent());
    auto& garbled = spectrometer("arrayspec ver 1", (1 << 23) + 1);
    EXPECT_FALSE(garbled.IsHardwarePresent());
    EXPECT_EQ(garbled.PixelCount(), 0);
}

TEST_F(JetiTest, TheSelectionKeepsTheControllerOnlyWhenTheInstrumentAnswers) {
    QVResetControllerCatalogForTests();
    QVRegisterUSBCCDControllers();
    for (auto [identity, expected] : {std::pair{"arrayspec ver 1", true}, {"nobody", false}}) {
        spectrometer(identity);
        const std::string connection = "S:7,9600";
        QVControllerContext context{stream_, 8, 0, connection};
        bool registered = false;
        auto made = QVCreateFixedController(context, &registered);
        EXPECT_TRUE(registered);
        EXPECT_EQ(made != nullptr, expected) << identity;
    }
    QVResetControllerCatalogForTests();
}

// The spectrometer's and the line-scan boards' probes count a port failure
// as no hardware: the selection answers no controller instead of letting the
// error end the connection.
TEST_F(JetiTest, AProbeWhosePortFailsFindsNoHardware) {
    QVResetControllerCatalogForTests();
    QVRegisterUSBCCDControllers();
    qvstream portless;  // every exchange fails with a COM error
    const std::string connection = "S:7,9600";
    for (int32_t type : {8, 13}) {
        QVControllerContext context{portless, type, 0, connection};
        bool registered = false;
        std::unique_ptr<CQVControllerBase> made;
        EXPECT_NO_THROW(made = QVCreateFixedController(context, &registered)) << type;
        EXPECT_TRUE(registered) << type;
        EXPECT_EQ(made, nullptr) << type;
    }
    for (const char* probe : {"GetUSBLineScanController", "GetUSBLineScanHighSpeedController"}) {
        QVControllerContext context{portless, 0, 0, connection};
        std::unique_ptr<CQVControllerBase> made;
        EXPECT_NO_THROW(made = QVRunControllerProbe(probe, context)) << probe;
        EXPECT_EQ(made, nullptr) << probe;
    }
    QVResetControllerCatalogForTests();
}

// The OEM camera boards and the TE board fixture have a class of their own
// by controller type, created without a presence check, whatever road the
// connection takes.
TEST(UsbCcdSelectionTest, TheOemTypesAreCreatedDirectlyByTheirControllerType) {
    QVResetControllerCatalogForTests();
    QVRegisterUSBCCDControllers();
    qvstream portless;
    const std::string connection = "SERIAL:1";
    const struct {
        int32_t type;
        bool (*is)(CQVControllerBase*);
    } cases[] = {
        {2, [](CQVControllerBase* c) { return typeid(*c) == typeid(CQVOEMCCD); }},
        {3, [](CQVControllerBase* c) { return dynamic_cast<CQVOEMAmberwickCCDCtrlr*>(c) != nullptr; }},
        {5, [](CQVControllerBase* c) { return dynamic_cast<CQVTEBoardTestCtrlr*>(c) != nullptr; }},
        {14, [](CQVControllerBase* c) { return dynamic_cast<CQVOEMVarennaCCDCtrlr*>(c) != nullptr; }},
    };
    for (const auto& c : cases) {
        QVControllerContext context{portless, c.type, 0, connection};
        bool registered = false;
        auto made = QVCreateFixedController(context, &registered);
        EXPECT_TRUE(registered) << c.type;
        ASSERT_NE(made, nullptr) << c.type;
        EXPECT_TRUE(c.is(made.get())) << c.type;
    }
    QVResetControllerCatalogForTests();
}

}  // namespace
}  // namespace usb_ccd_testing
