// A wizard whose configuration controller cannot be made is not made either:
// its creator gets E_FAIL and no exception crosses the class factory.

#include <gtest/gtest.h>

#include "hardware/QVDeviceConfig/dev_config_controller.h"
#include "hardware/QVDeviceConfig/dev_config_interface.h"
#include "platform/com/class_factory.h"
#include "platform/os/testing/failing_allocation.h"

namespace {

using namespace QVDEVICECONFIGLib;

TEST(WizardCreationTest, AControllerThatCannotBeMadeFailsTheCreationWithEFail) {
    kestrola::com::ComPtr<IQVDevConfigInterface> wizard;
    kestrola::testing::FailAllocation(sizeof(CDevConfigController));
    HRESULT made = S_OK;
    EXPECT_NO_THROW(made = kestrola::com::createObjectAs<CQVDevConfigInterface>(IQVDevConfigInterface::iid,
                                                                                 wizard.putVoid()));
    EXPECT_TRUE(kestrola::testing::AllocationFailed());
    EXPECT_EQ(made, E_FAIL);
    EXPECT_FALSE(wizard);
    // With memory again, the next object is made as usual.
    ASSERT_EQ(kestrola::com::createObjectAs<CQVDevConfigInterface>(IQVDevConfigInterface::iid, wizard.putVoid()),
              S_OK);
    int32_t deviceClass = -1;
    EXPECT_EQ(wizard->get_WhichDevice(&deviceClass), S_OK);
    EXPECT_EQ(deviceClass, 0);
}

}  // namespace
