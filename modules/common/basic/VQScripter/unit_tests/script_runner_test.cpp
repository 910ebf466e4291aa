// The module's script host: engine creation, runs, errors, stops from another
// thread, resets, and completion from static type information.

#include "script_runner.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "automation/automation_ctrl.h"
#include "language_names.h"
#include "counting_control.h"
#include "nameless_dispatch.h"
#include "platform/com/object.h"
#include "platform/com/type_info.h"
#include "platform/os/case_compare.h"
#include "platform/os/files.h"
#include "platform/os/text.h"
#include "platform/script/builtins.h"

namespace {

namespace com = kestrola::com;
namespace script = kestrola::script;
using namespace std::chrono_literals;

struct HostTest : ::testing::Test {
    HostTest() {
        host.SetReporter([this](const std::u16string& m) { messages.push_back(m); });
    }
    CScripter host;
    std::vector<std::u16string> messages;
};

// An object that counts the calls a script makes on it, whatever the member.
class CallCounter final : public NamelessDispatch<> {
public:
    HRESULT GetIDsOfNames(com::REFIID, const char16_t* const*, uint32_t count, com::LCID,
                          com::DISPID* ids) override {
        for (uint32_t i = 0; i < count; ++i) ids[i] = 1;
        return S_OK;
    }
    HRESULT Invoke(com::DISPID, com::REFIID, com::LCID, uint16_t, com::DISPPARAMS*,
                   com::VARIANT* result, com::EXCEPINFO*, uint32_t*) override {
        if (result) com::VariantClear(result);
        ++calls;
        return S_OK;
    }
    int calls = 0;
};

TEST_F(HostTest, OnlyTheExactNameVBScriptMakesAnEngine) {
    for (const char* name : {"JScript", "vbscript", ""}) {
        CScripter other;
        EXPECT_EQ(other.CreateEngine(name), 0) << name;
        other.ResetScript();
        EXPECT_FALSE(other.EngineReady());
        // Without an engine every operation does nothing.
        auto object = com::makeObject<CallCounter>();
        other.AddObject(u"Probe", object.get());
        CScripter::Names objects;
        other.GetScriptObjects(objects);
        EXPECT_TRUE(objects.empty()) << name;
        other.SetScriptText(u"x = 1");
        other.StartScript();
        EXPECT_FALSE(other.Running());
        other.StopScript();
    }
    EXPECT_EQ(host.CreateEngine("VBScript"), 1);
}

TEST_F(HostTest, ASyntaxErrorOnTheThirdLineIsReportedThere) {
    ASSERT_EQ(host.CreateEngine("VBScript"), 1);
    host.SetScriptText(u"x = 1\ny = 2\nIf Then\n");
    host.StartScript();
    EXPECT_EQ(host.m_nErrorLine, 2);
    EXPECT_FALSE(host.Running());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find(u"In line 3 At column"), std::u16string::npos);
}

// The message names the line counted from 1, the column counted from 0,
// the low 16 bits of the error's code and the failing line's text.
TEST_F(HostTest, AnErrorsMessageNamesItsLineColumnCodeAndSourceLine) {
    ASSERT_EQ(host.CreateEngine("VBScript"), 1);
    host.SetScriptText(u"x = 1\n   Err.Raise 9\n");
    host.StartScript();
    EXPECT_EQ(host.m_nErrorLine, 1);
    EXPECT_FALSE(host.Running());
    ASSERT_EQ(messages.size(), 1u);
    const std::u16string& message = messages[0];
    EXPECT_NE(message.find(u"\nError: "), std::u16string::npos);
    EXPECT_NE(message.find(u"\nIn line 2 At column 3 Error Code:9\nSource line:    Err.Raise 9"),
              std::u16string::npos)
        << std::string(message.begin(), message.end());
}

// An object a script calls to tell the test it runs: any member, once.
class StartSignal final : public NamelessDispatch<> {
public:
    HRESULT GetIDsOfNames(com::REFIID, const char16_t* const*, uint32_t count, com::LCID,
                          com::DISPID* ids) override {
        for (uint32_t i = 0; i < count; ++i) ids[i] = 1;
        return S_OK;
    }
    HRESULT Invoke(com::DISPID, com::REFIID, com::LCID, uint16_t, com::DISPPARAMS*,
                   com::VARIANT* result, com::EXCEPINFO*, uint32_t*) override {
        if (result) com::VariantClear(result);
        std::lock_guard guard(m_Lock);
        m_bStarted = true;
        m_Changed.notify_all();
        return S_OK;
    }
    // False when the script has not called within 10 s (a hang).
    bool WaitForStart() {
        std::unique_lock lock(m_Lock);
        return m_Changed.wait_for(lock, 10s, [this] { return m_bStarted; });
    }

private:
    std::mutex m_Lock;
    std::condition_variable m_Changed;
    bool m_bStarted = false;
};

