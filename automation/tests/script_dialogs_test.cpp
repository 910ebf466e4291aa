// Scripts ask the user from their own thread: message boxes, the script
// dialogs, custom dialogs and the script configuration, answered by a GUI
// pass of the test that presses the dialogs' buttons; the headless answers
// when no GUI runs; the small script services.

#include <algorithm>
#include <chrono>
#include <clocale>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <vector>

#include "automation/script_dialogs.h"
#include "automation_fixture.h"
#include "dialog_pass.h"
#include "platform/com/dispatch_call.h"
#include "platform/os/clock.h"
#include "platform/os/text.h"
#include "platform/ui/file_dialog.h"
#include "sdk/vq_panel.h"
#include "sdk/vq_widget_kinds.h"

namespace automation_test {
namespace {

// Whether `text` is exactly the lines "[hh:mm:ss:mmm] <line>" CR LF, in order.
bool StampedLines(const std::string& text, const std::vector<std::string>& lines) {
    size_t at = 0;
    for (const std::string& line : lines) {
        const std::string stamp = text.substr(at, 15);
        if (stamp.size() != 15 || stamp[0] != '[' || stamp[13] != ']' || stamp[14] != ' ') return false;
        for (size_t i : {1u, 2u, 4u, 5u, 7u, 8u, 10u, 11u, 12u})
            if (stamp[i] < '0' || stamp[i] > '9') return false;
        if (stamp[3] != ':' || stamp[6] != ':' || stamp[9] != ':') return false;
        at += 15;
        if (text.compare(at, line.size() + 2, line + "\r\n") != 0) return false;
        at += line.size() + 2;
    }
    return at == text.size();
}

using VQAUTOMATIONLib::CVQAutomationManager;

CVQAutomationManager& Manager() {
    return CVQAutomationManager::Instance();
}

// One declared widget as the dialog tests compare it.
struct Row {
    int32_t kind;
    std::string text;
    uint32_t flags;
    int32_t a;
    int64_t layout;
    VQCommandProc method;
    int32_t p1, key;
    int32_t p2 = 0;
};

std::vector<Row> Rows(const DialogPass& pass) {
    std::vector<Row> out;
    for (const DialogPass::Widget& w : pass.widgets)
        out.push_back({w.kind, w.text, w.flags, w.a, w.layout, w.method, w.p1, w.bound ? w.key : 0,
                       w.p2});
    return out;
}

void ExpectRows(const std::vector<Row>& got, const std::vector<Row>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].kind, want[i].kind);
        EXPECT_EQ(got[i].text, want[i].text);
        EXPECT_EQ(got[i].flags, want[i].flags);
        EXPECT_EQ(got[i].a, want[i].a);
        EXPECT_EQ(got[i].layout, want[i].layout);
        EXPECT_EQ(got[i].method, want[i].method);
        EXPECT_EQ(got[i].p1, want[i].p1);
        EXPECT_EQ(got[i].key, want[i].key);
        EXPECT_EQ(got[i].p2, want[i].p2);
    }
}

// The command key of an answer binding: the hash of its command text plus the control key.
int32_t AnswerKey(const char* code, const char* second) {
    return static_cast<int32_t>(
        GetHash((std::string("&CVQAutomationManager::Oper,GetParam_(") + code + "),GetParam_(" +
                 second + ")")
                    .c_str()) +
        static_cast<uint32_t>(VQAUTOMATIONLib::AutomationModuleKey()));
}

class ScriptDialogTest : public AutomationTest {
protected:
    ScriptDialogTest() {
        Manager().ResetForTests(true);
        RunFile() = "/scripts/sample.vbs";
        RunPass(*world, gui);  // the GUI is running
        VQHeadlessPrompt().ClearLog();
    }
    ~ScriptDialogTest() override {
        VQHeadlessPrompt().SetFixedAnswer(0);
        Manager().ResetForTests(false);
    }
    CVQVar RunFile() { return control->Parameters()["Params"]["VQScript"]["RunFilePath"]; }

    int32_t Message(const char* text, int32_t type) {
        int32_t result = -99;
        EXPECT_EQ(control->Message(Text(text), type, &result), S_OK);
        return result;
    }
    std::string MessageEx(const char* text, int32_t type) {
        BSTR out = nullptr;
        EXPECT_EQ(control->MessageEx(Text(text), type, &out), S_OK);
        std::string narrow = kestrola::os::utf16ToUtf8(bstrView(out));
        SysFreeString(out);
        return narrow;
    }
    Variant Dialog(int32_t mode, const char* type, const char* name, const char* value,
                   const char* options) {
        Variant result;
        EXPECT_EQ(control->Dialog(mode, Text(type), Text(name), Text(value), Text(options), &result),
                  S_OK);
        return result;
    }
    // The pass that shows a dialog titled title (kind 30 or 42).
    DialogPass AwaitDialog(const std::string& title) {
        return PassUntil(*world, gui, [&](const DialogPass& p) {
            return p.Find(VQW_KIND_DIALOG, title) || p.Find(VQW_KIND_FLOATING, title);
        });
    }
    void Press(const DialogPass& pass, const std::string& button) {
        const DialogPass::Widget* w = pass.Find(VQW_KIND_BUTTON, button);
        ASSERT_NE(w, nullptr) << button;
        pass.Press(w, gui);
    }
    bool NothingDeclared() { return RunPass(*world, gui).widgets.empty(); }
};

TEST_F(ScriptDialogTest, MessageBoxesShowTitleButtonsAndIconAndTranslateTheAnswer) {
    struct Case {
        const char* message;
        int32_t type, button;
        const char16_t *text, *title;
        uint32_t style;
        int32_t answer;
    } cases[] = {
        {"Saved", 0, IDOK, u"Saved", u"Kestrola", MB_OK | 0x30, 0},
        {"Go on?#Check", 22, IDYES, u"Go on?", u"Check", MB_YESNO | 0x20, 1},
        {"Go on?#Check", 22, IDNO, u"Go on?", u"Check", MB_YESNO | 0x20, 2},
        {"Stop now", 75, IDRETRY, u"Stop now", u"Kestrola", MB_ABORTRETRYIGNORE, 6},
        {"one\r\ntwo#a#b", 31, IDCANCEL, u"one\ntwo", u"a#b", MB_OKCANCEL | 0x10, 3},
        // A negative type whose kind comes to 0 is a box without an icon.
        {"Below", -10, IDOK, u"Below", u"Kestrola", MB_OK, 0},
        {"Sure?", 52, IDNO, u"Sure?", u"Kestrola", MB_YESNO | 0x10, 2},
        {"Again", 44, IDRETRY, u"Again", u"Kestrola", MB_RETRYCANCEL | 0x30, 6},
        {"Skip it", 65, IDIGNORE, u"Skip it", u"Kestrola", MB_ABORTRETRYIGNORE | 0x10, 5},
        {"Give up", 15, IDABORT, u"Give up", u"Kestrola", MB_ABORTRETRYIGNORE | 0x30, 4},
        {"Which?", 63, IDCANCEL, u"Which?", u"Kestrola", MB_YESNOCANCEL | 0x10, 3},
    };
    for (const Case& c : cases) {
        VQHeadlessPrompt().ClearLog();
        VQHeadlessPrompt().SetFixedAnswer(c.button);
        auto answer = std::async(std::launch::async, [&] { return Message(c.message, c.type); });
        PassUntil(*world, gui, [](const DialogPass&) { return !VQHeadlessPrompt().Asked().empty(); });
        EXPECT_EQ(answer.get(), c.answer) << c.message;
        const auto asked = VQHeadlessPrompt().Asked();
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].text, c.text);
        EXPECT_EQ(asked[0].title, c.title);
        EXPECT_EQ(asked[0].boxType, c.style) << c.message;
    }
    EXPECT_EQ(Message("anything", -3), 0);
    int32_t result = 0;
    control->Message(nullptr, 0, &result);
    EXPECT_EQ(result, -1);
}

TEST_F(ScriptDialogTest, TheNonBlockingMessageStaysOpenUntilItsButtonOrTheScriptClosesIt) {
    EXPECT_EQ(Message("Busy#Run#Abort#42.5", 8), 0);
    const DialogPass shown = AwaitDialog("Run");
    EXPECT_NE(shown.Find(VQW_KIND_SMALL_LABEL, "Busy"), nullptr);
    const auto bars = shown.Of(VQW_KIND_PROGRESS);
    ASSERT_EQ(bars.size(), 1u);
    EXPECT_DOUBLE_EQ(bars[0]->node.Get(0.0), 42.5);
    EXPECT_EQ(Message("", 8), -1);
    EXPECT_EQ(Message("", 8), -1);
    Press(shown, "Abort");
    EXPECT_EQ(Message("", 8), 0);
    EXPECT_TRUE(NothingDeclared());

    // Without progress no bar; "#" closes it from the script.
    EXPECT_EQ(Message("Saving\nstep 2", 8), 0);
    const DialogPass plain = AwaitDialog("Non blocking");
    EXPECT_TRUE(plain.Of(VQW_KIND_PROGRESS).empty());
    EXPECT_EQ(plain.Of(VQW_KIND_SMALL_LABEL).size(), 2u);
    EXPECT_NE(plain.Find(VQW_KIND_BUTTON, "Cancel"), nullptr);
    EXPECT_EQ(Message("#", 8), 0);
    EXPECT_TRUE(NothingDeclared());
}

TEST_F(ScriptDialogTest, MultiButtonsAnswerTheNumberOfThePressedLabel) {
    struct Case {
        const char* message;
        int32_t type;
        const char* press;
        int32_t answer;
        bool exitButton;
    } cases[] = {
        {"Choose$Title#A#B#C", 19, "B", 2, false},
        {"Pick one#Yes##Maybe", 9, "Maybe", 3, true},
        {"Pick one#Yes#No#", 9, "Exit", 0, true},
    };
    for (const Case& c : cases) {
        auto answer = std::async(std::launch::async, [&] { return Message(c.message, c.type); });
        const std::string title = std::string(c.message).find('$') != std::string::npos
                                      ? "Title"
                                      : "Multi Buttons";
        const DialogPass pass = AwaitDialog(title);
        EXPECT_EQ(pass.Find(VQW_KIND_BUTTON, "Exit") != nullptr, c.exitButton) << c.message;
        Press(pass, c.press);
        EXPECT_EQ(answer.get(), c.answer) << c.message;
        EXPECT_TRUE(NothingDeclared());
    }
}

// Message lines become one label each, empty ones too; past the 19th "#" the
// last button keeps the rest of the list as its label.
TEST_F(ScriptDialogTest, MultiButtonsSplitLinesAndKeepTheRestInTheLastButton) {
    std::string list;
    for (int i = 1; i <= 21; ++i) list += "B" + std::to_string(i) + (i < 21 ? "#" : "");
    const std::string message = "first\r\n\r\nthird$Many#" + list;
    auto answer = std::async(std::launch::async, [&] { return Message(message.c_str(), 19); });
    const DialogPass pass = AwaitDialog("Many");
    const auto labels = pass.Of(VQW_KIND_LABEL);
    ASSERT_EQ(labels.size(), 3u);
    EXPECT_EQ(labels[0]->text, "first");
    EXPECT_EQ(labels[1]->text, "");
    EXPECT_EQ(labels[2]->text, "third");
    const auto buttons = pass.Of(VQW_KIND_BUTTON);
    ASSERT_EQ(buttons.size(), 20u);  // NOEXIT: no "Exit"
    EXPECT_EQ(buttons[18]->text, "B19");
    EXPECT_EQ(buttons[19]->text, "B20#B21");
    Press(pass, "B20#B21");
    EXPECT_EQ(answer.get(), 20);
}

TEST_F(ScriptDialogTest, AStopEndsTheWaitWithTheCancelAnswerAndTheDialogGoes) {
    auto answer = std::async(std::launch::async, [&] { return Message("Choose$Stop#A#B", 19); });
    AwaitDialog("Stop");
    control->Status()->m_pStopWord->fetch_or(control->Status()->m_nStopMask);
    EXPECT_EQ(answer.get(), 0);
    control->Status()->m_pStopWord->fetch_and(~control->Status()->m_nStopMask);
    EXPECT_TRUE(NothingDeclared());
    // Nobody answered: the answer node still holds its waiting value.
    EXPECT_EQ(control->Parameters()["Params"][VQAUTOMATIONLib::AutomationModuleKey()]
                                   ["MULTI_BUTTONS_RETURN"]
                                       .Get(0),
              -1);

    // A script that ends while its dialog waits: the dialog goes, the wait ends.
    auto input = std::async(std::launch::async, [&] { return MessageEx("Name?#x#T", 0); });
    AwaitDialog("T");
    RunFile() = "";
    EXPECT_TRUE(NothingDeclared());
    EXPECT_EQ(input.get(), "");
}

