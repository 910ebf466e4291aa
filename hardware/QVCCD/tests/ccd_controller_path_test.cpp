// The component by ProgID through the controller factory to the CCD
// electronics on a pseudo-terminal: a threaded Initialize, an acquisition
// whose Update holds the electronics' frame with a wavelength axis of the
// calibration model, a stop in the middle of an exposure, and a release that
// ends the acquisition thread. The electronics sits behind a line of its own
// that answers the connection sequence's handshake as a running controller
// does and passes everything else through.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "hardware/PortLink/communications.h"
#include "hardware/QVCCD/tests/ccd_test_support.h"
#include "hardware/QVHardware/qvhardware_library.h"
#include "hardware/devicebase/tests/support/device_stand_ins.h"
#include "hardware/testing/ccd/ccd_persona.h"
#include "platform/com/connection_point.h"
#include "platform/com/safe_array.h"
#include "platform/os/clock.h"
#include "platform/os/folders.h"
#include "platform/os/serial_line.h"
#include "hardware/testing/serial_instrument.h"
#include "platform/os/tests/scratch_folder.h"

namespace ccd_testing {
namespace {

using kestrola::hw::testing::CcdPersona;
using namespace std::chrono_literals;

constexpr int kPort = 6;

// The electronics' chip description: a header, then values 1 to 20 (chip
// 16 x 4 pixels, spacings 13.5 um).
void WriteSmallChip(const fs::path& folder) {
    fs::create_directories(folder);
    std::ofstream out(folder / "CCDLOAD.INI");
    out << "; chip description\nCCD LOAD FILE\n";
    const int values[21] = {0, 0, 16, 4, 1, 2, 3, 4, 0, 9, 10, 11, 12, 13, 135, 135, 16, 0, 0, 0, 0};
    for (int i = 1; i <= 20; ++i) out << values[i] << " ; value\n";
}

std::string ErrorText() {
    ComPtr<com::IErrorInfo> info;
    com::GetErrorInfo(0, info.put());
    com::BSTR text = nullptr;
    if (info) info->GetDescription(&text);
    const std::u16string description(com::bstrView(text));
    com::SysFreeString(text);
    return std::string(description.begin(), description.end());
}

// The line in front of the electronics: until the identity question ("z")
// has gone through, a space is answered 'F' (a controller running its
// program, an old connection); all other bytes pass both ways unchanged.
class HandshakeFront {
public:
    explicit HandshakeFront(const CcdPersona& persona) {
        m_Back = ::open(persona.devicePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        termios tio{};
        if (m_Back >= 0 && ::tcgetattr(m_Back, &tio) == 0) {
            ::cfmakeraw(&tio);
            ::tcsetattr(m_Back, TCSANOW, &tio);
        }
        if (::pipe(m_Wake) != 0) m_Wake[0] = m_Wake[1] = -1;
        m_Thread = std::thread([this] { Run(); });
    }
    ~HandshakeFront() {
        const char stop = 0;
        if (::write(m_Wake[1], &stop, 1) < 0) {
        }
        m_Thread.join();
        for (int fd : {m_Back, m_Wake[0], m_Wake[1]})
            if (fd >= 0) ::close(fd);
    }
    void mapToPort(int port) const { kestrola::hw::testing::mapSerialPort(port, m_Front.devicePath()); }

private:
    static void WriteAll(int fd, const char* data, size_t size) {
        while (size > 0) {
            const ssize_t n = ::write(fd, data, size);
            if (n <= 0) {
                if (n < 0 && errno != EINTR && errno != EAGAIN) return;
                continue;
            }
            data += n;
            size -= static_cast<size_t>(n);
        }
    }
    void Run() {
        bool handshake = true;
        char chunk[65536];
        for (;;) {
            pollfd p[3] = {{m_Front.master(), POLLIN, 0}, {m_Back, POLLIN, 0}, {m_Wake[0], POLLIN, 0}};
            if (::poll(p, 3, 1000) < 0 && errno != EINTR) return;
            if (p[2].revents) return;
            if (p[0].revents & POLLIN) {
                const ssize_t n = ::read(m_Front.master(), chunk, sizeof chunk);
                std::string through;
                for (ssize_t i = 0; i < n; ++i) {
                    if (handshake && chunk[i] == ' ') {
                        WriteAll(m_Front.master(), "F", 1);
                        continue;
                    }
                    if (chunk[i] == 'z') handshake = false;
                    through += chunk[i];
                }
                WriteAll(m_Back, through.data(), through.size());
            }
            if (p[1].revents & POLLIN) {
                const ssize_t n = ::read(m_Back, chunk, sizeof chunk);
                if (n > 0) WriteAll(m_Front.master(), chunk, static_cast<size_t>(n));
            }
        }
    }

    kestrola::os::PseudoTerminal m_Front;
    int m_Back = -1;
    int m_Wake[2] = {-1, -1};
    std::thread m_Thread;
};

// The electronics' eight table files of the default set in the table folder.
void WriteTableSet(const fs::path& folder) {
    int k = 0;
    for (const char* code : {"stid", "serw", "serc", "serb", "part", "bcon", "econ", "nidl"}) {
        char a[9], b[9];
        std::snprintf(a, sizeof a, "%02X%02X%02X%02X", 0x10 + k, 0x20 + k, 0x30 + k, 0x40 + k);
        std::snprintf(b, sizeof b, "%02X%02X%02X%02X", 0xA0 + k, 0xB0 + k, 0xC0 + k, 0xD0 + k);
        std::ofstream(folder / (std::string(code) + "1601.tab")) << "00000002\n" << a << "\n" << b << "\n";
        ++k;
    }
}

bool Pump(const std::function<bool()>& done) {
    return devicebase_testing::PumpThreadUntil(done, 10s);
}

class CcdControllerPathTest : public ::testing::Test {
protected:
    void SetUp() override {
        com::ClassRegistry::instance().resetForTests();
        os::setInstallRoot(scratch_ / "install");
        os::setUserDataFolderForTests(scratch_ / "data");
        os::resetRegistryForTests(scratch_ / "user", scratch_ / "no-manifest");
        os::installClockForTests(&clock_);
        RegisterCcdComponent();
        ASSERT_EQ(RegisterQVHardwareClasses(), S_OK);
        ASSERT_EQ(kestrola::hw::registerPortLinkClass(), S_OK);
        front_.mapToPort(kPort);
        // The electronics' tables and chip description live in its table
        // folder; the component's support folder holds the same chip.
        WriteSmallChip(os::userDataFolder() / "Tab1");
        WriteTableSet(os::userDataFolder() / "Tab1");
        WriteSmallChip(scratch_ / "support");
        StoreCcdConfiguration(u"CCD1", scratch_ / "support");
        HKEY key = 0;
        const std::u16string path = std::u16string(kQVComponentsRoot) + u"\\Detectors\\CCD1";
        ASSERT_EQ(os::regOpenKey(HKEY_LOCAL_MACHINE, path.c_str(), &key), ERROR_SUCCESS);
        WriteRegistryDword(key, u"dwCommType", qvSerial);
        WriteRegistryDword(key, u"dwPort", kPort);
        WriteRegistryDword(key, u"dwBaudRate", 19200);
        WriteRegistryDword(key, u"dwControllerType", qvCTCCDTricen);
        os::regCloseKey(key);

        ASSERT_EQ(com::createInstance(u"QVCCD.QVMCD", &ccd_), S_OK);
        sink_ = com::makeObject<RecordingSink>();
        ASSERT_EQ(com::adviseSink(ccd_.get(), _IQVDeviceReqdEvents::iid, sink_.get(), &cookie_), S_OK);
        ASSERT_EQ(ccd_->put_Uniqueid(BStr(u"CCD1").get()), S_OK);
        ASSERT_EQ(ccd_->Load(), S_OK);
    }
    void TearDown() override {
        if (ccd_) {
            ccd_->Uninitialize();
            com::unadviseSink(ccd_.get(), _IQVDeviceReqdEvents::iid, cookie_);
        }
        ccd_.reset();
        sink_.reset();
        os::installClockForTests(nullptr);
        com::ClassRegistry::instance().resetForTests();
        os::resetFolderMapForTests();
    }
    // One area over the whole chip, binned to one row; the client then asks
    // the data size, as the experiment commands do.
    void DefineOneArea() {
        ASSERT_EQ(ccd_->DefineAcquisitionFormat(QVMCD_ACQ_FORMAT_SCAN, 1), S_OK);
        ASSERT_EQ(ccd_->DefineArea(1, 1, 1, 16, 4, 1, 4), S_OK);
        int32_t size = 0;
        ASSERT_EQ(ccd_->get_DataSize(&size), S_OK);
        EXPECT_GT(size, 0);
    }
    void InitializeThreaded() {
        ASSERT_EQ(ccd_->OpenCommunications(), S_OK) << ErrorText();
        ASSERT_EQ(ccd_->Initialize(Variant::missing(), Variant(false), Variant::missing()), S_OK);
        ASSERT_TRUE(Pump([&] { return !sink_->Of(1).empty(); })) << "no Initialize event";
        ASSERT_EQ(sink_->Of(1).size(), 1u);
        EXPECT_EQ(sink_->Of(1)[0].value, S_OK);
    }

