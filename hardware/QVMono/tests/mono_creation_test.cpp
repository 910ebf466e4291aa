// A monochromator object whose driver or error handler cannot be made: the
// creation fails with DISP_E_EXCEPTION and error information that names
// what failed, and no object is left behind.
//
// The failure is made by this program's operator new (the plain and the
// no-throw forms, which free alike): while a size is set, it lets `passing`
// allocations of that size through and fails the next.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <set>
#include <string>

#include "hardware/QVMono/mono_work.h"
#include "hardware/QVMono/tests/mono_test_world.h"
#include "platform/com/bstr.h"
#include "platform/com/class_registry.h"
#include "platform/com/error_info.h"
#include "platform/os/text.h"

namespace {

std::atomic<size_t> failingSize{0};
std::atomic<int> passing{0};

bool FailsNow(size_t size) {
    if (size == 0 || size != failingSize.load()) return false;
    if (passing.fetch_sub(1) > 0) return false;
    failingSize = 0;
    return true;
}

}  // namespace

// The replacement pair allocates with malloc and frees with free; the
// compiler, which takes operator new for its own, would call that a mismatch.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t size) {
    if (FailsNow(size)) throw std::bad_alloc();
    if (void* block = std::malloc(size ? size : 1)) return block;
    throw std::bad_alloc();
}
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    try {
        return ::operator new(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
#pragma GCC diagnostic pop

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
            passing = before;
            failingSize = part.size;
            com::ComPtr<QVSYSTEMLIBLib::IQVMonoReqd> mono;
            const HRESULT hr = com::createInstance(kMonoProgId, &mono);
            const bool failed = failingSize.load() == 0;
            failingSize = 0;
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
