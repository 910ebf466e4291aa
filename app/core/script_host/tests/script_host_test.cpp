#include "app/core/instrument/motor_moves.h"
#include "app/core/script_host/script_host_constants.h"
#include "app/core/script_host/script_host_site.h"
#include "app/core/script_host/tests/script_host_test_support.h"

#include <algorithm>
#include <limits>

using namespace scripthost_test;

namespace {

int32_t Key(const char* name) {
    return static_cast<int32_t>(GetHash(name));
}

std::vector<int32_t> Keys(std::initializer_list<int32_t> keys) {
    return keys;
}

}  // namespace

TEST(ScriptConstants, EveryDefinitionEndsWithALineFeedAndThreeTabs) {
    const std::string text = kestrola::os::utf16ToCp1252(ScriptConstantsText());
    EXPECT_EQ(text.rfind("Const KR_AA = 1\n\t\t\tConst KR_VV = 2\n\t\t\t", 0), 0u);
    EXPECT_NE(text.find("Const KR_EDITSP = -150\n\t\t\tConst KR_INSERT = -1\n\t\t\t"),
              std::string::npos);
    const std::string last = "Const KR_SMFRAME = 524288\n\t\t\t";
    EXPECT_EQ(text.substr(text.size() - last.size()), last);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), ScriptConstantsLines());
}

TEST_F(ScriptHostTest, WithoutTheAutomationControlNoScriptRunsAndNoBuildIsAskedAgain) {
    WriteScript("a.vbs", "MsgBox \"never\"\n");
    BuildOnce();
    EXPECT_EQ(host->State(), CVQScripter::kNoAutomation);
    EXPECT_TRUE(prompt.Asked().empty());
    host->RequestBuild(&ctx);
    EXPECT_EQ(host->State(), CVQScripter::kNoAutomation);
    EXPECT_TRUE(prompt.Asked().empty());
    EXPECT_TRUE(host->Stop());
}

TEST_F(ScriptHostTest, AutomationControlIsInitialisedWithTheRootAndTheContext) {
    RegisterStandIn();
    BuildOnce();
    EXPECT_EQ(host->State(), CVQScripter::kReady);
    EXPECT_EQ(StandInAutomation::initCalls, 1);
    EXPECT_EQ(StandInAutomation::initRoot, root.get());
    EXPECT_EQ(StandInAutomation::initContext, &ctx);
    BuildOnce();
    EXPECT_EQ(StandInAutomation::initCalls, 1);
}

// A button declared into a container's place marker is inserted once, after
// the container's second child, and operating it reaches only its own script,
// once, on the next run.
TEST_F(ScriptHostTest, OperatedButtonIsDeliveredOnceToItsOwnScript) {
    RegisterStandIn();
    const std::string body =
        "Dim how, e : how = 0\n"
        "r = DeclareEntry(KR_RESULT, 0, \"\", \"\", how, 0, 0)\n"
        "ScriptData 1, 0, \"last\", r\n"
        "ScriptData 1, 0, \"how\", how\n";
    WriteScript("aaa.vbs", body);
    WriteScript("tools/press.vbs", body +
                                       "DeclareEntry KR_INSERT, 2, \"Panel\", \"\", e, 0, 0\n"
                                       "DeclareEntry KR_BUTTON, 7, \"Press\", \"\", e, 0, 0\n");
    BuildOnce();
    RecordingWidger pass = Pass("Other", 3);
    EXPECT_TRUE(pass.widgets.empty());
    pass = Pass("Panel", 1);
    EXPECT_TRUE(pass.widgets.empty()) << "position below the marker's id";

    RecordingWidger widger;
    host->SwapBuffers(1);
    for (int32_t position = 0; position < 4; ++position) {
        host->OnMenuHook(&widger, Key("Panel"), position, &ctx);
        EXPECT_EQ(widger.widgets.size(), position < 2 ? 0u : 1u) << position;
    }
    host->SwapBuffers(2);
    ASSERT_EQ(widger.widgets.size(), 1u);
    EXPECT_EQ(widger.widgets[0].kind, KR_BUTTON);
    EXPECT_EQ(widger.widgets[0].text, "Press");
    ASSERT_EQ(widger.commands.size(), 1u);
    const Command& command = widger.commands[0];
    EXPECT_EQ(command.p1, CVQScripter::ScriptID(u"tools\\press.vbs"));
    EXPECT_EQ(command.p2, 7);
    EXPECT_EQ(command.key, static_cast<int32_t>(GetHash("PROC(Exec,m_ScrIDs[k][i],m_IDs[k][i])") +
                                                GetHash("Main")));

    CVQStatus activation = ctx;
    activation.m_nMessage = 3;
    EXPECT_EQ(command.method(command.object, command.p1, command.p2, &activation), 0);
    BuildOnce();
    EXPECT_EQ(static_cast<int32_t>(Own("tools\\press.vbs", "last")), 7);
    EXPECT_EQ(static_cast<int32_t>(Own("tools\\press.vbs", "how")), 3);
    EXPECT_EQ(static_cast<int32_t>(Own("aaa.vbs", "last")), 0);
    BuildOnce();
    EXPECT_EQ(static_cast<int32_t>(Own("tools\\press.vbs", "last")), 0);
}

