// The component as the build stages it, created by ProgID and driven
// emulated on the test's thread (whose queue the events travel through).

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cmath>
#include <fstream>
#include <functional>
#include <set>

#include "hardware/QVCCD/ccd_setup_dialog.h"
#include "hardware/QVConfigBrowserComponent/config_browser_object.h"
#include "hardware/QVCCD/tests/ccd_test_support.h"
#include "hardware/testing/mono/stand_in_mono.h"
#include "hardware/devicebase/tests/support/device_stand_ins.h"
#include "platform/com/class_registry.h"
#include "platform/com/connection_point.h"
#include "platform/os/folders.h"
#include "platform/os/tests/scratch_folder.h"
#include "platform/os/text.h"
#include "hardware/support/error_prompt.h"
#include "platform/com/error_info.h"

namespace ccd_testing {
namespace {

const fs::path kStage = KESTROLA_STAGE_DIR;

class EmulatedComponentTest : public ::testing::Test {
protected:
    void SetUp() override {
        com::ClassRegistry::instance().resetForTests();
        os::setInstallRoot(scratch_ / "install");
        os::resetRegistryForTests(scratch_ / "user", scratch_ / "no-manifest");
        RegisterCcdComponent();
        ASSERT_EQ(com::createInstance(u"QVCCD.QVMCD", &ccd_), S_OK);
        sink_ = com::makeObject<RecordingSink>();
        ASSERT_EQ(com::adviseSink(ccd_.get(), _IQVDeviceReqdEvents::iid, sink_.get(), &cookie_),
                  S_OK);
    }
    void TearDown() override {
        if (ccd_) {
            ccd_->Uninitialize();
            com::unadviseSink(ccd_.get(), _IQVDeviceReqdEvents::iid, cookie_);
        }
        ccd_.reset();
        com::ClassRegistry::instance().resetForTests();
        os::resetFolderMapForTests();
    }
    // A stored CCD with the 1024 x 256 chip file, loaded and emulated.
    void InitializeWithChipFile() {
        WriteChipDescription(scratch_ / "support");
        StoreCcdConfiguration(u"CCD1", scratch_ / "support");
        ASSERT_EQ(ccd_->put_Uniqueid(BStr(u"CCD1").get()), S_OK);
        ASSERT_EQ(ccd_->Load(), S_OK);
        ASSERT_EQ(ccd_->Initialize(Variant::missing(), Variant(true), Variant::missing()), S_OK);
    }
    std::vector<std::pair<std::u16string, int32_t>> Adcs() {
        std::vector<std::pair<std::u16string, int32_t>> found;
        com::BSTR text = nullptr;
        int32_t token = 0;
        for (ccd_->GetFirstADC(&text, &token); token != -1; ccd_->GetNextADC(&text, &token)) {
            found.emplace_back(std::u16string(com::bstrView(text)), token);
            com::SysFreeString(text);
        }
        return found;
    }

    os::testing::ScratchFolder scratch_;
    ComPtr<IQVCCDReqd> ccd_;
    ComPtr<RecordingSink> sink_;
    uint32_t cookie_ = 0;
};

// The staged server and its manifest: creatable by either ProgID.
TEST(StagedComponentTest, TheStagedServerServesQvmcdByProgId) {
    com::ClassRegistry::instance().resetForTests();
    os::testing::ScratchFolder scratch;
    os::setInstallRoot(kStage);
    os::resetRegistryForTests(scratch / "user", kStage / "REGISTRY");
    for (const char16_t* progId : {u"QVCCD.QVMCD", u"QVCCD.QVMCD.1"}) {
        com::CLSID clsid;
        ASSERT_EQ(com::CLSIDFromProgID(progId, &clsid), S_OK);
        EXPECT_EQ(clsid, QVCCDLib::CLSID_QVMCD);
        ComPtr<IQVCCDReqd> ccd;
        ASSERT_EQ(com::createInstance(progId, &ccd), S_OK);
        ASSERT_EQ(ccd->Initialize(Variant::missing(), Variant(true), Variant::missing()), S_OK);
        int32_t size = 0;
        ASSERT_EQ(ccd->get_DataSize(&size), S_OK);
        EXPECT_EQ(size, 1234);
        ComPtr<IQVRT> selfTest;
        EXPECT_EQ(ccd->QueryInterface(IQVRT::iid, selfTest.putVoid()), S_OK);
        ComPtr<IQVExperimentRequired> experiment;
        EXPECT_EQ(ccd->QueryInterface(IQVExperimentRequired::iid, experiment.putVoid()), S_OK);
        ccd->Uninitialize();
    }
    com::ClassRegistry::instance().resetForTests();
    os::resetFolderMapForTests();
}

TEST_F(EmulatedComponentTest, InitializeWithEmulateFiresOneInitializeAndServesTheDefaultChip) {
    ASSERT_EQ(ccd_->Initialize(Variant::missing(), Variant(true), Variant::missing()), S_OK);
    const auto initialized = sink_->Of(1);
    ASSERT_EQ(initialized.size(), 1u);
    EXPECT_EQ(initialized[0].description, u"CCD Initialized(Emulation)");

    com::BSTR version = nullptr;
    ASSERT_EQ(ccd_->get_FirmwareVersion(&version), S_OK);
    EXPECT_EQ(com::bstrView(version), u"QV Emulating CCD - V 1.0");
    com::SysFreeString(version);
    com::VariantBool emulating;
    ccd_->get_Emulating(&emulating);
    EXPECT_NE(emulating.value, 0);
    int32_t size = 0;
    ASSERT_EQ(ccd_->get_DataSize(&size), S_OK);
    EXPECT_EQ(size, 1234);
}

// An event reaches a client in the second place of the list while the first
// is free; a finished emulated acquisition's Update carries type 100 and the
// record "CCD Emulation Result" from this component with the result attached.
TEST_F(EmulatedComponentTest, AClientAfterAFreePlaceGetsTheUpdateOfAnAcquisition) {
    auto second = com::makeObject<RecordingSink>();
    uint32_t secondCookie = 0;
    ASSERT_EQ(com::adviseSink(ccd_.get(), _IQVDeviceReqdEvents::iid, second.get(), &secondCookie),
              S_OK);
    ASSERT_EQ(com::unadviseSink(ccd_.get(), _IQVDeviceReqdEvents::iid, cookie_), S_OK);
    cookie_ = secondCookie;
    ASSERT_EQ(ccd_->Initialize(Variant::missing(), Variant(true), Variant::missing()), S_OK);
    ASSERT_EQ(ccd_->DoAcquisition(com::VariantBool(VARIANT_TRUE)), S_OK);
    EXPECT_TRUE(sink_->Of(3).empty());
    const auto updates = second->Of(3);
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0].value, 100);
    EXPECT_EQ(updates[0].description, u"CCD Emulation Result");
    ComPtr<IQVResultsObject> result;
    ASSERT_EQ(updates[0].info->GetResult(result.put()), S_OK);
    EXPECT_TRUE(result);
    ComPtr<IQVDeviceReqd> source;
    ASSERT_EQ(updates[0].info->get_Source(source.put()), S_OK);
    ComPtr<com::IUnknown> sourceIdentity, ccdIdentity;
    ASSERT_TRUE(source);
    source->QueryInterface(com::IUnknown::iid, sourceIdentity.putVoid());
    ccd_->QueryInterface(com::IUnknown::iid, ccdIdentity.putVoid());
    EXPECT_EQ(sourceIdentity.get(), ccdIdentity.get());
}

// The self-test over the stored CCDs: its summary and its flag follow what
// happened; a run with a failure never claims to have passed.
TEST_F(EmulatedComponentTest, TheSelfTestSaysWhetherEveryStoredCcdPassed) {
    ComPtr<IQVRT> selfTest;
    ASSERT_EQ(ccd_->QueryInterface(IQVRT::iid, selfTest.putVoid()), S_OK);
    const BStr log((scratch_ / "selftest.log").u16string());
    const auto run = [&] {
        com::BSTR summary = nullptr;
        com::VariantBool passed;
        EXPECT_EQ(selfTest->Test(log.get(), &summary, &passed), S_OK);
        std::pair<std::u16string, bool> result{summary ? std::u16string(com::bstrView(summary)) : u"",
                                               passed.value != 0};
        com::SysFreeString(summary);
        return result;
    };
    // Without the configuration browser there is nothing to go through.
    EXPECT_EQ(run(), (std::pair<std::u16string, bool>{u"QVMCD.QVCCD Failed the tests\n", false}));

    com::ClassRegistry::instance().registerClass(
        QVCONFIGBROWSERCOMPONENTLib::browserRegistration(),
        &com::createObjectAs<QVCONFIGBROWSERCOMPONENTLib::CQVConfigBrowerInterface>);
    WriteChipDescription(scratch_ / "support");
    StoreCcdConfiguration(u"CCD1", scratch_ / "support");
    EXPECT_EQ(run(), (std::pair<std::u16string, bool>{u"QVMCD.QVCCD Passed all tests\n", true}));

    // A second stored CCD whose own id names no stored configuration: its
    // Load fails, and so does the run.
    StoreCcdConfiguration(u"CCD2", scratch_ / "support");
    HKEY key = 0;
    const std::u16string path = std::u16string(kQVComponentsRoot) + u"\\Detectors\\CCD2";
    ASSERT_EQ(os::regOpenKey(HKEY_LOCAL_MACHINE, path.c_str(), &key), ERROR_SUCCESS);
    WriteRegistryWideText(key, u"szUniqueId", u"CCD9");
    os::regCloseKey(key);
    EXPECT_EQ(run(), (std::pair<std::u16string, bool>{u"QVMCD.QVCCD Failed the tests\n", false}));
}

