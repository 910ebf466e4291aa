/*
 * Checks the root as the hub between callers and services: what it answers with nothing bound, how
 * it shares calls among pooled parsers and optimizers, and how it handles options, message boxes,
 * module selectors and builder hooks. The fakes return a number of their own or record what
 * reached them, so a test can tell which instance was called and with what. Factories, services
 * and contexts are bound to the root before the calls that depend on them.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <filesystem>

#include "app/core/root.h"
#include "app/core/tests/root_test_tree.h"
#include "app/core/messages/user_prompt.h"
#include "platform/os/text.h"
#include "sdk/vq_general_call.h"

namespace {

// A parser that only says which instance answered.
struct NumberedParser final : IVQFormulaService {
    // The factories number instances in the order they are made, so a returned number identifies
    // the instance whatever the arguments were.
    explicit NumberedParser(int32_t n) : number(n) {}
    int32_t Evaluate(const char*, const void*, const void*, void*, uint32_t, const float*, uint32_t,
                     int32_t, CVQVar*, CVQVar*, int32_t, int32_t, uint32_t) override {
        return number;
    }
    int32_t ExchangeParameters(CVQVar*, float*, int32_t, int32_t*, uint32_t, int32_t, int32_t,
                               const char*, int32_t*) override {
        return number;
    }
    int32_t GetParameterNames(CVQVar*, char*, int32_t, int32_t, int32_t*, uint32_t, int32_t,
                              const char*) override {
        return number;
    }
    int32_t number;
};

// An optimizer that only says which instance answered.
struct NumberedOptimizer final : IVQFitService {
    explicit NumberedOptimizer(int32_t n) : number(n) {}
    int32_t Fit(const float*, const float*, int32_t, CVQVar*, CVQStatus*, CVQVar*, CVQVar*,
                CVQVar*, int32_t, uint32_t, float*, float*, int32_t) override {
        return number;
    }
    int32_t number;
};

// Null arguments are enough here, since the fake optimizer reads none of them and an empty root
// has nobody to pass them to.
int32_t FitOnce(CVQRoot& root) {
    return root.Fit(nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, 6, 0,
                    nullptr, nullptr, 0);
}

int32_t EvaluateOnce(CVQRoot& root) {
    return root.Evaluate("x", nullptr, nullptr, nullptr, 0, nullptr, 0, 0, nullptr, nullptr, -1, 6,
                         0);
}

}  // namespace

TEST(Root, IsTheGlobalRootWhileItLives) {
    {
        CVQRoot root;
        EXPECT_EQ(VQGetRoot(), &root);
    }
    // The inner scope has destroyed the root, and its end must also clear the global pointer, or
    // later callers would reach a dead object.
    EXPECT_EQ(VQGetRoot(), nullptr);
}

TEST(Root, MissingServicesAnswerWithoutTouchingAnything) {
    CVQRoot root;
    CVQStatus ctx;
    float values[4] = {1, 2, 3, 4};
    // The 5 here and the 77 below are marks: a call without its service must leave output
    // variables as they were.
    uint32_t count = 5;
    int32_t outID = 77;
    // Calls that return a status answer E_NOTIMPL when their service is missing, while those that
    // return a count or a value answer 0, so a caller cannot tell that 0 from a real result.
    EXPECT_EQ(root.DataOperation(1, 4097, &ctx, nullptr, &outID, 0, nullptr, nullptr, nullptr),
              E_NOTIMPL);
    EXPECT_EQ(outID, 77);
    EXPECT_EQ(root.GetMatrixSize(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(root.GetLimits(nullptr, 0, nullptr, nullptr, nullptr, 0), E_NOTIMPL);
    EXPECT_EQ(root.PaintArea(nullptr, 0, 0, nullptr, &ctx, 0, 1.0, nullptr), E_NOTIMPL);
    EXPECT_EQ(root.ComputeSpectralAxis(values, 4, nullptr, "nm", nullptr, 0, nullptr), E_NOTIMPL);
    EXPECT_EQ(root.ConvertUnits(500.0, "nm", "eV", nullptr, nullptr, 0, nullptr, 5, 0), 0.0);
    EXPECT_EQ(root.MoveMotor("X", &ctx, 0, nullptr, nullptr), 0.0);
    EXPECT_EQ(root.MoveStage("X", 1.0, &ctx, 0, nullptr, 0.0, 0.0, 0.0), E_NOTIMPL);
    EXPECT_EQ(root.FindNearest(values, 4, 2.0), 0);
    EXPECT_EQ(root.Interpolate(values, values, 4, values, values, 4, 6, 0, 0, 0, 0), E_NOTIMPL);
    EXPECT_EQ(root.PolyFit(values, values, 4, 1, nullptr, nullptr, nullptr, nullptr, 0), E_NOTIMPL);
    EXPECT_EQ(root.PolyValue(1, nullptr, 0.0, nullptr, 0, 0), 0.0);
    EXPECT_EQ(root.FFT(0, values, values, &count, 0), 0);
    EXPECT_EQ(count, 5u);
    EXPECT_EQ(root.Fit(values, values, 4, nullptr, &ctx, nullptr, nullptr, nullptr, 6, 0, nullptr,
                       nullptr, 0),
              E_NOTIMPL);
    EXPECT_EQ(EvaluateOnce(root), E_NOTIMPL);
    EXPECT_EQ(root.ExchangeParameters(nullptr, nullptr, 0, nullptr, 0, 0, 0, nullptr, nullptr),
              E_NOTIMPL);
    EXPECT_EQ(root.GetParameterNames(nullptr, nullptr, 0, 0, nullptr, 0, 0, nullptr), E_NOTIMPL);
    EXPECT_EQ(root.ReportError("Test", 3, "nothing to see", 0, 0, &ctx, 0), 0);
    // Codes whose service is missing answer 0.
    IVQDrawer* drawer = reinterpret_cast<IVQDrawer*>(&ctx);
    // The drawer starts as a pointer that is not null and is never followed, so finding null
    // afterwards proves that the call wrote to it.
    EXPECT_EQ(root.RootCall(VQR_AREA_REQUEST, &ctx, 0, 0, &drawer, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(drawer, nullptr);
    EXPECT_EQ(root.RootCall(VQR_AREA_LOCK, &ctx, 2, 0, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(root.RootCall(VQR_WAIT_AREAS, &ctx, 0, 0, nullptr, nullptr, nullptr, nullptr), 0);
}

TEST(Root, ParserPoolTakesTurnsUnlessOneSharedInstanceIsAsked) {
    CVQRoot root;
    int32_t made = 0;
    root.SetFormulaFactory([&made] { return std::make_unique<NumberedParser>(made++); });
    // Setting the factory builds all nine instances at once, not at the first call.
    ASSERT_EQ(made, 9);  // the shared one (0), then the pool (1..8)
    std::vector<int32_t> used;
    for (int i = 0; i < 9; ++i) used.push_back(EvaluateOnce(root));
    EXPECT_EQ(used, (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 1}));
    CVQStatus ctx;
    // Here 1, 0 turns option bit 0 on, and 0, 1 further down turns it off again.
    root.RootCall(VQR_APP_OPTIONS, &ctx, 1, 0, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(EvaluateOnce(root), 0);
    EXPECT_EQ(EvaluateOnce(root), 0);
    root.RootCall(VQR_APP_OPTIONS, &ctx, 0, 1, nullptr, nullptr, nullptr, nullptr);
    // The ninth pooled call went to instance 1. The two shared calls since then took no turn, so
    // the next one is 2.
    EXPECT_EQ(EvaluateOnce(root), 2);
}

// Fits take turns over their own pool with their own counter: formula calls
// in between do not move it, and option bit 0 sends every fit to the shared one.
TEST(Root, OptimizerPoolTakesTurnsByItsOwnCounter) {
    CVQRoot root;
    int32_t made = 0;
    root.SetFitFactory([&made] { return std::make_unique<NumberedOptimizer>(made++); });
    int32_t parsers = 0;
    root.SetFormulaFactory([&parsers] { return std::make_unique<NumberedParser>(parsers++); });
    ASSERT_EQ(made, 9);
    std::vector<int32_t> used;
    // Each round makes one fit and two evaluations. With a common counter the fits would move
    // three places a round and give 1, 4, 7, 2 instead of 1, 2, 3, 4.
    for (int i = 0; i < 9; ++i) {
        used.push_back(FitOnce(root));
        EvaluateOnce(root);
        EvaluateOnce(root);
    }
    EXPECT_EQ(used, (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 1}));
    CVQStatus ctx;
    root.RootCall(VQR_APP_OPTIONS, &ctx, 1, 0, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(FitOnce(root), 0);
    EXPECT_EQ(FitOnce(root), 0);
    root.RootCall(VQR_APP_OPTIONS, &ctx, 0, 1, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(FitOnce(root), 2);
}

TEST(Root, PoolTurnsWrapAroundTheSignedRange) {
    CVQRoot root;
    int32_t made = 0;
    root.SetFormulaFactory([&made] { return std::make_unique<NumberedParser>(made++); });
    root.SetPoolTurnsForTests(INT32_MAX);
    // The low three bits of the turn pick the pool place. Place 7 holds the parser numbered 8,
    // because number 0 went to the shared one.
    EXPECT_EQ(EvaluateOnce(root), 8);  // turn 0x7FFFFFFF: instance 7
    EXPECT_EQ(EvaluateOnce(root), 1);  // wrapped to INT32_MIN: instance 0
}

TEST(Root, FailedPoolBuildLeavesNoInstances) {
    CVQRoot root;
    int32_t made = 0;
    root.SetFormulaFactory([&made]() -> std::unique_ptr<IVQFormulaService> {
        // The sixth request fails, when the shared instance and four of the pool are already made.
        if (made == 5) return nullptr;
        return std::make_unique<NumberedParser>(made++);
    });
    // Neither the shared instance nor the finished part of the pool is used: one failure leaves
    // the root as if no factory had been set.
    EXPECT_EQ(EvaluateOnce(root), E_NOTIMPL);
}

TEST(Root, OptionsReachTheirListener) {
    CVQRoot root;
    int32_t heard = -1;
    root.SetOptionsListener([&heard](int32_t options) { heard = options; });
    CVQStatus ctx;
    void* pointer = &heard;
    // The first pointer is the address of the pointer to store, so the runner ends up with the
    // address of heard, not of the local variable. The answer is the new option word.
    EXPECT_EQ(root.RootCall(VQR_APP_OPTIONS, &ctx, 0x6, 0, &pointer, nullptr, nullptr, nullptr), 6);
    EXPECT_EQ(heard, 6);
    EXPECT_EQ(root.Runner().m_OptionsPointer, &heard);
}

TEST(Root, HeadlessMessageBoxAnswersAndLogs) {
    CVQRoot root;
    CVQStatus ctx;
    VQHeadlessPrompt().ClearLog();
    // Without a screen the box answers with its default button, here the second of Yes and No.
    EXPECT_EQ(root.ShowMessage("Overwrite?", &ctx, "Warning", MB_YESNO | MB_DEFBUTTON2, 0, 0, 0, 0),
              IDNO);
    // A plain OK box given 1500 answers 0, not IDOK. VQB_WIDE says that both texts are UTF-16;
    // without it they are read as narrow.
    EXPECT_EQ(root.ShowMessage(u"Done", &ctx, u"Info", MB_OK, 1500, 0, VQB_WIDE, 0), 0);
    const std::string longName(100, 'n');
    // With VQB_TRANSLATE the title argument fills the %s of the message, and the box takes its
    // title from the flags instead.
    root.ShowMessage("Cannot open %s", &ctx, longName.c_str(), MB_OK, 0, 0,
                     VQB_TRANSLATE | VQB_WARNING, 0);
    const auto asked = VQHeadlessPrompt().Asked();
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[0].title, u"Warning");
    EXPECT_EQ(asked[1].text, u"Done");
    EXPECT_EQ(asked[2].title, u"Warning");
    // The argument of 100 letters is cut to its last 80 behind three dots, so the end of a long
    // name stays readable.
    EXPECT_EQ(asked[2].text, u"Cannot open ..." + std::u16string(80, u'n'));
}

// Before the message service is bound (start-up, shutdown) a box without a
// title, narrow or wide, carries the program's name.
TEST(Root, AHeadlessBoxWithoutATitleCarriesTheProgramsName) {
    CVQRoot root;
    CVQStatus ctx;
    VQHeadlessPrompt().ClearLog();
    root.ShowMessage("Disk full", &ctx, nullptr, MB_OK, 0, 0, 0, 0);
    // An empty title counts as none, just like the null above.
    root.ShowMessage(u"Disk full", &ctx, u"", MB_OK, 0, 0, VQB_WIDE, 0);
    root.ShowMessage("Kept", &ctx, "Export", MB_OK, 0, 0, 0, 0);
    root.ShowMessage("Cannot open %s", &ctx, nullptr, MB_OK, 0, 0, VQB_TRANSLATE, 0);
    const auto asked = VQHeadlessPrompt().Asked();
    ASSERT_EQ(asked.size(), 4u);
    EXPECT_EQ(asked[0].title, u"Kestrola");
    EXPECT_EQ(asked[1].title, u"Kestrola");
    EXPECT_EQ(asked[2].title, u"Export");
    EXPECT_EQ(asked[3].text, u"Cannot open ") << "no title is no argument";
    // Without VQB_WARNING a translated box is titled "Error", not with the program's name.
    EXPECT_EQ(asked[3].title, u"Error");
}

namespace {

struct FakeMotors final : IVQMotorService {
    double MoveMotor(const char*, CVQStatus*, uint32_t flags, int32_t*, double*) override {
        // The flags are kept so that the test can see how the root asked for the position.
        lastFlags = flags;
        return answer;
    }
    int32_t MoveStage(const char*, double, CVQStatus*, uint32_t, const char*, double, double,
                      double) override {
        return 0;
    }
    int32_t JobCount() const override { return 4; }
    uint32_t lastFlags = 0;
    double answer = 1.7;  // the selector's current position, truncated by the caller
};

}  // namespace

TEST(Root, SelectorNamesTheModuleThroughTheConfiguration) {
    CVQTestTree config;
    CVQVar root0(&config);
    CVQStatus ctx;
    ctx.m_pConfigVars = &root0;
    // The lookup runs in steps: selector "Detector" gives 2, MotorPos[2][0] gives 3, and the
    // motor's answer 1.7 is cut to 1, so the module is Modules[1] under entry 3 of the motor
    // "Detector".
    root0["Hardware"]["Selectors"]["Detector"] = int32_t{2};
    root0["Common"]["MotorPos"][2][0] = int32_t{3};
    root0["Hardware"]["Motors"]["Detector"][3]["Modules"][1] = "VQProbe";

    FakeMotors motors;
    CVQRoot root;
    VQServices services;
    services.pMotors = &motors;
    root.SetServices(services);
    const std::filesystem::path tree = KESTROLA_PROBE_TREE;
    const std::u16string base = kestrola::os::utf8ToUtf16(tree.string());
    root.Runner().SetFolders(base, base);
    // 1000 is the probe module's answer to "Ping", so it shows that the right module was found and
    // called.
    EXPECT_EQ(root.CallModule("Detector", "Ping", nullptr, &ctx, VQM_NAME_IS_SELECTOR), 1000);
    EXPECT_EQ(motors.lastFlags, 3u);
    EXPECT_EQ(root.CallModule(VQKeyAsText(GetHash("Detector")), "Ping", nullptr, &ctx,
                              VQM_NAME_IS_SELECTOR | VQM_NAME_IS_KEY),
              1000);
    // Naming the selector by its key adds 0x1000 to the 3 of the call by name.
    EXPECT_EQ(motors.lastFlags, 0x1003u);
    // The configuration has no selector of this name, so no module is called.
    EXPECT_EQ(root.CallModule("StageXY", "Ping", nullptr, &ctx, VQM_NAME_IS_SELECTOR), E_NOTIMPL);
    EXPECT_EQ(root.RootCall(VQR_MOTOR_COUNT, &ctx, 0, 0, nullptr, nullptr, nullptr, nullptr), 4);
    // A position no integer holds names no module, where one held at the
    // range's ends or NaN taken as 0 would name another entry.
    root0["Hardware"]["Motors"]["Detector"][3]["Modules"][0] = "VQProbe";
    // 4294967296 is 2 to the power 32: cut to 32 bits it would become 0 and wrongly find the
    // module just entered at place 0.
    for (const double bad : {std::nan(""), 1e20, -1e20, 4294967296.0}) {
        SCOPED_TRACE(bad);
        motors.answer = bad;
        EXPECT_EQ(root.CallModule("Detector", "Ping", nullptr, &ctx, VQM_NAME_IS_SELECTOR),
                  E_NOTIMPL);
    }
}

namespace {

struct FakeWidgets final : IVQWidgetService {
    // The fake's own address serves as a recognisable pointer; it is only compared, never used as
    // a widger.
    IVQWidger* Widger() override { return reinterpret_cast<IVQWidger*>(this); }
    void RequestUpdate(int32_t mode) override { requests.push_back(mode); }
    void Wake() override { ++wakes; }
    // A negative selector means that no partial build is running; it is still written out, so
    // callers must go by the returned bool.
    bool InPartialBuild(int32_t* selector) const override {
        if (selector) *selector = partialSelector;
        return partialSelector >= 0;
    }
    int32_t ReservedCall(int32_t, CVQStatus*) override { return ++reserved, 0; }
    int32_t CurrentModuleKey() const override { return 0; }
    uint32_t Flags() const override { return flags; }
    void SetUserLevel(int32_t level, bool toDefault) override {
        // A reset to the default is recorded as -7, which keeps it apart from the levels passed
        // in.
        userLevel = toDefault ? -7 : level;
    }
    int32_t UserLevel() const override { return userLevel; }
    void RequestDeclarationReset() override { ++resets; }
    uint32_t flags = 0;
    int32_t userLevel = -1;
    int32_t resets = 0;

    std::vector<int32_t> requests;
    int32_t wakes = 0;
    int32_t reserved = 0;
    int32_t partialSelector = -1;
};

// The starting values differ from all that the builder is expected to record, so a hook that never
// ran cannot pass the checks.
struct BuilderSeen {
    VQModuleHandle module = -1;
    int32_t owner = -1;
    intptr_t widger = 0;
    CVQStatus* ctx = nullptr;
};

}  // namespace

TEST(Root, BuilderHookRunsAsItsModuleWithThePartialBuildContext) {
    std::array<CVQTestTree, 7> trees;
    CVQEmptyTree empty;
    // The contexts are given pointers to the trees and the empty tree, so they are declared after
    // them and destroyed before them.
    CVQCallContexts contexts(
        {&trees[0], &trees[1], &trees[2], &trees[3], &trees[4], &trees[5], &trees[6]}, &empty);
    FakeWidgets widgets;
    CVQRoot root;
    VQServices services;
    services.pWidgets = &widgets;
    root.SetServices(services);
    root.SetContexts(&contexts);

    // A local struct cannot use automatic variables of the function around it, so the host is
    // static. It points into this test's root and is valid only while that lives.
    static CVQModuleHost* host = nullptr;
    host = &root.Host();
    BuilderSeen seen;
    struct Builder {
        static int32_t Build(void* object, intptr_t widger, intptr_t, CVQStatus* ctx) {
            auto* s = static_cast<BuilderSeen*>(object);
            s->module = host->CurrentModule();
            s->owner = host->CurrentOwnerKey();
            s->widger = widger;
            s->ctx = ctx;
            return 0;
        }
    };
    const int32_t owner = 0x0800ABCD;
    // The 7 is the module handle under which the hook is to run, and the last pointer leads to its
    // owner key; the builder reads both back from the host.
    root.RootCall(VQR_REGISTER_HOOK2, contexts.Context(0), 7, VQH_BUILDER,
                  const_cast<char*>("Panel"), VQProcAsPointer(&Builder::Build), &seen,
                  const_cast<int32_t*>(&owner));
    root.Host().CallHooks("Panel", 0, 0, contexts.Context(0), 0, 0, 0);
    EXPECT_EQ(seen.module, 7);
    EXPECT_EQ(seen.owner, owner);
    // The hook call itself passed 0; a builder hook gets its widger from the widget service.
    EXPECT_EQ(seen.widger, reinterpret_cast<intptr_t>(widgets.Widger()));
    EXPECT_EQ(seen.ctx, contexts.Context(0));
    EXPECT_EQ(root.Host().CurrentOwnerKey(), 0);  // restored after the builder

    // From here the service reports a partial build of selector 2, so the builder must get context
    // 11 although the call still passes context 0.
    widgets.partialSelector = 2;
    root.Host().CallHooks("Panel", 0, 0, contexts.Context(0), 0, 0, 0);
    EXPECT_EQ(seen.ctx, contexts.Context(11));

    // General call 4 with a second pointer goes to the widget system's reserved call.
    root.RootCall(VQR_CALL_HOOKS, contexts.Context(0), 0, 0, const_cast<char*>("Panel"), &seen,
                  nullptr, nullptr);
    // The second pointer only has to be there; its target plays no part in what the fake does.
    EXPECT_EQ(widgets.reserved, 1);
    root.RootCall(VQR_REFRESH, contexts.Context(0), 3, 0, nullptr, nullptr, nullptr, nullptr);
    root.RootCall(VQR_PROGRESS, contexts.Context(0), 1, 3, nullptr, nullptr, nullptr, nullptr);
    // Only the refresh leaves a request, carrying its 3; the progress call wakes the widget system
    // without adding one.
    EXPECT_EQ(widgets.requests, std::vector<int32_t>{3});
    EXPECT_EQ(widgets.wakes, 1);
}