TEST_F(ScriptHostTest, WhichFilesRun) {
    RegisterStandIn();
    auto marks = [](const char* name) {
        return std::string("ScriptData 1, 0, \"[Ran][") + name + "]\", 1\n";
    };
    WriteScript("plain.vbs", marks("plain"));
    WriteScript("Upper.VBS", marks("upper"));
    WriteScript(".hidden.vbs", marks("hidden"));
    WriteScript(".dir/inner.vbs", marks("dotdir"));
    WriteScript("notes.txt", marks("text"));
    WriteScript("service/svc.vbs", marks("service"));
    auto ran = [this](const char* name) { return static_cast<int32_t>(dataRoot["Ran"][name]); };

    dataRoot["Info"]["Scripts"]["Mode"] = 0;
    BuildOnce();
    EXPECT_EQ(ran("plain"), 0) << "scripts disabled";

    dataRoot["Info"]["Scripts"]["Mode"] = 1;
    BuildOnce();
    EXPECT_EQ(ran("plain"), 1);
    EXPECT_EQ(ran("upper"), 1);
    for (const char* name : {"hidden", "dotdir", "text", "service"})
        EXPECT_EQ(ran(name), 0) << name;

    dataRoot["Info"]["Modules"] = 2;
    BuildOnce();
    EXPECT_EQ(ran("service"), 1);
}

TEST_F(ScriptHostTest, ScriptTextWaitsUntilScriptsAreEnabled) {
    RegisterStandIn();
    BuildOnce();  // the engine is up
    dataRoot["Info"]["Scripts"]["Mode"] = 0;
    const char* text =
        "ScriptData 0, 0, \"[Ran][text]\", n\nScriptData 1, 0, \"[Ran][text]\", n + 1\n";
    EXPECT_EQ(root->RootCall(VQR_SCRIPT_TEXT, &ctx, 1, 0, const_cast<char*>(text), nullptr, nullptr,
                             nullptr),
              0);
    BuildOnce();
    EXPECT_EQ(static_cast<int32_t>(dataRoot["Ran"]["text"]), 0) << "bit 0 of i1 set: ignored";
    root->RootCall(VQR_SCRIPT_TEXT, &ctx, 0, 0, const_cast<char*>(text), nullptr, nullptr, nullptr);
    BuildOnce();
    EXPECT_EQ(static_cast<int32_t>(dataRoot["Ran"]["text"]), 0) << "waits while disabled";
    dataRoot["Info"]["Scripts"]["Mode"] = 1;
    BuildOnce();
    EXPECT_EQ(static_cast<int32_t>(dataRoot["Ran"]["text"]), 1);
    BuildOnce();
    EXPECT_EQ(static_cast<int32_t>(dataRoot["Ran"]["text"]), 1) << "runs once";
}