// The self-test's results file, one line per step with the step's own
// function: a CCD that cannot connect is tested emulated, and a CCD whose
// Load fails is still connected, initialised and set up. The validation
// only loads, and says so even when it cannot start.
TEST_F(EmulatedComponentTest, TheResultsFileShowsEveryStepAndTheRunGoesOnPastAFailedLoad) {
    ComPtr<IQVRT> selfTest;
    ASSERT_EQ(ccd_->QueryInterface(IQVRT::iid, selfTest.putVoid()), S_OK);
    const fs::path file = scratch_ / "results.txt";
    const BStr log(file.u16string());
    // The lines written since the last call, each from its function's tag on.
    const auto lines = [&] {
        std::vector<std::string> found;
        std::ifstream in(file);
        for (std::string line; std::getline(in, line);)
            found.push_back(line.substr(std::min(line.find("[CQV"), line.size())));
        fs::remove(file);
        return found;
    };
    const auto validate = [&] {
        com::BSTR summary = nullptr;
        com::VariantBool passed{VARIANT_TRUE};
        EXPECT_EQ(selfTest->ValidateConfigs(log.get(), &summary, &passed), S_OK);
        com::SysFreeString(summary);
        return passed.value != 0;
    };
    EXPECT_FALSE(validate());
    EXPECT_EQ(lines(), (std::vector<std::string>{
                           "[CQVCCDBase::ValidateConfigs] Checking all CCD Configurations",
                           "[CQVDevice::ValidateConfigs] No Tests Specified",
                           "[CQVCCDBase::ValidateConfigs] FAILED: Couldn't Create Config Browser"}));

    com::ClassRegistry::instance().registerClass(
        QVCONFIGBROWSERCOMPONENTLib::browserRegistration(),
        &com::createObjectAs<QVCONFIGBROWSERCOMPONENTLib::CQVConfigBrowerInterface>);
    WriteChipDescription(scratch_ / "support");
    StoreCcdConfiguration(u"CCD1", scratch_ / "support");
    StoreCcdConfiguration(u"CCD2", scratch_ / "support");
    const auto storedKey = [](const char16_t* id) {
        HKEY key = 0;
        const std::u16string path = std::u16string(kQVComponentsRoot) + u"\\Detectors\\" + id;
        EXPECT_EQ(os::regOpenKey(HKEY_LOCAL_MACHINE, path.c_str(), &key), ERROR_SUCCESS);
        return key;
    };
    // CCD1 has no way to connect; CCD2's own id names no configuration.
    HKEY key = storedKey(u"CCD1");
    WriteRegistryDword(key, u"dwCommType", 0);
    os::regCloseKey(key);
    key = storedKey(u"CCD2");
    WriteRegistryWideText(key, u"szUniqueId", u"CCD9");
    os::regCloseKey(key);

    com::BSTR summary = nullptr;
    com::VariantBool passed{VARIANT_TRUE};
    EXPECT_EQ(selfTest->Test(log.get(), &summary, &passed), S_OK);
    com::SysFreeString(summary);
    EXPECT_EQ(passed.value, 0);
    const auto steps = [](const std::string& id, bool loads, bool connects) {
        const std::string tag = "[CQVCCDBase::Test] ";
        std::vector<std::string> expected{tag + "[" + id + "]:Test CCD",
                                          "[CQVDevice::Test] No Tests Specified",
                                          tag + "Running Load Tests"};
        if (!loads) expected.push_back(tag + "****Failed to Load");
        expected.push_back(tag + "Running Connect Tests");
        if (!connects) expected.push_back(tag + "Forcing Emulation.  No Hardware Found");
        for (const char* step :
             {"Running Intitialize Tests", "Running Setup Tests", "Running Operations Tests"})
            expected.push_back(tag + step);
        return expected;
    };
    std::vector<std::string> expected = steps("CCD1", true, false);
    for (std::string& line : steps("CCD9", false, true)) expected.push_back(std::move(line));
    EXPECT_EQ(lines(), expected);

    EXPECT_FALSE(validate());
    EXPECT_EQ(lines(), (std::vector<std::string>{
                           "[CQVCCDBase::ValidateConfigs] Checking all CCD Configurations",
                           "[CQVDevice::ValidateConfigs] No Tests Specified",
                           "[CQVCCDBase::ValidateConfigs] Running Load Tests",
                           "[CQVCCDBase::ValidateConfigs] Running Load Tests",
                           "[CQVCCDBase::ValidateConfigs] ****Failed to Load"}));
}

// With nothing stored the self-test passes without a step line; a CCD the
// run cannot make ends either run as failed, and both still hand the caller
// a summary.
TEST_F(EmulatedComponentTest, NoStoredCcdPassesAndACcdThatCannotBeMadeFailsTheRun) {
    ComPtr<IQVRT> selfTest;
    ASSERT_EQ(ccd_->QueryInterface(IQVRT::iid, selfTest.putVoid()), S_OK);
    com::ClassRegistry::instance().registerClass(
        QVCONFIGBROWSERCOMPONENTLib::browserRegistration(),
        &com::createObjectAs<QVCONFIGBROWSERCOMPONENTLib::CQVConfigBrowerInterface>);
    const fs::path file = scratch_ / "results.txt";
    const BStr log(file.u16string());
    const auto lines = [&] {
        std::vector<std::string> found;
        std::ifstream in(file);
        for (std::string line; std::getline(in, line);)
            found.push_back(line.substr(std::min(line.find("[CQV"), line.size())));
        fs::remove(file);
        return found;
    };
    using Run = HRESULT (IQVRT::*)(com::BSTR, com::BSTR*, com::VariantBool*);
    const auto run = [&](Run operation) {
        com::BSTR summary = nullptr;
        com::VariantBool passed{VARIANT_FALSE};
        EXPECT_EQ((selfTest.get()->*operation)(log.get(), &summary, &passed), S_OK);
        std::pair<std::u16string, bool> result{
            summary ? std::u16string(com::bstrView(summary)) : u"(none)", passed.value != 0};
        com::SysFreeString(summary);
        return result;
    };
    EXPECT_EQ(run(&IQVRT::Test),
              (std::pair<std::u16string, bool>{u"QVMCD.QVCCD Passed all tests\n", true}));
    EXPECT_EQ(lines(), std::vector<std::string>{});

    WriteChipDescription(scratch_ / "support");
    StoreCcdConfiguration(u"CCD1", scratch_ / "support");
    com::ClassRegistry::instance().revokeClass(QVCCDLib::CLSID_QVMCD);
    EXPECT_EQ(run(&IQVRT::Test),
              (std::pair<std::u16string, bool>{u"QVMCD.QVCCD Failed the tests\n", false}));
    EXPECT_EQ(lines(), (std::vector<std::string>{
                           "[CQVCCDBase::Test] [CCD1]:Test CCD",
                           "[CQVDevice::Test] No Tests Specified",
                           "[CQVCCDBase::Test] FAILED: Couldn't Create the CCD Interface"}));
    EXPECT_EQ(run(&IQVRT::ValidateConfigs),
              (std::pair<std::u16string, bool>{u"QVMCD.QVCCD Failed the tests\n", false}));
    EXPECT_EQ(lines(),
              (std::vector<std::string>{
                  "[CQVCCDBase::ValidateConfigs] Checking all CCD Configurations",
                  "[CQVDevice::ValidateConfigs] No Tests Specified",
                  "[CQVCCDBase::ValidateConfigs] FAILED: Couldn't Create the CCD Interface"}));
}

// The chip file as the electronics' tools write it: a line too long for
// the reader spoils the whole file (nothing of it is taken over), and a
// number beyond the integer range reads as the nearest integer.
TEST_F(EmulatedComponentTest, TheChipFileRefusesOverlongLinesAndBoundsItsNumbers) {
    struct Case {
        std::string values;  // the lines after the header
        std::pair<int32_t, int32_t> chip;
        std::string header = "CCD HEADER 1\n";
    };
    const Case cases[] = {
        // The first significant line is the header even when it is a number;
        // lines that start with a space or ";" are skipped and not counted.
        {"5\n1024\n256\n", {1024, 256}, "\n; comment\n 77\n99\n"},
        {"5\n 77\n;88\n\n1024\r\n256 ; rows\n", {1024, 256}},
        {"5" + std::string(498, ' ') + "\n1024\n256\n", {1024, 256}},  // 499 characters: read
        {"5" + std::string(499, ' ') + "\n1024\n256\n", {1234, 1234}},  // 500: refused
        {"5 ; " + std::string(600, 'x') + "\n1024\n256\n", {1234, 1234}},
        {"5\n123456789012345678901234567890\n-99999999999\n", {INT32_MAX, INT32_MIN}},
        {"5\n4294968320\n2048;\n", {INT32_MAX, 2048}},
        {"5\nabc\n256\n", {0, 256}},
    };
    fs::create_directories(scratch_ / "support");
    StoreCcdConfiguration(u"CCD1", scratch_ / "support");
    for (const Case& c : cases) {
        {
            std::ofstream out(scratch_ / "support" / "CCDLOAD.INI");
            out << c.header << c.values;
        }
        ComPtr<IQVCCDReqd> ccd;
        ASSERT_EQ(com::createInstance(u"QVCCD.QVMCD", &ccd), S_OK);
        ASSERT_EQ(ccd->put_Uniqueid(BStr(u"CCD1").get()), S_OK);
        ASSERT_EQ(ccd->Load(), S_OK);
        ASSERT_EQ(ccd->Initialize(Variant::missing(), Variant(true), Variant::missing()), S_OK);
        int32_t width = 0, height = 0;
        ccd->GetChipSize(&width, &height);
        EXPECT_EQ(std::make_pair(width, height), c.chip) << c.values.substr(0, 40);
        ccd->Uninitialize();
    }
}

