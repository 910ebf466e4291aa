// The subsystems in a whole application run: built at its set-up on context
// 0, reached through the root the application hands back, retired at shutdown.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/assembly/subsystems_wiring.h"
#include "app/core/messages/tests/message_test_support.h"
#include "app/core/tests/application_scratch.h"
#include "app/data/tree_values.h"
#include "platform/os/files.h"
#include "platform/os/folders.h"
#include "platform/os/ini_file.h"
#include "platform/os/text.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_general_call.h"
#include "sdk/vq_widget_kinds.h"

namespace fs = std::filesystem;
namespace os = kestrola::os;

namespace {

// Holds the context that CreateApplication fills in, through which the tests reach the variables
// and send their requests. The steps are plugged in by SetUp, but no application exists until a
// test calls Start, so a test can start several in turn or choose its own flags.
class WiredApplication : public ApplicationScratch {
protected:
    WiredApplication() : ApplicationScratch("kestrola-wired-") {}
    void SetUp() override {
        ApplicationScratch::SetUp();
        // VQWiring() is a single object for the whole process. The steps must be in it before
        // CreateApplication runs, as set-up takes them from there.
        VQWireSubsystems(VQWiring());
    }

    IVQRoot* Start() {
        IVQRoot* root = nullptr;
        // Without a main loop the call returns once set-up is done, and the application stays
        // alive until VQEndApplication, so the test body runs against a live root.
        CreateApplication(&handle, nullptr, kMulti | kNoMainLoop | kNoRights, 0, 0, u"", &root,
                          &context);
        return root;
    }

    // A Gauss preset in list mode: only known once the presets are installed.
    float PeakTop(IVQRoot* root) {
        // The peak is described in the variables of the context that the last Start filled in, so
        // a restarted application has to be given it anew.
        const CVQVar list = (*context.m_pCurrVars)["Peaks"];
        list["Peak"]["Formula"] = "Gauss()";
        list["Peak"]["a"] = 7.0;
        list["Peak"]["p"] = 1.0;
        list["Peak"]["w"] = 1.0;
        CVQVar path = list;
        // x equals the position p = 1, so the Gauss exponent is zero and the result is the height
        // a = 7, whatever the width w.
        const float x = 1.0f;
        // Starts at 0, so an evaluation that writes nothing cannot pass for the expected 7.
        float y = 0.0f;
        root->Evaluate(nullptr, &x, nullptr, &y, 1, nullptr, 0, 0, &path, nullptr, 0, VQ_FLOAT,
                       0x10);
        return y;
    }

