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

// A script's two-dimensional array of x, y pairs, Dim xy(1, n), reaches
// "XYData" in its memory order (xy(0, 0), xy(1, 0), xy(0, 1), ...), fills the
// axis and the first line of a map, and is still the script's array after
// the call.
TEST_F(ScriptHostTest, AScriptsArrayOfPairsFillsTheAxisAndFirstLine) {
    const int32_t map = NewData(2, 3);
    CVQStatus* ctx = contexts.Context(2);
    scripter->StartScriptHost(ctx);
    ASSERT_EQ(scripter->State(), CVQScripter::kReady);
    const std::string id = std::to_string(map);
    std::u16string script(u"Dim xy(1, 2)\n"
                          u"For i = 0 To 2\n"
                          u"  xy(0, i) = 100 + i\n"
                          u"  xy(1, i) = -1 - i\n"
                          u"Next\n"
                          u"r = Kestrola.PutValue(");
    script.append(id.begin(), id.end());
    script += u", \"XYData\", xy)\n"
              u"Kestrola.PutValue 0, \"KestrolaAccumulation\", 10 * UBound(xy, 2) + r\n";
    scripter->RunScript(script, true, ctx);
    const CVQVar axes = DataNode(map)["Matrix"]["Axis"];
    EXPECT_EQ(FloatsOf(axes[1]["Values"]), (std::vector<float>{100, 101, 102}));
    EXPECT_EQ(FloatsOf(axes[0]["Values"]), (std::vector<float>{-1, -2, -3, 10000, 10001, 10002}));
    const CVQVar acquisition = (*control->Status()->m_pParamVars)["Params"]["VQAcquisition"];
    EXPECT_EQ(static_cast<int32_t>(acquisition["Accum"]), 20) << "the array kept, the result 0";
}

}  // namespace
}  // namespace automation_test
