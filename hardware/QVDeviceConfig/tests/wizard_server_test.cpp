// The wizard's server: created by either ProgID from the staged tree for a
// new user, its registration, and what a fresh object answers.

#include <gtest/gtest.h>

#include "hardware/QVDeviceConfig/dev_config_interface.h"
#include "hardware/testing/accessory/server_checks.h"
#include "platform/com/bstr.h"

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

}  // namespace
