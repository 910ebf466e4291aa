// Treatment reasons: a treatment on the call thread waits for the reason
// dialog; a mouse edit is asked afterwards and written only once answered.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "modules/common/basic/VQProtector/tests/protector_fixture.h"
#include "sdk/vq_block.h"
#include "sdk/vq_data_codes.h"

namespace {

class ProtectorReasonTest : public ProtectorTest {
protected:
    ProtectorReasonTest() {
        AuditOn();
        Settings()["Options"][0][0] = 2;  // "Require reason for modification"
        root.DataOperation(VQD_NEW_ID, 0, gui, nullptr, &id, 0, nullptr, nullptr, nullptr);
        (*gui->m_pCurrVars)["Datas"][id]["Title"] = u"Quartz";
        History()[0]["Name"] = "Smooth";
        root.Calls().Register(VQR_IS_CALL_THREAD, VQCallLock::Unlocked,
                              [this](VQGeneralCall&, int32_t& r) {
                                  r = std::this_thread::get_id() == callThread.load() ? 1 : 0;
                                  return true;
                              });
        // Passes asked of the GUI thread are counted, then handed on.
        root.Calls().Register(VQR_REFRESH, VQCallLock::Unlocked, [this](VQGeneralCall&, int32_t&) {
            {
                std::lock_guard lock(refreshLock);
                ++refreshes;
                if (std::this_thread::get_id() == callThread.load()) ++callThreadRefreshes;
            }
            refreshed.notify_all();
            return false;
        });
    }
    ~ProtectorReasonTest() override {
        root.Calls().Register(VQR_REFRESH, VQCallLock::Unlocked, {});
    }
    CVQVar History() const { return (*gui->m_pCurrVars)["Datas"][id]["Tables"]["History"]; }
    bool DialogShown() {
        Build("Dialog");
        return widgets.recorder.Find("W 30 \"Treatment\"") >= 0;
    }
    int32_t Refreshes() {
        std::lock_guard lock(refreshLock);
        return refreshes;
    }
    int32_t CallThreadRefreshes() {
        std::lock_guard lock(refreshLock);
        return callThreadRefreshes;
    }
    // Waits until the call thread has asked for more than `seen` passes; a
    // generous bound only catches a request that never comes.
    bool WaitForCallThreadRefresh(int32_t seen) {
        std::unique_lock lock(refreshLock);
        return refreshed.wait_for(lock, std::chrono::seconds(10),
                                  [&] { return callThreadRefreshes > seen; });
    }
    // A treatment announced on the call thread and answered in the dialog,
    // which a GUI pass shows once the treatment asked for one. A question
    // that never comes to the GUI stops the treatment instead of hanging.
    int32_t Treatment(int32_t answer, const char16_t* reason) {
        std::atomic<uint32_t> stop{0};
        CVQStatus call = *gui;
        call.m_pStopWord = &stop;
        int32_t operation = 0;
        const int32_t seen = CallThreadRefreshes();
        std::thread treatment([&] {
            callThread = std::this_thread::get_id();
            root.RootCall(VQR_OPERATION_EVENT, &call, 32, id, &operation,
                          const_cast<char*>("treatment"), const_cast<char*>("Smooth"),
                          const_cast<char*>("Start"));
        });
        const bool asked = WaitForCallThreadRefresh(seen);
        EXPECT_TRUE(asked) << "the waiting treatment asked for no pass to show its question";
        if (asked) {
            EXPECT_TRUE(DialogShown());
            if (reason) Params()["Reason"] = reason;
            Press("Dialog", "&CVQManager::OperDialog", answer, 0);
        } else {
            stop = 1;
        }
        treatment.join();
        return operation;
    }
    int32_t id = 0;
    std::atomic<std::thread::id> callThread{};
    std::mutex refreshLock;
    std::condition_variable refreshed;
    int32_t refreshes = 0, callThreadRefreshes = 0;
};

}  // namespace

