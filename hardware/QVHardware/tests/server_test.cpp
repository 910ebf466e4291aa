#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "hardware/QVHardware/controller_interfaces.h"
#include "hardware/QVHardware/qvhardware_library.h"
#include "hardware/testing/server_registry_test.h"
#include "platform/com/class_registry.h"
#include "platform/com/error_info.h"
#include "platform/com/variant.h"
#include "platform/os/text.h"

namespace {

using namespace kestrola::com;

class ServerTest : public kestrola::hw::testing::ServerRegistryTest {
protected:
    void SetUp() override {
        ServerRegistryTest::SetUp();
        useStagedTree();
    }
};

TEST_F(ServerTest, TheStagedLibraryServesItsFourClassesByEitherProgId) {
    const struct {
        const char16_t* name;
        CLSID clsid;
        IID iid;
    } classes[] = {
        {u"QVControllerFactory", CLSID_QVControllerFactory, IQVControllerFactory::iid},
        {u"QVControllerInterface", CLSID_QVControllerInterface, IQVControllerInterface::iid},
        {u"QVParameterList", CLSID_QVParameterList, IQVParameterList::iid},
        {u"QVDiagnosticEventInfo", CLSID_QVDiagnosticEventInfo, IQVDiagnosticEventInfo::iid},
    };
    for (const auto& c : classes) {
        const std::u16string independent = std::u16string(u"QVHardware.") + c.name;
        for (const std::u16string& progId : {independent, independent + u".1"}) {
            CLSID clsid;
            ASSERT_EQ(CLSIDFromProgID(progId.c_str(), &clsid), S_OK);
            EXPECT_EQ(clsid, c.clsid);
            ComPtr<IUnknown> object;
            EXPECT_EQ(createInstanceByName(progId, c.iid, object.putVoid()), S_OK);
            EXPECT_TRUE(object);
        }
    }
}

TEST_F(ServerTest, EveryCreationGivesTheOneFactory) {
    ComPtr<IQVControllerFactory> a, b;
    ASSERT_EQ(createInstance(kQVControllerFactoryProgId, &a), S_OK);
    ASSERT_EQ(createInstance(kQVControllerFactoryProgId, &b), S_OK);
    EXPECT_EQ(a.get(), b.get());
    ComPtr<ISupportErrorInfo> errors;
    ASSERT_EQ(a->QueryInterface(ISupportErrorInfo::iid, errors.putVoid()), S_OK);
    EXPECT_EQ(errors->InterfaceSupportsErrorInfo(IQVControllerFactory::iid), S_OK);
    EXPECT_EQ(errors->InterfaceSupportsErrorInfo(IDispatch::iid), S_FALSE);
    // Late binding by name.
    DISPID id = 0;
    const char16_t* name = u"ReleaseControllerInterface";
    EXPECT_EQ(a->GetIDsOfNames(IID_NULL, &name, 1, 0, &id), S_OK);
    EXPECT_EQ(id, 2);
}

TEST_F(ServerTest, TheEventRecordBindsLate) {
    ComPtr<IQVDiagnosticEventInfo> record;
    ASSERT_EQ(createInstance(kQVDiagnosticEventInfoProgId, &record), S_OK);
    BStr text(u"Passed");
    ASSERT_EQ(record->SetStatus(1, text.get()), S_OK);
    int32_t token = 0;
    BSTR back = nullptr;
    ASSERT_EQ(record->GetStatus(&token, &back), S_OK);
    EXPECT_EQ(token, 1);
    EXPECT_EQ(bstrView(back), u"Passed");
    SysFreeString(back);
    EXPECT_EQ(record->GetBoardToken(nullptr), E_POINTER);
    EXPECT_EQ(record->GetStatus(&token, nullptr), E_POINTER);
}

// A client that binds late (a service script given the record with an event)
// calls each member by name with its declared parameters: the status comes
// back through both of GetStatus's [out] parameters, the descriptions and
// tokens as results.
TEST_F(ServerTest, TheEventRecordsMembersAreCalledByNameWithTheirDeclaredParameters) {
    ComPtr<IDispatch> record;
    ASSERT_EQ(createInstance(kQVDiagnosticEventInfoProgId, &record), S_OK);
    auto call = [&](const char16_t* name, std::vector<Variant> arguments, Variant* result,
                    DISPID expected) {
        DISPID id = 0;
        const char16_t* names[] = {name};
        EXPECT_EQ(record->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK) << "no member";
        EXPECT_EQ(id, expected) << kestrola::os::utf16ToUtf8(name);
        std::reverse(arguments.begin(), arguments.end());
        DISPPARAMS params;
        params.rgvarg = arguments.data();
        params.cArgs = static_cast<uint32_t>(arguments.size());
        return record->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, result, nullptr,
                              nullptr);
    };
    Variant none;
    ASSERT_EQ(call(u"SetStatus", {Variant(int32_t{7}), Variant(u"Part 3 of 9")}, &none, 2), S_OK);
    ASSERT_EQ(call(u"SetBoardInfo", {Variant(int32_t{2}), Variant(u"Power Board")}, &none, 8),
              S_OK);
    ASSERT_EQ(call(u"SetTestInfo", {Variant(int32_t{5}), Variant(u"Rails")}, &none, 7), S_OK);

    int32_t token = 0;
    BSTR text = nullptr;
    ASSERT_EQ(call(u"GetStatus", {Variant::byRef(VT_I4, &token), Variant::byRef(VT_BSTR, &text)},
                   &none, 1),
              S_OK);
    EXPECT_EQ(token, 7);
    EXPECT_EQ(bstrView(text), u"Part 3 of 9");
    SysFreeString(text);

    const struct {
        const char16_t* name;
        DISPID id;
        VARTYPE type;
        int32_t number;
        const char16_t* text;
    } results[] = {{u"GetBoardToken", 3, VT_I4, 2, nullptr},
                   {u"GetBoardDescription", 4, VT_BSTR, 0, u"Power Board"},
                   {u"GetTestToken", 5, VT_I4, 5, nullptr},
                   {u"GetTestDescription", 6, VT_BSTR, 0, u"Rails"}};
    for (const auto& r : results) {
        Variant value;
        SCOPED_TRACE(kestrola::os::utf16ToUtf8(r.name));
        ASSERT_EQ(call(r.name, {}, &value, r.id), S_OK);
        ASSERT_EQ(value.vt, r.type);
        if (r.type == VT_I4)
            EXPECT_EQ(value.lVal, r.number);
        else
            EXPECT_EQ(bstrView(value.bstrVal), r.text);
    }
}

}  // namespace
