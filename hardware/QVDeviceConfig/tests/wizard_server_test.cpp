// The wizard's server: created by either ProgID from the staged tree for a
// new user, its registration, and what a fresh object answers.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hardware/QVDeviceConfig/config_engine.h"
#include "hardware/QVDeviceConfig/dev_config_interface.h"
#include "hardware/QVDeviceConfig/tests/fake_device.h"
#include "hardware/support/error_prompt.h"
#include "hardware/testing/accessory/server_checks.h"
#include "platform/com/bstr.h"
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