    CVQStatus context;
};

TEST_F(WiredApplication, StepsAreWiredUnderTheStartUpNames) {
    std::vector<std::string> names;
    for (const auto& step : VQWiring().subsystems) names.push_back(step.first);
    // The vectors are compared element by element, so a missing, renamed or reordered step fails.
    // The purge is a separate member of the wiring and needs its own check.
    EXPECT_EQ(names, CVQSubsystems::StepNames());
    EXPECT_TRUE(static_cast<bool>(VQWiring().purgeUnusedData));
}

TEST_F(WiredApplication, TheRootHandedBackReachesEverySubsystem) {
    IVQRoot* root = Start();
    ASSERT_NE(root, nullptr);
    ASSERT_NE(VQCurrentSubsystems(), nullptr);
    EXPECT_FLOAT_EQ(PeakTop(root), 7.0f);
    int32_t id = -1;
    EXPECT_EQ(
        root->DataOperation(VQD_NEW_ID, 0, &context, nullptr, &id, 0, nullptr, nullptr, nullptr),
        S_OK);
    EXPECT_GE(id, VQ_FIRST_DATA_ID);
    EXPECT_TRUE((*context.m_pCurrVars)["Info"]["NameUnits"].Exists());
    const float values[] = {1.0f, 2.0f, 3.0f};
    // The distances from 2.2 are 1.2, 0.2 and 0.8, so the nearest value is 2.0 at the zero-based
    // index 1.
    EXPECT_EQ(root->FindNearest(values, 3, 2.2), 1);

    VQEndApplication();
    EXPECT_EQ(VQCurrentSubsystems(), nullptr);  // retired with their application
    // The application is destroyed by now, so its steps are read from the record kept of the one
    // that ended last. Only the presence of the purge is checked, not its place.
    const auto trace = VQLastApplicationTrace();
    EXPECT_NE(std::find(trace.begin(), trace.end(), "purge unused data"), trace.end());
}

TEST_F(WiredApplication, EachApplicationGetsSubsystemsOfItsOwn) {
    ASSERT_NE(Start(), nullptr);
    CVQSubsystems* first = VQCurrentSubsystems();
    VQEndApplication();
    IVQRoot* root = Start();
    ASSERT_NE(root, nullptr);
    ASSERT_NE(VQCurrentSubsystems(), nullptr);
    EXPECT_NE(VQCurrentSubsystems(), first);
    // The second application has new trees, so a correct value shows that the formula presets were
    // installed again and not just left over from the first run.
    EXPECT_FLOAT_EQ(PeakTop(root), 7.0f);
}

TEST_F(WiredApplication, ReleasedBeforeShutdownTheRootAnswersWithoutThem) {
    IVQRoot* root = Start();
    ASSERT_NE(root, nullptr);
    // Only the subsystems go; the application and its root live on. A data request must then be
    // answered with E_NOTIMPL instead of reaching a released object.
    VQReleaseSubsystems();
    EXPECT_EQ(VQCurrentSubsystems(), nullptr);
    EXPECT_EQ(root->DataOperation(VQD_NEW_ID, 0, &context, nullptr, nullptr, 0, nullptr, nullptr,
                                  nullptr),
              E_NOTIMPL);
}

// Saving and opening a data file tell the program's operation observer: the
// audited "Save Data" and "Open Data" with their ends and, after an open, the
// flags the file was written with (a signed file is checked there).
TEST_F(WiredApplication, SavesAndOpensOfDataFilesReachTheOperationObserver) {
    IVQRoot* root = Start();
    ASSERT_NE(root, nullptr);
    fs::create_directories(scratch / "tmp");  // the data file's body goes through it
    // The observer is a lambda without captures, which can use this list only because it is
    // static. It therefore outlives the test body and is cleared before use.
    static std::vector<std::string> seen;
    seen.clear();
    const VQObserverProc observer = [](void*, int32_t event, int32_t value, void* p1, void* p2,
                                       void* p3, void* p4, CVQStatus* ctx) -> int32_t {
        // Builds one line per event, such as "33 Save Data Start". The remarks "no context" and
        // "another file" are added only when something is off, so an exact match also proves that
        // the context and the right file name came along.
        std::string line = std::to_string(event) + (ctx ? "" : " no context");
        if (event == VQEV_AUDIT) {
            line += std::string(" ") + static_cast<const char*>(p2) + " " +
                    static_cast<const char*>(p4) +
                    (p3 && kestrola::os::utf16ToUtf8(static_cast<const char16_t*>(p3))
                                   .ends_with("watched.k6s")
                         ? ""
                         : " another file");
        } else if (event == VQEV_OPEN_FLAGS) {
            // For this event value is the data's id and p1 points to the flags, giving "20 data
            // 1"; a null p1 would show as -1.
            line += std::string(value >= VQ_FIRST_DATA_ID ? " data " : " ? ") +
                    std::to_string(p1 ? *static_cast<int32_t*>(p1) : -1);
        } else {
            // Other events are left out of the list, which is later compared as a whole.
            return 0;
        }
        seen.push_back(line);
        return 0;
    };
    // Only its address is used, as the observer's object. Being static, it stays valid for as long
    // as the registration lasts.
    static int object = 0;
    VQRegisterEventObserver(root, observer, &object, &context);
    int32_t id = -1;
    ASSERT_EQ(
        root->DataOperation(VQD_NEW_ID, 0, &context, nullptr, &id, 0, nullptr, nullptr, nullptr),
        S_OK);
    (*context.m_pCurrVars)["Datas"][id]["Title"] = u"watched";
    const std::u16string file = kestrola::os::utf8ToUtf16((scratch / "run" / "watched.k6s").string());
    ASSERT_EQ(root->DataOperation(VQD_SAVE, id, &context, nullptr, nullptr, VQ_SAVE_COMPRESSED,
                                  file.c_str(), nullptr, nullptr),
              S_OK)
        << ::testing::PrintToString(seen);
    int32_t opened = -1;
    ASSERT_EQ(root->DataOperation(VQD_OPEN, 0, &context, nullptr, &opened, 0, file.c_str(),
                                  nullptr, nullptr),
              S_OK);
    ASSERT_GE(opened, VQ_FIRST_DATA_ID);
    // The order counts: each operation has its start and its end, and the flags come only after
    // the open has ended with OK.
    EXPECT_EQ(seen, (std::vector<std::string>{"33 Save Data Start", "33 Save Data OK", "33 Open Data Start",
                                              "33 Open Data OK", "20 data 1"}));
}

// The progress of a save or an open reaches the program's progress display of
// the request's context: a compressed save ends by taking it away, a
// compressed open leaves its decoding shown.
TEST_F(WiredApplication, SavesAndOpensOfDataFilesShowTheirProgress) {
    IVQRoot* root = Start();
    ASSERT_NE(root, nullptr);
    fs::create_directories(scratch / "tmp");
    const CVQVar info = (*context.m_pCurrVars)["Info"];
    int32_t id = -1;
    ASSERT_EQ(
        root->DataOperation(VQD_NEW_ID, 0, &context, nullptr, &id, 0, nullptr, nullptr, nullptr),
        S_OK);
    (*context.m_pCurrVars)["Datas"][id]["Title"] = u"progress";
    const std::u16string file = kestrola::os::utf8ToUtf16((scratch / "progress.k6s").string());
    // Both values differ from what is expected after the save, so the empty text and the 0 below
    // can only come from the save itself.
    info["Pane"][0] = "earlier work";
    info["Progress"] = 40;
    ASSERT_EQ(root->DataOperation(VQD_SAVE, id, &context, nullptr, nullptr, VQ_SAVE_COMPRESSED,
                                  file.c_str(), nullptr, nullptr),
              S_OK);
    EXPECT_EQ(ReadNarrowText(info["Pane"][0]), "");
    EXPECT_EQ(static_cast<int32_t>(info["Progress"]), 0);
    int32_t opened = -1;
    ASSERT_EQ(root->DataOperation(VQD_OPEN, 0, &context, nullptr, &opened, 0, file.c_str(), nullptr,
                                  nullptr),
              S_OK);
    ASSERT_GE(opened, VQ_FIRST_DATA_ID);
    // The save left this text empty, so it was written by the open.
    EXPECT_EQ(ReadNarrowText(info["Pane"][0]), "Data decoding.");
}

// A damaged sub-tree file is told to the user by the next GUI build only in a
// run that read the shared settings files at start-up.
TEST_F(WiredApplication, DamagedFilesAreToldInARunThatReadTheSharedSettings) {
    for (const bool shared : {false, true}) {
        // Names the pass, false or true, in a failure message, as both share the same checks.
        SCOPED_TRACE(shared);
        IVQRoot* root = nullptr;
        CreateApplication(&handle, nullptr,
                          kMulti | kNoMainLoop | kNoRights | (shared ? VQSF_READ_SHARED : 0u), 0,
                          0, u"", &root, &context);
        ASSERT_NE(root, nullptr);
        ASSERT_NE(VQCurrentSubsystems(), nullptr);
        // Set by hand after start-up, which stands for a damaged file having been read. The
        // counter is not part of the application, so it is reset below before the next pass.
        TreeCounters().nReadCorruption = 1;
        CVQRecordingWidger widger;
        VQCurrentSubsystems()->Messages().LayoutMessageBox(&widger, &context);
        const auto labels = widger.OfKind(VQW_KIND_LABEL);
        // One comparison serves both passes: the text must be there with the shared settings and
        // must not be there without them. The test for an empty list comes first, as labels[0]
        // would otherwise be read from nothing.
        EXPECT_EQ(!labels.empty() && labels[0]->text == u"File structure was corrupted.", shared);
        // Without the shared settings no message is expected, so there is no button to press.
        if (shared) widger.Press(IDOK);
        TreeCounters().nReadCorruption = 0;
        VQEndApplication();
    }
}

}  // namespace