// Without a running script the next GUI pass clears a script dialog (its
// wait ends as a closed dialog's), while a message box is still shown; kind
// 6 writes the status line and answers at once.
TEST_F(ScriptDialogTest, WithoutARunningScriptOnlyMessageBoxesAreShown) {
    RunFile() = "";
    auto multi = std::async(std::launch::async, [&] { return Message("Choose$Gone#A#B", 9); });
    Manager().AwaitPendingOtherThan(VQAUTOMATIONLib::VQPD_NONE);
    ASSERT_EQ(Manager().Pending(), VQAUTOMATIONLib::VQPD_MULTI_BUTTONS);
    EXPECT_TRUE(NothingDeclared());
    EXPECT_EQ(Manager().Pending(), 0);
    Manager().SetPending(VQAUTOMATIONLib::VQPD_NONE);  // a dialog left standing would keep the wait
    EXPECT_EQ(multi.get(), 0);

    VQHeadlessPrompt().SetFixedAnswer(IDOK);
    auto box = std::async(std::launch::async, [&] { return Message("Saved#Run", 10); });
    PassUntil(*world, gui, [](const DialogPass&) { return !VQHeadlessPrompt().Asked().empty(); });
    EXPECT_EQ(box.get(), 0);
    const auto asked = VQHeadlessPrompt().Asked();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].title, u"Run");
    EXPECT_EQ(asked[0].boxType, static_cast<uint32_t>(MB_OK | 0x30));

    EXPECT_EQ(Message("Measuring#1", 6), 0);
    EXPECT_EQ(VQAUTOMATIONLib::NodeText(control->CurrentData()["Info"]["Pane"][0]), "Measuring#1");
}

TEST_F(ScriptDialogTest, WaitForEventAnswersItsButtonsAndItsWindow) {
    struct Case {
        const char* message;
        const char* title;
        int32_t pressed;  // -1: the window's close
        int32_t answer;
    } cases[] = {
        {"Put the sample in#Sample#Done#Skip", "Sample", 1, 1},
        {"Wait", "Wait for event", 0, 0},
        {"Wait#Close me", "Close me", -1, -1},
    };
    for (const Case& c : cases) {
        auto answer = std::async(std::launch::async, [&] { return Message(c.message, 7); });
        const DialogPass pass = AwaitDialog(c.title);
        const auto buttons = pass.Of(VQW_KIND_BUTTON);
        if (c.pressed < 0)
            pass.Press(pass.Find(VQW_KIND_FLOATING, c.title), gui);
        else
            pass.Press(buttons.at(static_cast<size_t>(c.pressed)), gui);
        EXPECT_EQ(answer.get(), c.answer) << c.message;
    }
}

TEST_F(ScriptDialogTest, InputBoxAndFromToGiveTheEditedTexts) {
    auto typed = std::async(std::launch::async, [&] { return MessageEx("Name?#Sample#Input", 0); });
    DialogPass box = AwaitDialog("Input");
    EXPECT_NE(box.Find(VQW_KIND_SMALL_LABEL, "Name?"), nullptr);
    const auto fields = box.Of(VQW_KIND_EDIT);
    ASSERT_EQ(fields.size(), 1u);
    EXPECT_STREQ(fields[0]->node.GetString().c_str(), "Sample");
    fields[0]->node = "Sample 7";
    Press(box, "OK");
    EXPECT_EQ(typed.get(), "Sample 7");

    auto untitled = std::async(std::launch::async, [&] { return MessageEx("Name?#Sample", 0); });
    Press(AwaitDialog("InputBox"), "OK");
    EXPECT_EQ(untitled.get(), "Sample");

    auto range = std::async(std::launch::async, [&] { return MessageEx("Range#100#200", 4); });
    const DialogPass fromTo = AwaitDialog("From To");
    EXPECT_EQ(fromTo.Of(VQW_KIND_EDIT).size(), 2u);
    Press(fromTo, "OK");
    EXPECT_EQ(range.get(), "100#200");
}

TEST_F(ScriptDialogTest, ClosingTheInputBoxGivesNoAnswerAndTheScriptGoesOnWaiting) {
    auto typed = std::async(std::launch::async, [&] { return MessageEx("Name?#Sample#Input", 0); });
    const DialogPass box = AwaitDialog("Input");
    const DialogPass::Widget* window = box.Find(VQW_KIND_DIALOG, "Input");
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->bound);
    EXPECT_EQ(window->method, nullptr) << "the close box stores nothing and answers nothing";
    box.Press(window, gui);
    const DialogPass again = RunPass(*world, gui);
    ASSERT_NE(again.Find(VQW_KIND_DIALOG, "Input"), nullptr) << "the box is still pending";
    const CVQVar answer =
        control->Parameters()["Params"][VQAUTOMATIONLib::AutomationModuleKey()]["INPUTBOX_RETURN"];
    EXPECT_EQ(static_cast<int32_t>(answer), -1) << "no answer while the script waits";
    Press(again, "OK");
    EXPECT_EQ(typed.get(), "Sample");
}

// The input box and the non-blocking window declare their widgets in order:
// kinds, option words, grid layouts and the bindings of the close box, the
// fields and the buttons.
TEST_F(ScriptDialogTest, TheInputBoxAndTheNonBlockingWindowDeclareTheirRowsInOrder) {
    using namespace VQAUTOMATIONLib;
    const uint32_t K = static_cast<uint32_t>(AutomationModuleKey());
    const auto key = [&](const char* code) {
        return static_cast<int32_t>(GetHash((std::string("&CVQAutomationManager::Oper,GetParam_(") +
                                             code + "),GetParam_(0)")
                                                .c_str()) +
                                    K);
    };
    const VQCommandProc oper = &CVQAutomationManager::Oper;
    const int32_t k = static_cast<int32_t>(K);

    auto typed = std::async(std::launch::async, [&] { return MessageEx("Name?#Sample#Input", 0); });
    const DialogPass box = AwaitDialog("Input");
    ExpectRows(Rows(box), {{VQW_KIND_DIALOG, "Input", 0x1000, 0, 0, nullptr, 0, k},
                     {VQW_KIND_OPEN_GROUP, "", 0, 0, 0, nullptr, 0, 0},
                     {VQW_KIND_GRID, "", 1, 1, static_cast<int32_t>(K + 935), nullptr, 0, 0},
                     {VQW_KIND_OPEN_GROUP, "", 0, 0, 0, nullptr, 0, 0},
                     {VQW_KIND_SMALL_LABEL, "Name?", 1, 0, 0, nullptr, 0, 0},
                     {VQW_KIND_EDIT, "", 0x8000001, 0, 0, nullptr, 0, k},
                     {VQW_KIND_BUTTON, "OK", 1, 0, 0, oper, VQI_INPUTBOX_RETURN,
                      key("VQI_INPUTBOX_RETURN")},
                     {VQW_KIND_CLOSE_GROUP, "", 0, 0, 0, nullptr, 0, 0},
                     {VQW_KIND_CLOSE_GROUP, "", 0, 0, 0, nullptr, 0, 0}});
    Press(box, "OK");
    EXPECT_EQ(typed.get(), "Sample");

    EXPECT_EQ(Message("Busy\nnow#Run#Abort#5", 8), 0);
    const DialogPass window = AwaitDialog("Run");
    const Row answer{0, "", 0, 0, 0, oper, VQI_NON_BLOCKING_RETURN, key("VQI_NON_BLOCKING_RETURN")};
    std::vector<Row> want = {answer, {VQW_KIND_OPEN_GROUP, "", 0, 0, 0, nullptr, 0, 0}};
    want[0].kind = VQW_KIND_FLOATING;
    want[0].text = "Run";
    want[0].flags = 0x800000;
    want[0].a = 1;
    for (const char* line : {"Busy", "now"}) want.push_back({VQW_KIND_SMALL_LABEL, line, 2, 0, 0, nullptr, 0, 0});
    want.push_back({VQW_KIND_PROGRESS, "", 0, 0, 0, nullptr, 0, 0});
    Row button = answer;
    button.kind = VQW_KIND_BUTTON;
    button.text = "Abort";
    want.push_back(button);
    want.push_back({VQW_KIND_CLOSE_GROUP, "", 0, 0, 0, nullptr, 0, 0});
    ExpectRows(Rows(window), want);
    // The window keeps its state under the key of its title, and closing it
    // answers as its button does.
    const DialogPass::Widget* frame = window.Find(VQW_KIND_FLOATING, "Run");
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(frame->hasNode);
    EXPECT_EQ(static_cast<uint32_t>(frame->node.GetID()), GetHash("Run"));
    window.Press(frame, gui);
    EXPECT_EQ(static_cast<int32_t>(control->Parameters()["Params"][static_cast<int32_t>(K)]
                                                       ["NON_BLOCKING_RETURN"]),
              0);
    EXPECT_TRUE(NothingDeclared());
}

// The from-to, multiple-button and wait-for-event dialogs declare their
// rows in order, each button under the command key of its own answer.
TEST_F(ScriptDialogTest, TheStandardDialogsDeclareTheirRowsInOrder) {
    using namespace VQAUTOMATIONLib;
    const int32_t k = AutomationModuleKey();
    const VQCommandProc oper = &CVQAutomationManager::Oper;
    const Row open{VQW_KIND_OPEN_GROUP, "", 0, 0, 0, nullptr, 0, 0};
    const Row close{VQW_KIND_CLOSE_GROUP, "", 0, 0, 0, nullptr, 0, 0};

    auto range = std::async(std::launch::async, [&] { return MessageEx("Range#100#200#Span", 4); });
    const DialogPass fromTo = AwaitDialog("Span");
    const int32_t fromToKey = AnswerKey("VQI_FROMTO_RETURN", "0");
    ExpectRows(Rows(fromTo),
               {{VQW_KIND_DIALOG, "Span", 0x1000, 0, 0, oper, VQI_FROMTO_RETURN, fromToKey},
                open,
                {VQW_KIND_LABEL, "Range", 0, 0, 0, nullptr, 0, 0},
                {VQW_KIND_GRID, "", 0, 3, static_cast<int32_t>(static_cast<uint32_t>(k) + 648),
                 nullptr, 0, 0},
                open,
                {VQW_KIND_EDIT, "", 0x8000000, 0, 0, nullptr, 0, k},
                {VQW_KIND_LABEL, "To", 0, 0, 0, nullptr, 0, 0},
                {VQW_KIND_EDIT, "", 0x8000000, 0, 0, nullptr, 0, k},
                close,
                {VQW_KIND_BUTTON, "OK", 0, 0, 0, oper, VQI_FROMTO_RETURN, fromToKey},
                close});
    Press(fromTo, "OK");
    EXPECT_EQ(range.get(), "100#200");

    // Yes##Maybe: the empty piece takes a number but no button.
    auto multi = std::async(std::launch::async, [&] { return Message("One\r\nTwo$Ask#Yes##Maybe", 9); });
    const DialogPass buttons = AwaitDialog("Ask");
    const int32_t windowKey = AnswerKey("VQI_MULTI_BUTTONS_RETURN", "0");
    ExpectRows(Rows(buttons),
               {{VQW_KIND_DIALOG, "Ask", 0x1000, 0, 0, oper, VQI_MULTI_BUTTONS_RETURN, windowKey},
                open,
                {VQW_KIND_LABEL, "One", 0, 0, 0, nullptr, 0, 0},
                {VQW_KIND_LABEL, "Two", 0, 0, 0, nullptr, 0, 0},
                {VQW_KIND_BUTTON, "Yes", 0, 0, 0, oper, VQI_MULTI_BUTTONS_RETURN,
                 AnswerKey("VQI_MULTI_BUTTONS_RETURN", "Num"), 1},
                {VQW_KIND_BUTTON, "Maybe", 0, 0, 0, oper, VQI_MULTI_BUTTONS_RETURN,
                 AnswerKey("VQI_MULTI_BUTTONS_RETURN", "i"), 3},
                {VQW_KIND_BUTTON, "Exit", 0, 0, 0, oper, VQI_MULTI_BUTTONS_RETURN, windowKey},
                close});
    bool sized = false;
    for (const auto& p : buttons.properties)
        if (p.code == VQWP_SIZE && p.after == 1 && p.a == 30 && p.b == 15) sized = true;
    EXPECT_TRUE(sized);
    Press(buttons, "Maybe");
    EXPECT_EQ(multi.get(), 3);

    const auto waitKey = [](const char* second) {
        return AnswerKey("VQI_WAIT_FOR_EVENT_RETURN", second);
    };
    auto two = std::async(std::launch::async, [&] { return Message("Load it#Sample#Done#Skip", 7); });
    const DialogPass wait = AwaitDialog("Sample");
    ExpectRows(Rows(wait),
               {{VQW_KIND_FLOATING, "Sample", 0x800000, 1, 0, oper, VQI_WAIT_FOR_EVENT_RETURN,
                 waitKey("-1"), -1},
                open,
                {VQW_KIND_SMALL_LABEL, "Load it", 2, 0, 0, nullptr, 0, 0},
                {VQW_KIND_GRID, "", 0, 2, static_cast<int32_t>(static_cast<uint32_t>(k) + 727),
                 nullptr, 0, 0},
                open,
                {VQW_KIND_BUTTON, "Done", 1, 0, 0, oper, VQI_WAIT_FOR_EVENT_RETURN, waitKey("0"), 0},
                {VQW_KIND_BUTTON, "Skip", 1, 0, 0, oper, VQI_WAIT_FOR_EVENT_RETURN, waitKey("1"), 1},
                close,
                close});
    const DialogPass::Widget* frame = wait.Find(VQW_KIND_FLOATING, "Sample");
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(frame->hasNode);
    EXPECT_EQ(static_cast<uint32_t>(frame->node.GetID()), GetHash("Sample"));
    Press(wait, "Skip");
    EXPECT_EQ(two.get(), 1);

    // Only the first label given: one "OK" button without flags.
    auto one = std::async(std::launch::async, [&] { return Message("Load it#Single", 7); });
    const DialogPass single = AwaitDialog("Single");
    ExpectRows(Rows(single),
               {{VQW_KIND_FLOATING, "Single", 0x800000, 1, 0, oper, VQI_WAIT_FOR_EVENT_RETURN,
                 waitKey("-1"), -1},
                open,
                {VQW_KIND_SMALL_LABEL, "Load it", 2, 0, 0, nullptr, 0, 0},
                {VQW_KIND_BUTTON, "OK", 0, 0, 0, oper, VQI_WAIT_FOR_EVENT_RETURN, waitKey("0"), 0},
                close});
    single.Press(single.Find(VQW_KIND_FLOATING, "Single"), gui);
    EXPECT_EQ(one.get(), -1);
}

