// Preparing a script host: a fresh engine, and the automation control made
// under its ProgID, bound to the root and the call context, and published as
// "Kestrola". Without the class a host gets no such object, and the next
// preparation tries again.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "app/core/tree/tree_object.h"
#include "platform/com/class_factory.h"
#include "platform/com/class_registry.h"
#include "nameless_dispatch.h"
#include "platform/com/object.h"
#include "scripter.h"
#include "sdk/tests/recording_root.h"
#include "sdk/vq_shared_state.h"

namespace {

namespace com = kestrola::com;

constexpr com::CLSID kProbeClsid = com::makeGuid("{5D0C6A3E-2B7F-4C51-9E08-3A61F2D94B17}");

// Records each InitNA it receives: the identifier, locale, flags and the two
// addresses (the root last in the argument array, the context first).
class BindingProbe final : public NamelessDispatch<> {
public:
    struct Call {
        com::DISPID id;
        com::LCID lcid;
        uint16_t flags;
        uint32_t args;
        int64_t root, context;
    };
    static inline std::vector<Call> calls;
    static inline int32_t made = 0;

    BindingProbe() { ++made; }
    HRESULT Invoke(com::DISPID id, com::REFIID, com::LCID lcid, uint16_t flags,
                   com::DISPPARAMS* params, com::VARIANT* result, com::EXCEPINFO*,
                   uint32_t*) override {
        const uint32_t n = params ? params->cArgs : 0;
        calls.push_back({id, lcid, flags, n, n == 2 ? params->rgvarg[1].llVal : 0,
                         n == 2 ? params->rgvarg[0].llVal : 0});
        if (result) com::VariantClear(result);
        return S_OK;
    }
};

bool HasKestrola(const CScripter& host) {
    CScripter::Names names;
    host.GetScriptObjects(names);
    return std::count(names.begin(), names.end(), u"Kestrola") == 1 && names.size() == 1;
}

// Registers `Probe` as the automation control's class.
template <class Probe = BindingProbe>
void RegisterProbe() {
    com::ClassRegistration registration{
        kProbeClsid, u"VQAutomation.VQAutomationCtrl.1", nullptr, nullptr, u"Both", com::GUID{}};
    com::ClassRegistry::instance().registerClass(registration, [](com::REFIID iid, void** out) {
        return com::createObjectAs<Probe>(iid, out);
    });
}

struct PrepareHostTest : ::testing::Test {
    PrepareHostTest() {
        BindingProbe::calls.clear();
        BindingProbe::made = 0;
        Scripter().Module().Start(&root, 0x5C21, nullptr);
    }
    ~PrepareHostTest() override {
        com::ClassRegistry::instance().revokeClass(kProbeClsid);
        Scripter().Module().Start(nullptr, 0, nullptr);
    }
    CVQRecordingRoot root;
    CVQStatus ctx{};
};

TEST_F(PrepareHostTest, ControlIsMadeBoundAndPublishedAndAMissingClassIsTriedAgain) {
    CScripter host;
    Scripter().PrepareScriptHost(&ctx, &host);
    EXPECT_TRUE(host.EngineReady());
    EXPECT_FALSE(HasKestrola(host));  // no class under the ProgID: no named object
    EXPECT_EQ(host.Control(), nullptr);

    RegisterProbe();
    Scripter().PrepareScriptHost(&ctx, &host);
    EXPECT_EQ(BindingProbe::made, 1);
    EXPECT_TRUE(HasKestrola(host));
    ASSERT_EQ(BindingProbe::calls.size(), 1u);
    const BindingProbe::Call& init = BindingProbe::calls[0];
    EXPECT_EQ(init.id, 100);
    EXPECT_EQ(init.lcid, com::LOCALE_USER_DEFAULT);
    EXPECT_EQ(init.flags, com::DISPATCH_METHOD);
    EXPECT_EQ(init.args, 2u);
    EXPECT_EQ(init.root,
              static_cast<int64_t>(reinterpret_cast<intptr_t>(static_cast<IVQRoot*>(&root))));
    EXPECT_EQ(init.context, static_cast<int64_t>(reinterpret_cast<intptr_t>(&ctx)));

    // The same host again: its engine is made anew and gets the object once more.
    host.SetScriptText(u"x = 1\n");
    Scripter().PrepareScriptHost(&ctx, &host);
    EXPECT_TRUE(HasKestrola(host));
    EXPECT_EQ(BindingProbe::calls.size(), 2u);

    // The class gone: the host that is prepared next has no "Kestrola".
    com::ClassRegistry::instance().revokeClass(kProbeClsid);
    Scripter().PrepareScriptHost(&ctx, &host);
    EXPECT_FALSE(HasKestrola(host));
    EXPECT_EQ(host.Control(), nullptr);
}

// Opening the editor prepares the module's own host, whose completion
// needs "Kestrola": a control missing at the module's start is made then,
// bound to the editor's context.
TEST_F(PrepareHostTest, OpeningTheEditorPreparesTheModuleHostAgain) {
    CVQTree tree;
    CVQVar trees(&tree);
    CVQStatus panel{};
    panel.m_pCurrVars = panel.m_pParamVars = panel.m_pConfigVars = &trees;
    Scripter().PrepareScriptHost(&ctx, &Scripter().ModuleHost());  // the start, without the class
    ASSERT_FALSE(HasKestrola(Scripter().ModuleHost()));
    RegisterProbe();
    Scripter().OpenEditor(&panel);
    EXPECT_TRUE(HasKestrola(Scripter().ModuleHost()));
    ASSERT_EQ(BindingProbe::calls.size(), 1u);
    EXPECT_EQ(BindingProbe::calls[0].context, static_cast<int64_t>(reinterpret_cast<intptr_t>(&panel)));
    // An editor already open is not prepared again.
    Scripter().OpenEditor(&panel);
    EXPECT_EQ(BindingProbe::calls.size(), 1u);
    Scripter().CloseEditor(&panel);
    Scripter().ModuleHost().KeepControl({});
}

// Without the control a script that names "Kestrola" stops with the engine's
// error report; once the class is there a host prepared again has it.
TEST_F(PrepareHostTest, AScriptNamingTheControlFailsWithoutItAndRunsWithIt) {
    CScripter host;
    std::vector<std::u16string> reports;
    host.SetReporter([&](const std::u16string& message) { reports.push_back(message); });
    Scripter().PrepareScriptHost(&ctx, &host);
    host.SetScriptText(u"x = 1\nKestrola.AboutBox\n");
    host.StartScript();
    EXPECT_EQ(host.m_nErrorLine, 1);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find(u"Error"), std::u16string::npos);

