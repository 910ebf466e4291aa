// A wizard whose configuration controller cannot be made is not made either:
// its creator gets E_FAIL and no exception crosses the class factory.

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "hardware/QVDeviceConfig/dev_config_controller.h"
#include "hardware/QVDeviceConfig/dev_config_interface.h"
#include "platform/com/class_factory.h"

namespace {

// While armed, the next allocation of exactly this size runs out of memory.
thread_local size_t g_failSize = 0;

}  // namespace

// Kept out of line, so the compiler sees no free() of an operator new block.
[[gnu::noinline]] void* operator new(size_t size) {
    if (g_failSize != 0 && size == g_failSize) {
        g_failSize = 0;
        throw std::bad_alloc();
    }
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}

[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace {

using namespace QVDEVICECONFIGLib;

TEST(WizardCreationTest, AControllerThatCannotBeMadeFailsTheCreationWithEFail) {
    kestrola::com::ComPtr<IQVDevConfigInterface> wizard;
    g_failSize = sizeof(CDevConfigController);
    HRESULT made = S_OK;
    EXPECT_NO_THROW(made = kestrola::com::createObjectAs<CQVDevConfigInterface>(IQVDevConfigInterface::iid,
                                                                                 wizard.putVoid()));
    g_failSize = 0;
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
