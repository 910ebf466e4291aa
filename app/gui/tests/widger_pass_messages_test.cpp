// The message service on the widget system: its pump is installed once the
// main window exists, a worker's question is declared by the GUI build and
// answered there, and the pump goes with the widget system.
#include <chrono>
#include <future>

#include "app/core/messages/message_service.h"
#include "app/gui/tests/widger_pass_support.h"
#include "app/gui/widger/widget_services.h"

using namespace std::chrono_literals;

namespace {

int32_t DeclareMain(void*, intptr_t widgerWord, intptr_t, CVQStatus*) {
    auto& w = *reinterpret_cast<IVQWidger*>(widgerWord);
    w.AddWidget(VQW_KIND_MAIN, "Probe", nullptr, 0, 0, 0, nullptr, nullptr);
    w.AddWidget(VQW_KIND_OPEN_GROUP, nullptr, nullptr, 0, 0, 0, nullptr, nullptr);
    w.AddWidget(VQW_KIND_LABEL, "Ready", nullptr, 0, 0, 0, nullptr, nullptr);
    w.AddWidget(VQW_KIND_CLOSE_GROUP, nullptr, nullptr, 0, 0, 0, nullptr, nullptr);
    return 0;
}

// A builder that answers the pending box, as its OK button would.
int32_t AnswerPendingBox(void* object, intptr_t, intptr_t, CVQStatus*) {
    auto* messages = static_cast<CVQMessageService*>(object);
    if (messages->Requests().IsPending()) messages->OperDialog(IDOK, 0);
    return 0;
}

class PassMessagesFixture : public PassFixture {
protected:
    void SetUp() override {
        PassFixture::SetUp();
        kestrola::os::resetTickCountForTests();
        messages = std::make_unique<CVQMessageService>(*root);
        messages->RegisterCalls();
        VQServices services = root->Services();
        services.pMessages = messages.get();
        root->SetServices(services);
        root->Host().RegisterHook("Main", &DeclareMain, nullptr, 0, VQH_BUILDER, nullptr);
    }
    void TearDown() override {
        widger.reset();
        EXPECT_FALSE(messages->Requests().HasPump());  // gone with the widget system
        VQServices services = root->Services();
        services.pMessages = nullptr;
        root->SetServices(services);
        messages.reset();
        PassFixture::TearDown();
    }
    std::unique_ptr<CVQMessageService> messages;
};

TEST_F(PassMessagesFixture, AWorkersQuestionIsShownByTheBuildAndAnswered) {
    EXPECT_FALSE(messages->Requests().HasPump());
    for (int i = 0; i < 5; ++i) {
        widger->RequestUpdate();
        widger->Update();
    }
    ASSERT_NE(widger->Wid(0).m_hWnd, HWND(0));
    ASSERT_TRUE(messages->Requests().HasPump());
    auto answer = std::async(std::launch::async, [this] {
        return messages->ShowMessage("Proceed?", Context(3), "Question", MB_YESNO, 0, 0, 0, 0);
    });
    const int32_t before = widger->Count();
    bool declared = false;
    for (int i = 0; i < 12000 && answer.wait_for(0ms) != std::future_status::ready; ++i) {
        widger->Update();
        if (messages->Requests().IsPending() && widger->Count() > before) {
            declared = true;
            messages->OperDialog(IDYES, 0);
        }
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_EQ(answer.wait_for(60s), std::future_status::ready);
    EXPECT_TRUE(declared);  // the box took widgets of the build
    EXPECT_EQ(answer.get(), IDYES);
}

TEST_F(PassMessagesFixture, TheGuiThreadPumpsPassesWhileItsOwnQuestionWaits) {
    for (int i = 0; i < 5; ++i) {
        widger->RequestUpdate();
        widger->Update();
    }
    ASSERT_TRUE(messages->Requests().HasPump());
    // The GUI build answers the box once it is pending: an answer can only
    // come from a pass run while the GUI thread's own question waits.
    root->Host().RegisterHook("Main", &AnswerPendingBox, messages.get(), 0, VQH_BUILDER, nullptr);
    const int32_t full = widger->Pass().FullPasses();
    const int32_t result = messages->ShowMessage("Done.", Context(0), "Note", MB_OK, 0, 0, 0, 0);
    EXPECT_EQ(result, IDOK);
    EXPECT_GT(widger->Pass().FullPasses(), full);  // passes ran while it waited
}

}  // namespace