    RegisterProbe();
    Scripter().PrepareScriptHost(&ctx, &host);
    reports.clear();
    host.SetScriptText(u"x = 1\nSet control = Kestrola\n");
    host.StartScript();
    if (host.Running()) host.StopScript();
    EXPECT_EQ(host.m_nErrorLine, -1);
    EXPECT_TRUE(reports.empty());
}

// A control that can share its state: each instance has a state object of
// its own until it is joined to another's; the log records, in order, what
// the module asks of each instance (by the order it was made).
class SharingProbe final : public NamelessDispatch<VQAUTOMATIONLib::IVQSharedState> {
public:
    struct State final : com::Object<com::IUnknown> {
        explicit State(int32_t owner) : owner(owner) {}
        int32_t owner;
    };
    static inline std::vector<std::string> log;
    static inline int32_t made = 0;

    SharingProbe() : number(made++), state(com::makeObject<State>(number)) {}
    HRESULT Invoke(com::DISPID id, com::REFIID, com::LCID, uint16_t, com::DISPPARAMS* params,
                   com::VARIANT* result, com::EXCEPINFO*, uint32_t*) override {
        if (id == 100 && params && params->cArgs == 2) {
            const auto* ctx =
                reinterpret_cast<const CVQStatus*>(static_cast<intptr_t>(params->rgvarg[0].llVal));
            Log("bind run " + std::to_string(ctx->m_nRunID) + " state of " +
                std::to_string(state->owner));
        }
        if (result) com::VariantClear(result);
        return S_OK;
    }
    HRESULT GetSharedState(com::IUnknown** out) override {
        Log("give");
        *out = state.get();
        (*out)->AddRef();
        return S_OK;
    }
    HRESULT UseSharedState(com::IUnknown* given) override {
        state = com::ComPtr<State>(static_cast<State*>(given));
        Log("join state of " + std::to_string(state->owner));
        return S_OK;
    }

private:
    void Log(const std::string& what) { log.push_back(std::to_string(number) + ": " + what); }
    int32_t number;
    com::ComPtr<State> state;
};

// Every host gets a control of its own bound to its own run; each later
// control is joined to the state of the module's first one before it is
// bound; after the module closes the next control's state is the module's.
TEST_F(PrepareHostTest, EachHostsControlKeepsItsOwnContextAndJoinsTheModulesState) {
    RegisterProbe<SharingProbe>();
    SharingProbe::log.clear();
    SharingProbe::made = 0;
    CVQStatus first{}, second{}, third{};
    first.m_nRunID = 1;
    second.m_nRunID = 2;
    third.m_nRunID = 3;
    CScripter a, b, c;
    Scripter().PrepareScriptHost(&first, &a);
    Scripter().PrepareScriptHost(&second, &b);
    CVQTree tree;
    CVQVar trees(&tree);
    CVQStatus closing{};
    closing.m_pCurrVars = closing.m_pParamVars = closing.m_pConfigVars = &trees;
    Scripter().Close(&closing);
    Scripter().PrepareScriptHost(&third, &c);
    EXPECT_EQ(SharingProbe::log, (std::vector<std::string>{
                                     "0: give", "0: bind run 1 state of 0",
                                     "1: join state of 0", "1: bind run 2 state of 0",
                                     "2: give", "2: bind run 3 state of 2"}));
    EXPECT_NE(a.Control(), b.Control());
}

}  // namespace