TEST_F(ProtectorReasonTest, ATreatmentWaitsForItsReasonAndCancelRefusesIt) {
    EXPECT_EQ(Treatment(2, nullptr), -1);
    EXPECT_FALSE(DialogShown());
    const int32_t operation = Treatment(1, u"Noise of the cooler");
    ASSERT_GT(operation, 0);
    std::thread end([&] {
        callThread = std::this_thread::get_id();
        int32_t op = operation;
        Event(32, id, &op, const_cast<char*>("Treatment"), const_cast<char*>("Smooth"),
              const_cast<char*>("OK"));
    });
    end.join();
    EXPECT_EQ(kestrola::os::utf16ToUtf8(History()[0]["Reason"].GetWString().c_str()),
              "Noise of the cooler");
    EXPECT_EQ(AuditRows("\"Action\",\"Result\",\"Extra\""),
              (std::vector<std::string>{"treatment|Start|Smooth", "treatment|Start|Smooth",
                                        "Treatment|OK|Smooth"}));
}

// A treatment stopped while it waits for its reason is refused, and its
// question goes with it: no dialog is left asking for a treatment that ended.
TEST_F(ProtectorReasonTest, AStoppedTreatmentTakesItsQuestionAway) {
    std::atomic<uint32_t> stop{0};
    CVQStatus call = *gui;
    call.m_pStopWord = &stop;
    int32_t operation = 0;
    const int32_t seen = CallThreadRefreshes();
    std::thread treatment([&] {
        callThread = std::this_thread::get_id();
        root.RootCall(VQR_OPERATION_EVENT, &call, 32, id, &operation,
                      const_cast<char*>("Treatment"), const_cast<char*>("Smooth"),
                      const_cast<char*>("Start"));
    });
    EXPECT_TRUE(WaitForCallThreadRefresh(seen));
    EXPECT_TRUE(DialogShown());
    const int32_t asked = CallThreadRefreshes();
    stop = 1;
    treatment.join();
    EXPECT_EQ(operation, -1);
    EXPECT_FALSE(DialogShown());
    EXPECT_GT(CallThreadRefreshes(), asked) << "the question left on screen with no pass to take it away";
    // The next treatment asks again and runs with its reason.
    EXPECT_GT(Treatment(1, u"Cosmic rays"), 0);
}

TEST_F(ProtectorReasonTest, AMouseEditIsWrittenOnlyWhenItsReasonIsGiven) {
    int32_t operation = 0;
    const int32_t seen = Refreshes();
    Event(32, id, &operation, const_cast<char*>("MouseTreatment"), const_cast<char*>("Edit:Mul"),
          const_cast<char*>("OK"));
    EXPECT_GT(Refreshes(), seen) << "the question waits for a pass nobody asked for";
    EXPECT_TRUE(AuditRows().empty());
    ASSERT_TRUE(DialogShown());
    EXPECT_NE(widgets.recorder.lines[widgets.recorder.Find("W 4 \"OK\"")].find("f=0x100"),
              std::string::npos);  // no reason yet
    Params()["Reason"] = u"Spike";
    Press("Dialog", "&CVQManager::OperDialog", 1, 0);
    EXPECT_FALSE(DialogShown());
    EXPECT_EQ(kestrola::os::utf16ToUtf8(History()[0]["Reason"].GetWString().c_str()), "Spike");
    EXPECT_EQ(AuditRows("\"Action\",\"Action ID\",\"Result\",\"Extra\""),
              (std::vector<std::string>{"Treatment|" + std::to_string(id) + "|Start|Edit:Mul",
                                        "Treatment|" + std::to_string(id) + "|OK|Edit:Mul"}));
    // Cancel writes nothing.
    Event(32, id, &operation, const_cast<char*>("MouseTreatment"), const_cast<char*>("Edit:Add"),
          const_cast<char*>("OK"));
    Press("Dialog", "&CVQManager::OperDialog", 2, 0);
    EXPECT_EQ(AuditRows().size(), 2u);
}