TEST_F(ScriptDialogTest, TheNonBlockingMessageShowsEachLineAndFollowsItsProgressValue) {
    struct Case {
        const char* message;
        std::string title;
        std::vector<std::string> lines;
    } cases[] = {
        {"one\r\ntwo#Lines", "Lines", {"one", "two"}},
        {"one\n\nthree#Gap", "Gap", {"one", "", "three"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Message(c.message, 8), 0);
        const DialogPass pass = AwaitDialog(c.title);
        std::vector<std::string> shown;
        for (const DialogPass::Widget* w : pass.Of(VQW_KIND_SMALL_LABEL)) shown.push_back(w->text);
        EXPECT_EQ(shown, c.lines) << c.title;
        EXPECT_TRUE(pass.Of(VQW_KIND_PROGRESS).empty());
        EXPECT_EQ(Message("#", 8), 0);
        EXPECT_TRUE(NothingDeclared());
    }

    // The script sets the progress to -1 while the window is open: the next
    // pass has no bar; another value brings it back.
    EXPECT_EQ(Message("Busy#Run#Abort#10", 8), 0);
    const DialogPass shown = AwaitDialog("Run");
    const auto bars = shown.Of(VQW_KIND_PROGRESS);
    ASSERT_EQ(bars.size(), 1u);
    const CVQVar progress = bars[0]->node;
    progress = -1.0;
    EXPECT_TRUE(RunPass(*world, gui).Of(VQW_KIND_PROGRESS).empty());
    progress = 60.0;
    EXPECT_EQ(RunPass(*world, gui).Of(VQW_KIND_PROGRESS).size(), 1u);
    Press(RunPass(*world, gui), "Abort");
    EXPECT_TRUE(NothingDeclared());
}

// The pending types 12 and 14 declare nothing; a non-blocking window whose
// request texts are missing is untitled with an unlabelled button and an
// empty bar (only -1 hides it), and still answers.
TEST_F(ScriptDialogTest, TheEmptyTypesDeclareNothingAndMissingRequestNodesReadEmpty) {
    using namespace VQAUTOMATIONLib;
    for (VQPendingDialog type : {VQPD_EMPTY_12, VQPD_EMPTY_14}) {
        Manager().SetPending(type);
        EXPECT_TRUE(NothingDeclared()) << type;
        EXPECT_EQ(Manager().Pending(), type);
    }
    const CVQVar answers = control->Parameters()["Params"][AutomationModuleKey()];
    answers["SCRIPT_PARAMS"].Remove(1);
    answers["NON_BLOCKING_RETURN"] = -1;
    Manager().SetPending(VQPD_NON_BLOCKING);
    const DialogPass pass = RunPass(*world, gui);
    const DialogPass::Widget* frame = pass.Find(VQW_KIND_FLOATING, "");
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(pass.Of(VQW_KIND_PROGRESS).size(), 1u);
    const auto lines = pass.Of(VQW_KIND_SMALL_LABEL);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]->text, "");
    ASSERT_NE(pass.Find(VQW_KIND_BUTTON, ""), nullptr);
    Press(pass, "");
    EXPECT_EQ(static_cast<int32_t>(answers["NON_BLOCKING_RETURN"]), 0);
    EXPECT_TRUE(NothingDeclared());
}

// The progress part is the decimal number it begins with, 0 when it begins
// with none: words and hexadecimal are no number, and a desktop whose
// numbers have a decimal comma keeps the point the script writes.
TEST_F(ScriptDialogTest, TheNonBlockingProgressIsTheDecimalNumberItsPartBeginsWith) {
    const std::string numeric = std::setlocale(LC_NUMERIC, nullptr);
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");  // where it exists
    const struct {
        const char* part;
        double progress;
    } cases[] = {{"42.5", 42.5}, {" 12.5%", 12.5}, {"2.5e1", 25}, {"7e+", 7},  {"-1", -1},
                 {"", 0},        {"nan", 0},       {"inf", 0},    {"0x20", 0}, {"Infinity", 0}};
    const CVQVar progress = control->Parameters()["Params"][VQAUTOMATIONLib::AutomationModuleKey()]
                                                 ["SCRIPT_PARAMS"]["PROGRESS_NON_BLOCKING"];
    for (const auto& c : cases) {
        EXPECT_EQ(Message((std::string("Busy#Run#Abort#") + c.part).c_str(), 8), 0);
        EXPECT_EQ(progress.Get(-99.0), c.progress) << '"' << c.part << '"';
    }
    std::setlocale(LC_NUMERIC, numeric.c_str());
    EXPECT_EQ(Message("#", 8), 0);
}

TEST_F(ScriptDialogTest, MessageExWritesTheStatusLineAndTimeStampedLogLines) {
    MessageEx("Measuring", 10);
    EXPECT_STREQ(Data()["Info"]["Pane"][0].GetString().c_str(), "Measuring");
    MessageEx("", 12);
    EXPECT_STREQ(Data()["Info"]["Pane"][0].GetString().c_str(), "");

    const std::string log = (folder / "run.txt").string();
    EXPECT_EQ(MessageEx((log + ";started").c_str(), 13), "");
    EXPECT_EQ(MessageEx((log + ";second").c_str(), 13), "");
    EXPECT_EQ(MessageEx("no separator", 13), "");
    // A line feed inside the text ends its line as the file's own do.
    EXPECT_EQ(MessageEx((log + ";two\nlines").c_str(), 13), "");
    std::ifstream in(log, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_TRUE(StampedLines(text.str(), {"started", "second", "two\r\nlines"})) << text.str();
    EXPECT_EQ(MessageEx("x", 7), "");
    // The beep is the platform's signal, not a control character on the error stream.
    testing::internal::CaptureStderr();
    EXPECT_EQ(MessageEx("", 3), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// A log line names its file as scripts write paths: a drive letter and
// backslashes, any letter case; the line lands in the file that path names
// here, stamped with the UTC time of day.
TEST_F(ScriptDialogTest, LogLinesFindTheirFileByAScriptsWindowsPathAndAreStampedInUtc) {
    std::filesystem::create_directories(folder / "Logs");
    const std::filesystem::path file = folder / "Logs" / "run.txt";
    std::string windows = "C:" + (folder / "LOGS" / "Run.TXT").string();
    std::replace(windows.begin(), windows.end(), '/', '\\');
    // The clock the log reads: time() may lag it by a tick, and the line's
    // second would then lie past the one read after it.
    const auto secondsOfDay = [] {
        const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
        std::tm utc{};
        gmtime_r(&now, &utc);
        return utc.tm_hour * 3600 + utc.tm_min * 60 + utc.tm_sec;
    };
    const int32_t before = secondsOfDay();
    EXPECT_EQ(MessageEx((file.string() + ";started").c_str(), 13), "");
    EXPECT_EQ(MessageEx((windows + ";second;part").c_str(), 13), "");
    const int32_t after = secondsOfDay();
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder / "Logs"),
                            std::filesystem::directory_iterator()),
              1)
        << "one file, found by its name in any case";
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    ASSERT_TRUE(StampedLines(text.str(), {"started", "second;part"})) << text.str();
    const std::string t = text.str();
    const int32_t stamped = std::stoi(t.substr(1, 2)) * 3600 + std::stoi(t.substr(4, 2)) * 60 +
                            std::stoi(t.substr(7, 2));
    if (after >= before) {
        EXPECT_GE(stamped, before);
        EXPECT_LE(stamped, after);
    }
    // A folder that does not exist is not made; nothing is said.
    EXPECT_EQ(MessageEx((folder.string() + "/none/run.txt;x").c_str(), 13), "");
    EXPECT_FALSE(std::filesystem::exists(folder / "none"));
    EXPECT_EQ(MessageEx(";no file", 13), "");
    // A relative path lies in the user's data folder.
    EXPECT_EQ(MessageEx("logs\\day.txt;relative", 13), "");
    std::ifstream day(folder / "user" / "logs" / "day.txt", std::ios::binary);
    std::stringstream dayText;
    dayText << day.rdbuf();
    EXPECT_TRUE(StampedLines(dayText.str(), {"relative"})) << dayText.str();
}

// How the input box and the from-to dialog cut their text: the request
// nodes as the dialog showed them.
TEST_F(ScriptDialogTest, InputBoxAndFromToCutTheirTextAtTheFirstHashes) {
    struct Case {
        const char* message;
        int32_t type;
        const char *prompt, *first, *second, *title;
    } cases[] = {
        {"Name?", 0, "Name?", "", nullptr, ""},
        {"Name?#Sample", 0, "Name?", "Sample", nullptr, "InputBox"},
        {"Name?#Sample#In#put", 0, "Name?", "Sample", nullptr, "In#put"},
        {"Range", 4, "Range", "", "", ""},
        {"Range#100", 4, "Range", "100", "", ""},
        {"Range#1#2", 4, "Range", "1", "2", "From To"},
        {"Range#1#2#Span#x", 4, "Range", "1", "2", "Span#x"},
    };
    const CVQVar sp =
        control->Parameters()["Params"][VQAUTOMATIONLib::AutomationModuleKey()]["SCRIPT_PARAMS"];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        auto answer = std::async(std::launch::async, [&] { return MessageEx(c.message, c.type); });
        const DialogPass pass = AwaitDialog(c.title);
        const bool box = c.type == 0;
        EXPECT_EQ(VQAUTOMATIONLib::NodeText(sp[box ? "MESSAGE_INPUTBOX" : "MESSAGE_FROMTO"]),
                  c.prompt);
        EXPECT_EQ(VQAUTOMATIONLib::NodeText(
                      sp[box ? "MESSAGE_INPUTBOX_HEADER" : "MESSAGE_FROMTO_HEADER"]),
                  c.title);
        EXPECT_EQ(
            VQAUTOMATIONLib::NodeText(sp[box ? "MESSAGE_INPUTBOX_RESULT" : "MESSAGE_FROMTO_FROM"]),
            c.first);
        if (!box) {
            EXPECT_EQ(VQAUTOMATIONLib::NodeText(sp["MESSAGE_FROMTO_TO"]), c.second);
        }
        Press(pass, "OK");
        EXPECT_EQ(answer.get(), box ? std::string(c.first) : std::string(c.first) + "#" + c.second);
    }
}

// A null Message: the status line keeps its text for types 10 and 11; the
// log line and the other types take it as the empty text.
TEST_F(ScriptDialogTest, ANullMessageLeavesTheStatusLineAndGivesEmptyAnswers) {
    auto call = [&](int32_t type) {
        BSTR out = nullptr;
        EXPECT_EQ(control->MessageEx(nullptr, type, &out), S_OK);
        std::string narrow = kestrola::os::utf16ToUtf8(bstrView(out));
        SysFreeString(out);
        return narrow;
    };
    MessageEx("Measuring", 11);
    EXPECT_EQ(VQAUTOMATIONLib::NodeText(Data()["Info"]["Pane"][0]), "Measuring");
    for (int32_t type : {10, 11, 13, 7}) EXPECT_EQ(call(type), "") << type;
    EXPECT_EQ(VQAUTOMATIONLib::NodeText(Data()["Info"]["Pane"][0]), "Measuring");
    EXPECT_EQ(call(12), "");
    EXPECT_EQ(VQAUTOMATIONLib::NodeText(Data()["Info"]["Pane"][0]), "");

    auto typed = std::async(std::launch::async, [&] { return call(0); });
    Press(AwaitDialog(""), "OK");
    EXPECT_EQ(typed.get(), "");
}