TEST_F(HostTest, AStopFromAnotherThreadEndsTheRunAndTheHostIsIdleAgain) {
    ASSERT_EQ(host.CreateEngine("VBScript"), 1);
    auto signal = com::makeObject<StartSignal>();
    host.AddObject(u"Signal", signal.get());
    host.SetScriptText(u"Signal.Started\nDo\n  x = x + 1\nLoop\n");
    std::atomic<bool> done{false};
    std::thread run([&] {
        host.StartScript();
        done = true;
    });
    EXPECT_TRUE(signal->WaitForStart());
    EXPECT_TRUE(host.Running());
    EXPECT_FALSE(done) << "the loop runs until it is stopped";
    host.StopScript();
    run.join();
    EXPECT_FALSE(host.Running());
    // The next start runs.
    host.SetScriptText(u"Err.Raise 7\n");
    host.StartScript();
    EXPECT_EQ(host.m_nErrorLine, 0);
}

// A script that has run to its end stays connected until it is stopped; the
// stop of that finished run must not reach the next script the host starts.
TEST_F(HostTest, AStopAfterTheRunEndedDoesNotStopTheNextRun) {
    ASSERT_EQ(host.CreateEngine("VBScript"), 1);
    int asked = 0;
    host.SetAsker([&](const std::u16string&, int32_t, const std::u16string&) {
        ++asked;
        return 1;
    });
    host.SetScriptText(u"MsgBox \"first\"\n");
    host.StartScript();
    ASSERT_TRUE(host.Running());
    host.StopScript();
    EXPECT_FALSE(host.Running());
    host.SetScriptText(u"MsgBox \"second\"\nErr.Raise 7\n");
    host.StartScript();
    EXPECT_EQ(asked, 2) << "the second script ran";
    EXPECT_EQ(host.m_nErrorLine, 1);
}

// An error is shown only while a script runs, in the host's one format; its
// line is kept either way.
TEST_F(HostTest, AnErrorIsShownOnlyWhileRunningAndItsLineIsAlwaysKept) {
    kestrola::script::ScriptErrorInfo error;
    error.source = u"Script runtime error";
    error.description = u"Type mismatch";
    error.line = 2;
    error.column = 4;
    error.hresult = static_cast<int32_t>(0x800A000Du);
    error.sourceLine = u"x = y & z";
    for (const bool running : {false, true}) {
        messages.clear();
        host.m_bRunning = running ? 1 : 0;
        host.m_nErrorLine = -1;
        host.onScriptError(error);
        EXPECT_EQ(host.m_nErrorLine, 2);
        ASSERT_EQ(messages.size(), running ? 1u : 0u);
    }
    EXPECT_EQ(messages[0],
              u"Script runtime error\nError: Type mismatch\nIn line 3 At column 4 Error Code:13\n"
              u"Source line: x = y & z");
    EXPECT_EQ(CScripter::FormatError({}), u"\nError: \nIn line 1 At column 0 Error Code:0\nSource line: ")
        << "missing texts print as empty";
    host.m_bRunning = 0;
}

// A reset keeps the running mark: the next start waits for the stop.
TEST_F(HostTest, AResetWhileRunningKeepsTheHostMarkedRunningUntilStopped) {
    ASSERT_EQ(host.CreateEngine("VBScript"), 1);
    host.SetScriptText(u"x = 1\n");
    host.StartScript();
    ASSERT_TRUE(host.Running());  // connected until stopped
    host.ResetScript();
    EXPECT_TRUE(host.EngineReady());
    EXPECT_TRUE(host.Running());
    host.SetScriptText(u"Err.Raise 9\n");
    host.StartScript();
    EXPECT_EQ(host.m_nErrorLine, -1) << "a start while marked running does nothing";
    host.StopScript();
    EXPECT_FALSE(host.Running());
    host.StartScript();
    EXPECT_EQ(host.m_nErrorLine, 0) << "a start after the stop runs";
}

// A stop when no run is in progress does nothing: neither after a run that
// failed nor after one already stopped may it end the next run.
TEST_F(HostTest, AStopWithNoRunInProgressDoesNotStopTheNextRun) {
    ASSERT_EQ(host.CreateEngine("VBScript"), 1);
    int asked = 0;
    host.SetAsker([&](const std::u16string&, int32_t, const std::u16string&) {
        ++asked;
        return 1;
    });
    for (const char16_t* first : {u"Err.Raise 7\n", u"If Then\n", u"x = 1\n"}) {
        asked = 0;
        host.SetScriptText(first);
        host.StartScript();
        host.StopScript();
        host.StopScript();
        EXPECT_FALSE(host.Running());
        host.SetScriptText(u"MsgBox \"next\"\n");
        host.StartScript();
        EXPECT_EQ(asked, 1) << "the run after " << std::string(first, first + 6);
        host.StopScript();
    }
}

// A stop takes the script's code and variables away; the named objects stay.
TEST_F(HostTest, AStopDiscardsTheScriptsCodeAndKeepsItsNamedObjects) {
    ASSERT_EQ(host.CreateEngine("VBScript"), 1);
    auto real = com::makeObject<VQAUTOMATIONLib::CVQAutomationCtrl>();
    auto control = com::makeObject<CountingControl>(real.get());
    host.AddObject(u"Kestrola", control.get());
    host.SetScriptText(u"Dim x\nx = 5\nFunction Twice(v)\nTwice = 2 * v\nEnd Function\n");
    host.StartScript();
    ASSERT_TRUE(host.Running());
    CScripter::Names functions;
    host.GetScriptFunctions(functions);
    EXPECT_EQ(functions, CScripter::Names{u"Twice"});
    host.StopScript();
    functions.clear();
    host.GetScriptFunctions(functions);
    EXPECT_TRUE(functions.empty());
    host.SetScriptText(
        u"If Not IsEmpty(x) Then Err.Raise 6\n"
        u"If Not IsObject(Kestrola) Then Err.Raise 424\n"
        u"MsgBox Twice(2)\n");
    host.StartScript();
    EXPECT_EQ(host.m_nErrorLine, 2) << "Twice is gone with the first script";
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(control->calls, 0);
}