// Without a controller the pass-through operations answer from what the
// engine holds: a reference value of 2.0, the last EM gain, no parallel
// speeds, nothing sent for a negative speed and nothing written for the
// laser.
TEST_F(EmulatedComponentTest, PassThroughOperationsWithoutAControllerAnswerFromTheEngine) {
    InitializeWithChipFile();
    double reference = 0;
    EXPECT_EQ(ccd_->ReadReferenceValue(&reference), S_OK);
    EXPECT_EQ(reference, 2.0);
    EXPECT_EQ(ccd_->put_CurrentParallelSpeed(-1), S_OK);
    EXPECT_EQ(ccd_->put_EMGain(42), S_OK);
    int32_t em = 0;
    EXPECT_EQ(ccd_->get_EMGain(&em), S_OK);
    EXPECT_EQ(em, 42);
    com::VariantBool laser;
    laser.value = 7;
    EXPECT_EQ(ccd_->get_HasLaserControl(&laser), S_OK);
    EXPECT_EQ(laser.value, 7);
    com::BSTR stale = com::allocBstr(u"stale");
    com::BSTR text = stale;
    int32_t token = 0;
    EXPECT_EQ(ccd_->GetFirstParallelSpeed(&text, &token), S_OK);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(token, -1);
    com::SysFreeString(stale);
}

TEST_F(EmulatedComponentTest, TwoAreasGiveTheirDataUnderTheirIdentifiers) {
    InitializeWithChipFile();
    int32_t width = 0, height = 0, horizontal = 0, vertical = 0;
    ccd_->GetChipSize(&width, &height);
    ccd_->GetPixelSpacing(&horizontal, &vertical);
    EXPECT_EQ(std::make_pair(width, height), std::make_pair(1024, 256));
    EXPECT_EQ(std::make_pair(horizontal, vertical), std::make_pair(135, 135));

    ASSERT_EQ(ccd_->DefineAcquisitionFormat(QVMCD_ACQ_FORMAT_SCAN, 2), S_OK);
    ASSERT_EQ(ccd_->DefineArea(1, 1, 1, 1024, 100, 1, 100), S_OK);
    ASSERT_EQ(ccd_->DefineArea(2, 1, 101, 512, 100, 2, 50), S_OK);
    int32_t size = 0;
    ccd_->get_DataSize(&size);
    EXPECT_EQ(size, 1536);

    ASSERT_EQ(ccd_->DoAcquisition(com::VariantBool(VARIANT_TRUE)), S_OK);
    const auto updates = sink_->Of(3);
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0].value, 100);
    ComPtr<IQVResultsObject> result;
    ASSERT_EQ(updates[0].info->GetResult(result.put()), S_OK);
    struct Expected {
        const char16_t* description;
        int32_t dimensions, columns, rows, xOffset, yOffset;
    };
    const Expected expected[] = {{u"SpectralData1", 1, 1024, 0, 1, 0},
                                 {u"SpectralData2", 2, 256, 2, 1, 101}};
    ComPtr<IQVDataObject> data;
    size_t seen = 0;
    for (result->GetFirstDataObject(data.put()); data; result->GetNextDataObject(data.put())) {
        ASSERT_LT(seen, std::size(expected));
        const Expected& e = expected[seen++];
        com::BSTR description = nullptr;
        data->get_Description(&description);
        EXPECT_EQ(com::bstrView(description), e.description);
        com::SysFreeString(description);
        int32_t dimensions = 0, columns = 0, rows = 0, xOffset = 0, yOffset = 0;
        data->get_NumberOfDimensions(&dimensions);
        data->GetDimension(1, &columns);
        data->GetOffset(1, &xOffset);
        EXPECT_EQ(dimensions, e.dimensions);
        EXPECT_EQ(columns, e.columns);
        EXPECT_EQ(xOffset, e.xOffset);
        if (e.dimensions == 2) {
            data->GetDimension(2, &rows);
            data->GetOffset(2, &yOffset);
            EXPECT_EQ(rows, e.rows);
            EXPECT_EQ(yOffset, e.yOffset);
        }
    }
    EXPECT_EQ(seen, 2u);
    // The results keep each area's data under "%.4d:Area%d:Acq0" and hand
    // them out in the order of those identifiers: with eleven areas the
    // padded number keeps area 10 after area 9, where "SpectralData10" or
    // "Area10" would come before "SpectralData2".
    ASSERT_EQ(ccd_->DefineAcquisitionFormat(QVMCD_ACQ_FORMAT_SCAN, 11), S_OK);
    for (int32_t area = 1; area <= 11; ++area)
        ASSERT_EQ(ccd_->DefineArea(area, 1, area, 4, 1, 1, 1), S_OK);
    ASSERT_EQ(ccd_->DoAcquisition(com::VariantBool(VARIANT_TRUE)), S_OK);
    const auto eleven = sink_->Of(3);
    ASSERT_EQ(eleven.size(), 2u);
    ASSERT_EQ(eleven[1].info->GetResult(result.put()), S_OK);
    std::vector<std::u16string> order;
    for (result->GetFirstDataObject(data.put()); data; result->GetNextDataObject(data.put())) {
        com::BSTR description = nullptr;
        data->get_Description(&description);
        order.emplace_back(com::bstrView(description));
        com::SysFreeString(description);
    }
    std::vector<std::u16string> expectedOrder;
    for (int32_t area = 1; area <= 11; ++area) {
        const std::string number = std::to_string(area);
        expectedOrder.push_back(u"SpectralData" + std::u16string(number.begin(), number.end()));
    }
    EXPECT_EQ(order, expectedOrder);
}

// An area larger than the chip (1234 x 1234 here) is refused when it is
// defined: its data would be made at that size (70000 x 70000 points would
// be about 20 GB, and a count that no 32 bits hold).
TEST_F(EmulatedComponentTest, AnAreaLargerThanTheChipIsRefusedAndItsDataIsNotMade) {
    ASSERT_EQ(ccd_->Initialize(Variant::missing(), Variant(true), Variant::missing()), S_OK);
    const std::array<int32_t, 2> refused[] = {{70000, 70000}, {1235, 4}, {16, 1235}};
    for (const auto& [xSize, ySize] : refused) {
        SCOPED_TRACE(xSize);
        ASSERT_EQ(ccd_->DefineAcquisitionFormat(QVMCD_ACQ_FORMAT_SCAN, 2), S_OK);
        EXPECT_TRUE(FAILED(ccd_->DefineArea(1, 1, 1, xSize, ySize, 1, 1)));
        ASSERT_EQ(ccd_->DefineArea(2, 1, 1, 16, 4, 1, 2), S_OK);
        int32_t size = 7;
        ASSERT_EQ(ccd_->get_DataSize(&size), S_OK);
        EXPECT_EQ(size, 32);  // the refused area holds nothing
    }
    ASSERT_EQ(ccd_->DefineAcquisitionFormat(QVMCD_ACQ_FORMAT_SCAN, 1), S_OK);
    ASSERT_EQ(ccd_->DefineArea(1, 1, 1, 1234, 1234, 1, 1234), S_OK);
    int32_t size = 0;
    ASSERT_EQ(ccd_->get_DataSize(&size), S_OK);
    EXPECT_EQ(size, 1234);

    // A frame a count can hold still gives its values 0 .. n-1.
    ASSERT_EQ(ccd_->DefineAcquisitionFormat(QVMCD_ACQ_FORMAT_SCAN, 1), S_OK);
    ASSERT_EQ(ccd_->DefineArea(1, 1, 1, 16, 4, 1, 2), S_OK);
    ASSERT_EQ(ccd_->get_DataSize(&size), S_OK);
    EXPECT_EQ(size, 32);
    Variant values;
    ASSERT_EQ(ccd_->GetData(values.put()), S_OK);
    ASSERT_NE(values.parray, nullptr);
    const auto* first = static_cast<const int32_t*>(values.parray->pvData);
    EXPECT_EQ(first[0], 0);
    EXPECT_EQ(first[31], 31);
}