TEST_F(ScriptDialogTest, FileAndFolderChoosersAreShownByTheGuiPass) {
    kestrola::ui::setFileDialogAnswerForTests(u"/data/a.txt");
    auto chosen = std::async(std::launch::async,
                             [&] { return MessageEx("Text files (*.txt)|*.txt||", 1); });
    PassUntil(*world, gui, [&](const DialogPass&) {
        return chosen.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    });
    EXPECT_EQ(chosen.get(), "/data/a.txt");
    EXPECT_EQ(Manager().LastChooserForTests().filter, u"Text files (*.txt)|*.txt||");
    kestrola::ui::setFileDialogAnswerForTests(u"");
    auto cancelled = std::async(std::launch::async, [&] { return MessageEx("x|*.x||", 2); });
    PassUntil(*world, gui, [&](const DialogPass&) {
        return cancelled.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    });
    EXPECT_EQ(cancelled.get(), "");
    EXPECT_EQ(Manager().LastChooserForTests().kind, 1);
    EXPECT_TRUE(Manager().LastChooserForTests().mustExist);  // a script's save takes a file that is there
    kestrola::ui::setFileDialogAnswerForTests(std::nullopt);

    kestrola::ui::setFolderDialogAnswerForTests(u"/data/run");
    auto folderChosen =
        std::async(std::launch::async, [&] { return MessageEx("Pick a folder#/data", 5); });
    PassUntil(*world, gui, [&](const DialogPass&) {
        return folderChosen.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    });
    EXPECT_EQ(folderChosen.get(), "/data/run");
    EXPECT_EQ(Manager().LastChooserForTests().title, u"Pick a folder");
    EXPECT_EQ(Manager().LastChooserForTests().folder, u"/data");
    // Without a start folder the browser starts from none, not from the
    // folder the call before it gave.
    auto untitled = std::async(std::launch::async, [&] { return MessageEx("Pick", 5); });
    PassUntil(*world, gui, [&](const DialogPass&) {
        return untitled.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    });
    EXPECT_EQ(untitled.get(), "/data/run");
    EXPECT_EQ(Manager().LastChooserForTests().title, u"Pick");
    EXPECT_EQ(Manager().LastChooserForTests().folder, u"");
    kestrola::ui::setFolderDialogAnswerForTests(std::nullopt);
}

TEST_F(ScriptDialogTest, CustomDialogKeepsTheUsersValuesWhileTheVersionStays) {
    auto declare = [&](const char* version, const char* buttonOptions) {
        Dialog(0, "Dialog", "Sample entry", "", version);
        Dialog(0, "Edit", "Sample", "A1", "");
        Dialog(0, "CheckBox", "Dark", "1", "");
        Dialog(0, "ComboBox", "Grating", "600;;1800", "Selected:1");
        Dialog(0, "Button", "Apply", "Apply", "CloseDialog:No");
        Dialog(0, "Button", "Go", "OK", buttonOptions);
    };
    declare("Version:2", "ReturnValue:5");
    auto shown = std::async(std::launch::async, [&] { return Dialog(1, "", "", "", ""); });
    DialogPass pass = AwaitDialog("Sample entry");
    const auto edits = pass.Of(VQW_KIND_EDIT);
    ASSERT_EQ(edits.size(), 1u);
    EXPECT_STREQ(edits[0]->node.GetString().c_str(), "A1");
    EXPECT_EQ(pass.Of(VQW_KIND_MENU_ENTRY).size(), 2u);  // the empty entry is left out
    edits[0]->node = "B7";
    Press(pass, "Apply");  // marks its variable, the dialog stays
    EXPECT_FALSE(RunPass(*world, gui).widgets.empty());
    Press(pass, "OK");
    const Variant answer = shown.get();
    EXPECT_EQ(answer.vt, VT_I2);
    EXPECT_EQ(answer.iVal, 5);
    EXPECT_EQ(Dialog(2, "", "Apply", "", "").dblVal, 1.0);
    EXPECT_EQ(Dialog(2, "", "Apply", "", "").dblVal, 0.0);  // a press is read once
    EXPECT_EQ(Dialog(2, "", "Dark", "", "").dblVal, 1.0);
    EXPECT_EQ(Dialog(2, "", "Grating", "", "").dblVal, 1.0);

    // The next run with the same version shows what the user typed.
    declare("Version:2", "ReturnValue:5");
    const Variant kept = Dialog(2, "", "Sample", "", "");
    ASSERT_EQ(kept.vt, VT_BSTR);
    EXPECT_EQ(bstrView(kept.bstrVal), u"B7");
    // Another version rebuilds; a negative one rebuilds every run.
    declare("Version:3", "");
    EXPECT_EQ(bstrView(Dialog(2, "", "Sample", "", "").bstrVal), u"A1");
    Dialog(4, "", "Sample", "C3", "");
    declare("Version:-3", "");
    EXPECT_EQ(bstrView(Dialog(2, "", "Sample", "", "").bstrVal), u"A1");

    // A dynamic dialog answers at once and reports its state.
    const Variant dynamic = Dialog(1, "", "", "", "Dynamic:Yes");
    EXPECT_EQ(dynamic.iVal, -1);
    EXPECT_EQ(Dialog(3, "", "", "", "").iVal, -1);
    pass = AwaitDialog("Sample entry");
    pass.Press(pass.Find(VQW_KIND_DIALOG, "Sample entry"), gui);  // its window's close
    EXPECT_EQ(Dialog(3, "", "", "", "").iVal, 0);
    EXPECT_EQ(Dialog(7, "", "", "", "").vt, VT_EMPTY);
}

// Without a version the record is new at every run; a negative version is
// kept without its sign; long edit texts read back as texts; changes by
// name reach the last item of that name, or item 0 and the named variable.
TEST_F(ScriptDialogTest, CustomDialogVersionsAndChangesByName) {
    auto items = [&](const char* options) {
        Dialog(0, "Dialog", "Plain", "", options);
        Dialog(0, "Edit", "Comment", "a text of more than eight", "");
        Dialog(0, "ComboBox", "Mode", "one;two;three", "Selected:2");
    };
    items("");
    Dialog(4, "", "Comment", "kept?", "");
    EXPECT_EQ(bstrView(Dialog(2, "", "Comment", "", "").bstrVal), u"kept?");
    items("");
    const Variant fresh = Dialog(2, "", "Comment", "", "");
    ASSERT_EQ(fresh.vt, VT_BSTR);
    EXPECT_EQ(bstrView(fresh.bstrVal), u"a text of more than eight") << "no version: rebuilt";
    items("Version:-2");
    const CVQVar record = (*gui->m_pCurrVars)["Locals"][static_cast<int32_t>(GetHash("VQAutomation"))]
                                                ["CUSTOM_DIALOG"];
    ASSERT_EQ(record.GetSize(), 1);
    EXPECT_STREQ(record[0]["Version"].GetString().c_str(), "2");
    EXPECT_EQ(static_cast<int32_t>(record[0]["Reset"]), 1);
    EXPECT_EQ(Dialog(2, "", "Mode", "", "").dblVal, 2.0);

    // A combo box by name: its entries and its selection.
    Dialog(4, "", "mode", "red;green", "Selected:1");
    EXPECT_STREQ(record[0]["ITEMS"][2]["VALUE"].GetString().c_str(), "red;green");
    EXPECT_EQ(Dialog(2, "", "mode", "", "").dblVal, 1.0) << "variables keep case; items do not";
    EXPECT_EQ(Dialog(2, "", "Mode", "", "").dblVal, 2.0);
    // A name no item has: item 0's options and that variable.
    Dialog(4, "Edit", "Nobody", "17", "Width:40");
    EXPECT_EQ(Dialog(2, "", "Nobody", "", "").dblVal, 17.0);
    EXPECT_STREQ(record[0]["ITEMS"][0]["OPTIONS"].GetString().c_str(), "Width:40");
    // New options, also empty ones; a combo box's selection follows them.
    Dialog(5, "", "Mode", "", "Selected:0;Width:9");
    EXPECT_EQ(Dialog(2, "", "Mode", "", "").dblVal, 0.0);
    Dialog(5, "", "Mode", "", "");
    EXPECT_STREQ(record[0]["ITEMS"][2]["OPTIONS"].GetString().c_str(), "");
    EXPECT_EQ(Dialog(2, "", "Mode", "", "").dblVal, 0.0);
}

// Each script file keeps its own record, its version compared without case;
// a button changed by name takes new options only when some are given, and
// another item's new options go to the item that declared its variable.
TEST_F(ScriptDialogTest, CustomDialogRecordsPerScriptAndChangesOfButtons) {
    auto declare = [&](const char* version) {
        Dialog(0, "Dialog", "Per script", "", version);
        Dialog(0, "Edit", "Note", "first", "");
        Dialog(0, "Button", "Go", "Go", "ReturnValue:1");
    };
    declare("Version:A1");
    Dialog(4, "", "Note", "mine", "");
    RunFile() = "/scripts/other.vbs";
    declare("Version:A1");
    EXPECT_EQ(bstrView(Dialog(2, "", "Note", "", "").bstrVal), u"first") << "another script, another record";
    RunFile() = "/SCRIPTS/Sample.vbs";  // the record's key folds case
    declare("Version:a1");
    EXPECT_EQ(bstrView(Dialog(2, "", "Note", "", "").bstrVal), u"mine");
    const CVQVar records = (*gui->m_pCurrVars)["Locals"][static_cast<int32_t>(GetHash("VQAutomation"))]
                                                 ["CUSTOM_DIALOG"];
    ASSERT_EQ(records.GetSize(), 2);
    const CVQVar record = records[static_cast<int32_t>(GetHash("/scripts/sample.vbs"))];
    ASSERT_TRUE(record.Exists());
    EXPECT_EQ(static_cast<int32_t>(record["Reset"]), 0);

    Dialog(4, "", "go", "ignored", "");
    EXPECT_STREQ(record["ITEMS"][2]["OPTIONS"].GetString().c_str(), "ReturnValue:1");
    EXPECT_STREQ(record["ITEMS"][2]["VALUE"].GetString().c_str(), "Go");
    EXPECT_EQ(Dialog(2, "", "Go", "", "").dblVal, 0.0);
    Dialog(4, "", "GO", "", "ReturnValue:4");
    EXPECT_STREQ(record["ITEMS"][2]["OPTIONS"].GetString().c_str(), "ReturnValue:4");
    Dialog(4, "", "Note", "later", "Width:12");
    EXPECT_STREQ(record["ITEMS"][1]["OPTIONS"].GetString().c_str(), "Width:12");
    EXPECT_EQ(bstrView(Dialog(2, "", "Note", "", "").bstrVal), u"later");
}

// A modeless window keeps its state under the title's key and closing it
// answers 0; radio buttons share the variable of their group name; a
// minimised frame's variable is set again on every pass; a label is
// centred only with Center 1 and left out for other values.
TEST_F(ScriptDialogTest, CustomDialogWindowsRadioGroupsFramesAndLabels) {
    Dialog(0, "Dialog", "Live", "", "Version:-1;NonModal:1;Width:30;Height:12");
    // Each radio item stores its "Selected" in the group: the last one counts.
    Dialog(0, "Radio", "r0", "Group1", "Index:0;Selected:2");
    Dialog(0, "radio", "r1", "Group1", "Index:1;Selected:2");
    Dialog(0, "Radio", "r2", "Group1", "Index:2;Center:1;Disable:1;Selected:1");
    Dialog(0, "BeginFrame", "Box", "", "Minimized:Yes");
    Dialog(0, "Label", "Note", "shown", "Center:1");
    Dialog(0, "EndFrame", "", "", "");
    Dialog(0, "Label", "Plain", "left", "");
    Dialog(0, "Label", "Hidden", "never", "Center:2");
    EXPECT_EQ(Dialog(1, "", "", "", "Dynamic:Yes").iVal, -1);
    DialogPass pass = AwaitDialog("Live");
    const DialogPass::Widget* window = pass.Find(VQW_KIND_FLOATING, "Live");
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(pass.Find(VQW_KIND_DIALOG, "Live"), nullptr);
    EXPECT_EQ(window->flags, 0x800000u);
    EXPECT_EQ(window->a, 1);
    ASSERT_TRUE(window->hasNode);
    EXPECT_EQ(window->node.GetID(), static_cast<int32_t>(GetHash("Live")));

    const auto radios = pass.Of(VQW_KIND_RADIO);
    ASSERT_EQ(radios.size(), 3u);
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(radios[size_t(i)]->a, -1);
        EXPECT_EQ(radios[size_t(i)]->b, i);
        EXPECT_EQ(radios[size_t(i)]->node.GetID(), radios[0]->node.GetID()) << "one group variable";
    }
    EXPECT_EQ(radios[2]->flags, VQWF_DISABLED | 0x400000u);
    EXPECT_EQ(Dialog(2, "", "Group1", "", "").dblVal, 1.0);
    radios[2]->node = 2;  // the third button chosen
    EXPECT_EQ(Dialog(2, "", "Group1", "", "").dblVal, 2.0);

    EXPECT_NE(pass.Find(VQW_KIND_SMALL_LABEL, "shown"), nullptr);
    EXPECT_NE(pass.Find(VQW_KIND_LABEL, "left"), nullptr);
    EXPECT_EQ(pass.Find(VQW_KIND_LABEL, "never"), nullptr);
    EXPECT_EQ(pass.Find(VQW_KIND_SMALL_LABEL, "never"), nullptr);

    EXPECT_EQ(Dialog(2, "", "Box", "", "").dblVal, 1024.0);
    Dialog(4, "", "Box", "0", "");
    EXPECT_EQ(Dialog(2, "", "Box", "", "").dblVal, 0.0);
    pass = AwaitDialog("Live");
    EXPECT_EQ(Dialog(2, "", "Box", "", "").dblVal, 1024.0) << "set again by the pass";

    pass.Press(pass.Find(VQW_KIND_FLOATING, "Live"), gui);
    EXPECT_EQ(Dialog(3, "", "", "", "").iVal, 0);
    EXPECT_TRUE(NothingDeclared());
}