// Of two objects added under one name the later is the one scripts reach,
// in the run after a stop too. Script names do not depend on case, so this
// holds for two spellings of one name as well.
TEST_F(HostTest, TheObjectAddedLastUnderANameIsTheOneScriptsReachAfterAStopToo) {
    const struct {
        const char16_t* firstName;
        const char16_t* laterName;
    } cases[] = {{u"Probe", u"Probe"}, {u"probe", u"Probe"}, {u"Probe", u"probe"}};
    for (const auto& c : cases) {
        const std::string firstName(c.firstName, c.firstName + 5);
        const std::string laterName(c.laterName, c.laterName + 5);
        SCOPED_TRACE(::testing::Message() << "first " << firstName << ", later " << laterName);
        CScripter other;
        ASSERT_EQ(other.CreateEngine("VBScript"), 1);
        auto first = com::makeObject<CallCounter>();
        auto later = com::makeObject<CallCounter>();
        other.AddObject(c.firstName, first.get());
        other.AddObject(c.laterName, later.get());
        other.SetScriptText(u"Probe.Hit\n");
        for (int run = 1; run <= 2; ++run) {
            other.StartScript();
            EXPECT_EQ(other.m_nErrorLine, -1) << "run " << run;
            other.StopScript();
            EXPECT_EQ(first->calls, 0) << "run " << run;
            EXPECT_EQ(later->calls, run) << "run " << run;
        }
    }
}

TEST_F(HostTest, CompletionListsTheControlsMembersWithoutCallingIt) {
    ASSERT_EQ(host.CreateEngine("VBScript"), 1);
    auto real = com::makeObject<VQAUTOMATIONLib::CVQAutomationCtrl>();
    auto control = com::makeObject<CountingControl>(real.get());
    host.AddObject(u"Kestrola", control.get());

    CScripter::Names properties, methods;
    EXPECT_EQ(host.GetObjectMembers(u"Kestrola", properties, methods), 1);
    auto has = [&](const char16_t* name) {
        return std::find(methods.begin(), methods.end(), name) != methods.end();
    };
    EXPECT_TRUE(has(u"GetValue"));
    EXPECT_TRUE(has(u"PutValue"));
    EXPECT_TRUE(has(u"Acq"));
    // A member's result has no static type: nothing is listed and nothing runs.
    CScripter::Names none;
    EXPECT_EQ(host.GetObjectMembers(u"Kestrola.Acq(1, 1, 1, 0, 0)", none, none), 0);
    EXPECT_EQ(host.GetObjectMembers(u"kestrola", none, none), 1) << "names ignore letter case";
    CScripter::Names params;
    EXPECT_EQ(host.GetObjectFuncParams(u"Kestrola", u"GetValue", params), 1);
    EXPECT_EQ(params.size(), 3u);
    EXPECT_EQ(host.GetObjectFuncParams(u"Kestrola", u"NoSuchMethod", params), 0);
    EXPECT_EQ(params.size(), 3u);
    EXPECT_EQ(control->calls, 0);
}

// An object whose class names an event interface with two events.
constexpr VARTYPE kTwoInts[] = {VT_I4, VT_I4};
constexpr VARTYPE kManyInts[25] = {};
constexpr com::MemberInfo kEventMembers[] = {
    {u"DataReady", 1, com::DISPATCH_METHOD, VT_EMPTY, kTwoInts, 2, 1, nullptr},
    {u"Stopped", 2, com::DISPATCH_METHOD, VT_EMPTY, nullptr, 0, 0, nullptr},
    {u"Crowded", 3, com::DISPATCH_METHOD, VT_EMPTY, kManyInts, 25, 0, nullptr},
};
constexpr com::InterfaceInfo kSourceEvents{
    u"_SourceEvents", com::makeGuid("{6E1A2F10-3C55-4B1E-9F0A-5D2B7C8E9A01}"), kEventMembers, 3};
constexpr com::InterfaceInfo kSourceInterface{
    u"ISource", com::makeGuid("{6E1A2F11-3C55-4B1E-9F0A-5D2B7C8E9A01}"), nullptr, 0};
constexpr com::CoClassInfo kSourceClass{
    u"Source", com::makeGuid("{6E1A2F12-3C55-4B1E-9F0A-5D2B7C8E9A01}"), &kSourceInterface,
    &kSourceEvents};