// The fake data follows the engine's settings: dark subtraction takes the
// data's own average off it, auto-normalising divides it by the reference
// value (2 without a controller).
TEST_F(EmulatedComponentTest, TheFakeDataIsDarkSubtractedAndNormalisedAsSet) {
    struct Case {
        bool dark, normalize;
        double lowest, highest;  // bounds of the elements
        double meanLow, meanHigh;
    };
    const Case cases[] = {
        {false, false, 0, 25000, 9000, 16000},
        {true, false, -25000, 25000, -1, 1},
        {false, true, 0, 12500, 4500, 8000},
    };
    ASSERT_EQ(ccd_->Initialize(Variant::missing(), Variant(true), Variant::missing()), S_OK);
    ASSERT_EQ(ccd_->DefineAcquisitionFormat(QVMCD_ACQ_FORMAT_SCAN, 1), S_OK);
    ASSERT_EQ(ccd_->DefineArea(1, 1, 1, 200, 4, 1, 4), S_OK);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.dark << c.normalize);
        ASSERT_EQ(ccd_->put_DarkSubtract(com::VariantBool(c.dark ? VARIANT_TRUE : VARIANT_FALSE)),
                  S_OK);
        ASSERT_EQ(
            ccd_->put_AutoNormalize(com::VariantBool(c.normalize ? VARIANT_TRUE : VARIANT_FALSE)),
            S_OK);
        ASSERT_EQ(ccd_->DoAcquisition(com::VariantBool(VARIANT_TRUE)), S_OK);
        const auto updates = sink_->Of(3);
        ASSERT_FALSE(updates.empty());
        ComPtr<IQVResultsObject> result;
        ASSERT_EQ(updates.back().info->GetResult(result.put()), S_OK);
        ComPtr<IQVDataObject> data;
        result->GetFirstDataObject(data.put());
        ASSERT_TRUE(data);
        double lowest = 1e9, highest = -1e9, sum = 0;
        for (int32_t k = 1; k <= 200; ++k) {
            Variant element;
            ASSERT_EQ(data->GetElement(1, &k, element.put()), S_OK);
            double value = 0;
            ASSERT_EQ(element.toDouble(&value), S_OK);
            lowest = std::min(lowest, value);
            highest = std::max(highest, value);
            sum += value;
        }
        EXPECT_GE(lowest, c.lowest);
        EXPECT_LE(highest, c.highest);
        EXPECT_GE(sum / 200, c.meanLow);
        EXPECT_LE(sum / 200, c.meanHigh);
        // Neither step leaves the whole of the data in place.
        if (c.dark) {
            EXPECT_LT(lowest, 0);
        }
        if (c.normalize) {
            EXPECT_GT(highest, 8000);
        }
    }
}

// A format of as many areas as 32 bits count walks only the areas defined:
// the size and the result come from area 1 instead of a count that never ends.
TEST_F(EmulatedComponentTest, AFormatOfTheMostAreasGivesTheDefinedAreasOnly) {
    ASSERT_EQ(ccd_->Initialize(Variant::missing(), Variant(true), Variant::missing()), S_OK);
    ASSERT_EQ(ccd_->DefineAcquisitionFormat(QVMCD_ACQ_FORMAT_SCAN, INT32_MAX), S_OK);
    ASSERT_EQ(ccd_->DefineArea(1, 1, 1, 16, 4, 1, 2), S_OK);
    int32_t size = 0;
    ASSERT_EQ(ccd_->get_DataSize(&size), S_OK);
    EXPECT_EQ(size, 32);
    ASSERT_EQ(ccd_->DoAcquisition(com::VariantBool(VARIANT_TRUE)), S_OK);
    const auto updates = sink_->Of(3);
    ASSERT_FALSE(updates.empty());
    ComPtr<IQVResultsObject> result;
    ASSERT_EQ(updates.back().info->GetResult(result.put()), S_OK);
    int32_t objects = 0;
    result->get_DataObjectCount(&objects);
    EXPECT_EQ(objects, 1);
}

// Accumulations and acquisitions share one count; a set the engine refuses
// still answers success, and the chip query answers both sides.
TEST_F(EmulatedComponentTest, TheCountIsSharedAndExperimentCommandsAnswerFromMemory) {
    ASSERT_EQ(ccd_->Initialize(Variant::missing(), Variant(true), Variant::missing()), S_OK);
    ASSERT_EQ(ccd_->put_NumberOfAccumulations(5), S_OK);
    int32_t count = 0;
    ASSERT_EQ(ccd_->get_AcquisitionCount(&count), S_OK);
    EXPECT_EQ(count, 5);

    ComPtr<IQVExperimentRequired> experiment;
    ASSERT_EQ(ccd_->QueryInterface(IQVExperimentRequired::iid, experiment.putVoid()), S_OK);
    auto empty = com::makeObject<devicebase_testing::StandInExpParamList>();
    EXPECT_EQ(experiment->ActionSet(qvExpCmdGain, empty.get()), S_OK);
    auto chip = com::makeObject<devicebase_testing::StandInExpParamList>();
    ASSERT_EQ(experiment->ActionGet(qvExpCmdChipXY, chip.get()), S_OK);
    for (qvExpOpParamType side : {qvEOPXSize, qvEOPYSize}) {
        Variant value;
        ASSERT_EQ(chip->GetParameterByType(side, value.put()), S_OK) << side;
        EXPECT_EQ(value.vt, VT_I4);
        EXPECT_EQ(value.lVal, 1234);
    }
}

TEST_F(EmulatedComponentTest, TheCapabilityTablesFollowTheCommunicationPort) {
    ASSERT_EQ(ccd_->Initialize(Variant::missing(), Variant(true), Variant::missing()), S_OK);
    using Adc = std::pair<std::u16string, int32_t>;
    EXPECT_EQ(Adcs(), (std::vector<Adc>{{u"14 Bit", 1}, {u"16 Bit", 0}, {u"18 Bit", 2}}));

    // Any other port is a camera without electron multiplication: the
    // standard tables stay.
    for (int32_t port : {0, 31, 33, 320}) {
        SCOPED_TRACE(port);
        ccd_->OpenCommunicationsEx(qvUSB, port, Variant::missing(), Variant::missing(),
                                   Variant::missing(), Variant::missing(), Variant::missing());
        com::VariantBool state{VARIANT_TRUE};
        ASSERT_EQ(ccd_->GetEMState(&state), S_OK);
        EXPECT_EQ(state.value, 0);
        EXPECT_EQ(Adcs(), (std::vector<Adc>{{u"14 Bit", 1}, {u"16 Bit", 0}, {u"18 Bit", 2}}));
        ccd_->CloseCommunications();
    }
    // Port 32 marks an electron-multiplying camera.
    ccd_->OpenCommunicationsEx(qvUSB, 32, Variant::missing(), Variant::missing(),
                               Variant::missing(), Variant::missing(), Variant::missing());
    com::VariantBool state;
    ASSERT_EQ(ccd_->GetEMState(&state), S_OK);
    EXPECT_EQ(state.value, 1);
    EXPECT_EQ(Adcs().size(), 6u);
    std::vector<int32_t> gains;
    com::BSTR text = nullptr;
    int32_t token = 0;
    for (ccd_->GetFirstGain(&text, &token); text; ccd_->GetNextGain(&text, &token)) {
        gains.push_back(token);
        com::SysFreeString(text);
        text = nullptr;
    }
    EXPECT_EQ(gains, (std::vector<int32_t>{0, 1, 2, 3}));
    ccd_->CloseCommunications();
}

// Every list the emulator offers, enumerated through the component: the
// standard tables after initialisation, the electron-multiplying ones after
// each EM report (rebuilt, never added to), and an enumeration that has
// reached its end keeps answering the end (token -1; the reference gains,
// the speeds and the converters with no text, written over what it held).
TEST_F(EmulatedComponentTest, EveryCapabilityListEnumeratesItsTableAndStaysAtItsEnd) {
    using Entries = std::vector<std::pair<std::u16string, int32_t>>;
    using Step = HRESULT (IQVCCDReqd::*)(com::BSTR*, int32_t*);
    const auto list = [&](Step first, Step next, const char* name) {
        SCOPED_TRACE(name);
        Entries found;
        com::BSTR text = nullptr;
        int32_t token = 0;
        EXPECT_EQ((ccd_.get()->*first)(&text, &token), S_OK);
        for (int guard = 0; text && guard < 50; ++guard) {
            found.emplace_back(std::u16string(com::bstrView(text)), token);
            com::SysFreeString(text);
            text = nullptr;
            EXPECT_EQ((ccd_.get()->*next)(&text, &token), S_OK);
        }
        EXPECT_EQ(token, -1);
        for (int again = 0; again < 2; ++again) {
            text = com::allocBstr(u"held");
            com::BSTR held = text;
            token = 0;
            EXPECT_EQ((ccd_.get()->*next)(&text, &token), S_OK);
            // The gain list leaves the text alone at its end.
            EXPECT_EQ(text, std::string(name) == "gain" ? held : nullptr) << "past the end";
            EXPECT_EQ(token, -1);
            com::SysFreeString(held);
        }
        return found;
    };
    const Step adcFirst = &IQVCCDReqd::GetFirstADC, adcNext = &IQVCCDReqd::GetNextADC;
    const Step gainFirst = &IQVCCDReqd::GetFirstGain, gainNext = &IQVCCDReqd::GetNextGain;
    const Step refFirst = &IQVCCDReqd::GetFirstReferenceGain, refNext = &IQVCCDReqd::GetNextReferenceGain;
    const Step speedFirst = &IQVCCDReqd::GetFirstParallelSpeed, speedNext = &IQVCCDReqd::GetNextParallelSpeed;

    ASSERT_EQ(ccd_->Initialize(Variant::missing(), Variant(true), Variant::missing()), S_OK);
    EXPECT_EQ(list(adcFirst, adcNext, "adc"), (Entries{{u"14 Bit", 1}, {u"16 Bit", 0}, {u"18 Bit", 2}}));
    EXPECT_EQ(list(gainFirst, gainNext, "gain"), (Entries{{u"1x", 1}, {u"2x", 2}, {u"3x", 3}}));
    const Entries references = list(refFirst, refNext, "ref");
    ASSERT_EQ(references.size(), 5u);
    EXPECT_EQ(references[0], (std::pair<std::u16string, int32_t>{u"AUXIN Gain 1", 0}));
    std::vector<std::u16string> texts;
    std::set<int32_t> tokens;
    for (const auto& [text, token] : references) {
        texts.push_back(text);
        tokens.insert(token);
    }
    EXPECT_EQ(texts, (std::vector<std::u16string>{u"AUXIN Gain 1", u"AUXIN Gain 10", u"AUXIN Gain 100",
                                                  u"AUXIN Gain 1000", u"AUXIN Auto Gain"}));
    EXPECT_EQ(tokens.size(), 5u) << "each reference gain has a token of its own";
    EXPECT_TRUE(list(speedFirst, speedNext, "speed").empty());

    ccd_->OpenCommunicationsEx(qvUSB, 32, Variant::missing(), Variant::missing(), Variant::missing(),
                               Variant::missing(), Variant::missing());
    for (int report = 0; report < 2; ++report) {
        SCOPED_TRACE(report);
        com::VariantBool state;
        ASSERT_EQ(ccd_->GetEMState(&state), S_OK);
        ASSERT_EQ(state.value, 1);
        EXPECT_EQ(list(speedFirst, speedNext, "speed"),
                  (Entries{{u"19 \u00B5Sec", 0}, {u"9.6 \u00B5Sec", 1}, {u"4.9  \u00B5Sec", 2}}));
        EXPECT_EQ(list(adcFirst, adcNext, "adc"),
                  (Entries{{u"50 kHz HS", 0}, {u"1 MHz HS", 1}, {u"3 MHz HS", 2}, {u"50 kHz HS EM", 3},
                           {u"1 MHz HS EM", 4}, {u"3 MHz HS EM", 5}}));
        EXPECT_EQ(list(gainFirst, gainNext, "gain"), (Entries{{u"High Light", 0}, {u"Best Dynamic", 1},
                                                      {u"High Sens.", 2}, {u"Ultimate Sens.", 3}}));
        EXPECT_EQ(list(refFirst, refNext, "ref"), references) << "the EM report keeps the reference gains";
    }
    ccd_->CloseCommunications();
}