// A table carries its layout word and column count; frames start from
// their stored state and pass its kept bits on; a separator is a line; a
// shorter definition of the same version still declares the items stored
// beyond it.
TEST_F(ScriptDialogTest, CustomDialogTablesFramesAndItemsLeftFromALongerDefinition) {
    const uint32_t K = static_cast<uint32_t>(VQAUTOMATIONLib::AutomationModuleKey());
    auto declare = [&](bool longer) {
        Dialog(0, "Dialog", "Layout", "", "Version:4;Width:200;Height:90");
        Dialog(0, "BeginTable", "Grid", "", "Cols:3");
        Dialog(0, "Edit", "Name", "x", "Width:70");
        Dialog(0, "EndTable", "", "", "");
        Dialog(0, "BeginFrame", "Standard", "", "Cols:2");
        Dialog(0, "EndFrame", "", "", "");
        Dialog(0, "beginframe", "Compact", "", "Style:Small;Minimized:Yes");
        Dialog(0, "EndFrame", "", "", "");
        if (longer) {
            Dialog(0, "Separator", "", "", "");
            Dialog(0, "Label", "Tail", "last", "");
        }
    };
    declare(true);
    declare(false);
    EXPECT_EQ(Dialog(1, "", "", "", "Dynamic:Yes").iVal, -1);
    DialogPass pass = AwaitDialog("Layout");

    const DialogPass::Widget* grid = pass.Find(VQW_KIND_GRID, "");
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->flags, 1u);
    EXPECT_EQ(grid->a, 3);
    EXPECT_EQ(grid->layout, static_cast<int64_t>(static_cast<int32_t>(K + 793u)));
    bool sized = false, edit = false;
    for (const auto& p : pass.properties) {
        if (p.code == VQWP_SIZE && p.a == 200 && p.b == 90) sized = true;
        if (p.code == VQWP_SIZE && p.a == 70 && p.b == 0) edit = true;
    }
    EXPECT_TRUE(sized);
    EXPECT_TRUE(edit);

    const CVQVar states = (*gui->m_pCurrVars)["Widgets"][static_cast<int32_t>(K)];
    const DialogPass::Widget* standard = pass.Find(VQW_KIND_FRAME, "Standard");
    const DialogPass::Widget* compact = pass.Find(VQW_KIND_FRAME, "Compact");
    ASSERT_NE(standard, nullptr);
    ASSERT_NE(compact, nullptr);
    EXPECT_EQ(states[GetHash("Standard")].Get(0), 0x400);
    EXPECT_EQ(states[GetHash("Compact")].Get(0), 0x80400);
    EXPECT_EQ(standard->flags, 0x8400u);
    EXPECT_EQ(compact->flags, 0x88400u);
    EXPECT_EQ(standard->a, 2);
    // A state the widget system changed since: its kept bits reach the frame.
    states[GetHash("Standard")] = 0x10010000;
    pass = AwaitDialog("Layout");
    EXPECT_EQ(pass.Find(VQW_KIND_FRAME, "Standard")->flags, 0x10018000u);

    EXPECT_NE(pass.Find(VQW_KIND_SEPARATOR, ""), nullptr) << "the stored items stay declared";
    EXPECT_NE(pass.Find(VQW_KIND_LABEL, "last"), nullptr);
    ASSERT_FALSE(pass.widgets.empty());
    EXPECT_EQ(pass.widgets.back().kind, VQW_KIND_CLOSE_GROUP);
    pass.Press(pass.Find(VQW_KIND_DIALOG, "Layout"), gui);
    EXPECT_EQ(Dialog(3, "", "", "", "").iVal, 0);
}

// The declarations of a definition in order: a "Dialog" item whose
// NonModal option is neither 0 nor 1 opens no window but still sizes and
// opens the group; fields store under the control's key; a button that
// keeps the dialog open answers its item's index, a closing one its return
// value; one group close ends the pass. A definition with no "Dialog" item
// declares its items without a window (a label without its variable empty).
TEST_F(ScriptDialogTest, CustomDialogDeclaresItsItemsInOrderUnderTheirCommandKeys) {
    using namespace VQAUTOMATIONLib;
    const int32_t K = AutomationModuleKey();
    const auto key = [K](const char* command) {
        return static_cast<int32_t>(GetHash(command) + static_cast<uint32_t>(K));
    };
    Dialog(0, "Dialog", "Sequence", "", "Version:-1;NonModal:2;Width:50;Height:20");
    Dialog(0, "Edit", "E", "x", "Disable:1;Width:30");
    Dialog(0, "ComboBox", "C", "a;;b", "");
    Dialog(0, "CheckBox", "K", "1", "Center:1");
    Dialog(0, "Button", "Stay", "Stay", "CloseDialog:no");
    Dialog(0, "Button", "Go", "Go", "ReturnValue:5;Disable:1");
    Dialog(0, "Separator", "", "", "");
    EXPECT_EQ(Dialog(1, "", "", "", "Dynamic:Yes").iVal, -1);
    DialogPass pass = PassUntil(*world, gui, [](const DialogPass& p) { return p.Find(VQW_KIND_BUTTON, "Go"); });
    struct Want {
        int32_t kind;
        const char* text;
        uint32_t flags;
        int32_t a;
        VQCommandProc method;
        int32_t p1, p2, key;
    };
    const VQCommandProc oper = &CVQAutomationManager::Oper;
    const std::vector<Want> want = {
        {VQW_KIND_OPEN_GROUP, "", 0, 0, nullptr, 0, 0, 0},
        {VQW_KIND_EDIT, "", VQWF_DISABLED | 0x8000000u, 0, nullptr, 0, 0, K},
        {VQW_KIND_COMBO, "", 0x8000000u, 0, nullptr, 0, 0, K},
        {VQW_KIND_OPEN_GROUP, "", 0, 0, nullptr, 0, 0, 0},
        {VQW_KIND_MENU_ENTRY, "a", 0, 0, nullptr, 0, 0, 0},
        {VQW_KIND_MENU_ENTRY, "b", 0, 0, nullptr, 0, 0, 0},
        {VQW_KIND_CLOSE_GROUP, "", 0, 0, nullptr, 0, 0, 0},
        {VQW_KIND_CHECK, "", 0x400000u, 1, nullptr, 0, 0, K},
        {VQW_KIND_BUTTON, "Stay", 1, 0, oper, VQI_CUSTOM_BUTTON, 4,
         key("&CVQAutomationManager::Oper,GetParam_(VQI_CUSTOM_BUTTON),GetParam_(4)")},
        {VQW_KIND_BUTTON, "Go", VQWF_DISABLED | 1u, 0, oper, VQI_CUSTOM_RETURN, 5,
         key("&CVQAutomationManager::Oper,GetParam_(ButtonFunction),GetParam_(ButtonCode)")},
        {VQW_KIND_SEPARATOR, "", 0, 0, nullptr, 0, 0, 0},
        {VQW_KIND_CLOSE_GROUP, "", 0, 0, nullptr, 0, 0, 0},
    };
    ASSERT_EQ(pass.widgets.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& w = pass.widgets[i];
        EXPECT_EQ(w.kind, want[i].kind);
        EXPECT_EQ(w.text, want[i].text);
        EXPECT_EQ(w.flags, want[i].flags);
        EXPECT_EQ(w.a, want[i].a);
        if (want[i].key != 0) {
            EXPECT_TRUE(w.bound);
            EXPECT_EQ(w.method, want[i].method);
            EXPECT_EQ(w.p1, want[i].p1);
            EXPECT_EQ(w.p2, want[i].p2);
            EXPECT_EQ(w.key, want[i].key);
        }
    }
    bool windowSize = false, editSize = false;
    for (const auto& p : pass.properties) {
        if (p.code == VQWP_SIZE && p.a == 50 && p.b == 20 && p.after == 0) windowSize = true;
        if (p.code == VQWP_SIZE && p.a == 30 && p.b == 0 && p.after == 2) editSize = true;
    }
    EXPECT_TRUE(windowSize);
    EXPECT_TRUE(editSize);
    pass.Press(pass.Find(VQW_KIND_BUTTON, "Stay"), gui);
    EXPECT_EQ(Dialog(2, "", "Stay", "", "").dblVal, 1.0);
    EXPECT_EQ(Dialog(3, "", "", "", "").iVal, -1) << "the dialog stays";
    pass.Press(pass.Find(VQW_KIND_BUTTON, "Go"), gui);
    EXPECT_EQ(Dialog(3, "", "", "", "").iVal, 5);
    EXPECT_TRUE(NothingDeclared());

    RunFile() = "/scripts/bare.vbs";
    Dialog(0, "Label", "Note", "bare", "");
    EXPECT_EQ(Dialog(1, "", "", "", "Dynamic:Yes").iVal, -1);
    pass = PassUntil(*world, gui, [](const DialogPass& p) { return !p.widgets.empty(); });
    ASSERT_EQ(pass.widgets.size(), 2u);
    EXPECT_EQ(pass.widgets[0].kind, VQW_KIND_LABEL);
    EXPECT_EQ(pass.widgets[0].text, "") << "no definition started: its variable was never set up";
    EXPECT_EQ(pass.widgets[1].kind, VQW_KIND_CLOSE_GROUP);
    EXPECT_EQ(CVQAutomationManager::Oper(&Manager(), VQI_CUSTOM_RETURN, 0, gui), 0);
    EXPECT_TRUE(NothingDeclared());
}

TEST_F(ScriptDialogTest, FrameTogglesFollowTheSkinsLayout) {
    Dialog(0, "Dialog", "Frames", "", "Version:-1");
    Dialog(0, "BeginFrame", "Standard", "", "Cols:2");
    Dialog(0, "EndFrame", "", "", "");
    Dialog(0, "BeginFrame", "Compact", "", "Style:Small;Minimized:Yes");
    Dialog(0, "EndFrame", "", "", "");
    Dialog(0, "BeginFrame", "Plain", "", "Style:Simple");
    Dialog(0, "EndFrame", "", "", "");
    Dialog(0, "Button", "Go", "OK", "ReturnValue:1");
    auto shown = std::async(std::launch::async, [&] { return Dialog(1, "", "", "", ""); });
    const CVQVar custom = (*gui->m_pConfigVars)["Setup"]["Custom"];
    custom["Skin"] = 1;
    struct Case {
        int32_t skinMode;
        std::vector<uint32_t> toggles;  // of "Standard", then "Compact"; none for "Plain"
    };
    for (const Case& c : {Case{0, {0x80004, 0x80004}}, Case{VQ_SKIN_LEFT_EXPANDERS, {0x80005}}}) {
        custom["SkinMode"][1] = c.skinMode;
        const DialogPass pass = AwaitDialog("Frames");
        std::vector<uint32_t> toggles;
        for (const DialogPass::Widget* w : pass.Of(VQW_KIND_COLLAPSE)) toggles.push_back(w->flags);
        EXPECT_EQ(toggles, c.toggles) << c.skinMode;
        EXPECT_EQ(pass.Of(VQW_KIND_FRAME).size(), 3u);
        // The two framed styles store their name's key in the current-frame
        // word right before their frame; none starts a recording of frame names.
        std::vector<std::string> named;
        for (const auto& p : pass.properties) {
            EXPECT_NE(p.code, VQWP_RECORD_FRAME);
            if (p.code != VQWP_CURRENT_FRAME) continue;
            ASSERT_LT(p.after, pass.widgets.size());
            const auto& frame = pass.widgets[p.after];
            EXPECT_EQ(frame.kind, VQW_KIND_FRAME);
            EXPECT_EQ(static_cast<uint32_t>(static_cast<int32_t>(p.a)), GetHash(frame.text.c_str()));
            named.push_back(frame.text);
        }
        EXPECT_EQ(named, (std::vector<std::string>{"Standard", "Compact"}));
    }
    Press(AwaitDialog("Frames"), "OK");
    EXPECT_EQ(shown.get().iVal, 1);
}