TEST_F(ScriptHostTest, EntryKindsAreAdjustedAsDeclared) {
    RegisterStandIn();
    WriteScript("kinds.vbs",
                "Dim e\n"
                "DeclareEntry KR_INSERT, 0, \"Panel\", \"\", e, 0, 0\n"
                "DeclareEntry KR_SLIDER, 0, \"S\", \"\", e, 1, 7\n"
                "DeclareEntry KR_CHECK, 0, \"C\", \"\", e, 0, 0\n"
                "DeclareEntry KR_RADIO, 0, \"R\", \"\", e, 0, 5\n"
                "DeclareEntry KR_EDIT, 0, \"E\", \"\", e, 0, 3\n"
                "DeclareEntry KR_EDIT, 0, \"F\", \"\", e, 0, KR_REAL\n"
                "DeclareEntry KR_TOGGLE, 0, \"Img\", \"\", e, 0, 0\n"
                "DeclareEntry KR_COMBO, 0, \"one/two/" +
                    std::string(40, 'x') +
                    "\", \"\", e, 0, 1\n"
                    "DeclareEntry KR_SIZES, 0, \"\", \"\", e, 120, 30\n");
    BuildOnce();
    const RecordingWidger w = Pass("Panel", 0);
    ASSERT_EQ(w.widgets.size(), 12u);
    struct Expect {
        int32_t kind;
        std::string text;
        uint32_t flags;
        int32_t a, b;
        std::string image;
    };
    const std::vector<Expect> expected = {
        {KR_SLIDER, "S", 0x8000001, 7000, 100000, ""},
        {KR_CHECK, "C", 0, 1, 0, ""},
        {KR_RADIO, "R", 0, -1, 5, ""},
        {KR_EDIT, "E", 0, KR_CSTR, 0, ""},
        {KR_EDIT, "F", 0, KR_REAL, 0, ""},
        {KR_TOGGLE, "<null>", 0, 0, 0, "Img"},
        {KR_COMBO, "<null>", 0, 1, 0, ""},
        {1, "<null>", 0, 0, 0, ""},
        {KR_STATIC, "one", 0, 0, 0, ""},
        {KR_STATIC, "two", 0, 0, 0, ""},
        {KR_STATIC, std::string(29, 'x'), 0, 0, 0, ""},
        {2, "<null>", 0, 0, 0, ""},
    };
    for (size_t i = 0; i < expected.size(); ++i) {
        const Widget& got = w.widgets[i];
        EXPECT_EQ(got.kind, expected[i].kind) << i;
        EXPECT_EQ(got.text, expected[i].text) << i;
        EXPECT_EQ(got.flags, expected[i].flags) << i;
        EXPECT_EQ(got.a, expected[i].a) << i;
        EXPECT_EQ(got.b, expected[i].b) << i;
        EXPECT_EQ(got.image, expected[i].image) << i;
    }
    ASSERT_EQ(w.properties.size(), 1u);
    EXPECT_EQ(w.properties[0].code, 0);
    EXPECT_EQ(w.properties[0].a, 120);
    EXPECT_EQ(w.properties[0].b, 30);
    EXPECT_TRUE(w.commands.empty()) << "entries with id 0 are not bound";
    EXPECT_TRUE(Pass("Panel", 0).widgets.size() == 12u) << "each pass inserts the entries again";
}

TEST_F(ScriptHostTest, EditWithSpinnerBindsBothParts) {
    RegisterStandIn();
    WriteScript("sp.vbs",
                "Dim e\n"
                "DeclareEntry KR_INSERT, 0, \"Panel\", \"\", e, 0, 0\n"
                "DeclareEntry KR_EDITSP, 9, \"\", \"width\", e, 3, KR_REAL\n");
    BuildOnce();
    const RecordingWidger w = Pass("Panel", 0);
    ASSERT_EQ(w.widgets.size(), 5u);
    EXPECT_EQ(w.widgets[0].kind, 6);
    EXPECT_EQ(w.widgets[0].flags, 0x40000001u);
    EXPECT_EQ(w.widgets[0].a, 100);
    EXPECT_EQ(w.widgets[2].kind, KR_EDIT);
    EXPECT_EQ(w.widgets[2].flags, 0x8000003u);
    EXPECT_EQ(w.widgets[2].a, KR_REAL);
    EXPECT_EQ(w.widgets[3].kind, KR_SPINNER);
    EXPECT_EQ(w.widgets[3].flags, 2u);
    const int32_t id = CVQScripter::ScriptID(u"sp.vbs");
    const std::vector<int32_t> node = Keys({Key("Params"), Key("Scripts"), id, Key("width")});
    EXPECT_EQ(w.widgets[2].node, node);
    EXPECT_EQ(w.widgets[3].node, node);
    ASSERT_GE(w.commands.size(), 2u);
    const int32_t spinnerKey = static_cast<int32_t>(
        GetHash("&CVQScripter::Exec,GetParam_(m_ScrIDs[k][i]),GetParam_(m_IDs[k][i])") +
        GetHash("Main"));
    EXPECT_EQ(w.commands[0].afterWidget, 3u);
    EXPECT_EQ(w.commands[0].key, spinnerKey);
    EXPECT_EQ(w.commands[1].afterWidget, 4u);
    EXPECT_EQ(w.commands[1].p2, 9);
}

