// The control as the named object "Kestrola" of the program's script host:
// the host creates it by ProgID and binds it with InitNA.

#include "app/core/script_host/script_host.h"
#include "automation/tests/automation_fixture.h"
#include "platform/com/class_registry.h"

namespace automation_test {
namespace {

class ScriptHostTest : public AutomationTest {
protected:
    ScriptHostTest() {
        ClassRegistration registration{VQAUTOMATIONLib::CLSID_VQAutomation,
                                       VQAUTOMATIONLib::kControlProgId,
                                       nullptr,
                                       nullptr,
                                       u"Apartment",
                                       VQAUTOMATIONLib::LIBID_VQAUTOMATIONLib};
        ClassRegistry::instance().registerClass(registration, [](REFIID iid, void** object) {
            return createObjectAs<CVQAutomationCtrl>(iid, object);
        });
    }
    ~ScriptHostTest() override {
        scripter.reset();
        ClassRegistry::instance().revokeClass(VQAUTOMATIONLib::CLSID_VQAutomation);
    }
    std::unique_ptr<CVQScripter> scripter = std::make_unique<CVQScripter>(&root);
};

TEST_F(ScriptHostTest, ScriptsReachTheProgramThroughKestrola) {
    CVQStatus* ctx = contexts.Context(2);
    scripter->StartScriptHost(ctx);
    ASSERT_EQ(scripter->State(), CVQScripter::kReady);
    scripter->RunScript(
        u"Dim v\n"
        u"r = Kestrola.PutValue(0, \"KestrolaAccumulation\", 9)\n"
        u"If Kestrola.GetValue(0, \"KestrolaAccumulation\", v) = -7 Then\n"
        u"  Kestrola.PutValue 0, \"KestrolaExposureTime\", v * 2 + r\n"
        u"End If\n",
        true, ctx);
    const CVQVar acquisition = (*control->Status()->m_pParamVars)["Params"]["VQAcquisition"];
    EXPECT_EQ(static_cast<int32_t>(acquisition["Accum"]), 9);
    EXPECT_EQ(acquisition["Expo"].Get(0.0), 18.0);
}

}  // namespace
}  // namespace automation_test