    os::testing::ScratchFolder scratch_;
    os::TestClock clock_;
    // The electronics names its series in its identity reply.
    CcdPersona persona_{"vCCD_TRICEN 1.8"};
    HandshakeFront front_{persona_};
    ComPtr<IQVCCDReqd> ccd_;
    ComPtr<RecordingSink> sink_;
    uint32_t cookie_ = 0;
};

TEST_F(CcdControllerPathTest, AThreadedAcquisitionDeliversTheFrameWithTheCalibrationsAxis) {
    InitializeThreaded();
    int32_t width = 0, height = 0;
    ASSERT_EQ(ccd_->GetChipSize(&width, &height), S_OK);
    EXPECT_EQ(std::make_pair(width, height), std::make_pair(16, 4));
    DefineOneArea();
    ASSERT_EQ(ccd_->DoAcquisition(com::VariantBool(VARIANT_TRUE)), S_OK);
    ASSERT_TRUE(Pump([&] { return !sink_->Of(3).empty(); })) << "no Update";
    const auto updates = sink_->Of(3);
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0].value, 100);
    EXPECT_EQ(updates[0].description, u"CCD Result");
    ComPtr<IQVResultsObject> result;
    ASSERT_EQ(updates[0].info->GetResult(result.put()), S_OK);
    ComPtr<IQVDataObject> data;
    ASSERT_EQ(result->GetFirstDataObject(data.put()), S_OK);
    ASSERT_TRUE(data);
    Variant raw;
    ASSERT_EQ(data->GetDataAsArray(raw.put(), Variant::missing(), Variant::missing()), S_OK);
    ASSERT_EQ(com::safeArrayElementCount(raw.parray), 16u);
    VARTYPE type = VT_EMPTY;
    com::SafeArrayGetVartype(raw.parray, &type);
    for (int32_t x = 0; x < 16; ++x) {
        double value = 0;
        if (type == VT_R8) {
            com::SafeArrayGetElement(raw.parray, &x, &value);
        } else {
            int32_t n = 0;
            com::SafeArrayGetElement(raw.parray, &x, &n);
            value = n;
        }
        // The electronics' points of the binned row, moved by the read-out's
        // offset of half the 16-bit range.
        EXPECT_EQ(value, (CcdPersona::PixelValue(1, 1, x, 0) + 32768) % 65536) << "pixel " << x;
    }