// The pair's own bindings do not wait for an id: an edit spinner declared
// with id 0 still binds its field and its spinner (and nothing after them).
TEST_F(ScriptHostTest, EditWithSpinnerOfIdZeroBindsBothPartsToo) {
    RegisterStandIn();
    WriteScript("sp0.vbs",
                "Dim e\n"
                "DeclareEntry KR_INSERT, 0, \"Panel\", \"\", e, 0, 0\n"
                "DeclareEntry KR_EDITSP, 0, \"\", \"height\", e, 0, KR_INT\n");
    BuildOnce();
    const RecordingWidger w = Pass("Panel", 0);
    ASSERT_EQ(w.widgets.size(), 5u);
    ASSERT_EQ(w.commands.size(), 2u);
    EXPECT_EQ(w.commands[0].afterWidget, 3u) << "after the field";
    EXPECT_EQ(w.commands[1].afterWidget, 4u) << "after the spinner";
    for (const Command& c : w.commands) {
        EXPECT_EQ(c.p1, CVQScripter::ScriptID(u"sp0.vbs"));
        EXPECT_EQ(c.p2, 0);
    }
}

TEST_F(ScriptHostTest, NodeNamesResolve) {
    dataRoot["ActArea"] = 3;
    // The grating motor's selector 5 stands on the entry of module key 77.
    configRoot["Hardware"]["Selectors"]["Grating"] = 5;
    configRoot["Common"]["MotorPos"][5][0] = 77;
    struct Case {
        const char16_t* name;
        IVQTree* tree;
        std::vector<int32_t> keys;
    };
    const int32_t own = host->CurrentScript();
    const std::vector<Case> cases = {
        {u"[Datas][4097][Title]", data.get(), {Key("Datas"), 4097, Key("Title")}},
        {u"(Datas)(4097)(Title)", data.get(), {Key("Datas"), 4097, Key("Title")}},
        {u"ACT_AREA[Name]", data.get(), {Key("Areas"), 3, Key("Name")}},
        {u"HARDWARE[Motors]", config.get(), {Key("Hardware"), Key("Motors")}},
        {u"MOTORG[Grating][Names][1]",
         config.get(),
         {Key("Hardware"), Key("Motors"), Key("Grating"), 77, Key("Names"), 1}},
        {u"x", data.get(), {Key("Params"), Key("Scripts"), own, Key("x")}},
    };
    for (const Case& c : cases) {
        const CVQVar node = host->ResolveNode(c.name, &ctx);
        EXPECT_EQ(node.m_pTree, c.tree) << kestrola::os::utf16ToUtf8(c.name);
        EXPECT_EQ(std::vector<int32_t>(node.m_aKeys, node.m_aKeys + node.m_nCount), c.keys)
            << kestrola::os::utf16ToUtf8(c.name);
    }
    std::u16string deep;
    for (int i = 0; i < 20; ++i) deep += u"[1]";
    EXPECT_EQ(host->ResolveNode(deep, &ctx).m_nCount, VQ_MAX_PATH);
}

// The instrument's nodes follow the stored value of the selector "Instrument";
// a damaged one (out of range) names no device.
TEST_F(ScriptHostTest, InstrumentNodesFollowTheSelectorsValue) {
    CVQMotors motors(*root);
    VQServices services = root->Services();
    services.pMotors = &motors;
    root->SetServices(services);
    const int32_t selector = 6, entry = 8;
    configRoot["Hardware"]["Selectors"]["Instrument"] = selector;
    configRoot["Common"]["MotorPos"][selector][0] = entry;
    const CVQVar record = configRoot["Hardware"]["Motors"]["Instrument"][entry];
    record["Mode"] = 0;
    record["Steps"][0] = 0;
    record["Steps"][1] = 1;
    record["Values"][0] = 10.0;
    configRoot["Common"]["MotorPos"]["Instrument"][entry] = 1;
    const int32_t device = static_cast<int32_t>(GetHash("VQDeviceA"));
    const int32_t none = std::numeric_limits<int32_t>::max();
    const struct {
        double value;
        int32_t device;
    } cases[] = {{static_cast<double>(device), device}, {1e20, none}};
    for (const auto& c : cases) {
        record["Values"][1] = c.value;
        const std::vector<int32_t> devices = {Key("Hardware"), Key("Devices"), c.device};
        for (const char16_t* name : {u"ACT_INSTRUMENT[Place]", u"SP_DFC"}) {
            const CVQVar node = host->ResolveNode(name, &ctx);
            EXPECT_EQ(std::vector<int32_t>(node.m_aKeys, node.m_aKeys + std::min(node.m_nCount, 3)),
                      devices)
                << kestrola::os::utf16ToUtf8(name) << " " << c.value;
        }
    }
    services.pMotors = nullptr;
    root->SetServices(services);
}