TEST_F(ScriptDialogTest, ItemHelpersFollowTheirRules) {
    using VQAUTOMATIONLib::GetOptionValue;
    using VQAUTOMATIONLib::HashItemName;
    using VQAUTOMATIONLib::SplitText;
    EXPECT_EQ(HashItemName("A"), 0x08000041);
    EXPECT_EQ(HashItemName("ab"), 0x08000C21);
    EXPECT_EQ(HashItemName("AB"), 0x08000821);
    EXPECT_EQ(HashItemName("\xE9"), static_cast<int32_t>(0xFFFFFFE9u | 0x08000000u));
    EXPECT_EQ(HashItemName(nullptr), 0);
    const std::pair<const char*, const char*> options[][2] = {
        {{"Width", "Width:120;Height:40"}, {"120", ""}},
        {{"Height", "width:120;HEIGHT:40"}, {"40", ""}},
        {{"Height", "Width:120; Height:40"}, {"", ""}},
        {{"Style", "Style:Simple"}, {"simple", ""}},
        {{"Cols", "NonModal:1"}, {"", ""}},
        {{"Dynamic", "DYNAMIC:Yes"}, {"yes", ""}},
    };
    for (const auto& o : options)
        EXPECT_EQ(GetOptionValue(o[0].first, o[0].second), o[1].first) << o[0].second;
    EXPECT_EQ(SplitText("a##b", "#"), (std::vector<std::string>{"a", "", "b"}));
    EXPECT_EQ(SplitText("#b", "#"), (std::vector<std::string>{"", "b"}));
    EXPECT_EQ(SplitText("b#", "#"), (std::vector<std::string>{"b", ""}));
    EXPECT_EQ(SplitText("abc", "#"), (std::vector<std::string>{"abc"}));
    // Leading integers by the run-time rule: held at the 32-bit ends.
    using VQAUTOMATIONLib::LeadingInt;
    EXPECT_EQ(LeadingInt(" 42px"), 42);
    EXPECT_EQ(LeadingInt("px"), 0);
    EXPECT_EQ(LeadingInt("4294967295"), INT32_MAX);
    EXPECT_EQ(LeadingInt("-99999999999"), INT32_MIN);
}

// The answer command: each closing code writes its answer as an integer
// below the control's parameters and closes the pending dialog; a custom
// dialog's button only marks its item's variable; other codes do nothing.
TEST_F(ScriptDialogTest, TheAnswerCommandWritesEachCodesAnswerAndClosesTheDialog) {
    using namespace VQAUTOMATIONLib;
    const CVQVar answers = control->Parameters()["Params"][AutomationModuleKey()];
    struct Case {
        int32_t code, p2;
        const char* node;
        int32_t answer;
    } cases[] = {
        {VQI_CONFIG_RETURN, 5, "CONFIG_RETURN", 0},
        {VQI_WAIT_FOR_EVENT_RETURN, -1, "WAIT_FOR_EVENT_RETURN", -1},
        {VQI_WAIT_FOR_EVENT_RETURN, 1, "WAIT_FOR_EVENT_RETURN", 1},
        {VQI_NON_BLOCKING_RETURN, 3, "NON_BLOCKING_RETURN", 0},
        {VQI_INPUTBOX_RETURN, 3, "INPUTBOX_RETURN", 0},
        {VQI_FROMTO_RETURN, 3, "FROMTO_RETURN", 0},
        {VQI_MULTI_BUTTONS_RETURN, 4, "MULTI_BUTTONS_RETURN", 4},
        {VQI_CUSTOM_RETURN, 7, "CUSTOM_RETURN", 7},
    };
    const char* nodes[] = {"CONFIG_RETURN",      "WAIT_FOR_EVENT_RETURN", "NON_BLOCKING_RETURN",
                           "INPUTBOX_RETURN",    "FROMTO_RETURN",         "MULTI_BUTTONS_RETURN",
                           "CUSTOM_RETURN"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.node);
        for (const char* node : nodes) answers[node] = -5;
        Manager().SetPending(VQPD_FROM_TO);
        EXPECT_EQ(CVQAutomationManager::Oper(&Manager(), c.code, c.p2, gui), 0);
        EXPECT_EQ(answers[c.node].GetKind(), VQ_INT);
        for (const char* node : nodes)
            EXPECT_EQ(answers[node].Get(-99), node == std::string(c.node) ? c.answer : -5) << node;
        EXPECT_EQ(Manager().Pending(), VQPD_NONE);
    }

    // Codes outside the table: nothing written, the dialog stays.
    for (const int32_t code : {2, 3, 12, 15, 18, -1}) {
        for (const char* node : nodes) answers[node] = -5;
        Manager().SetPending(VQPD_MULTI_BUTTONS);
        EXPECT_EQ(CVQAutomationManager::Oper(&Manager(), code, 1, gui), 0) << code;
        for (const char* node : nodes) EXPECT_EQ(answers[node].Get(-99), -5) << code << " " << node;
        EXPECT_EQ(Manager().Pending(), VQPD_MULTI_BUTTONS) << code;
    }

    // A custom dialog's button: the variable of the item's name, by letter case.
    const CVQVar record = control->CurrentData()["Locals"][AutomationModuleKey()]["CUSTOM_DIALOG"]
                                                [GetHash("/scripts/sample.vbs")];
    record["ITEMS"][3]["NAME"] = "Apply";
    Manager().SetPending(VQPD_CUSTOM);
    EXPECT_EQ(CVQAutomationManager::Oper(&Manager(), VQI_CUSTOM_BUTTON, 3, gui), 0);
    EXPECT_EQ(record["VARIABLES"][HashItemName("Apply")]["VALUE"].Get(0), 1);
    EXPECT_FALSE(record["VARIABLES"][HashItemName("APPLY")]["VALUE"].Exists());
    EXPECT_EQ(Manager().Pending(), VQPD_CUSTOM);
    Manager().SetPending(VQPD_NONE);
}

// A record whose "ActiveItem" holds no position of a list (a damaged saved
// copy) refuses the next declaration and keeps what it holds; the last
// position a list has still takes an item.
TEST_F(ScriptDialogTest, ADamagedItemCountRefusesTheDeclarationAndKeepsTheRecord) {
    using VQAUTOMATIONLib::AutomationModuleKey;
    using VQAUTOMATIONLib::HashItemName;
    const CVQVar record = control->CurrentData()["Locals"][AutomationModuleKey()]["CUSTOM_DIALOG"]
                                                [GetHash("/scripts/sample.vbs")];
    Dialog(0, "Dialog", "Run", "", "Version:1");
    Dialog(0, "Edit", "Sample", "A1", "");
    ASSERT_EQ(record["ITEMS"].GetSize(), 2);
    for (const int32_t damaged : {INT32_MAX, 4096, -1, INT32_MIN}) {
        SCOPED_TRACE(damaged);
        record["ActiveItem"] = damaged;
        Variant result;
        EXPECT_EQ(control->Dialog(0, Text("Edit"), Text("Later"), Text("B2"), Text(""), &result),
                  E_FAIL);
        EXPECT_EQ(record["ActiveItem"].Get(0), damaged);
        EXPECT_EQ(record["ITEMS"].GetSize(), 2);
        EXPECT_FALSE(record["VARIABLES"][HashItemName("Later")].Exists());
    }
    record["ActiveItem"] = 4095;
    Dialog(0, "Edit", "Last", "C3", "");
    EXPECT_EQ(record["ActiveItem"].Get(0), 4096);
    EXPECT_STREQ(record["ITEMS"][4095]["NAME"].GetString().c_str(), "Last");
    EXPECT_EQ(record["VARIABLES"][HashItemName("Last")]["INDEX"].Get(0), 4095);
    // A new "Dialog" declaration starts the count again.
    Dialog(0, "Dialog", "Run", "", "Version:1");
    EXPECT_EQ(record["ActiveItem"].Get(0), 1);
    EXPECT_STREQ(record["VARIABLES"][HashItemName("Sample")]["VALUE"].GetString().c_str(), "A1");
}

// Dialog buttons are bound to the answer command under the key of their
// command text plus the control's key; fields only store, under the
// control's key.
TEST_F(ScriptDialogTest, DialogButtonsAndFieldsAreBoundUnderTheirCommandKeys) {
    using namespace VQAUTOMATIONLib;
    const uint32_t K = static_cast<uint32_t>(AutomationModuleKey());
    auto range = std::async(std::launch::async, [&] { return MessageEx("Range#100#200#Span", 4); });
    const DialogPass pass = AwaitDialog("Span");
    const int32_t okKey = static_cast<int32_t>(
        GetHash("&CVQAutomationManager::Oper,GetParam_(VQI_FROMTO_RETURN),GetParam_(0)") + K);
    for (const DialogPass::Widget* w :
         {pass.Find(VQW_KIND_BUTTON, "OK"), pass.Find(VQW_KIND_DIALOG, "Span")}) {
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->method, &CVQAutomationManager::Oper);
        EXPECT_EQ(w->object, &Manager());
        EXPECT_EQ(w->p1, VQI_FROMTO_RETURN);
        EXPECT_EQ(w->p2, 0);
        EXPECT_EQ(w->key, okKey);
    }
    for (const DialogPass::Widget* w : pass.Of(VQW_KIND_EDIT)) {
        EXPECT_TRUE(w->bound);
        EXPECT_EQ(w->method, nullptr);
        EXPECT_EQ(w->p1, 0);
        EXPECT_EQ(w->p2, 0);
        EXPECT_EQ(w->key, static_cast<int32_t>(K));
    }
    Press(pass, "OK");
    EXPECT_EQ(range.get(), "100#200");
}

TEST_F(ScriptDialogTest, ScriptParametersOutlastTheRunAndTheConfigurationDialogEditsThem) {
    auto declare = [&](const char* name, double value) {
        Variant var;
        VQAUTOMATIONLib::SetDouble(var, value);
        VARIANT ref{};
        ref.vt = VT_BYREF | VT_VARIANT;
        ref.pvarVal = &var;
        int32_t r = -1;
        EXPECT_EQ(control->SetSingleScriptParam(Text(name), Text("mm/s"), &ref, 0, &r), S_OK);
        EXPECT_EQ(var.vt, VT_R8);
        return var.dblVal;
    };
    EXPECT_EQ(declare("Speed", 2.5), 2.5);
    {
        Variant path;
        VQAUTOMATIONLib::SetText(path, "/data/in");
        VARIANT ref{};
        ref.vt = VT_BYREF | VT_VARIANT;
        ref.pvarVal = &path;
        int32_t r = -1;
        control->SetSingleScriptParam(Text("Spectrum"), Text("BrowseOpenFile;Choose a spectrum;k6s"),
                                      &ref, 0, &r);
        EXPECT_EQ(bstrView(path.bstrVal), u"/data/in");
    }
    auto configured = std::async(std::launch::async, [&] {
        int32_t r = -1;
        control->SetScriptParamOptions(Text("Moves the stage"), 0, &r);
        return r;
    });
    DialogPass pass = AwaitDialog("Script Configuration");
    EXPECT_NE(pass.Find(VQW_KIND_LABEL, "Moves the stage"), nullptr);
    EXPECT_NE(pass.Find(VQW_KIND_LABEL, "mm/s"), nullptr);
    EXPECT_EQ(pass.Find(VQW_KIND_LABEL, "BrowseOpenFile;Choose a spectrum;k6s"), nullptr);
    EXPECT_NE(pass.Find(VQW_KIND_CHECK, "Show config on startup"), nullptr);
    const auto values = pass.Of(VQW_KIND_EDIT);
    ASSERT_EQ(values.size(), 2u);
    values[0]->node = 4.0;  // the user types 4
    kestrola::ui::setFileDialogAnswerForTests(u"/data/b.k6s");
    Press(pass, "Browse");
    kestrola::ui::setFileDialogAnswerForTests(std::nullopt);
    EXPECT_EQ(Manager().LastChooserForTests().title, u"Choose a spectrum");
    EXPECT_EQ(Manager().LastChooserForTests().filter, u"k6s (*.k6s)|*.k6s||");
    EXPECT_STREQ(values[1]->node.GetString().c_str(), "/data/b.k6s");
    Press(pass, "OK");
    EXPECT_EQ(configured.get(), 0);

    // The next run reads the user's value, whatever the script's default.
    EXPECT_EQ(declare("Speed", 2.5), 4.0);
    EXPECT_EQ(declare("SPEED", 9.0), 4.0);

    // Mode 2 dialog never again; mode 1 every time, without the box.
    int32_t r = -1;
    control->SetScriptParamOptions(Text("d"), 2, &r);
    EXPECT_TRUE(NothingDeclared());
    auto always = std::async(std::launch::async, [&] {
        int32_t r1 = -1;
        control->SetScriptParamOptions(Text("d"), 1, &r1);
        return r1;
    });
    pass = AwaitDialog("Script Configuration");
    EXPECT_EQ(pass.Find(VQW_KIND_CHECK, "Show config on startup"), nullptr);
    Press(pass, "OK");
    EXPECT_EQ(always.get(), 0);
}