TEST_F(EmulatedComponentTest, AFailingEngineCallNamesTheMethodFirstInTheTrail) {
    // A null output of the busy query is answered before the engine.
    EXPECT_EQ(ccd_->AcquisitionBusy(nullptr), E_POINTER);
    EXPECT_EQ(ccd_->get_CurrentTemperature(nullptr), E_POINTER);
    // A property with nowhere to go is no success, the engine's own and the
    // detector's alike.
    for (const qvDeviceConfigProperty property :
         {qvDevConfigCCDTargetTemperature, qvDevConfigCurrentSettingsAsString,
          qvDevConfigDeviceNum})
        EXPECT_EQ(ccd_->GetDeviceConfigProperty(property, nullptr), E_POINTER) << property;
    // Without communication settings the acquisition is refused.
    ccd_->OpenCommunicationsEx(no_comm, 0, Variant::missing(), Variant::missing(),
                               Variant::missing(), Variant::missing(), Variant::missing());
    EXPECT_EQ(ccd_->DoAcquisition(com::VariantBool(VARIANT_TRUE)), E_FAIL);
    EXPECT_TRUE(sink_->Of(3).empty());
    ccd_->CloseCommunications();
}

// Only a true boolean switches to the emulator; each switch builds a fresh
// one that keeps the unique id and the logging settings. The display mode
// keeps 1 to 3 and takes anything else as 0; any light path is open.
TEST_F(EmulatedComponentTest, TheEmulatorSwitchKeepsTheIdAndLoggingAndOnlyATrueBooleanSwitches) {
    WriteChipDescription(scratch_ / "support");
    StoreCcdConfiguration(u"CCD1", scratch_ / "support");
    ASSERT_EQ(ccd_->put_Uniqueid(BStr(u"CCD1").get()), S_OK);
    ASSERT_EQ(ccd_->Load(), S_OK);
    const std::pair<qvDeviceConfigProperty, int32_t> logging[] = {
        {qvDevConfigSystemLoggingEnabled, 1},
        {qvDevConfigSystemLevelDeviceLoggingEnabled, 1},
        {qvDevConfigSystemLoggingLevel, 3}};
    for (const auto& [property, value] : logging)
        ASSERT_EQ(ccd_->SetDeviceConfigProperty(property, Variant(value), Variant::missing(),
                                                Variant::missing(), Variant::missing()),
                  S_OK);
    auto emulating = [&] {
        com::VariantBool flag{VARIANT_FALSE};
        EXPECT_EQ(ccd_->get_Emulating(&flag), S_OK);
        return flag.value != 0;
    };
    // The emulator answers a pass-through read itself; the CCD engine,
    // with no controller, leaves the text alone.
    auto readString = [&] {
        int32_t count = 0;
        com::BSTR text = nullptr;
        ccd_->ReadString(&count, &text);
        std::u16string read(com::bstrView(text));
        com::SysFreeString(text);
        return read;
    };
    ccd_->Initialize(Variant::missing(), Variant(int32_t{1}), Variant::missing());
    EXPECT_EQ(readString(), u"");
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        ASSERT_EQ(ccd_->Initialize(Variant::missing(), Variant(true), Variant::missing()), S_OK);
        EXPECT_TRUE(emulating());
        EXPECT_EQ(readString(), u"Emulation Response");
        com::BSTR id = nullptr;
        ASSERT_EQ(ccd_->get_Uniqueid(&id), S_OK);
        EXPECT_EQ(com::bstrView(id), u"CCD1");
        com::SysFreeString(id);
        for (const auto& [property, value] : logging) {
            Variant read;
            ASSERT_EQ(ccd_->GetDeviceConfigProperty(property, read.put()), S_OK);
            int32_t number = -1;
            read.toInt32(&number);
            EXPECT_EQ(number, value) << property;
        }
    }
    const std::pair<int32_t, int32_t> modes[] = {{7, 0}, {3, 3}, {-1, 0}, {1, 1}};
    for (const auto& [put, got] : modes) {
        ASSERT_EQ(ccd_->put_ErrDisplayMode(static_cast<qvErrDisplayMode>(put)), S_OK);
        qvErrDisplayMode mode = qvLogOnly;
        ASSERT_EQ(ccd_->get_ErrDisplayMode(&mode), S_OK);
        EXPECT_EQ(mode, got) << put;
    }
    com::VariantBool open{VARIANT_FALSE};
    EXPECT_EQ(ccd_->CheckLightPath(3, 9, &open), S_OK);
    EXPECT_EQ(open.value, 1);
}

// The emulator takes over the CCD engine's monochromator; with none the
// switch goes on without one.
TEST_F(EmulatedComponentTest, TheEmulatorSwitchKeepsTheMonochromator) {
    ComPtr<IQVSystemReqd> held;
    ASSERT_EQ(ccd_->Initialize(Variant::missing(), Variant(true), Variant::missing()), S_OK);
    EXPECT_EQ(ccd_->GetMono(held.put()), E_FAIL);
    auto mono = com::makeObject<kestrola::hw::testing::StandInMono>();
    mono->SetCurrentGrating(1200.0);
    ASSERT_EQ(ccd_->SetMono(mono.get(), com::VariantBool(VARIANT_TRUE)), S_OK);
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        ASSERT_EQ(ccd_->Initialize(Variant::missing(), Variant(true), Variant::missing()), S_OK);
        held.reset();
        ASSERT_EQ(ccd_->GetMono(held.put()), S_OK);
        EXPECT_EQ(held.get(), static_cast<IQVSystemReqd*>(mono.get()));
    }
}

// An id without stored settings cannot be loaded into the emulator: the
// switch fails under the component's method, not with S_OK over a chip of
// default settings; the next switch of a stored id goes on as usual.
TEST_F(EmulatedComponentTest, TheEmulatorSwitchFailsWhenItsIdHasNoStoredSettings) {
    // The id is taken though no configuration holds it (the status says so).
    EXPECT_EQ(ccd_->put_Uniqueid(BStr(u"CCD7").get()), E_FAIL);
    const HRESULT hr = ccd_->Initialize(Variant::missing(), Variant(true), Variant::missing());
    EXPECT_TRUE(FAILED(hr)) << std::hex << hr;
    auto* object = dynamic_cast<QVCCDLib::CQVMCD*>(ccd_.get());
    ASSERT_NE(object, nullptr);
    const std::u16string description = object->ErrorRecord().GetDescription();
    EXPECT_NE(description.find(u"\tCQVMCD::Initialize\n"), std::u16string::npos)
        << os::utf16ToUtf8(description);
    InitializeWithChipFile();
}