TEST_F(ScriptHostTest, NodeValuesTravelAsVariants) {
    auto call = [this](int32_t mode, const char16_t* name, com::VARIANT* value) {
        return root->RootCall(VQR_SCRIPT_DATA, nullptr, mode, 0, const_cast<char16_t*>(name), value,
                              nullptr, nullptr);
    };
    com::VARIANT v;
    v.vt = VT_I2;
    v.iVal = -5;
    call(1, u"[N][a]", &v);
    EXPECT_EQ(static_cast<int32_t>(dataRoot["N"]["a"]), -5);
    v.vt = VT_UI4;
    v.ulVal = 7;
    call(1, u"[N][b]", &v);
    EXPECT_EQ(dataRoot["N"]["b"].GetKind() & VQ_KIND_MASK, VQ_INT);
    v.vt = VT_R4;
    v.fltVal = 1.5f;
    call(2, u"[N][c]", &v);
    EXPECT_FALSE(dataRoot["N"]["c"].Exists()) << "a 4-byte real does not initialise";
    call(1, u"[N][c]", &v);
    EXPECT_EQ(dataRoot["N"]["c"].Get(0.0), 1.5);
    v.vt = VT_R8;
    v.dblVal = 9.25;
    call(2, u"[N][c]", &v);
    EXPECT_EQ(dataRoot["N"]["c"].Get(0.0), 1.5) << "initialising keeps a value";
    call(2, u"[N][d]", &v);
    EXPECT_EQ(dataRoot["N"]["d"].Get(0.0), 9.25);
    com::Variant text(std::u16string(u"5 \u00B5m"));
    call(1, u"[N][t]", &text);
    EXPECT_EQ(dataRoot["N"]["t"].GetKind() & VQ_KIND_MASK, VQ_TEXT);
    EXPECT_STREQ(dataRoot["N"]["t"].GetString().c_str(), "5 \xB5m");
    com::VARIANT boolean;
    boolean.vt = VT_BOOL;
    boolean.boolVal = -1;
    call(1, u"[N][a]", &boolean);
    EXPECT_EQ(static_cast<int32_t>(dataRoot["N"]["a"]), -5) << "other types change nothing";

    com::Variant out;
    call(0, u"[N][t]", &out);
    ASSERT_EQ(out.vt, VT_BSTR);
    EXPECT_EQ(com::bstrView(out.bstrVal), u"5 \u00B5m");
    call(0, u"[N][d]", &out);
    EXPECT_EQ(out.vt, VT_R8);
    call(0, u"[N][b]", &out);
    EXPECT_EQ(out.vt, VT_I4);
    EXPECT_EQ(out.lVal, 7);
    call(0, u"[N][missing]", &out);
    EXPECT_EQ(out.vt, VT_EMPTY);
}

