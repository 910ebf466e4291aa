// The host interface: named items, expressions, calls, the error record and
// stopping a running script from another thread.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

#include "platform/script/tests/script_test_support.h"

namespace kestrola::script {
namespace {

using testing::EchoObject;
using testing::RecordingHost;

// A host object with a property and a method, members reachable without its name.
class Counter : public ScriptObject {
public:
    int32_t memberId(std::u16string_view name) override {
        std::u16string l = toLower(name);
        if (l == u"count") return 1;
        if (l == u"add") return 2;
        return kUnknownMember;
    }
    void invoke(int32_t id, InvokeKind kind, std::span<Value> args, Value& result) override {
        if (id == 1 && kind == InvokeKind::PropertyPut)
            count = toLong(args.back());
        else if (id == 1)
            result = Value::longInt(count);
        else if (id == 2)
            result = Value::longInt(count += toLong(args[0]));
        else
            throw ScriptError(kErrNoSuchMember);
    }
    int32_t count = 0;

protected:
    void finalRelease() override {}
};

struct EngineFixture : ::testing::Test {
    EngineFixture() {
        engine.setHost(&host);
        engine.addNamedItem(u"WScript", &echo);
        host.echo = nullptr;
    }
    EchoObject echo;
    RecordingHost host;
    Counter counter;  // named items outlive the engine that holds them
    bool released = false;  // set when the engine gives up an item at its end
    Engine engine;
};

TEST_F(EngineFixture, NamedItemMembersAreGlobalWhenAsked) {
    engine.addNamedItem(u"Kestrola", &counter, kItemIsVisible | kItemGlobalMembers);
    ASSERT_TRUE(engine.parseScriptText(
        u"Add 5\nKestrola.Add 2\nCount = Count + 1\nWScript.Echo Count, Kestrola.Count"));
    EXPECT_EQ(counter.count, 8);
    EXPECT_EQ(echo.out, "8 8\n");
}

// A named item whose member hands its name to another object and gives up
// its own last reference from inside the call.
class HandsOver : public ScriptObject {
public:
    HandsOver(Engine& engine, Counter& next, bool& released)
        : engine_(engine), next_(next), released_(released) {}
    int32_t memberId(std::u16string_view name) override {
        return toLower(name) == u"handover" ? 1 : kUnknownMember;
    }
    void invoke(int32_t, InvokeKind, std::span<Value>, Value& result) override {
        engine_.addNamedItem(u"Item", &next_);
        // the call is still under way: its object must still be there
        EXPECT_FALSE(released_);
        result = Value::longInt(-1);
    }

protected:
    void finalRelease() override {
        released_ = true;
        delete this;
    }

private:
    Engine& engine_;
    Counter& next_;
    bool& released_;
};

TEST_F(EngineFixture, ANamedItemReplacedDuringACallOnItOutlivesTheCall) {
    engine.addNamedItem(u"Item", new HandsOver(engine, counter, released));
    ASSERT_TRUE(engine.parseScriptText(u"r = Item.HandOver()\nItem.Add 3\nWScript.Echo r"));
    EXPECT_EQ(echo.out, "-1\n");
    EXPECT_EQ(counter.count, 3);
}

TEST_F(EngineFixture, LaterTextsSeeEarlierProceduresAndGlobals) {
    ASSERT_TRUE(
        engine.parseScriptText(u"Dim total\nFunction Twice(x)\n Twice = 2 * x\nEnd Function"));
    ASSERT_TRUE(engine.parseScriptText(u"total = Twice(21)"));
    Value v;
    ASSERT_TRUE(engine.evaluate(u"total + 1", v));
    EXPECT_EQ(toStr(v), u"43");
    Value args[] = {Value::longInt(4)};
    ASSERT_TRUE(engine.call(u"twice", args, v));
    EXPECT_EQ(toLong(v), 8);
    EXPECT_TRUE(engine.hasProcedure(u"TWICE"));
}

TEST_F(EngineFixture, ATextThatDoesNotCompileAddsNothing) {
    EXPECT_FALSE(engine.parseScriptText(u"Sub Good()\nEnd Sub\nx = (1 +\n"));
    EXPECT_FALSE(engine.hasProcedure(u"Good"));
    ASSERT_EQ(host.errors.size(), 1u);
    EXPECT_TRUE(host.errors[0].compileError);
}

struct ErrorCase {
    const char16_t* text;
    int32_t startLine;
    int32_t number;
    int32_t line;
    int32_t column;
    const char16_t* description;
    const char16_t* sourceLine;
};

class ErrorRecordTest : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ErrorRecordTest, GivesNumberPlaceAndLine) {
    const ErrorCase& c = GetParam();
    RecordingHost host;
    Engine engine;
    engine.setHost(&host);
    EXPECT_FALSE(engine.parseScriptText(c.text, c.startLine));
    ASSERT_EQ(host.errors.size(), 1u);
    const ScriptErrorInfo& e = host.errors[0];
    EXPECT_EQ(e.number, c.number);
    EXPECT_EQ(e.hresult, int32_t(0x800A0000u | uint32_t(c.number)));
    EXPECT_EQ(e.line, c.line);
    EXPECT_EQ(e.column, c.column);
    EXPECT_EQ(e.description, c.description);
    EXPECT_EQ(e.sourceLine, c.sourceLine);
    EXPECT_EQ(engine.lastError().number, c.number);
}

INSTANTIATE_TEST_SUITE_P(
    Errors, ErrorRecordTest,
    ::testing::Values(
        ErrorCase{u"x = 1\ny = x +* 2", 0, 1023, 1, 7, u"Expected expression", u"y = x +* 2"},
        ErrorCase{u"If x Then\nx = 1\n", 0, 1014, 2, 0, u"Expected 'End'", u""},
        ErrorCase{u"x = \"open", 0, 1033, 0, 4, u"Unterminated string constant", u"x = \"open"},
        ErrorCase{u"a = 1\n  b = a / 0", 10, 11, 11, 2, u"Division by zero", u"  b = a / 0"},
        ErrorCase{u"Dim a(1)\na(2) = 0", 0, 9, 1, 0, u"Subscript out of range", u"a(2) = 0"},
        ErrorCase{u"x = Nothing\n", 0, 91, 0, 0, u"Object variable not set", u"x = Nothing"},
        ErrorCase{u"Set o = New Missing", 0, 506, 0, 0, u"Class not defined: 'missing'",
                  u"Set o = New Missing"},
        ErrorCase{u"x = CInt(40000)", 0, 6, 0, 0, u"Overflow", u"x = CInt(40000)"},
        ErrorCase{u"Sub S()\n  Set v = 5\nEnd Sub\nS", 0, 424, 1, 2, u"Object required",
                  u"  Set v = 5"},
        ErrorCase{u"x = \"a\" * 2", 0, 13, 0, 0, u"Type mismatch", u"x = \"a\" * 2"},
        ErrorCase{u"Sub S(a)\nEnd Sub\nS 1, 2", 0, 450, 2, 0,
                  u"Wrong number of arguments or invalid property assignment: 'S'", u"S 1, 2"},
        ErrorCase{u"Err.Raise 1234, \"src\", \"mine\"", 0, 1234, 0, 0, u"mine",
                  u"Err.Raise 1234, \"src\", \"mine\""},
        ErrorCase{u"Function F(n)\nF = F(n + 1)\nEnd Function\nF 0", 0, 28, 1, 0,
                  u"Out of stack space", u"F = F(n + 1)"}));

TEST_F(EngineFixture, AnEndlessLoopIsStoppedFromAnotherThread) {
    for (const char16_t* loop : {u"Do\nx = x + 1\nLoop", u"While True\nWend",
                                 u"For i = 1 To 2\ni = 1\nNext", u"Sub R()\nDo : Loop\nEnd Sub\nR",
                                 u"Sub R()\nFor i = 1 To 2000000000\ns = s + i\nNext\nEnd Sub\nR",
                                 u"Sub R()\nFor x = 0 To 1 Step 1E-300\nNext\nEnd Sub\nR",
                                 u"Sub R()\nDo\ns = s + i\nLoop\nEnd Sub\nR"}) {
        auto run = std::async(std::launch::async, [&] { return engine.parseScriptText(loop); });
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!engine.running() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        engine.stop();
        ASSERT_EQ(run.wait_for(std::chrono::seconds(10)), std::future_status::ready)
            << "loop was not stopped";
        EXPECT_FALSE(run.get());
        EXPECT_EQ(engine.lastError().number, kErrInterrupted);
        EXPECT_TRUE(host.errors.empty());  // a stop is not shown as a script error
    }
    // the engine runs again after a stop
    EXPECT_TRUE(engine.parseScriptText(u"WScript.Echo \"again\""));
    EXPECT_EQ(echo.out, "again\n");
}

TEST_F(EngineFixture, OnErrorResumeNextDoesNotSwallowAStop) {
    auto run = std::async(std::launch::async, [&] {
        return engine.parseScriptText(u"On Error Resume Next\nDo\nx = 1 / 0\nLoop");
    });
    while (!engine.running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    engine.stop();
    ASSERT_EQ(run.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_FALSE(run.get());
}

TEST_F(EngineFixture, ArrayElementPassedByReferenceLocksTheArray) {
    // resizing an array while one of its elements is passed ByRef would leave a dangling reference
    ASSERT_TRUE(
        engine.parseScriptText(u"ReDim a(2)\nSub Grow(ByRef e)\n On Error Resume Next\n ReDim "
                               u"a(10)\n WScript.Echo Err.Number\n e = 5\nEnd Sub\n"
                               u"Grow a(1)\nWScript.Echo a(1), UBound(a)"));
    EXPECT_EQ(echo.out, "10\n5 2\n");
}

TEST_F(EngineFixture, ErrorsInTerminatorsStayInside) {
    ASSERT_TRUE(
        engine.parseScriptText(u"Class T\nSub Class_Terminate()\nx = 1 / 0\nEnd Sub\nEnd "
                               u"Class\nSet o = New T\nSet o = Nothing\nWScript.Echo \"ok\""));
    EXPECT_EQ(echo.out, "ok\n");
}

TEST_F(EngineFixture, CreateObjectGoesThroughTheFactory) {
    engine.setObjectFactory([&](const std::u16string& progId, const std::u16string&) -> Value {
        if (progId == u"Test.Counter") return Value::object(&counter);
        throw ScriptError(kErrCantCreate);
    });
    ASSERT_TRUE(engine.parseScriptText(
        u"Set c = CreateObject(\"Test.Counter\")\nc.Add 3\nWScript.Echo c.Count"));
    EXPECT_EQ(echo.out, "3\n");
    EXPECT_FALSE(engine.parseScriptText(u"Set d = CreateObject(\"Other\")"));
    EXPECT_EQ(engine.lastError().number, kErrCantCreate);
}

}  // namespace
}  // namespace kestrola::script

namespace kestrola::script {
namespace {

// Damaged or hostile texts: nesting far beyond any real script gives an error, not a crash.
TEST(EngineLimits, DeepNestingIsAnErrorNotACrash) {
    std::u16string parens =
        u"x = " + std::u16string(100000, u'(') + u"1" + std::u16string(100000, u')');
    std::u16string chain = u"x = 1";
    for (int i = 0; i < 100000; ++i) chain += u" + 1";
    std::u16string minus = u"x = " + std::u16string(100000, u'-') + u"1";
    std::u16string ifs;
    for (int i = 0; i < 20000; ++i) ifs += u"If True Then\n";
    for (const std::u16string* text : {&parens, &chain, &minus, &ifs}) {
        testing::RecordingHost host;
        Engine engine;
        engine.setHost(&host);
        EXPECT_FALSE(engine.parseScriptText(*text));
        ASSERT_EQ(host.errors.size(), 1u);
        EXPECT_EQ(host.errors[0].number, kErrOutOfStack);
    }
    // an ordinary long sum still compiles
    std::u16string sum = u"x = 0";
    for (int i = 0; i < 500; ++i) sum += u" + 1";
    Engine engine;
    EXPECT_TRUE(engine.parseScriptText(sum));
}

}  // namespace
}  // namespace kestrola::script

namespace kestrola::script {
namespace {

class Throwing : public ScriptObject {
public:
    int32_t memberId(std::u16string_view) override { return 1; }
    void invoke(int32_t, InvokeKind, std::span<Value>, Value&) override {
        throw std::runtime_error("host bug");
    }

protected:
    void finalRelease() override {}
};

TEST(EngineLimits, AHostObjectThatThrowsFailsTheScriptOnly) {
    Throwing thrower;
    testing::RecordingHost host;
    Engine engine;
    engine.setHost(&host);
    engine.addNamedItem(u"Bad", &thrower);
    EXPECT_FALSE(engine.parseScriptText(u"Bad.Anything 1"));
    ASSERT_EQ(host.errors.size(), 1u);
    EXPECT_EQ(host.errors[0].number, kErrInternal);
    EXPECT_TRUE(engine.parseScriptText(u"x = 1"));
}

// A host may be asked to stop its run before the run has begun: the run then
// ends at its first turn, and the request does not outlive it.
TEST_F(EngineFixture, AStopBeforeTheRunBeginsEndsThatRunOnly) {
    engine.stopNowOrAtStart();
    auto run = std::async(std::launch::async,
                          [&] { return engine.parseScriptText(u"Do\n  x = x + 1\nLoop\n"); });
    if (run.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        engine.stop();  // end the loop so the test can report instead of hanging
        FAIL() << "the early stop was lost";
    }
    EXPECT_FALSE(run.get());
    EXPECT_EQ(engine.lastError().number, kErrInterrupted);
    EXPECT_TRUE(engine.parseScriptText(u"y = 1\n"));
}

// One call site reaching objects of different classes in turn, each made
// after the one before was let go: every call finds its own object's member
// (Name is the second member of A, the first of B), and a member missing on
// one of them is reported there.
TEST(Engine, ACallSiteFindsTheMemberOfEachObjectItReaches) {
    const std::string script =
        "Class A\nPublic X\nPublic Function Name : Name = \"A\" & X : End Function\nEnd Class\n"
        "Class B\nPublic Function Name : Name = \"B\" : End Function\nEnd Class\n"
        "Dim o, s, i\nFor i = 1 To 6\n"
        "If i Mod 2 = 0 Then Set o = New A Else Set o = New B\n"
        "If i = 4 Then o.X = 4\n"
        "s = s & o.Name\nNext\nWScript.Echo s\n"
        "For i = 1 To 2\nIf i = 1 Then Set o = New A Else Set o = New B\nWScript.Echo o.X\nNext\n";
    EXPECT_EQ(testing::runTranscript(script),
              "BABA4BA\n\nerror 438 line 17: Object doesn't support this property or method: "
              "'X'\n");
}

}  // namespace
}  // namespace kestrola::script