// Load names the error record's component after the device; a new name
// reaches the record only at the next Load. The units enumeration answers
// its units (0 at the end) also to a caller that asks for no text.
TEST_F(EmulatedComponentTest, LoadNamesTheErrorRecordAndUnitsNeedNoText) {
    auto* object = dynamic_cast<QVCCDLib::CQVMCD*>(ccd_.get());
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->ErrorRecord().GetComponentName(), u"CCD TO BE NAMED");
    InitializeWithChipFile();
    EXPECT_EQ(object->ErrorRecord().GetComponentName(), u"Test CCD");
    ASSERT_EQ(ccd_->put_Name(BStr(u"Other CCD").get()), S_OK);
    EXPECT_EQ(object->ErrorRecord().GetComponentName(), u"Test CCD");
    ASSERT_EQ(ccd_->Save(), S_OK);
    ASSERT_EQ(ccd_->Load(), S_OK);
    EXPECT_EQ(object->ErrorRecord().GetComponentName(), u"Other CCD");

    qvUnits withText = static_cast<qvUnits>(-1);
    Variant text;
    ASSERT_EQ(ccd_->GetFirstSupportedUnits(qvutWavelength, &withText, text.put()), S_OK);
    EXPECT_EQ(text.vt, VT_BSTR);
    qvUnits withoutText = static_cast<qvUnits>(-1);
    EXPECT_EQ(ccd_->GetFirstSupportedUnits(qvutWavelength, &withoutText, nullptr), S_OK);
    EXPECT_EQ(withoutText, withText);
    qvUnits defaults = static_cast<qvUnits>(-1);
    EXPECT_EQ(ccd_->GetDefaultUnits(qvutWavelength, &defaults, nullptr), S_OK);
    EXPECT_NE(defaults, static_cast<qvUnits>(-1));
}

// OpenCommunicationsEx only stores what it is given: a later call with only
// the type and port clears the rest, and nothing is connected.
TEST_F(EmulatedComponentTest, OpenCommunicationsExStoresOnlyTheSettingsGivenAndConnectsNothing) {
    ASSERT_EQ(ccd_->OpenCommunicationsEx(qvSerial, 3, Variant(u"ttyCCD"), Variant(int32_t{9600}),
                                         Variant(int32_t{8}), Variant(int32_t{0}),
                                         Variant(int32_t{1})),
              S_OK);
    auto setting = [&](qvCommParamType which) {
        Variant value;
        EXPECT_EQ(ccd_->ReadCommSetting(which, value.put()), S_OK) << which;
        int32_t number = -1;
        if (value.isEmpty() || FAILED(value.toInt32(&number))) return int32_t{-1};
        return number;
    };
    EXPECT_EQ(setting(qvCPTPortNum), 3);
    EXPECT_EQ(setting(qvCPTBaudRate), 9600);
    ASSERT_EQ(ccd_->OpenCommunicationsEx(qvSerial, 4, Variant::missing(), Variant::missing(),
                                         Variant::missing(), Variant::missing(),
                                         Variant::missing()),
              S_OK);
    EXPECT_EQ(setting(qvCPTCommType), qvSerial);
    EXPECT_EQ(setting(qvCPTPortNum), 4);
    for (qvCommParamType cleared : {qvCPTBaudRate, qvCPTDatabits, qvCPTStopbits})
        EXPECT_LE(setting(cleared), 0) << cleared;
    com::VariantBool complete{VARIANT_TRUE};
    EXPECT_EQ(ccd_->get_InitializeComplete(&complete), S_OK);
    EXPECT_EQ(complete.value, 0);
    // Two attempts that reach no controller: ValidateHW still answers S_OK
    // and leaves the thread without error information of its own.
    com::SetErrorInfo(0, nullptr);
    EXPECT_EQ(ccd_->ValidateHW(), S_OK);
    BStr firmware;
    ASSERT_EQ(ccd_->get_FirmwareVersion(firmware.put()), S_OK);
    EXPECT_EQ(firmware, u"Emulating Device");  // what a device without a controller says
    com::ComPtr<com::IErrorInfo> info;
    EXPECT_NE(com::GetErrorInfo(0, info.put()), S_OK);
    ccd_->CloseCommunications();
}

// Configure answers S_OK however its dialog ends (here skipped, headless)
// and names the error record's component after the device.
TEST_F(EmulatedComponentTest, ConfigureAnswersOkAndNamesTheErrorRecordAfterTheDevice) {
    auto* object = dynamic_cast<QVCCDLib::CQVMCD*>(ccd_.get());
    ASSERT_NE(object, nullptr);
    ASSERT_EQ(ccd_->put_Name(BStr(u"Bench CCD").get()), S_OK);
    EXPECT_EQ(object->ErrorRecord().GetComponentName(), u"CCD TO BE NAMED");
    EXPECT_EQ(ccd_->Configure(), S_OK);
    EXPECT_EQ(object->ErrorRecord().GetComponentName(), u"Bench CCD");
}

TEST_F(EmulatedComponentTest, UninitializeDropsTheEngineAndAUniqueIdBringsAFreshOne) {
    ASSERT_EQ(ccd_->Initialize(Variant::missing(), Variant(true), Variant::missing()), S_OK);
    EXPECT_EQ(ccd_->Uninitialize(), S_OK);
    EXPECT_EQ(ccd_->Uninitialize(), S_OK);
    EXPECT_EQ(ccd_->CloseCommunications(), S_OK);
    int32_t size = 0;
    EXPECT_EQ(ccd_->get_DataSize(&size), E_UNEXPECTED);
    StoreCcdConfiguration(u"CCD9", scratch_ / "support");
    ASSERT_EQ(ccd_->put_Uniqueid(BStr(u"CCD9").get()), S_OK);
    com::VariantBool emulating{VARIANT_TRUE};
    ccd_->get_Emulating(&emulating);
    EXPECT_EQ(emulating.value, 0);
}

}  // namespace
}  // namespace ccd_testing

namespace ccd_testing {
namespace {

// The setup window shows the integration time in whole milliseconds; a
// time beyond what the field holds shows as the field's nearest limit, and
// one that is no number as 0.
TEST_F(EmulatedComponentTest, TheSetupDialogShowsAnyIntegrationTimeWithinItsField) {
    ASSERT_EQ(ccd_->Initialize(Variant::missing(), Variant(true), Variant::missing()), S_OK);
    auto* object = dynamic_cast<QVCCDLib::CQVMCD*>(ccd_.get());
    ASSERT_NE(object, nullptr);
    const std::pair<double, std::u16string> cases[] = {{20.9, u"20"},
                                                       {1e12, u"2147483647"},
                                                       {-1e12, u"-2147483648"},
                                                       {std::nan(""), u"0"}};
    for (const auto& [time, shown] : cases) {
        ASSERT_EQ(ccd_->put_IntegrationTime(time), S_OK);
        CQVCCDSetupModel model(*object->CurrentEngine());
        EXPECT_EQ(CQVCCDSetupModel::Texts(model.Open()).at(u"integrationTime"), shown) << time;
    }
}

TEST_F(EmulatedComponentTest, TheSetupDialogAcquiresTheAreaItShowsAndReportsItsStatistics) {
    ASSERT_EQ(ccd_->Initialize(Variant::missing(), Variant(true), Variant::missing()), S_OK);
    auto* object = dynamic_cast<QVCCDLib::CQVMCD*>(ccd_.get());
    ASSERT_NE(object, nullptr);
    CQVCCDSetupModel model(*object->CurrentEngine());
    const QVComponentDialogRequest request = model.Request();
    EXPECT_EQ(request.texts.at(u"mode"), u"Scan");
    EXPECT_EQ(request.texts.at(u"xSize"), u"1234");
    for (const char16_t* field : {u"xSize=200", u"ySize=20", u"mode=Image", u"yBin=2"})
        request.act(u"field", field);
    const std::u16string answer = request.act(u"Acquire", u"");
    ASSERT_EQ(answer.rfind(u"data:", 0), 0u) << std::string(answer.begin(), answer.end());
    // Ten binned rows of 200 columns: the image the window draws.
    const std::string text(answer.begin(), answer.end());
    EXPECT_NE(text.find("|200|10|"), std::string::npos);
    int32_t size = 0;
    ccd_->get_DataSize(&size);
    EXPECT_EQ(size, 2000);
    EXPECT_EQ(sink_->Of(3).size(), 1u);
}

}  // namespace
}  // namespace ccd_testing