// Rows of the configuration dialog: a unit names a browse kind only in its
// exact spelling; a row without a name is left out and the browse button of
// a later row still fills that row's own value; cancelling empties it.
TEST_F(ScriptDialogTest, ConfigurationRowsBrowseOnlyForTheirExactKindsAndCancelEmptiesTheValue) {
    auto declare = [&](const char* name, const char* unit, const char* value) {
        Variant var;
        VQAUTOMATIONLib::SetText(var, value);
        VARIANT ref{};
        ref.vt = VT_BYREF | VT_VARIANT;
        ref.pvarVal = &var;
        int32_t r = -1;
        EXPECT_EQ(control->SetSingleScriptParam(Text(name), Text(unit), &ref, 0, &r), S_OK);
    };
    declare("Speed", "mm/s", "2");
    declare("", "BrowseSaveFile;Hidden;txt", "/hidden");
    declare("Data", "BrowseForFolder;Pick the data folder", "/data/old");
    declare("Spectrum", "browseopenfile;Choose a spectrum;k6s", "/data/in.k6s");
    auto configured = std::async(std::launch::async, [&] {
        int32_t r = -1;
        control->SetScriptParamOptions(Text("Rows"), 0, &r);
        return r;
    });
    DialogPass pass = AwaitDialog("Script Configuration");
    std::vector<std::string> labels;
    for (const DialogPass::Widget* w : pass.Of(VQW_KIND_LABEL)) labels.push_back(w->text);
    EXPECT_EQ(labels, (std::vector<std::string>{"Rows", "Speed", "mm/s", "Data", "Spectrum",
                                                 "browseopenfile;Choose a spectrum;k6s"}));
    EXPECT_EQ(pass.Of(VQW_KIND_EDIT).size(), 3u);
    ASSERT_EQ(pass.Of(VQW_KIND_BUTTON).size(), 2u) << "one Browse, and OK";
    const CVQVar browse = control->Configuration()["Setup"][VQAUTOMATIONLib::AutomationModuleKey()]["BROWSE"];
    EXPECT_STREQ(browse[2]["TYPE"].GetString().c_str(), "BrowseForFolder");
    EXPECT_STREQ(browse[2]["TITLE"].GetString().c_str(), "Pick the data folder");
    EXPECT_STREQ(browse[2]["EXTENTION"].GetString().c_str(), "");
    EXPECT_FALSE(browse[1]["TYPE"].Exists()) << "the row without a name declares nothing";

    const CVQVar value = pass.Of(VQW_KIND_EDIT)[1]->node;
    Manager().SetBrowseFolder(u"/data/start");  // the start folder the script chose
    kestrola::ui::setFolderDialogAnswerForTests(u"/data/new");
    Press(pass, "Browse");
    EXPECT_EQ(Manager().LastChooserForTests().kind, 2);
    EXPECT_EQ(Manager().LastChooserForTests().folder, u"/data/start");
    EXPECT_EQ(Manager().LastChooserForTests().title, u"Pick the data folder");
    EXPECT_STREQ(value.GetString().c_str(), "/data/new");
    kestrola::ui::setFolderDialogAnswerForTests(u"");
    Press(pass, "Browse");
    kestrola::ui::setFolderDialogAnswerForTests(std::nullopt);
    EXPECT_STREQ(value.GetString().c_str(), "") << "a cancelled browse empties the value";
    Press(pass, "OK");
    EXPECT_EQ(configured.get(), 0);
}

