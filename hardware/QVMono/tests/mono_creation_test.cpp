// A monochromator object whose driver or error handler cannot be made: the
// creation fails with DISP_E_EXCEPTION and error information that names
// what failed, and no object is left behind.
//
// The failure is made by this program's operator new (failing_allocation.h),
// which lets a number of allocations of a size through and fails the next.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "hardware/QVMono/mono_work.h"
#include "hardware/QVMono/tests/mono_test_world.h"
#include "platform/com/bstr.h"
#include "platform/com/class_registry.h"
#include "platform/com/error_info.h"
#include "platform/os/testing/failing_allocation.h"
#include "platform/os/text.h"

namespace {

namespace com = kestrola::com;

// The description of this thread's error information, taken (and so
// cleared); empty when there is none.
std::u16string TakeErrorDescription(std::u16string* source) {
    com::ComPtr<com::IErrorInfo> info;
    if (com::GetErrorInfo(0, info.put()) != S_OK || !info) return {};
    com::BStr description, from;
    info->GetDescription(description.put());
    info->GetSource(from.put());
    *source = from.str();
    return description.str();
}

// Each allocation of the driver's and of the error handler's size that the
// creation makes is failed in turn: the one of the part itself fails the
// creation with its name, any other fails it too, and no object is left.
TEST(MonoCreationTest, APartThatCannotBeMadeFailsTheCreationWithItsName) {
    mono_tests::MonoWorld world;
    world.AddMono({});
    const struct {
        size_t size;
        const char16_t* description;
    } parts[] = {{sizeof(CMonoWork), u"new CMonoWork failed"},
                 {sizeof(CQVErrHandler), u"new CQVErrHandler failed"}};
    for (const auto& part : parts) {
        SCOPED_TRACE(kestrola::os::utf16ToUtf8(part.description));
        const int32_t objects = com::moduleObjectCount();
        bool named = false;
        for (int before = 0; before < 1000; ++before) {
            com::SetErrorInfo(0, nullptr);
            kestrola::testing::FailAllocation(part.size, before);
            com::ComPtr<QVSYSTEMLIBLib::IQVMonoReqd> mono;
            const HRESULT hr = com::createInstance(kMonoProgId, &mono);
            const bool failed = kestrola::testing::AllocationFailed();
            if (!failed) {
                EXPECT_EQ(hr, S_OK) << "no allocation failed";
                break;
            }
            EXPECT_FALSE(mono);
            std::u16string source;
            const std::u16string description = TakeErrorDescription(&source);
            if (hr == DISP_E_EXCEPTION) {
                EXPECT_EQ(source, u"QVMono.Monochromator.1");
                named |= description == part.description;
            } else {
                EXPECT_EQ(hr, E_OUTOFMEMORY) << before;
            }
            EXPECT_EQ(com::moduleObjectCount(), objects) << "the half-made object is gone";
        }
        EXPECT_TRUE(named);
    }
    EXPECT_TRUE(world.Create()) << "the next creation works";
}

}  // namespace