namespace ccd_testing {
namespace {

// An image read out of several areas (an area-list file) is shown as one
// image of the whole chip.
TEST_F(EmulatedComponentTest, TheSetupDialogShowsTheAreasOfAnImageAsOneChipImage) {
    InitializeWithChipFile();
    const fs::path areas = scratch_ / "two.qva";
    {
        std::ofstream out(areas);
        out << "3\n";
        for (int area = 0; area < 3; ++area)
            for (int value : {1, 1 + 80 * area, 1024, 80, 1, 1}) out << value << "\n";
    }
    auto* object = dynamic_cast<QVCCDLib::CQVMCD*>(ccd_.get());
    ASSERT_NE(object, nullptr);
    CQVCCDSetupModel model(*object->CurrentEngine());
    CQVCCDSetupValues values = model.Open();
    values.mode = 0;
    values.useFile = true;
    values.areaFile = areas.u16string();
    CQVCCDSetupData data;
    ASSERT_EQ(model.Acquire(values, &data), u"");
    EXPECT_EQ(data.columns, 1024);
    EXPECT_EQ(data.rows, 256);
    EXPECT_EQ(data.values.size(), size_t{1024} * 256);
    // The chip's sides give the proportions; the area's, which is longer.
    EXPECT_EQ(std::pair(data.xScale, data.yScale), std::pair(400, 100));
    values.xSize = 200;
    values.ySize = 300;
    ASSERT_EQ(model.Acquire(values, &data), u"");
    EXPECT_EQ(std::pair(data.xScale, data.yScale), std::pair(100, 100)) << "never flatter than square";
}

// An image is drawn in the proportions of its area: the longer side takes
// 100 times the whole-number ratio of the sides; a scan keeps 100 and 100.
TEST_F(EmulatedComponentTest, TheSetupDialogGivesAnImageTheProportionsOfItsArea) {
    InitializeWithChipFile();
    auto* object = dynamic_cast<QVCCDLib::CQVMCD*>(ccd_.get());
    ASSERT_NE(object, nullptr);
    CQVCCDSetupModel model(*object->CurrentEngine());
    CQVCCDSetupValues values = model.Open();
    values.mode = 0;
    values.yBin = 1;
    const struct {
        int32_t xSize, ySize, xScale, yScale;
    } cases[] = {{1024, 256, 400, 100}, {1000, 200, 500, 100}, {100, 250, 100, 200}, {128, 128, 100, 100}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.xSize << " x " << c.ySize);
        values.xSize = c.xSize;
        values.ySize = c.ySize;
        CQVCCDSetupData data;
        ASSERT_EQ(model.Acquire(values, &data), u"");
        EXPECT_EQ(std::pair(data.xScale, data.yScale), std::pair(c.xScale, c.yScale));
        const std::u16string encoded = CQVCCDSetupModel::Encode(data);
        const std::u16string tail = u"|" + kestrola::os::utf8ToUtf16(std::to_string(c.xScale)) + u"|" +
                                    kestrola::os::utf8ToUtf16(std::to_string(c.yScale));
        EXPECT_EQ(encoded.substr(encoded.size() - tail.size()), tail);
    }
    // More rows than this chip has: a ratio of 3.33 is cut to 3.
    EXPECT_EQ(CQVCCDSetupModel::ImageScales(1000, 300, 1000, 300), std::pair(300, 100));
    values.mode = 1;
    values.yBin = values.ySize;
    CQVCCDSetupData scan;
    ASSERT_EQ(model.Acquire(values, &scan), u"");
    EXPECT_EQ(std::pair(scan.xScale, scan.yScale), std::pair(100, 100));
}

// Every area of an area-list file is read out, its first one included.
TEST_F(EmulatedComponentTest, EveryAreaOfAnAreaListFileIsReadOut) {
    InitializeWithChipFile();
    auto* object = dynamic_cast<QVCCDLib::CQVMCD*>(ccd_.get());
    ASSERT_NE(object, nullptr);
    const auto write = [&](const char* name, std::initializer_list<std::array<int, 6>> areas) {
        const fs::path file = scratch_ / name;
        std::ofstream out(file);
        out << "Areas:" << areas.size() << "\n";
        for (const auto& area : areas)
            for (int value : area) out << "Value: " << value << "\n";
        return file;
    };
    const fs::path two = write("two.qva", {{1, 1, 1024, 100, 1, 100}, {1, 101, 512, 100, 2, 50}});
    ASSERT_EQ(object->CurrentEngine()->DefineAreaByFile(two.string()), S_OK);
    int32_t size = 0;
    ccd_->get_DataSize(&size);
    EXPECT_EQ(size, 1024 + 256 * 2);
    ASSERT_EQ(ccd_->DoAcquisition(com::VariantBool(VARIANT_TRUE)), S_OK);
    const auto updates = sink_->Of(3);
    ASSERT_EQ(updates.size(), 1u);
    ComPtr<IQVResultsObject> result;
    ASSERT_EQ(updates[0].info->GetResult(result.put()), S_OK);
    int32_t objects = 0;
    result->get_DataObjectCount(&objects);
    EXPECT_EQ(objects, 2);

    // The setup dialog acquires the one area of a file.
    const fs::path one = write("one.qva", {{1, 1, 300, 256, 1, 256}});
    CQVCCDSetupModel model(*object->CurrentEngine());
    CQVCCDSetupValues values = model.Open();
    values.useFile = true;
    values.areaFile = one.u16string();
    CQVCCDSetupData data;
    ASSERT_EQ(model.Acquire(values, &data), u"");
    EXPECT_EQ(data.columns, 300);
    EXPECT_EQ(data.values.size(), 300u);
}

}  // namespace
}  // namespace ccd_testing

namespace ccd_testing {
namespace {

bool TrailNames(QVCCDLib::CQVMCD& object, const char16_t* entry) {
    return object.ErrorRecord().GetDescription().find(entry) != std::u16string::npos;
}

// The operations that no interface exposes reach the engine, and like every
// wrapped call a failure they catch names them in the object's record; a
// forwarded call's failure leaves that record as it was.
TEST_F(EmulatedComponentTest, TheOperationsOutsideTheInterfacesAreWrappedEngineCalls) {
    auto* object = dynamic_cast<QVCCDLib::CQVMCD*>(ccd_.get());
    ASSERT_NE(object, nullptr);
    InitializeWithChipFile();
    ASSERT_EQ(object->put_TimeBasedCount(7), S_OK);
    int32_t count = 0;
    EXPECT_EQ(object->get_TimeBasedCount(&count), S_OK);
    EXPECT_EQ(count, 7);
    int32_t viaInterface = -1;
    int32_t viaClass = -2;
    EXPECT_EQ(object->GetDataSize(&viaClass), ccd_->get_DataSize(&viaInterface));
    EXPECT_EQ(viaClass, viaInterface);
    int32_t readout = 5;
    EXPECT_EQ(object->get_ReadoutTime(&readout), S_OK);
    EXPECT_EQ(object->put_DeviceType(qvDevTypeSCD), S_OK);
    qvDeviceType type = qvDevTypeUndefined;
    EXPECT_EQ(ccd_->get_DeviceType(&type), S_OK);
    EXPECT_EQ(type, qvDevTypeSCD);
    EXPECT_EQ(object->put_DeviceClass(qvDevClassDetector), S_OK);

    ASSERT_EQ(ccd_->Uninitialize(), S_OK);  // the engine goes: every call now fails
    const std::pair<const char16_t*, std::function<HRESULT()>> calls[] = {
        {u"CQVMCD::get_ReadoutTime", [&] { return object->get_ReadoutTime(&readout); }},
        {u"CQVMCD::get_TimeBasedCount", [&] { return object->get_TimeBasedCount(&count); }},
        {u"CQVMCD::put_TimeBasedCount", [&] { return object->put_TimeBasedCount(3); }},
        {u"CQVMCD::GetDataSize", [&] { return object->GetDataSize(&viaClass); }},
        {u"CQVMCD::put_DeviceClass", [&] { return object->put_DeviceClass(qvDevClassDetector); }},
        {u"CQVMCD::put_DeviceType", [&] { return object->put_DeviceType(qvDevTypeMCD); }},
        // The getter's entry is that of the engine's name, the setter's its own.
        {u"CQVMCD::GetAcquisitionCount", [&] { return ccd_->get_AcquisitionCount(&count); }},
        {u"CQVMCD::put_AcquisitionCount", [&] { return ccd_->put_AcquisitionCount(2); }},
        // A raised failure is answered even where a returned status is not.
        {u"CQVMCD::GetResultObject",
         [&] {
             IQVResultsObject* result = nullptr;
             return ccd_->GetResult(&result);
         }},
        {u"CQVMCD::DefineArea", [&] { return ccd_->DefineArea(1, 0, 0, 8, 8, 1, 1); }},
    };
    for (const auto& [trail, call] : calls) {
        SCOPED_TRACE(std::string(trail, trail + std::char_traits<char16_t>::length(trail)));
        EXPECT_EQ(call(), E_UNEXPECTED);
        EXPECT_TRUE(TrailNames(*object, trail));
    }
    EXPECT_EQ(ccd_->put_NumberOfAccumulations(2), E_UNEXPECTED);
    EXPECT_TRUE(TrailNames(*object, u"CQVMCD::DefineArea"));
    // The two outputs the class tests itself, before the engine.
    EXPECT_EQ(ccd_->AcquisitionBusy(nullptr), E_POINTER);
    EXPECT_TRUE(TrailNames(*object, u"Pointer busy == NULL"));
    EXPECT_TRUE(TrailNames(*object, u"CQVMCD::AcquisitionBusy"));
    EXPECT_EQ(ccd_->get_CurrentTemperature(nullptr), E_POINTER);
    EXPECT_TRUE(TrailNames(*object, u"tempPtr == NULL"));
}

}  // namespace
}  // namespace ccd_testing