TEST_F(ScriptHostTest, CurrentDataIdAndTemporaryFiles) {
    dataRoot["ActData"] = 4097;
    CVQVar scratchData = configRoot["Scratch"];
    scratchData["Title"] = "Map/1";
    dataRoot["Datas"][4097].CopyFrom(scratchData);  // data nodes are made whole, as the store does
    ASSERT_STREQ(dataRoot["Datas"][4097]["Title"].GetString().c_str(), "Map/1");
    com::Variant value;
    EXPECT_EQ(root->RootCall(VQR_SCRIPT_DATA, nullptr, 0x200, 0, nullptr, &value, nullptr, nullptr),
              4097);
    EXPECT_EQ(value.lVal, 4097);

    const fs::path folder = kestrola::os::privateTempFolder();
    std::ofstream(folder / "KR6_Map_1_1.txt") << "keep";
    std::vector<std::string> names;
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(root->RootCall(VQR_SCRIPT_DATA, nullptr, 0x100, 0, const_cast<char16_t*>(u".txt"),
                                 &value, nullptr, nullptr),
                  S_OK);
        ASSERT_EQ(value.vt, VT_BSTR);
        names.push_back(kestrola::os::utf16ToUtf8(com::bstrView(value.bstrVal)));
    }
    EXPECT_EQ(names[0], (folder / "KR6_Map_1_0.txt").string());
    EXPECT_EQ(names[1], (folder / "KR6_Map_1_2.txt").string()) << "a taken name is skipped";
    std::ifstream kept(folder / "KR6_Map_1_1.txt");
    std::string content;
    kept >> content;
    EXPECT_EQ(content, "keep") << "an existing file is never deleted";
    EXPECT_EQ(fs::status(names[0]).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    // Without the file module the save fails, and says so.
    EXPECT_LT(root->RootCall(VQR_SCRIPT_DATA, nullptr, 0x300, 0, const_cast<char16_t*>(u".txt"),
                             &value, nullptr, nullptr),
              0);
}

TEST_F(ScriptHostTest, ScriptTextKeepsItsHighBytes) {
    RegisterStandIn();
    WriteScript("ansi.vbs",
                "Dim e\nDeclareEntry KR_INSERT, 0, \"Panel\", \"\", e, 0, 0\n"
                "DeclareEntry KR_STATIC, 0, \"1 \xB5m\", \"\", e, 0, 0\n");
    WriteScript("utf8.vbs",
                "\xEF\xBB\xBF"
                "Dim e\nDeclareEntry KR_INSERT, 0, \"Panel\", \"\", e, 0, 0\n"
                "DeclareEntry KR_STATIC, 0, \"2 \xC2\xB5m\", \"\", e, 0, 0\n");
    BuildOnce();
    const RecordingWidger w = Pass("Panel", 0);
    ASSERT_EQ(w.widgets.size(), 2u);
    EXPECT_EQ(w.widgets[0].text, "1 \xB5m");
    EXPECT_EQ(w.widgets[1].text, "2 \xB5m");
}

TEST_F(ScriptHostTest, ScriptErrorsAreShownWithTheFilesOwnLineNumber) {
    RegisterStandIn();
    WriteScript("bad.vbs", "Dim a\na = 1 / 0\n");
    WriteScript("good.vbs", "ScriptData 1, 0, \"[Ran][good]\", 1\n");
    BuildOnce();
    const auto asked = prompt.Asked();
    ASSERT_EQ(asked.size(), 1u);
    const std::string text = kestrola::os::utf16ToUtf8(asked[0].text);
    EXPECT_NE(text.find("In line 2 At column"), std::string::npos) << text;
    EXPECT_NE(text.find("Source line: a = 1 / 0"), std::string::npos) << text;
    EXPECT_EQ(static_cast<int32_t>(dataRoot["Ran"]["good"]), 1) << "the next script runs";
}

TEST_F(ScriptHostTest, EndlessScriptIsStoppedWhenTheProgramQuits) {
    RegisterStandIn();
    WriteScript("loop.vbs", "ScriptData 1, 0, \"[Ran][loop]\", 1\nDo\nLoop\n");
    host->RequestBuild(&ctx);
    ASSERT_TRUE(WaitFor([this] { return static_cast<int32_t>(dataRoot["Ran"]["loop"]) == 1; }));
    EXPECT_EQ(root->Runner().m_ThreadCount.load(), 1);
    root->Runner().m_QuitWord = 1;
    EXPECT_TRUE(WaitFor([this] { return root->Runner().m_ThreadCount.load() == 0; }));
    EXPECT_TRUE(host->Stop(5000));
    EXPECT_FALSE(host->BuildThreadRunning());
}

TEST_F(ScriptHostTest, StopEndsAnEndlessScript) {
    RegisterStandIn();
    WriteScript("loop.vbs", "ScriptData 1, 0, \"[Ran][loop]\", 1\nDo\nLoop\n");
    host->RequestBuild(&ctx);
    ASSERT_TRUE(WaitFor([this] { return static_cast<int32_t>(dataRoot["Ran"]["loop"]) == 1; }));
    EXPECT_TRUE(host->Stop(5000));
    EXPECT_EQ(root->Runner().m_ThreadCount.load(), 0);
}