// A save row asks for a file to write, with the overwrite question; a row
// without an extension still gets its one filter entry; a value chosen for
// one row never lands in another's.
TEST_F(ScriptDialogTest, ConfigurationSaveRowsAskToOverwriteAndFilterByTheirOwnExtension) {
    auto declare = [&](const char* name, const char* unit, const char* value) {
        Variant var;
        VQAUTOMATIONLib::SetText(var, value);
        VARIANT ref{};
        ref.vt = VT_BYREF | VT_VARIANT;
        ref.pvarVal = &var;
        int32_t r = -1;
        EXPECT_EQ(control->SetSingleScriptParam(Text(name), Text(unit), &ref, 0, &r), S_OK);
    };
    declare("Report", "BrowseSaveFile;Save the report;txt", "/out/old.txt");
    declare("Log", "BrowseSaveFile;Save the log", "/out/old.log");
    auto configured = std::async(std::launch::async, [&] {
        int32_t r = -1;
        control->SetScriptParamOptions(Text("Saves"), 0, &r);
        return r;
    });
    DialogPass pass = AwaitDialog("Script Configuration");
    const auto edits = pass.Of(VQW_KIND_EDIT);
    ASSERT_EQ(edits.size(), 2u);
    std::vector<const DialogPass::Widget*> browse;
    for (const DialogPass::Widget* w : pass.Of(VQW_KIND_BUTTON))
        if (w->text == "Browse") browse.push_back(w);
    ASSERT_EQ(browse.size(), 2u);
    const struct {
        size_t row;
        const char16_t* answer;
        const char16_t *title, *filter;
    } cases[] = {{1, u"/out/run.log", u"Save the log", u" (*.)|*.||"},
                 {0, u"/out/run.txt", u"Save the report", u"txt (*.txt)|*.txt||"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        kestrola::ui::setFileDialogAnswerForTests(std::u16string(c.answer));
        pass.Press(browse[c.row], gui);
        kestrola::ui::setFileDialogAnswerForTests(std::nullopt);
        const auto asked = Manager().LastChooserForTests();
        EXPECT_EQ(asked.kind, 1);
        EXPECT_TRUE(asked.overwritePrompt);
        EXPECT_FALSE(asked.mustExist);
        EXPECT_EQ(asked.title, c.title);
        EXPECT_EQ(asked.filter, c.filter);
        EXPECT_EQ(kestrola::os::cp1252ToUtf16(edits[c.row]->node.GetString().c_str()), c.answer);
    }
    EXPECT_STREQ(edits[0]->node.GetString().c_str(), "/out/run.txt");
    EXPECT_STREQ(edits[1]->node.GetString().c_str(), "/out/run.log");
    Press(pass, "OK");
    EXPECT_EQ(configured.get(), 0);
}

// An open row asks for an existing file under its own title and extension,
// and the unit column shows the button, not the unit text.
TEST_F(ScriptDialogTest, ConfigurationOpenRowsAskForAFileOfTheirExtension) {
    Variant var;
    VQAUTOMATIONLib::SetText(var, "/data/in.k6s");
    VARIANT ref{};
    ref.vt = VT_BYREF | VT_VARIANT;
    ref.pvarVal = &var;
    int32_t r = -1;
    EXPECT_EQ(control->SetSingleScriptParam(Text("Spectrum"), Text("BrowseOpenFile;Choose a spectrum;k6s"),
                                            &ref, 0, &r),
              S_OK);
    auto configured = std::async(std::launch::async, [&] {
        int32_t answer = -1;
        control->SetScriptParamOptions(Text("Open"), 0, &answer);
        return answer;
    });
    DialogPass pass = AwaitDialog("Script Configuration");
    std::vector<std::string> labels;
    for (const DialogPass::Widget* w : pass.Of(VQW_KIND_LABEL)) labels.push_back(w->text);
    EXPECT_EQ(labels, (std::vector<std::string>{"Open", "Spectrum"}));
    const auto edits = pass.Of(VQW_KIND_EDIT);
    ASSERT_EQ(edits.size(), 1u);
    kestrola::ui::setFileDialogAnswerForTests(std::u16string(u"/data/next.k6s"));
    Press(pass, "Browse");
    kestrola::ui::setFileDialogAnswerForTests(std::nullopt);
    const auto asked = Manager().LastChooserForTests();
    EXPECT_EQ(asked.kind, 0);
    EXPECT_FALSE(asked.overwritePrompt);
    EXPECT_EQ(asked.title, u"Choose a spectrum");
    EXPECT_EQ(asked.filter, u"k6s (*.k6s)|*.k6s||");
    EXPECT_STREQ(edits[0]->node.GetString().c_str(), "/data/next.k6s");
    Press(pass, "OK");
    EXPECT_EQ(configured.get(), 0);
}

TEST_F(ScriptDialogTest, InternalParametersAndThePlaceholders) {
    auto call = [&](int32_t mode, VARIANT& var) {
        VARIANT ref{};
        ref.vt = VT_BYREF | VT_VARIANT;
        ref.pvarVal = &var;
        int32_t r = -1;
        control->SetSingleScriptParam(Text("Counter"), Text(""), &ref, mode, &r);
        return r;
    };
    Variant v;
    VQAUTOMATIONLib::SetDouble(v, 17);
    call(2, v);
    Variant back;
    VQAUTOMATIONLib::SetDouble(back, 0);
    call(3, back);
    EXPECT_EQ(back.dblVal, 17.0);
    call(6, v);
    call(3, back);
    EXPECT_EQ(back.dblVal, 0.0);
    // A call with no value at all is refused.
    int32_t r = 0;
    control->SetSingleScriptParam(Text("x"), Text(""), nullptr, 0, &r);
    EXPECT_EQ(r, E_INVALIDARG);
    // An expression (a value given as it is) is stored by the setting modes.
    Variant sum;
    VQAUTOMATIONLib::SetDouble(sum, 18);
    for (int32_t mode : {1, 2}) {
        r = -1;
        control->SetSingleScriptParam(Text("Counter"), Text(""), &sum, mode, &r);
        EXPECT_EQ(r, 0) << mode;
    }
    call(3, back);
    EXPECT_EQ(back.dblVal, 18.0);
    Variant declared;
    VQAUTOMATIONLib::SetDouble(declared, 2);
    call(0, declared);
    EXPECT_EQ(declared.dblVal, 18.0) << "the user parameter set by mode 1";

    Variant names, units, types, values;
    EXPECT_EQ(control->GetConfigParam(&names, &units, &types, &values, &r), S_OK);
    EXPECT_EQ(r, 0);
    for (const Variant* a : {&names, &units, &types, &values}) {
        ASSERT_EQ(a->vt, VT_ARRAY | VT_VARIANT);
        VQAUTOMATIONLib::CVQArrayElements elements(a->parray);
        ASSERT_EQ(elements.Count(), 10u);
        for (uint64_t i = 0; i < 10; ++i) EXPECT_EQ(elements.At(i)->vt, VT_EMPTY);
    }
    {
        // The motor placeholders empty the script's variables, also when
        // they come lent by reference.
        Variant action, position;
        VQAUTOMATIONLib::SetDouble(action, 5);
        VQAUTOMATIONLib::SetText(position, "six");
        VARIANT refs[2]{};
        Variant* held[2] = {&action, &position};
        for (int i = 0; i < 2; ++i) {
            refs[i].vt = VT_BYREF | VT_VARIANT;
            refs[i].pvarVal = held[i];
        }
        r = -1;
        EXPECT_EQ(control->GetMotorAction(&refs[0], &refs[1], &r), S_OK);
        EXPECT_EQ(r, 0);
        EXPECT_EQ(action.vt, VT_EMPTY);
        EXPECT_EQ(position.vt, VT_EMPTY);
    }
    for (auto member : {&CVQAutomationCtrl::SaveConfig, &CVQAutomationCtrl::LoadConfig}) {
        r = -1;
        (control.get()->*member)(Text("a.ini"), 1, &r);
        EXPECT_EQ(r, 0);
    }
    r = -1;
    control->SetMotorInfo(1.0, 2, &r);
    EXPECT_EQ(r, 0);
}

// A value that is no number and no text (a Null) cannot be stored: the call
// fails with the conversion's status, the name and unit are written before
// it and no value is; declaring afterwards stores the script's default.
TEST_F(ScriptDialogTest, AScriptParameterThatIsNoNumberFailsAndStoresNoValue) {
    using namespace VQAUTOMATIONLib;
    const uint32_t script =
        GetHash(control->Parameters()["Params"]["VQScript"]["RunFilePath"].GetString().c_str());
    const CVQVar S = control->Configuration()["Setup"][AutomationModuleKey()]["SingleScriptParams"]
                                             [script][GetHash("Gain")];
    for (int32_t mode : {1, 2}) {
        Variant null;
        null.vt = VT_NULL;
        int32_t r = -1;
        EXPECT_NE(control->SetSingleScriptParam(Text("Gain"), Text("dB"), &null, mode, &r), S_OK)
            << mode;
    }
    EXPECT_STREQ(S["Name"].GetString().c_str(), "Gain");
    EXPECT_STREQ(S["Unit"].GetString().c_str(), "dB");
    EXPECT_FALSE(S["Value"].Exists());
    Variant var;
    SetDouble(var, 3.5);
    VARIANT ref{};
    ref.vt = VT_BYREF | VT_VARIANT;
    ref.pvarVal = &var;
    int32_t r = -1;
    EXPECT_EQ(control->SetSingleScriptParam(Text("Gain"), Text("dB"), &ref, 0, &r), S_OK);
    EXPECT_EQ(S["Value"].Get(0.0), 3.5);
    EXPECT_EQ(var.dblVal, 3.5);
}

// A reference that refers to nothing (an outside caller's malformed
// argument) is written in place, never followed.
TEST_F(ScriptDialogTest, AReferenceToNothingIsNotFollowed) {
    int32_t r = -1;
    VARIANT dangling{};
    dangling.vt = VT_BYREF | VT_VARIANT;
    dangling.pvarVal = nullptr;
    // Declaring cannot read it as a value and fails; reading back writes it.
    EXPECT_NE(control->SetSingleScriptParam(Text("Rate"), Text(""), &dangling, 0, &r), S_OK);
    EXPECT_EQ(control->SetSingleScriptParam(Text("Rate"), Text(""), &dangling, 3, &r), S_OK);
    EXPECT_EQ(dangling.vt, VT_R8);
    dangling.vt = VT_BYREF | VT_VARIANT;
    dangling.pvarVal = nullptr;
    Variant names;
    EXPECT_EQ(control->GetConfigParam(&names, &dangling, nullptr, nullptr, &r), S_OK);
    EXPECT_EQ(dangling.vt, VT_ARRAY | VT_VARIANT);
    VariantClear(&dangling);
}

// A script passes its variable by reference through late binding: declaring
// and reading back write into that variable; a literal is stored as it is.
TEST_F(ScriptDialogTest, ScriptParametersReachTheScriptsVariableThroughLateBinding) {
    IDispatch* dispatch = control.get();
    auto call = [&](Variant& var, int32_t mode, bool byReference) {
        Variant args[4];
        VQAUTOMATIONLib::SetText(args[0], "Speed");
        VQAUTOMATIONLib::SetText(args[1], "mm/s");
        if (byReference) {
            args[2].vt = VT_BYREF | VT_VARIANT;
            args[2].pvarVal = &var;
        } else {
            VariantCopy(&args[2], &var);
        }
        args[3].vt = VT_I4;
        args[3].lVal = mode;
        Variant result;
        EXPECT_EQ(kestrola::com::callMethod(dispatch, u"SetSingleScriptParam", args, &result),
                  S_OK);
        if (byReference) args[2].vt = VT_EMPTY;  // the variable stays the caller's
        return result.vt == VT_I4 ? result.lVal : -12345;
    };
    struct Case {
        int32_t mode;
        double given;
        bool byReference;
        double after;
    } cases[] = {
        {0, 2.5, true, 2.5},   // first run: the default is stored and kept
        {1, 4.0, false, 4.0},  // the dialog's value, given as a literal
        {0, 2.5, true, 4.0},   // next run: the stored value replaces the default
        {2, 17.0, false, 17.0},
        {3, 0.0, true, 17.0},  // the internal value comes back
    };
    for (const Case& c : cases) {
        Variant var;
        VQAUTOMATIONLib::SetDouble(var, c.given);
        EXPECT_EQ(call(var, c.mode, c.byReference), 0) << c.mode;
        ASSERT_EQ(var.vt, VT_R8) << c.mode;
        EXPECT_EQ(var.dblVal, c.after) << c.mode;
    }
    Variant text;
    VQAUTOMATIONLib::SetText(text, "/data/in");
    Variant args[4];
    VQAUTOMATIONLib::SetText(args[0], "Folder");
    VQAUTOMATIONLib::SetText(args[1], "");
    args[2].vt = VT_BYREF | VT_VARIANT;
    args[2].pvarVal = &text;
    args[3].vt = VT_I4;
    args[3].lVal = 0;
    EXPECT_EQ(kestrola::com::callMethod(dispatch, u"SetSingleScriptParam", args), S_OK);
    args[2].vt = VT_EMPTY;
    ASSERT_EQ(text.vt, VT_BSTR);
    EXPECT_EQ(bstrView(text.bstrVal), u"/data/in");
}

TEST_F(ScriptDialogTest, SmallServices) {
    const CVQVar P = control->Parameters()["Params"];
    struct Case {
        int32_t trigger, acqMode;
        const char* mode;
        int32_t answer;
    } cases[] = {
        {0, 0, "beforeacq", 1}, {7, 0, "BeforeAll", 1}, {7, 0, "BeforeAcq", 0},
        {5, 0, "AfterDark", 1}, {1, 0, "AFTERACQ", 1},  {8, 0, "AfterAll", 1},
        {3, 0x2000, "Dark", 1}, {0, 0, "Dark", 0},      {0, 0, "", 0},
        {0, 0, "Sometime", 0},
    };
    for (const Case& c : cases) {
        P["VQScript"]["TRIGGER_MODE"] = c.trigger;
        P["VQAcquisition"]["AcqMode"] = c.acqMode;
        int32_t r = -1;
        control->GetTriggerMode(Text(c.mode), &r);
        EXPECT_EQ(r, c.answer) << c.mode << " " << c.trigger;
    }
    // A script no trigger started: the node is missing and reads as 0.
    P["VQScript"]["TRIGGER_MODE"] = 1;
    P["VQScript"]["TRIGGER_MODE"].Remove(1);
    ASSERT_FALSE(P["VQScript"]["TRIGGER_MODE"].Exists());
    for (const auto& [mode, answer] : {std::pair{"BEFOREACQ", 1}, std::pair{"AfterAcq", 0}}) {
        int32_t r = -1;
        control->GetTriggerMode(Text(mode), &r);
        EXPECT_EQ(r, answer) << mode;
    }

    Variant error;
    control->GetLastErrorInfo(&error);
    ASSERT_EQ(error.vt, VT_BSTR);
    EXPECT_EQ(bstrView(error.bstrVal), u"");
    P[VQAUTOMATIONLib::AutomationModuleKey()]["SCRIPT_PARAMS"]["LAST_ERROR"] = "Line 4: Type mismatch";
    Variant error2;
    control->GetLastErrorInfo(&error2);
    EXPECT_EQ(bstrView(error2.bstrVal), u"Line 4: Type mismatch");

    for (double t : {0.0, -5.0, std::nan("")}) {
        int32_t r = -1;
        control->Pause(t, &r);
        EXPECT_EQ(r, 0);
    }
    // A stop cuts a long pause short.
    control->Status()->m_pStopWord->fetch_or(control->Status()->m_nStopMask);
    int32_t r = -1;
    control->Pause(1e9, &r);
    EXPECT_EQ(r, 0);
    control->Status()->m_pStopWord->fetch_and(~control->Status()->m_nStopMask);

    BSTR translated = nullptr;
    control->Translate(Text("Laser"), &translated);
    EXPECT_EQ(bstrView(translated), u"Laser");
    SysFreeString(translated);
}

// Translate hands the text to the root's translation service with a buffer
// of 1000 characters and answers what it wrote, cut to that buffer when the
// service fills all of it; the error text comes back from the narrow code
// page, and the tick count is the counter as a signed word, also before the
// program runs.
TEST_F(ScriptDialogTest, TranslateErrorTextAndTickCountAnswerTheirSources) {
    std::vector<int32_t> capacities;
    ASSERT_TRUE(root.Calls().Register(
        VQR_TRANSLATE, VQCallLock::Unlocked, [&capacities](VQGeneralCall& c, int32_t& r) {
            capacities.push_back(c.i1);
            auto* out = static_cast<char16_t*>(c.p2);
            const std::string text = static_cast<const char*>(c.p1);
            if (text == "Laser") {
                const std::u16string_view translated = u"L\u00e1ser";
                std::copy(translated.begin(), translated.end(), out);
                out[translated.size()] = 0;
            } else if (text == "Everything") {
                std::fill(out, out + c.i1, u'x');  // no room left for the zero
            }
            r = 1;
            return true;
        }));
    const struct {
        const char* text;
        std::u16string answer;
    } cases[] = {{"Laser", u"L\u00e1ser"},
                 {"Everything", std::u16string(999, u'x')},
                 {"Untranslated", u"Untranslated"}};
    for (const auto& c : cases) {
        BSTR translated = nullptr;
        EXPECT_EQ(control->Translate(Text(c.text), &translated), S_OK);
        EXPECT_EQ(bstrView(translated), c.answer) << c.text;
        SysFreeString(translated);
    }
    EXPECT_EQ(capacities, (std::vector<int32_t>{1000, 1000, 1000}));
    root.Calls().Register(VQR_TRANSLATE, VQCallLock::Unlocked, {});

    const CVQVar lastError = control->Parameters()["Params"][VQAUTOMATIONLib::AutomationModuleKey()]
                                                  ["SCRIPT_PARAMS"]["LAST_ERROR"];
    for (const auto& [stored, answer] :
         {std::pair<const char*, std::u16string>{nullptr, u""},
          {"Line 7: 5 \xB5m too far", u"Line 7: 5 \u00b5m too far"}}) {
        if (stored) lastError = stored;
        Variant error;
        EXPECT_EQ(control->GetLastErrorInfo(&error), S_OK);
        ASSERT_EQ(error.vt, VT_BSTR);
        EXPECT_NE(error.bstrVal, nullptr);
        EXPECT_EQ(bstrView(error.bstrVal), answer);
    }

    kestrola::os::holdTickCountForTests(0xFFFFFFF6u);
    int32_t ticks = 0;
    EXPECT_EQ(control->TickCount(&ticks), S_OK);
    EXPECT_EQ(ticks, -10) << "the counter just before it wraps";
    kestrola::os::holdTickCountForTests(1234);
    auto unbound = makeObject<CVQAutomationCtrl>();
    EXPECT_EQ(unbound->TickCount(&ticks), S_OK);
    EXPECT_EQ(ticks, 1234);
    kestrola::os::resetTickCountForTests();
}

// Pause on the program's clock: it lasts its time, to within one sleep of
// at most 100 ms, and a stop requested during it ends it within one sleep.
TEST_F(ScriptDialogTest, APauseLastsItsTimeAndAStopEndsItWithinOneSleep) {
    // A test clock that requests the script's stop once it has moved stopAt.
    class StoppingClock final : public kestrola::os::Clock {
    public:
        kestrola::os::TestClock inner;
        std::chrono::milliseconds stopAt{-1};
        CVQStatus* status = nullptr;
        std::chrono::milliseconds longest{0};
        time_point now() override { return inner.now(); }
        bool sleepUntil(time_point deadline, const std::atomic<bool>* cancel) override {
            longest = std::max(longest, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now()));
            const bool done = inner.sleepUntil(deadline, cancel);
            if (stopAt.count() >= 0 && inner.elapsed() >= stopAt) status->m_pStopWord->fetch_or(status->m_nStopMask);
            return done;
        }
        bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wake, time_point deadline,
                       const std::function<bool()>& done) override {
            return inner.waitUntil(lock, wake, deadline, done);
        }
        void interrupt() override { inner.interrupt(); }
    } clock;
    clock.status = control->Status();
    kestrola::os::installClockForTests(&clock);
    int32_t r = -1;
    control->Pause(250, &r);
    EXPECT_EQ(r, 0);
    EXPECT_GE(clock.inner.elapsed(), std::chrono::milliseconds(250));
    EXPECT_LE(clock.inner.elapsed(), std::chrono::milliseconds(350));
    EXPECT_LE(clock.longest, std::chrono::milliseconds(100));

    const auto before = clock.inner.elapsed();
    clock.stopAt = before + std::chrono::milliseconds(1000);
    control->Pause(60000, &r);
    EXPECT_EQ(r, 0);
    EXPECT_GE(clock.inner.elapsed() - before, std::chrono::milliseconds(1000));
    EXPECT_LE(clock.inner.elapsed() - before, std::chrono::milliseconds(1100)) << "ends within one sleep of the stop";
    control->Status()->m_pStopWord->fetch_and(~control->Status()->m_nStopMask);
    kestrola::os::installClockForTests(nullptr);
}

TEST_F(ScriptDialogTest, WithoutAGuiTheHeadlessQuestionsAnswerAndLog) {
    Manager().ResetForTests(false);  // no GUI pass has run
    VQHeadlessPrompt().ClearLog();
    EXPECT_EQ(Message("Saved", 0), 0);
    EXPECT_EQ(Message("Go on?#Check", 22), 1);  // the default button, Yes
    EXPECT_EQ(Message("Choose$Title#A#B", 19), 0);
    EXPECT_EQ(Message("Wait", 7), 0);
    EXPECT_EQ(MessageEx("Name?#Sample#Input", 0), "Sample");
    EXPECT_EQ(MessageEx("Range#100#200", 4), "100#200");
    EXPECT_EQ(MessageEx("Text (*.txt)|*.txt||", 1), "");
    Dialog(0, "Dialog", "Mine", "", "Version:1");
    EXPECT_EQ(Dialog(1, "", "", "", "").iVal, 0);
    int32_t r = -1;
    control->SetScriptParamOptions(Text("Configure"), 0, &r);
    EXPECT_EQ(r, 0);
    const auto asked = VQHeadlessPrompt().Asked();
    ASSERT_GE(asked.size(), 9u);
    EXPECT_EQ(asked[0].text, u"Saved");
    EXPECT_EQ(asked[2].title, u"Title");
}

}  // namespace
}  // namespace automation_test
