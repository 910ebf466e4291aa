// The wizard's server: created by either ProgID from the staged tree for a
// new user, its registration, and what a fresh object answers.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hardware/QVDeviceConfig/config_engine.h"
#include "hardware/QVDeviceConfig/dev_config_controller.h"
#include "hardware/QVDeviceConfig/dev_config_interface.h"
#include "hardware/QVDeviceConfig/tests/fake_device.h"
#include "hardware/support/error_prompt.h"
#include "hardware/testing/accessory/server_checks.h"
#include "platform/com/bstr.h"
#include "platform/com/class_factory.h"
#include "platform/com/dispatch_call.h"
#include "platform/com/process_services.h"
#include "platform/os/dynamic_library.h"
#include "platform/com/class_registry.h"
#include "platform/com/object.h"

namespace {

using namespace QVDEVICECONFIGLib;

const kestrola::hw_testing::AccessoryServer kServer{
    KESTROLA_DEVICE_CONFIG_SERVER, kDevConfigProgId, kDevConfigIndependentProgId, CLSID_QVDevConfigInterface,
    u"Both", IQVDevConfigInterface::iid};

TEST(WizardServerTest, ANewUserCreatesTheWizardByEitherProgId) {
    kestrola::testing::ScratchFolder scratch;
    kestrola::hw_testing::CheckStagedCreation(kServer, scratch);
}

TEST(WizardServerTest, RegistrationWritesTheClassAndUnregistrationRemovesIt) {
    kestrola::testing::ScratchFolder scratch;
    kestrola::hw_testing::CheckRegistration(kServer, scratch);
}

TEST(WizardServerTest, AFreshWizardHasNoCurrentIdNoConnectionPointAndClaimsErrorInfo) {
    kestrola::com::ComPtr<IQVDevConfigInterface> wizard;
    ASSERT_EQ(kestrola::com::createObjectAs<CQVDevConfigInterface>(IQVDevConfigInterface::iid, wizard.putVoid()),
              S_OK);
    kestrola::com::BSTR id = nullptr;
    EXPECT_EQ(wizard->GetCurrentUniqueID(&id), S_OK);
    EXPECT_EQ(kestrola::com::SysStringLen(id), 0u);
    kestrola::com::SysFreeString(id);
    int32_t deviceClass = -1;
    EXPECT_EQ(wizard->get_WhichDevice(&deviceClass), S_OK);
    EXPECT_EQ(deviceClass, 0);
    auto container = wizard.as<kestrola::com::IConnectionPointContainer>();
    ASSERT_TRUE(container);
    kestrola::com::IConnectionPoint* point = nullptr;
    EXPECT_EQ(container->FindConnectionPoint(DIID__IQVDevConfigInterfaceEvents, &point), CONNECT_E_NOCONNECTION);
    auto errors = wizard.as<kestrola::com::ISupportErrorInfo>();
    ASSERT_TRUE(errors);
    EXPECT_EQ(errors->InterfaceSupportsErrorInfo(IQVDevConfigInterface::iid), S_OK);
    EXPECT_EQ(errors->InterfaceSupportsErrorInfo(kestrola::com::IDispatch::iid), S_FALSE);
}

// The filters are kept for the client and cleared to "all product lines"
// with no communication or device type; two objects keep their own.
TEST(WizardServerTest, TheFiltersAreKeptPerObjectAndClearedToTheirNeutralValues) {
    namespace com = kestrola::com;
    com::ComPtr<IQVDevConfigInterface> wizard, other;
    ASSERT_EQ(com::createObjectAs<CQVDevConfigInterface>(IQVDevConfigInterface::iid, wizard.putVoid()), S_OK);
    ASSERT_EQ(com::createObjectAs<CQVDevConfigInterface>(IQVDevConfigInterface::iid, other.putVoid()), S_OK);
    auto& controller = static_cast<CQVDevConfigInterface*>(wizard.get())->Controller();
    auto& untouched = static_cast<CQVDevConfigInterface*>(other.get())->Controller();
    EXPECT_EQ(controller.ProductLineFilter(), 0);
    EXPECT_EQ(controller.CommunicationTypeFilter(), -1);
    EXPECT_EQ(controller.DeviceTypeFilter(), -1);
    EXPECT_EQ(wizard->SetProductLineFilter(QVSYSTEMLIBLib::qvProductLineFluorescence), S_OK);
    EXPECT_EQ(wizard->SetCommunicationTypeFilter(QVSYSTEMLIBLib::qvSerial), S_OK);
    EXPECT_EQ(wizard->SetDeviceTypeFilter(QVSYSTEMLIBLib::qvDevTypeMono), S_OK);
    EXPECT_EQ(wizard->SetDeviceIndexStart(7), S_OK);
    EXPECT_EQ(controller.ProductLineFilter(), 2);
    EXPECT_EQ(controller.CommunicationTypeFilter(), 2);
    EXPECT_EQ(controller.DeviceTypeFilter(), 3);
    EXPECT_EQ(untouched.ProductLineFilter(), 0);
    EXPECT_EQ(untouched.DeviceTypeFilter(), -1);
    EXPECT_EQ(wizard->ClearFilters(), S_OK);
    EXPECT_EQ(controller.ProductLineFilter(), 0);
    EXPECT_EQ(controller.CommunicationTypeFilter(), -1);
    EXPECT_EQ(controller.DeviceTypeFilter(), -1);
}

// A late-binding client reaches every method under its dispatch identifier
// (the WhichDevice get and put share 6), the class offers no connection
// point to enumerate, and the library stays loaded while an object lives.
TEST(WizardServerTest, LateBindingReachesEveryMethodAndALiveObjectHoldsTheLibrary) {
    namespace com = kestrola::com;
    com::ComPtr<IQVDevConfigInterface> wizard;
    ASSERT_EQ(com::createObjectAs<CQVDevConfigInterface>(IQVDevConfigInterface::iid, wizard.putVoid()), S_OK);
    const struct {
        const char16_t* name;
        com::DISPID id;
    } members[] = {{u"QA", 1},
                   {u"LoadFromDisk", 2},
                   {u"SetDeviceIndexStart", 3},
                   {u"DoCCDConfig", 4},
                   {u"DoEmission1MonoConfig", 5},
                   {u"WhichDevice", 6},
                   {u"GetCurrentUniqueID", 7},
                   {u"SetProductLineFilter", 8},
                   {u"SetCommunicationTypeFilter", 9},
                   {u"SetDeviceTypeFilter", 10},
                   {u"ClearFilters", 11}};
    for (const auto& m : members) {
        com::DISPID id = -1;
        EXPECT_EQ(com::dispatchIdOf(wizard.get(), m.name, &id), S_OK) << m.id;
        EXPECT_EQ(id, m.id);
    }
    ASSERT_EQ(com::putProperty(wizard.get(), u"WhichDevice", com::Variant(int32_t{2})), S_OK);
    com::Variant device;
    ASSERT_EQ(com::getProperty(wizard.get(), u"WhichDevice", device.put()), S_OK);
    EXPECT_EQ(device.vt, VT_I4);
    EXPECT_EQ(device.lVal, 2);
    com::Variant id;
    ASSERT_EQ(com::callMethod(wizard.get(), u"GetCurrentUniqueID", {}, id.put()), S_OK);
    EXPECT_EQ(id.vt, VT_BSTR);
    EXPECT_EQ(com::SysStringLen(id.bstrVal), 0u);
    EXPECT_EQ(com::callMethod(wizard.get(), u"ClearFilters", {}), S_OK);

    auto container = wizard.as<com::IConnectionPointContainer>();
    ASSERT_TRUE(container);
    com::ComPtr<com::IEnumConnectionPoints> points;
    ASSERT_EQ(container->EnumConnectionPoints(points.put()), S_OK);
    com::IConnectionPoint* point = nullptr;
    uint32_t fetched = 7;
    EXPECT_EQ(points->Next(1, &point, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);
    EXPECT_EQ(point, nullptr);
    wizard.reset();

    kestrola::os::DynamicLibrary library;
    ASSERT_TRUE(library.open(KESTROLA_DEVICE_CONFIG_SERVER)) << library.lastError();
    const auto getClassObject = library.function<HRESULT (*)(const com::GUID&, const com::GUID&, void**)>(
        "DllGetClassObject");
    const auto canUnloadNow = library.function<HRESULT (*)()>("DllCanUnloadNow");
    const auto attach = library.function<void (*)(com::ProcessServices*)>("KestrolaComAttach");
    ASSERT_TRUE(getClassObject && canUnloadNow && attach);
    attach(&com::processServices());
    com::ComPtr<com::IClassFactory> factory;
    ASSERT_EQ(getClassObject(CLSID_QVDevConfigInterface, com::IClassFactory::iid, factory.putVoid()), S_OK);
    com::ComPtr<IQVDevConfigInterface> served;
    ASSERT_EQ(factory->CreateInstance(nullptr, IQVDevConfigInterface::iid, served.putVoid()), S_OK);
    factory.reset();
    EXPECT_EQ(canUnloadNow(), S_FALSE) << "an object is alive";
    served.reset();
    EXPECT_EQ(canUnloadNow(), S_OK);
}

// A stand-in for the outside configuration engine: records the file it is
// given through its loading slot.
std::u16string& EngineFile() {
    static std::u16string file;
    return file;
}

class FakeConfigEngine final
    : public kestrola::com::Object<wizard_testing::NoLateBinding<IQVConfigEngine>> {
public:
#define KESTROLA_UNUSED_SLOT(n) \
    HRESULT Reserved##n() override { return E_UNEXPECTED; }
    KESTROLA_UNUSED_SLOT(1) KESTROLA_UNUSED_SLOT(2) KESTROLA_UNUSED_SLOT(3) KESTROLA_UNUSED_SLOT(4)
    KESTROLA_UNUSED_SLOT(5) KESTROLA_UNUSED_SLOT(6) KESTROLA_UNUSED_SLOT(7) KESTROLA_UNUSED_SLOT(8)
    KESTROLA_UNUSED_SLOT(9) KESTROLA_UNUSED_SLOT(10) KESTROLA_UNUSED_SLOT(11) KESTROLA_UNUSED_SLOT(12)
    KESTROLA_UNUSED_SLOT(13) KESTROLA_UNUSED_SLOT(14) KESTROLA_UNUSED_SLOT(15) KESTROLA_UNUSED_SLOT(16)
    KESTROLA_UNUSED_SLOT(17) KESTROLA_UNUSED_SLOT(18) KESTROLA_UNUSED_SLOT(19) KESTROLA_UNUSED_SLOT(20)
    KESTROLA_UNUSED_SLOT(21) KESTROLA_UNUSED_SLOT(22) KESTROLA_UNUSED_SLOT(23)
#undef KESTROLA_UNUSED_SLOT
    HRESULT LoadConfigurationFile(kestrola::com::BSTR path) override {
        EngineFile() = kestrola::com::bstrView(path);
        return E_FAIL;  // not looked at
    }
};

// Answers the open-file dialog with one path.
class ChoosingPrompt final : public IQVErrorPrompt {
public:
    int32_t Ask(const QVPromptRequest& request) override {
        told.push_back(request);
        return IDOK;
    }
    int32_t AskOperator(const QVOperatorInputRequest&) override { return IDOK; }
    bool AskOpenFile(const QVOpenFileRequest& request, std::u16string* chosen) override {
        asked = request;
        *chosen = u"/data/bench.qvc";
        return true;
    }
    QVOpenFileRequest asked;
    std::vector<QVPromptRequest> told;
};

TEST(WizardServerTest, LoadFromDiskHandsTheChosenFileToTheConfigurationEngine) {
    auto& classes = kestrola::com::ClassRegistry::instance();
    classes.resetForTests();
    static const kestrola::com::ClassRegistration engine{
        *kestrola::com::parseGuid(std::string_view("{5D2E6C11-7A40-4C83-9E0B-2F1A6B7C8D90}")),
        u"Configure.ConfigEngine", u"Configure.ConfigEngine", u"Stand-in", u"Both", {}};
    classes.registerClass(engine, &kestrola::com::createObjectAs<FakeConfigEngine>);
    ChoosingPrompt prompt;
    QVSetErrorPrompt(&prompt);
    EngineFile().clear();
    {
        kestrola::com::ComPtr<IQVDevConfigInterface> wizard;
        ASSERT_EQ(kestrola::com::createObjectAs<CQVDevConfigInterface>(IQVDevConfigInterface::iid,
                                                                       wizard.putVoid()),
                  S_OK);
        EXPECT_EQ(wizard->LoadFromDisk(), S_OK);
    }
    QVSetErrorPrompt(nullptr);
    classes.resetForTests();
    EXPECT_EQ(prompt.asked.title, u"Select a File");
    EXPECT_EQ(prompt.asked.filter, u"QVC Files (*.qvc)|*.qvc|All Files (*.*)|*.*");
    EXPECT_EQ(EngineFile(), u"/data/bench.qvc");
    EXPECT_TRUE(prompt.told.empty());
}

// Without the configuration engine the chosen file cannot be loaded: the
// user is told which file was not loaded.
TEST(WizardServerTest, LoadFromDiskWithoutTheConfigurationEngineSaysTheFileWasNotLoaded) {
    auto& classes = kestrola::com::ClassRegistry::instance();
    classes.resetForTests();
    ChoosingPrompt prompt;
    QVSetErrorPrompt(&prompt);
    {
        kestrola::com::ComPtr<IQVDevConfigInterface> wizard;
        ASSERT_EQ(kestrola::com::createObjectAs<CQVDevConfigInterface>(IQVDevConfigInterface::iid,
                                                                       wizard.putVoid()),
                  S_OK);
        EXPECT_EQ(wizard->LoadFromDisk(), S_OK);
    }
    QVSetErrorPrompt(nullptr);
    ASSERT_EQ(prompt.told.size(), 1u);
    EXPECT_NE(prompt.told[0].text.find(u"\"/data/bench.qvc\" was not loaded"), std::u16string::npos);
}

}  // namespace