TEST(ScriptSite, ErrorTextCountsLinesFromOne) {
    kestrola::script::ScriptErrorInfo error;
    error.source = u"Runtime";
    error.description = u"Division by zero";
    error.line = 4;
    error.column = 2;
    error.number = 11;
    error.sourceLine = u"a = 1 / 0";
    EXPECT_EQ(CSite::ErrorText(error),
              u"Runtime\nError: Division by zero\nIn line 5 At column 2 Error Code:11\n"
              u"Source line: a = 1 / 0");
}

TEST_F(ScriptHostTest, FrameStartsCollapsedOnItsOwnStateNode) {
    RegisterStandIn();
    uint32_t display = 0;
    int32_t frameKey = 0;
    host->SetWidgetHooks(
        {[&display] { return display; }, [&frameKey](int32_t k) { frameKey = k; }, nullptr});
    WriteScript("frame.vbs",
                "Dim e\nDeclareEntry KR_INSERT, 0, \"Panel\", \"\", e, 0, 0\n"
                "DeclareEntry KR_FRAME, 0, \"Opts\", \"\", e, 0, 4\n"
                "DeclareEntry KR_FRAME, 0, \"Small\", \"\", e, KR_SMFRAME, 0\n");
    BuildOnce();
    const CVQVar state = dataRoot["Widgets"]["Main"]["Opts"];
    struct Expect {
        int32_t kind;
        uint32_t flags;
        std::string image;
    };
    auto check = [](const RecordingWidger& w, const std::vector<Expect>& expected) {
        ASSERT_EQ(w.widgets.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(w.widgets[i].kind, expected[i].kind) << i;
            EXPECT_EQ(w.widgets[i].flags, expected[i].flags) << i;
            EXPECT_EQ(w.widgets[i].image, expected[i].image) << i;
        }
    };
    RecordingWidger w = Pass("Panel", 0);
    EXPECT_EQ(static_cast<int32_t>(state), 0x400);
    EXPECT_EQ(frameKey, Key("Small"));
    check(w, {{KR_FRAME, 0x8400, ""},
              {1, 0, ""},
              {18, 0x80004, "Plus"},
              {44, 0x80005, "Cutb"},
              {2, 0, ""},
              {KR_FRAME, 0x88400, ""},
              {1, 0, ""},
              {18, 0x80004, "Plus"},
              {2, 0, ""}});
    EXPECT_EQ(w.widgets[0].node, Keys({Key("Widgets"), Key("Main"), Key("Opts")}));
    EXPECT_EQ(w.widgets[0].a, 4);

    state = 0;  // opened by the user: the state is kept
    display = 1;
    w = Pass("Panel", 0);
    EXPECT_EQ(static_cast<int32_t>(state), 0);
    check(w, {{KR_FRAME, 0x8000, ""},
              {1, 0, ""},
              {6, 0x40000005, ""},
              {1, 0, ""},
              {18, 0x80000, "Plus"},
              {44, 0x80000, "Cutb"},
              {2, 0, ""},
              {2, 0, ""},
              {KR_FRAME, 0x88400, ""},
              {1, 0, ""},
              {18, 0x80005, "Plus"},
              {2, 0, ""}});
}

TEST_F(ScriptHostTest, AreaEntryCopiesTheNamedAreaWithoutItsTemporaryBranch) {
    RegisterStandIn();
    const CVQVar source = dataRoot["Areas"]["Src"];
    source["Zoom"] = 2;
    source["Temp"]["Cache"] = 1;
    WriteScript("area.vbs",
                "Dim e\nDeclareEntry KR_INSERT, 0, \"Panel\", \"\", e, 0, 0\n"
                "DeclareEntry KR_AREA, 0, \"Mine\", \"Src\", e, 0, 0\n");
    BuildOnce();
    const RecordingWidger w = Pass("Panel", 0);
    ASSERT_EQ(w.widgets.size(), 1u);
    EXPECT_EQ(w.widgets[0].kind, KR_AREA);
    EXPECT_EQ(w.widgets[0].text, "Mine");
    EXPECT_EQ(w.widgets[0].node, Keys({Key("Areas"), Key("Mine")}));
    const CVQVar copy = dataRoot["Areas"]["Mine"];
    EXPECT_EQ(static_cast<int32_t>(copy["Zoom"]), 2);
    EXPECT_FALSE(copy["Temp"].Exists());
    EXPECT_TRUE(source["Temp"].Exists());
}
