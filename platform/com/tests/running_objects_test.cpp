// The process's running-object table: registration by class identifier,
// the latest registration found, revocation by cookie, and the reference
// the table holds meanwhile.

#include <gtest/gtest.h>

#include "platform/com/com_ptr.h"
#include "platform/com/object.h"
#include "platform/com/running_objects.h"

using namespace kestrola::com;

namespace {

struct IApp : IUnknown {
    static constexpr IID iid = makeGuid("{3C1B9E20-5A77-4E0B-8D1F-0000000000A1}");
    using Base = IUnknown;
    virtual int number() = 0;
};

int g_destroyed = 0;

class App final : public Object<IApp> {
public:
    explicit App(int n) : m_n(n) {}
    ~App() override { ++g_destroyed; }
    int number() override { return m_n; }

private:
    int m_n;
};

constexpr CLSID kWordLike = makeGuid("{000209FF-0000-4B30-A977-0000000000B7}");
constexpr CLSID kOther = makeGuid("{000209FF-0000-4B30-A977-0000000000B8}");

int NumberOf(IUnknown* object) {
    ComPtr<IApp> app;
    if (!object || object->QueryInterface(IApp::iid, reinterpret_cast<void**>(app.put())) != S_OK)
        return -1;
    return app->number();
}

TEST(RunningObjects, RegisteredObjectsAreFoundByClassUntilRevoked) {
    g_destroyed = 0;
    IUnknown* none = reinterpret_cast<IUnknown*>(1);
    EXPECT_EQ(GetActiveObject(kWordLike, nullptr, &none), MK_E_UNAVAILABLE);
    EXPECT_EQ(none, nullptr);

    uint32_t first = 0, second = 0;
    {
        auto a = makeObject<App>(1);
        auto b = makeObject<App>(2);
        ASSERT_EQ(RegisterActiveObject(a.get(), kWordLike, ACTIVEOBJECT_STRONG, &first), S_OK);
        ASSERT_EQ(RegisterActiveObject(b.get(), kWordLike, ACTIVEOBJECT_STRONG, &second), S_OK);
        EXPECT_NE(first, second);
    }
    EXPECT_EQ(g_destroyed, 0) << "the table keeps its objects alive";

    IUnknown* found = nullptr;
    ASSERT_EQ(GetActiveObject(kWordLike, nullptr, &found), S_OK);
    EXPECT_EQ(NumberOf(found), 2) << "the latest registration is found";
    found->Release();
    EXPECT_EQ(GetActiveObject(kOther, nullptr, &found), MK_E_UNAVAILABLE);

    EXPECT_EQ(RevokeActiveObject(second, nullptr), S_OK);
    EXPECT_EQ(g_destroyed, 1);
    ASSERT_EQ(GetActiveObject(kWordLike, nullptr, &found), S_OK);
    EXPECT_EQ(NumberOf(found), 1);
    found->Release();
    EXPECT_EQ(RevokeActiveObject(second, nullptr), E_INVALIDARG);
    EXPECT_EQ(RevokeActiveObject(first, nullptr), S_OK);
    EXPECT_EQ(g_destroyed, 2);
    EXPECT_EQ(GetActiveObject(kWordLike, nullptr, &found), MK_E_UNAVAILABLE);

    uint32_t cookie = 0;
    EXPECT_EQ(RegisterActiveObject(nullptr, kWordLike, 0, &cookie), E_INVALIDARG);
    EXPECT_EQ(GetActiveObject(kWordLike, nullptr, nullptr), E_INVALIDARG);
}

}  // namespace