class EventSource final : public NamelessDispatch<com::IProvideClassInfo> {
public:
    HRESULT GetIDsOfNames(com::REFIID iid, const char16_t* const* names, uint32_t count,
                          com::LCID lcid, com::DISPID* ids) override {
        ++calls;
        return NamelessDispatch::GetIDsOfNames(iid, names, count, lcid, ids);
    }
    HRESULT Invoke(com::DISPID, com::REFIID, com::LCID, uint16_t, com::DISPPARAMS*,
                   com::VARIANT*, com::EXCEPINFO*, uint32_t*) override {
        ++calls;
        return DISP_E_MEMBERNOTFOUND;
    }
    HRESULT GetClassInfo(com::ITypeInfo** info) override {
        return com::createClassTypeInfo(kSourceClass, info);
    }
    int32_t calls = 0;
};

TEST_F(HostTest, EventsAndScriptFunctionsComeFromDescriptionsAndTheCompiledText) {
    ASSERT_EQ(host.CreateEngine("VBScript"), 1);
    auto source = com::makeObject<EventSource>();
    auto real = com::makeObject<VQAUTOMATIONLib::CVQAutomationCtrl>();
    auto plain = com::makeObject<CountingControl>(real.get());
    host.AddObject(u"Source", source.get());
    host.AddObject(u"Plain", plain.get());

    CScripter::Names events;
    host.GetObjectEvents(u"source", events);
    EXPECT_EQ(events, (CScripter::Names{u"DataReady", u"Stopped", u"Crowded"}));
    CScripter::Names params;
    EXPECT_EQ(host.GetEventParams(u"Source", u"dataready", params), 1);
    EXPECT_EQ(params, (CScripter::Names{u"Param1", u"Param2"})) << "an optional one as it stands";
    params.clear();
    EXPECT_EQ(host.GetEventParams(u"Source", u"Stopped", params), 1) << "no parameters";
    EXPECT_EQ(host.GetEventParams(u"Source", u"NoSuchEvent", params), 1) << "unknown event";
    EXPECT_TRUE(params.empty());
    // A member's names are read into a table of 20: its own and 19 parameters.
    EXPECT_EQ(host.GetEventParams(u"Source", u"Crowded", params), 1);
    ASSERT_EQ(params.size(), 19u);
    EXPECT_EQ(params.back(), u"Param19");
    params.clear();
    // Without class information there is no event interface.
    events.clear();
    host.GetObjectEvents(u"Plain", events);
    host.GetObjectEvents(u"Nobody", events);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(host.GetEventParams(u"Plain", u"DataReady", params), 0);
    EXPECT_EQ(source->calls + plain->calls, 0) << "nothing was called";

    // The script's own procedures once compiled, in declaration order.
    CScripter::Names functions;
    host.GetScriptFunctions(functions);
    EXPECT_TRUE(functions.empty());
    host.SetScriptText(u"Sub Alpha\nEnd Sub\nFunction Beta(x)\nBeta = x\nEnd Function\n");
    host.StartScript();
    host.GetScriptFunctions(functions);
    EXPECT_EQ(functions, (CScripter::Names{u"Alpha", u"Beta"}));
    CScripter idle;  // no engine: nothing
    idle.GetScriptFunctions(functions);
    EXPECT_EQ(functions.size(), 2u);
}

// A class whose default interface has a member hidden by its leading "_",
// a read-write property, a write-only property and a method of 25 parameters.
constexpr com::MemberInfo kDescribedMembers[] = {
    {u"_Internal", 1, com::DISPATCH_METHOD, VT_EMPTY, nullptr, 0, 0, nullptr},
    {u"Gain", 2, com::DISPATCH_PROPERTYGET, VT_I4, nullptr, 0, 0, nullptr},
    {u"Gain", 2, com::DISPATCH_PROPERTYPUT, VT_EMPTY, kTwoInts, 1, 0, nullptr},
    {u"Level", 3, com::DISPATCH_PROPERTYPUT, VT_EMPTY, kTwoInts, 1, 0, nullptr},
    {u"Start", 4, com::DISPATCH_METHOD, VT_EMPTY, kManyInts, 25, 0, nullptr},
};
constexpr com::InterfaceInfo kDescribedInterface{
    u"IDescribed", com::makeGuid("{6E1A2F13-3C55-4B1E-9F0A-5D2B7C8E9A01}"), kDescribedMembers, 5};
constexpr com::CoClassInfo kDescribedClass{
    u"Described", com::makeGuid("{6E1A2F14-3C55-4B1E-9F0A-5D2B7C8E9A01}"), &kDescribedInterface,
    nullptr};

class Described final : public NamelessDispatch<com::IProvideClassInfo> {
public:
    HRESULT GetClassInfo(com::ITypeInfo** info) override {
        return com::createClassTypeInfo(kDescribedClass, info);
    }
    HRESULT Invoke(com::DISPID, com::REFIID, com::LCID, uint16_t, com::DISPPARAMS*,
                   com::VARIANT*, com::EXCEPINFO*, uint32_t*) override {
        ADD_FAILURE() << "a completion query called the object";
        return DISP_E_MEMBERNOTFOUND;
    }
};

