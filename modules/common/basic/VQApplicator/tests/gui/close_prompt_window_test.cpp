// The question asked when changed data are closed, through the real widget
// system under the offscreen platform: its own window with the data's title,
// the check box while more data wait, and buttons the user can press.

#include "app/gui/tests/module_sheet_support.h"
#include "sdk/vq_data_codes.h"
#include "sdk/vq_par.h"

namespace ui = kestrola::ui;

namespace {

class ClosePromptWindow : public ModuleSheetFixture {
protected:
    void SetUp() override {
        PassFixture::SetUp();
        // Any panel of the module will do: the question comes from its "Dialog" hook.
        LoadModuleAlone("VQApplicator", "RightInfo", "Parameters");
        widger->Input().InstallInputFilter();
        Passes(4);
    }
    CVQVar Locals() { return Data()["Locals"]["VQApplicator"]; }
    // A data bound to a file and changed since it was saved.
    int32_t ChangedData(const char16_t* title) {
        const int32_t id = VQ_FIRST_DATA_ID + Data()["Datas"].GetSize();
        Data()["Datas"][id] = 0;
        const CVQVar data = Data()["Datas"][id];
        data["Type"] = "Spectrum";
        data["Title"] = title;
        data["File"] = (std::u16string(u"/nowhere/") + title + u".k6s").c_str();
        data["Stamp"]["FileDirty"] = -1;
        return id;
    }
    int32_t CloseAll() {
        int32_t request = 0;
        CVQParList params("DataID", CVQPar(-1), "Size", CVQPar::ByPointer(VQ_INT, &request));
        return root->CallModule("VQApplicator", "OperData", &params, Context(0), 0);
    }
    int32_t Question() const { return FindShown(VQW_KIND_DIALOG, u"Kestrola"); }
};

// Two changed data: the question names the first and offers the check box;
// ticking it sets the "all" bit; "&No" closes that data unsaved and the next
// pass asks about the second alone, without the check box; "Cancel" keeps it.
TEST_F(ClosePromptWindow, TheQuestionsControlsAnswerIt) {
    const int32_t first = ChangedData(u"first"), second = ChangedData(u"second");
    ASSERT_EQ(CloseAll(), 0);
    Passes(4);
    const int32_t question = Question();
    ASSERT_GE(question, 0) << "no question window";
    EXPECT_GE(FindShown(VQW_KIND_LABEL, u"first", question), 0);
    WritePicture(widger->Wid(question).m_hWnd, "applicator_close_question.png");

    const int32_t all = FindShown(VQW_KIND_CHECK, u"Do this for all other data", question);
    ASSERT_GE(all, 0);
    Click(all);
    EXPECT_EQ(static_cast<int32_t>(Locals()["AllOper"]) & 1, 1);
    Click(all);
    EXPECT_EQ(static_cast<int32_t>(Locals()["AllOper"]) & 1, 0);

    const int32_t no = FindShown(VQW_KIND_BUTTON, u"&No", question);
    ASSERT_GE(no, 0);
    Click(no);
    Passes(4);
    EXPECT_FALSE(Data()["Datas"][first].Exists());
    EXPECT_TRUE(Data()["Datas"][second].Exists());

    const int32_t next = Question();
    ASSERT_GE(next, 0) << "the second data is not asked about";
    EXPECT_GE(FindShown(VQW_KIND_LABEL, u"second", next), 0);
    EXPECT_LT(FindShown(VQW_KIND_CHECK, u"Do this for all other data", next), 0);
    const int32_t cancel = FindShown(VQW_KIND_BUTTON, u"Cancel", next);
    ASSERT_GE(cancel, 0);
    Click(cancel);
    Passes(4);
    EXPECT_TRUE(Data()["Datas"][second].Exists());
    EXPECT_LT(Question(), 0) << "the question stays after Cancel";
}

}  // namespace