namespace ccd_testing {
namespace {

// The class's own operations have no DISPID: names of the interface have
// one, "ReadoutTime", "TimeBasedCount" and "GetDataSize" none.
TEST_F(EmulatedComponentTest, TheOperationsOutsideTheInterfacesHaveNoDispatchName) {
    ComPtr<com::IDispatch> dispatch;
    ASSERT_EQ(ccd_->QueryInterface(com::IDispatch::iid, dispatch.putVoid()), S_OK);
    const std::pair<const char16_t*, HRESULT> names[] = {
        {u"DefineArea", S_OK},
        {u"AcquisitionCount", S_OK},
        {u"DataSize", S_OK},
        {u"ReadoutTime", DISP_E_UNKNOWNNAME},
        {u"TimeBasedCount", DISP_E_UNKNOWNNAME},
        {u"GetDataSize", DISP_E_UNKNOWNNAME}};
    for (const auto& [name, expected] : names) {
        com::DISPID id = 0;
        const char16_t* list[] = {name};
        const HRESULT hr = dispatch->GetIDsOfNames(com::IID_NULL, list, 1, 0, &id);
        EXPECT_EQ(hr, expected) << os::utf16ToUtf8(name);
    }
}

// A failure the engine raises inside a wrapped call: the object's record
// names the method first, then the engine's own entry, and the thread's
// error information carries it; with display mode 2 it is shown.
TEST_F(EmulatedComponentTest, ARaisedEngineFailureIsTracedUnderTheMethodBeforeTheEngine) {
    auto* object = dynamic_cast<QVCCDLib::CQVMCD*>(ccd_.get());
    ASSERT_NE(object, nullptr);
    ccd_->OpenCommunicationsEx(no_comm, 0, Variant::missing(), Variant::missing(),
                               Variant::missing(), Variant::missing(), Variant::missing());
    ASSERT_EQ(ccd_->put_ErrDisplayMode(qvLogNDisplay), S_OK);
    const size_t asked = QVHeadlessErrorPrompt().Asked().size();
    EXPECT_EQ(ccd_->DoAcquisition(com::VariantBool(VARIANT_TRUE)), E_FAIL);
    const std::u16string description = object->ErrorRecord().GetDescription();
    const size_t method = description.find(u"\tCQVMCD::DoAcquisition\n");
    const size_t engine = description.find(u"\tCQVCCDBase::DoAcquisition");
    ASSERT_NE(method, std::u16string::npos) << os::utf16ToUtf8(description);
    ASSERT_NE(engine, std::u16string::npos) << os::utf16ToUtf8(description);
    EXPECT_LT(method, engine);
    EXPECT_NE(description.find(u"No Comm Parameters Set"), std::u16string::npos);
    EXPECT_EQ(object->ErrorRecord().GetHResult(), E_FAIL);
    // The headless prompt answers Yes: the details box follows.
    const auto boxes = QVHeadlessErrorPrompt().Asked();
    ASSERT_EQ(boxes.size(), asked + 2);
    EXPECT_EQ(boxes[asked].caption, u"Error Information");
    EXPECT_EQ(boxes[asked + 1].caption, u"Error Details");
    com::ComPtr<com::IErrorInfo> info;
    ASSERT_EQ(com::GetErrorInfo(0, info.put()), S_OK);
    com::BSTR text = nullptr;
    info->GetDescription(&text);
    EXPECT_NE(std::u16string(com::bstrView(text)).find(u"No Comm Parameters Set"),
              std::u16string::npos);
    com::SysFreeString(text);
    ccd_->CloseCommunications();
}

}  // namespace
}  // namespace ccd_testing

namespace ccd_testing {
namespace {

// The two outputs the class checks itself: a null one is refused before the
// engine, and the thread's error information and the box say which.
TEST_F(EmulatedComponentTest, ANullBusyOrTemperatureOutputIsReportedWithItsOwnMessage) {
    auto* object = dynamic_cast<QVCCDLib::CQVMCD*>(ccd_.get());
    ASSERT_NE(object, nullptr);
    ASSERT_EQ(ccd_->put_ErrDisplayMode(qvLogNDisplay), S_OK);
    struct Case {
        std::function<HRESULT()> call;
        const char16_t* message;
        const char16_t* trail;
    };
    const Case cases[] = {
        {[&] { return ccd_->AcquisitionBusy(nullptr); }, u"Pointer busy == NULL",
         u"CQVMCD::AcquisitionBusy"},
        {[&] { return ccd_->get_CurrentTemperature(nullptr); }, u"tempPtr == NULL",
         u"CQVMCD::get_CurrentTemperature"},
    };
    for (const Case& c : cases) {
        const size_t asked = QVHeadlessErrorPrompt().Asked().size();
        com::SetErrorInfo(0, nullptr);
        EXPECT_EQ(c.call(), static_cast<HRESULT>(0x80004003));
        com::ComPtr<com::IErrorInfo> info;
        ASSERT_EQ(com::GetErrorInfo(0, info.put()), S_OK);
        BStr text;
        info->GetDescription(text.put());
        const std::u16string shown(com::bstrView(text.get()));
        EXPECT_NE(shown.find(c.message), std::u16string::npos) << os::utf16ToUtf8(shown);
        const std::u16string record = object->ErrorRecord().GetDescription();
        EXPECT_NE(record.find(c.trail), std::u16string::npos) << os::utf16ToUtf8(record);
        EXPECT_EQ(object->ErrorRecord().GetHResult(), E_POINTER);
        const auto boxes = QVHeadlessErrorPrompt().Asked();
        ASSERT_GT(boxes.size(), asked);
        EXPECT_EQ(boxes[asked].caption, u"Error Information");
    }
}

// A forwarded call's raised failure is its status; the class's own record
// keeps the failure a wrapped call caught before.
TEST_F(EmulatedComponentTest, AForwardedFailureLeavesTheClassRecordAsItWas) {
    auto* object = dynamic_cast<QVCCDLib::CQVMCD*>(ccd_.get());
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(ccd_->AcquisitionBusy(nullptr), E_POINTER);
    const std::u16string before = object->ErrorRecord().GetDescription();
    ASSERT_EQ(ccd_->Uninitialize(), S_OK);  // no engine: every engine call raises
    EXPECT_EQ(ccd_->put_NumberOfAccumulations(3), E_UNEXPECTED);
    EXPECT_EQ(object->ErrorRecord().GetHResult(), E_POINTER);
    EXPECT_EQ(object->ErrorRecord().GetDescription(), before);
    // A wrapped call describes it under its own name.
    EXPECT_EQ(ccd_->DefineArea(1, 0, 0, 10, 10, 1, 1), E_UNEXPECTED);
    EXPECT_EQ(object->ErrorRecord().GetHResult(), E_UNEXPECTED);
    EXPECT_NE(object->ErrorRecord().GetDescription().find(u"CQVMCD::DefineArea"),
              std::u16string::npos);
}

// One detector behind every interface the CCD interface derives from; error
// information is declared for that interface alone; the class's event
// interface is the default source, and no other kind names a GUID.
TEST_F(EmulatedComponentTest, TheBaseInterfacesAreTheCcdInterfaceAndItsEventsTheDefaultSource) {
    for (const com::IID* iid : {&com::IDispatch::iid, &IQVDetectorReqd::iid, &IQVDeviceReqd::iid,
                                &IQVSystemReqd::iid, &IQVCCDReqd::iid}) {
        void* answer = nullptr;
        ASSERT_EQ(ccd_->QueryInterface(*iid, &answer), S_OK);
        EXPECT_EQ(answer, static_cast<void*>(ccd_.get()));
        static_cast<com::IUnknown*>(answer)->Release();
    }
    ComPtr<com::ISupportErrorInfo> errors;
    ASSERT_EQ(ccd_->QueryInterface(com::ISupportErrorInfo::iid, errors.putVoid()), S_OK);
    EXPECT_EQ(errors->InterfaceSupportsErrorInfo(IQVCCDReqd::iid), S_OK);
    EXPECT_EQ(errors->InterfaceSupportsErrorInfo(IQVDetectorReqd::iid), S_FALSE);
    ComPtr<com::IProvideClassInfo2> info;
    ASSERT_EQ(ccd_->QueryInterface(com::IProvideClassInfo2::iid, info.putVoid()), S_OK);
    com::GUID guid = com::GUID_NULL;
    ASSERT_EQ(info->GetGUID(com::GUIDKIND_DEFAULT_SOURCE_DISP_IID, &guid), S_OK);
    EXPECT_EQ(guid, makeGuid("{A2C81A78-CA13-4A39-8FCB-CD51BD4E9376}"));
    EXPECT_EQ(info->GetGUID(2, &guid), E_FAIL);
    EXPECT_EQ(guid, com::GUID_NULL);
    EXPECT_EQ(info->GetGUID(com::GUIDKIND_DEFAULT_SOURCE_DISP_IID, nullptr), E_POINTER);
}

// SelectADC and the CurrentADC property set the same converter.
TEST_F(EmulatedComponentTest, SelectAdcAndTheCurrentAdcPropertySetTheSameConverter) {
    InitializeWithChipFile();
    const auto adcs = Adcs();
    ASSERT_GE(adcs.size(), 2u);
    int32_t current = -1;
    ASSERT_EQ(ccd_->SelectADC(static_cast<qvADCType>(adcs[1].second)), S_OK);
    ASSERT_EQ(ccd_->get_CurrentADC(&current), S_OK);
    EXPECT_EQ(current, adcs[1].second);
    ASSERT_EQ(ccd_->put_CurrentADC(adcs[0].second), S_OK);
    ASSERT_EQ(ccd_->get_CurrentADC(&current), S_OK);
    EXPECT_EQ(current, adcs[0].second);
}

// A field the window refuses as no integer never reaches the values either:
// the opened value stays, however much of the text would read as a number.
TEST(CcdSetupFieldsTest, AFieldThatIsNoIntegerKeepsTheOpenedValue) {
    CQVCCDSetupValues opened;
    opened.xStart = 5;
    for (const char16_t* text : {u"12x", u"7.5", u"", u"99999999999"}) {
        const std::map<std::u16string, std::u16string> fields{{u"xStart", text}};
        EXPECT_EQ(CQVCCDSetupModel::FieldProblem(fields), u"Please enter an integer.");
        EXPECT_EQ(CQVCCDSetupModel::FromFields(opened, fields).xStart, 5);
    }
    EXPECT_EQ(CQVCCDSetupModel::FromFields(opened, {{u"xStart", u"12"}}).xStart, 12);
}

}  // namespace
}  // namespace ccd_testing