// Property reads and methods are listed apart, a property once however many
// ways it is reached, names beginning "_" never; a value that is no named
// object lists nothing, and neither does a host without an engine.
TEST_F(HostTest, MembersAreSplitIntoPropertyReadsAndMethods) {
    auto object = com::makeObject<Described>();
    CScripter::Names properties{u"kept"}, methods;
    EXPECT_EQ(host.GetObjectMembers(u"Described", properties, methods), 0) << "no engine yet";
    ASSERT_EQ(host.CreateEngine("VBScript"), 1);
    host.AddObject(u"Described", object.get());
    EXPECT_EQ(host.GetObjectMembers(u"Described", properties, methods), 1);
    EXPECT_EQ(properties, (CScripter::Names{u"kept", u"Gain"})) << "appended, never cleared";
    EXPECT_EQ(methods, (CScripter::Names{u"Start"}));
    for (const char16_t* value : {u"1", u"\"text\"", u"2.5"}) {
        CScripter::Names none;
        EXPECT_EQ(host.GetObjectMembers(value, none, none), 0) << "a value, no object";
        EXPECT_TRUE(none.empty());
    }
    CScripter::Names params;
    EXPECT_EQ(host.GetObjectFuncParams(u"Described", u"start", params), 1);
    ASSERT_EQ(params.size(), 19u) << "at most 19 parameters";
    EXPECT_EQ(params.front(), u"Param1");
    EXPECT_EQ(host.GetObjectFuncParams(u"Described", u"Missing", params), 0);
    EXPECT_EQ(host.GetObjectFuncParams(u"Nobody", u"Start", params), 0);
    EXPECT_EQ(params.size(), 19u);
    CScripter::Names events;
    host.GetObjectEvents(u"Described", events);
    EXPECT_TRUE(events.empty()) << "a class with no event interface";
    EXPECT_EQ(host.GetEventParams(u"Described", u"Start", events), 0);
}

TEST(HostAutomation, TheHostOffersClassInformationButNoEvents) {
    CScripter host;
    CCmdTargetPlus* object = host.AutomationObject();
    ASSERT_NE(object, nullptr);
    com::ComPtr<com::IConnectionPointContainer> container;
    ASSERT_EQ(object->QueryInterface(com::IConnectionPointContainer::iid, container.putVoid()),
              S_OK);
    // No event interface is named: no interface finds a point.
    for (const com::IID& iid : {com::IDispatch::iid, com::GUID_NULL}) {
        com::IConnectionPoint* point = reinterpret_cast<com::IConnectionPoint*>(1);
        EXPECT_EQ(container->FindConnectionPoint(iid, &point), CONNECT_E_NOCONNECTION);
        EXPECT_EQ(point, nullptr);
    }
    // The one point is still listed, without an interface of its own.
    com::ComPtr<com::IEnumConnectionPoints> points;
    ASSERT_EQ(container->EnumConnectionPoints(points.put()), S_OK);
    com::IConnectionPoint* first = nullptr;
    uint32_t fetched = 0;
    ASSERT_EQ(points->Next(1, &first, &fetched), S_OK);
    ASSERT_EQ(fetched, 1u);
    com::IID events{};
    EXPECT_EQ(first->GetConnectionInterface(&events), S_OK);
    EXPECT_EQ(events, com::GUID_NULL);
    first->Release();

    com::ComPtr<com::IProvideClassInfo2> info;
    ASSERT_EQ(object->QueryInterface(com::IProvideClassInfo2::iid, info.putVoid()), S_OK);
    com::GUID guid = com::makeGuid("{00000001-0000-0000-0000-000000000000}");
    EXPECT_EQ(info->GetGUID(com::GUIDKIND_DEFAULT_SOURCE_DISP_IID, &guid), S_OK);
    EXPECT_EQ(guid, com::GUID_NULL);
    guid = com::makeGuid("{00000001-0000-0000-0000-000000000000}");
    EXPECT_EQ(info->GetGUID(2, &guid), E_INVALIDARG);
    EXPECT_EQ(guid, com::GUID_NULL);
    com::ComPtr<com::ITypeInfo> type;
    EXPECT_TRUE(FAILED(info->GetClassInfo(type.put()))) << "no library describes the host";
    EXPECT_EQ(type.get(), nullptr);
    com::IID primary{};
    EXPECT_FALSE(object->GetDispatchIID(&primary));
    // The dispatch table is empty, under IDispatch and the host's own id.
    com::ComPtr<com::IDispatch> dispatch;
    ASSERT_EQ(object->QueryInterface(CCmdTargetPlus::kDispatchIID, dispatch.putVoid()), S_OK);
    const char16_t* name = u"Anything";
    com::DISPID id = 0;
    EXPECT_EQ(dispatch->GetIDsOfNames(com::GUID_NULL, &name, 1, 0, &id), DISP_E_UNKNOWNNAME);
}

// A sink that answers only the interfaces it is given.
class Sink final : public com::Object<com::IUnknown> {
public:
    explicit Sink(std::vector<com::IID> answers) : answers_(std::move(answers)) {}
    void* queryExtra(com::REFIID iid) override {
        for (const com::IID& answer : answers_)
            if (answer == iid) return identity();
        return nullptr;
    }

private:
    std::vector<com::IID> answers_;
};

// An automation object that names its event and primary interfaces.
class NamedEvents final : public CCmdTargetPlus {
public:
    static constexpr com::IID kEvents = com::makeGuid("{6A0F27C4-1D3B-4E55-9C2A-3B1F00D1E001}");
    static constexpr com::IID kPrimary = com::makeGuid("{6A0F27C4-1D3B-4E55-9C2A-3B1F00D1E002}");
    NamedEvents() {
        m_piidEvents = &kEvents;
        m_piidPrimary = &kPrimary;
    }
};