    // The calibration model's polynomial with its initial coefficients
    // maps each pixel to its index.
    ASSERT_EQ(ccd_->put_LinearizationMode(qvCCDLinearModeHardwareCoeffs), S_OK);
    ComPtr<IQVAxis> axis;
    ASSERT_EQ(ccd_->GetAxisAs(data.get(), 1, qvDATWavelength, axis.put()), S_OK);
    Variant values;
    ASSERT_EQ(axis->GetValuesByArray(values.put()), S_OK);
    ASSERT_EQ(com::safeArrayElementCount(values.parray), 16u);
    for (int32_t x : {0, 15}) {
        double value = -1;
        com::SafeArrayGetElement(values.parray, &x, &value);
        EXPECT_DOUBLE_EQ(value, x);
    }
}

TEST_F(CcdControllerPathTest, AStopInTheMiddleOfAnExposureEndsWithoutAnUpdateAndReleaseEndsTheThread) {
    InitializeThreaded();
    DefineOneArea();
    // The electronics stays busy: the exposure never ends by itself.
    persona_.setReply("Z312", "o1\r");
    ASSERT_EQ(ccd_->DoAcquisition(com::VariantBool(VARIANT_TRUE)), S_OK);
    ASSERT_TRUE(persona_.waitForCommand("Z312,1"));
    ASSERT_EQ(ccd_->StopAcquisition(), S_OK);
    EXPECT_TRUE(persona_.waitForCommand("Z314,1"));

    // The stopped acquisition ends without an Update; the next one, with the
    // electronics idle again, gives exactly one.
    persona_.setReply("Z312", "o0\r");
    ASSERT_EQ(ccd_->DoAcquisition(com::VariantBool(VARIANT_TRUE)), S_OK);
    ASSERT_TRUE(Pump([&] { return !sink_->Of(3).empty(); }));
    EXPECT_EQ(sink_->Of(3).size(), 1u);

    // Releasing the component joins its acquisition thread (the time it
    // took is kept in the test's report).
    const auto before = std::chrono::steady_clock::now();
    ccd_->Uninitialize();
    com::unadviseSink(ccd_.get(), _IQVDeviceReqdEvents::iid, cookie_);
    ccd_.reset();
    RecordProperty("release_ms", static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                       std::chrono::steady_clock::now() - before)
                                                       .count()));
}

}  // namespace
}  // namespace ccd_testing
