#include <gtest/gtest.h>

#include "hardware/QVHardware/controller_interfaces.h"
#include "hardware/QVHardware/qvhardware_library.h"
#include "hardware/testing/server_registry_test.h"
#include "platform/com/class_registry.h"
#include "platform/com/error_info.h"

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

}  // namespace