com::ComPtr<com::IConnectionPoint> onlyPoint(CCmdTargetPlus* object) {
    com::ComPtr<com::IConnectionPointContainer> container;
    EXPECT_EQ(object->QueryInterface(com::IConnectionPointContainer::iid, container.putVoid()), S_OK);
    com::ComPtr<com::IEnumConnectionPoints> points;
    EXPECT_EQ(container->EnumConnectionPoints(points.put()), S_OK);
    com::ComPtr<com::IConnectionPoint> point;
    uint32_t fetched = 0;
    EXPECT_EQ(points->Next(1, point.put(), &fetched), S_OK);
    EXPECT_EQ(fetched, 1u);
    com::IConnectionPoint* more = nullptr;
    EXPECT_EQ(points->Next(1, &more, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);
    return point;
}

// The event point takes a sink through the event interface or, lacking it,
// through the sink's IDispatch; a sink with neither is refused. The point
// names the event interface the object gives, the null id while none.
TEST(HostAutomation, TheEventPointTakesSinksThroughTheEventInterfaceOrIDispatch) {
    const com::IID custom = com::makeGuid("{6A0F27C4-1D3B-4E55-9C2A-3B1F00D1E003}");
    struct Case {
        const char* what;
        bool named;
        std::vector<com::IID> answers;
        HRESULT advised;
    };
    const Case cases[] = {
        {"no events, a dispatch sink", false, {com::IDispatch::iid}, S_OK},
        {"no events, a plain sink", false, {}, CONNECT_E_CANNOTCONNECT},
        {"named events, an event sink", true, {NamedEvents::kEvents}, S_OK},
        {"named events, a dispatch sink", true, {com::IDispatch::iid}, S_OK},
        {"named events, another interface", true, {custom}, CONNECT_E_CANNOTCONNECT},
    };
    for (const Case& c : cases) {
        CScripter host;
        com::ComPtr<CCmdTargetPlus> named = com::makeObject<NamedEvents>();
        CCmdTargetPlus* object = c.named ? named.get() : host.AutomationObject();
        const com::IID events = c.named ? NamedEvents::kEvents : com::GUID_NULL;
        com::ComPtr<com::IConnectionPoint> point = onlyPoint(object);
        ASSERT_TRUE(point) << c.what;
        com::IID iid = custom;
        EXPECT_EQ(point->GetConnectionInterface(&iid), S_OK);
        EXPECT_EQ(iid, events) << c.what;
        com::ComPtr<com::IConnectionPointContainer> container;
        ASSERT_EQ(point->GetConnectionPointContainer(container.put()), S_OK);
        com::ComPtr<com::IConnectionPoint> found;
        EXPECT_EQ(container->FindConnectionPoint(NamedEvents::kEvents, found.put()),
                  c.named ? S_OK : CONNECT_E_NOCONNECTION) << c.what;
        EXPECT_EQ(found.get(), c.named ? point.get() : nullptr) << c.what;
        com::GUID guid{};
        com::ComPtr<com::IProvideClassInfo2> info;
        ASSERT_EQ(object->QueryInterface(com::IProvideClassInfo2::iid, info.putVoid()), S_OK);
        EXPECT_EQ(info->GetGUID(com::GUIDKIND_DEFAULT_SOURCE_DISP_IID, &guid), S_OK);
        EXPECT_EQ(guid, events) << c.what;
        com::ComPtr<com::IProvideClassInfo> plain;
        EXPECT_EQ(object->QueryInterface(com::IProvideClassInfo::iid, plain.putVoid()), S_OK);
        com::IID primary{};
        EXPECT_EQ(object->GetDispatchIID(&primary), c.named) << c.what;
        EXPECT_EQ(primary, c.named ? NamedEvents::kPrimary : com::GUID_NULL) << c.what;

        com::ComPtr<Sink> sink = com::makeObject<Sink>(c.answers);
        uint32_t cookie = 77;
        EXPECT_EQ(point->Advise(sink->identity(), &cookie), c.advised) << c.what;
        com::ComPtr<com::IEnumConnections> connections;
        ASSERT_EQ(point->EnumConnections(connections.put()), S_OK);
        com::CONNECTDATA data[2];
        uint32_t fetched = 0;
        connections->Next(2, data, &fetched);
        for (uint32_t i = 0; i < fetched; ++i) data[i].pUnk->Release();
        if (c.advised != S_OK) {
            EXPECT_EQ(cookie, 0u) << c.what;
            EXPECT_EQ(fetched, 0u) << c.what;
            continue;
        }
        EXPECT_NE(cookie, 0u) << c.what;
        ASSERT_EQ(fetched, 1u) << c.what;
        EXPECT_EQ(data[0].dwCookie, cookie) << c.what;
        EXPECT_EQ(point->Unadvise(cookie), S_OK) << c.what;
        EXPECT_EQ(point->Unadvise(cookie), CONNECT_E_NOCONNECTION) << c.what;
    }
}

TEST_F(HostTest, ScriptFilesOfTheHostEndEveryLineWithALineFeed) {
    const auto file = std::filesystem::temp_directory_path() /
                      ("kestrola-host-" + std::to_string(::getpid()) + ".vbs");
    std::string chosen = file.string();
    host.SetFileChooser([&](bool, std::string& path) {
        path = chosen;
        return true;
    });
    host.SetScriptText(u"x = \u00E9\ny = 2");
    ASSERT_TRUE(host.SaveScript());
    std::string bytes;
    kestrola::os::readWholeFile(file, bytes);
    EXPECT_EQ(bytes, "x = \xC3\xA9\r\ny = 2");
    EXPECT_TRUE(host.LoadScript());
    EXPECT_EQ(host.GetScriptText(), u"x = \u00E9\ny = 2\n");
    EXPECT_FALSE(host.LoadScriptDirect("/no/such.vbs"));
    EXPECT_EQ(host.GetScriptText(), u"x = \u00E9\ny = 2\n");
    // A chosen file that cannot be read is told to the caller, the text kept.
    chosen = file.parent_path().string();
    EXPECT_FALSE(host.LoadScript());
    EXPECT_EQ(host.GetScriptText(), u"x = \u00E9\ny = 2\n");
    host.SetFileChooser({});
    host.SetScriptText(u"kept");
    EXPECT_FALSE(host.LoadScript());  // no chooser: cancelled
    EXPECT_EQ(host.GetScriptText(), u"kept");
    std::filesystem::remove(file);
}

// A file's line ends as the host reads them, and a save that cannot be
// written is told to the caller with the file it would replace untouched.
TEST_F(HostTest, ScriptFileLineEndsAndARefusedSave) {
    const auto folder = std::filesystem::temp_directory_path() /
                        ("kestrola-host-ends-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const auto file = folder / "ends.vbs";
    struct Case {
        std::string bytes;
        std::u16string text;
    };
    const Case cases[] = {{"", u""},
                          {"a\r\nb", u"a\nb\n"},
                          {"a\r\nb\r\n", u"a\nb\n"},
                          {"a\n\nb\n", u"a\n\nb\n"},
                          {"a\r\r\nb", u"a\r\nb\n"},
                          {"\r\n", u"\n"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        ASSERT_TRUE(kestrola::os::writeWholeFile(file, c.bytes).ok());
        host.SetScriptText(u"before");
        ASSERT_TRUE(host.LoadScriptDirect(file.string()));
        EXPECT_EQ(host.GetScriptText(), c.text);
    }
    ASSERT_TRUE(kestrola::os::writeWholeFile(file, std::string("kept\r\n")).ok());
    std::string chosen = (folder / "no-such-folder" / "new.vbs").string();
    host.SetFileChooser([&](bool, std::string& path) {
        path = chosen;
        return true;
    });
    host.SetScriptText(u"x = 1\n");
    EXPECT_FALSE(host.SaveScript());
    EXPECT_FALSE(std::filesystem::exists(chosen));
    chosen = folder.string();  // a folder is no file to write
    EXPECT_FALSE(host.SaveScript());
    std::string bytes;
    ASSERT_TRUE(kestrola::os::readWholeFile(file, bytes));
    EXPECT_EQ(bytes, "kept\r\n");
    EXPECT_EQ(host.GetScriptText(), u"x = 1\n");
    std::filesystem::remove_all(folder);
}

TEST(HostNames, ObjectsKeywordsAndLanguageFunctions) {
    CScripter host;
    ASSERT_EQ(host.CreateEngine("VBScript"), 1);
    auto real = com::makeObject<VQAUTOMATIONLib::CVQAutomationCtrl>();
    host.AddObject(u"Kestrola", real.get());
    std::u16string name = u"kestrola";
    EXPECT_EQ(host.IsObject(name), 1);
    EXPECT_EQ(name, u"Kestrola");
    name = u"other";
    EXPECT_EQ(host.IsObject(name), 0);
    EXPECT_EQ(name, u"OTHER");

    std::u16string word = u"MSGBOX";
    EXPECT_EQ(CScripter::IsLangKeyWord(word), 1);
    EXPECT_EQ(word, u"MsgBox");
    word = u"vbcrlf";
    EXPECT_EQ(CScripter::IsLangKeyWord(word), 1);
    EXPECT_EQ(word, u"vbCrLf");
    word = u"and";
    EXPECT_EQ(CScripter::IsLangKeyWord(word), 0) << "an operator is no name of the library";
    word = u"kestrola";
    EXPECT_EQ(CScripter::IsLangKeyWord(word), 0);
    EXPECT_EQ(word, u"kestrola") << "a word the library does not know stays as written";
    EXPECT_GE(CScripter::IsLangFunction(u"Mid"), 0);
    EXPECT_EQ(CScripter::IsLangFunction(u"NoSuch"), -1);
    CScripter::Names params;
    EXPECT_EQ(CScripter::GetLangFuncParams(u"Mid", params), 1);
    EXPECT_EQ(params, (CScripter::Names{u"arg1", u"arg2", u"[arg3]"}));
}

std::u16string Upper(std::u16string text) {
    for (char16_t& c : text)
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    return text;
}

// The host's own script files: read line by line, each line ending in one
// line feed, the last one too; saved as they stand with carriage returns
// before the line feeds, under the name chosen, extension or not. A file
// that cannot be read or written leaves the text and reports the failure.
TEST_F(HostTest, ScriptFilesLoadLineByLineAndSaveUnderTheNameChosen) {
    const auto folder = std::filesystem::temp_directory_path() /
                        ("kestrola-host-files-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const auto write = [&](const char* name, const std::string& bytes) {
        const auto file = folder / name;
        EXPECT_TRUE(kestrola::os::writeWholeFile(file, bytes).ok());
        return file.string();
    };
    const struct {
        const char* name;
        std::string bytes;
        std::u16string text;
    } loads[] = {{"ended.vbs", "a = 1\r\nb = 2\r\n", u"a = 1\nb = 2\n"},
                 {"open.vbs", "a = 1\r\nb = 2", u"a = 1\nb = 2\n"},
                 {"empty.vbs", "", u""}};
    for (const auto& l : loads) {
        host.SetScriptText(u"before");
        EXPECT_TRUE(host.LoadScriptDirect(write(l.name, l.bytes))) << l.name;
        EXPECT_EQ(host.GetScriptText(), l.text) << l.name;
    }
    host.SetScriptText(u"kept");
    EXPECT_FALSE(host.LoadScriptDirect((folder / "missing.vbs").string()));
    EXPECT_EQ(host.GetScriptText(), u"kept");

    std::string chosen = (folder / "saved").string();
    host.SetFileChooser([&](bool save, std::string& path) {
        EXPECT_TRUE(save);
        path = chosen;
        return true;
    });
    host.SetScriptText(u"x = 1\ny = 2");
    ASSERT_TRUE(host.SaveScript());
    std::string bytes;
    ASSERT_TRUE(kestrola::os::readWholeFile(folder / "saved", bytes).ok()) << "no extension added";
    EXPECT_EQ(bytes, "x = 1\r\ny = 2");
    ASSERT_TRUE(host.LoadScriptDirect(chosen));
    EXPECT_EQ(host.GetScriptText(), u"x = 1\ny = 2\n");
    chosen = (folder / "no-such-folder" / "saved.vbs").string();
    EXPECT_FALSE(host.SaveScript());
    EXPECT_EQ(host.GetScriptText(), u"x = 1\ny = 2\n");
    host.SetFileChooser([](bool, std::string&) { return false; });
    EXPECT_FALSE(host.SaveScript()) << "cancelled";
    std::filesystem::remove_all(folder);
}

// Every function and constant of the language has the library's spelling,
// which IsLangKeyWord gives back whatever the case written; a function is
// found only as the library spells it, so its parameters too.
TEST(HostNames, TheLanguagesNamesTakeTheLibrarysSpellingAndFunctionsAreFoundExactly) {
    std::vector<std::u16string> names = script::builtinConstantNames();
    for (int32_t i = 0; i < script::builtinCount(); ++i)
        names.emplace_back(script::builtinAt(i).name);
    for (const std::u16string& lower : names) {
        std::u16string word = Upper(lower);
        ASSERT_EQ(CScripter::IsLangKeyWord(word), 1) << kestrola::os::utf16ToUtf8(lower);
        EXPECT_EQ(kestrola::os::toLowerAscii(word), lower);
        EXPECT_NE(LanguageSpelling(lower), nullptr) << kestrola::os::utf16ToUtf8(lower);
    }
    const int32_t inStr = CScripter::IsLangFunction(u"InStr");
    ASSERT_GE(inStr, 0);
    EXPECT_EQ(std::u16string_view(script::builtinAt(inStr).name), u"instr");
    for (const char16_t* other : {u"instr", u"INSTR", u"Instr"})
        EXPECT_EQ(CScripter::IsLangFunction(other), -1) << kestrola::os::utf16ToUtf8(other);
    CScripter::Names params{u"kept"};
    EXPECT_EQ(CScripter::GetLangFuncParams(u"instr", params), 0);
    EXPECT_EQ(params, CScripter::Names{u"kept"});
    EXPECT_EQ(CScripter::GetLangFuncParams(u"InStr", params), 1);
    EXPECT_EQ(params, (CScripter::Names{u"kept", u"arg1", u"arg2", u"[arg3]", u"[arg4]"}));
}

}  // namespace

namespace {

// A run's host is in the module's table of running scripts before it starts,
// so the user's stop can reach it in between: that stop ends the run as it
// begins, rather than being lost and leaving the run unstoppable.
TEST_F(HostTest, AStopBeforeTheRunBeginsEndsThatRun) {
    ASSERT_EQ(host.CreateEngine("VBScript"), 1);
    int asked = 0;
    host.SetAsker([&](const std::u16string&, int32_t, const std::u16string&) {
        ++asked;
        return 1;
    });
    host.StopScript();
    host.SetScriptText(u"MsgBox \"first\"\n");
    host.StartScript();
    EXPECT_EQ(asked, 0) << "the stopped run ran";
    EXPECT_FALSE(host.Running());
    host.StartScript();
    EXPECT_EQ(asked, 1) << "the next run goes ahead";
    host.StopScript();
}

}  // namespace