// Enter in the empty reason field answers as "OK" would: with reasons
// required it is no answer, and the question stays until a reason is typed.
TEST_F(ProtectorReasonTest, AnEmptyReasonIsNoAnswer) {
    int32_t operation = 0;
    Event(32, id, &operation, const_cast<char*>("MouseTreatment"), const_cast<char*>("Edit:Mul"),
          const_cast<char*>("OK"));
    ASSERT_TRUE(DialogShown());
    for (const char16_t* empty : {static_cast<const char16_t*>(nullptr), u""}) {
        if (empty) Params()["Reason"] = empty;
        Press("Dialog", "&CVQManager::OperDialog", 1, 0);
        EXPECT_TRUE(DialogShown());
        EXPECT_TRUE(AuditRows().empty());
    }
    Params()["Reason"] = u"Spike";
    Press("Dialog", "&CVQManager::OperDialog", 1, 0);
    EXPECT_FALSE(DialogShown());
    EXPECT_EQ(AuditRows().size(), 2u);
}

// A mouse edit that failed ends with "Stop": its reason, once given, is
// written with that end, not as an edit that succeeded.
TEST_F(ProtectorReasonTest, AFailedMouseEditIsWrittenAsStopped) {
    int32_t operation = 0;
    for (const char* state : {"Start", "Stop"})
        Event(32, id, &operation, const_cast<char*>("MouseTreatment"),
              const_cast<char*>("Edit:Add"), const_cast<char*>(state));
    ASSERT_TRUE(DialogShown());
    Params()["Reason"] = u"Tried";
    Press("Dialog", "&CVQManager::OperDialog", 1, 0);
    EXPECT_EQ(AuditRows("\"Action\",\"Result\",\"Extra\""),
              (std::vector<std::string>{"Treatment|Start|Edit:Add", "Treatment|Stop|Edit:Add"}));
}

TEST_F(ProtectorReasonTest, WithoutThePolicyEveryEventIsWrittenAtOnce) {
    Settings()["Options"][0][0] = 0;
    Params()["Reason"] = u"left over";
    int32_t operation = 0;
    Event(32, id, &operation, const_cast<char*>("MouseTreatment"), const_cast<char*>("Edit:Mul"),
          const_cast<char*>("OK"));
    Event(32, 0, &operation, const_cast<char*>("Treatment"), const_cast<char*>("Smooth"),
          const_cast<char*>("Start"));
    EXPECT_FALSE(Params()["Reason"].Exists());
    EXPECT_EQ(AuditRows("\"Action\",\"Result\"").size(), 2u);
    EXPECT_FALSE(DialogShown());
}

// Refusing the reason of a mouse edit takes the edit back: the data returns
// to the state before it, and neither its beginning (announced from the GUI
// thread) nor its end leaves a row.
TEST_F(ProtectorReasonTest, CancellingAMouseEditsReasonUndoesTheEdit) {
    const int32_t spectrum = NewSpectrum(3, 1.0f);
    const CVQVar values = (*gui->m_pCurrVars)["Datas"][spectrum]["Matrix"]["Axis"][0]["Values"];
    const auto first = [&] {
        const std::vector<float> v = FloatsOf(values);
        return v.empty() ? -1.0f : v[0];
    };
    int32_t operation = 0;
    Event(32, spectrum, &operation, const_cast<char*>("Treatment"), const_cast<char*>("Edit:Mul"),
          const_cast<char*>("Start"));
    ASSERT_EQ(root.DataOperation(VQD_BACKUP, spectrum, gui, nullptr, nullptr, 0, "Edit:Mul",
                                 nullptr, nullptr),
              S_OK);
    {
        const CVQBlock edit(values, VQT_EDIT_BLOCK, VQ_FLOAT);
        ASSERT_TRUE(edit.IsFloats());
        edit.Floats()[0] = 50.0f;
    }
    ASSERT_EQ(first(), 50.0f);
    Event(32, spectrum, &operation, const_cast<char*>("MouseTreatment"),
          const_cast<char*>("Edit:Mul"), const_cast<char*>("OK"));
    ASSERT_TRUE(DialogShown());
    Press("Dialog", "&CVQManager::OperDialog", 2, 0);
    EXPECT_FALSE(DialogShown());
    EXPECT_EQ(first(), 1.0f);
    EXPECT_TRUE(AuditRows().empty());
    // An event without a data ID is written at once even with reasons required.
    Event(32, 0, &operation, const_cast<char*>("Treatment"), const_cast<char*>("Smooth"),
          const_cast<char*>("Start"));
    EXPECT_EQ(AuditRows("\"Action\",\"Result\""), (std::vector<std::string>{"Treatment|Start"}));
}
