// Copy and paste of data and text through the system clipboard under
// offscreen Qt.


#include "applicator_fixture.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/testing/offscreen_application.h"

namespace {

class ClipboardTest : public ApplicatorTest {
protected:
    static void SetText(const char* text) {
        kestrola::ui::SetClipboardText(kestrola::os::utf8ToUtf16(text));
    }
    static std::string ClipText() {
        return kestrola::os::utf16ToUtf8(kestrola::ui::GetClipboardText());
    }
    std::vector<std::string> HistoryNames(int32_t id) {
        std::vector<std::string> names;
        const CVQVar history = DataNode(id)["Tables"]["History"];
        for (int32_t i = 0; i < history.GetSize(); ++i) names.push_back(Text(history[i]["Name"]));
        return names;
    }
    std::vector<int32_t> NewIDs(int32_t before) {
        std::vector<int32_t> ids;
        const CVQVar datas = Data()["Datas"];
        for (int32_t i = 0; i < datas.GetSize(); ++i)
            if (datas[i].GetID() > before) ids.push_back(datas[i].GetID());
        return ids;
    }
};

TEST_F(ClipboardTest, DataCopyEmptiesTheClipboardAndPastesIndependentCopies) {
    const int32_t id = NewMatrix("Spectrum", {{1, 2}}, {3, 4});
    DataNode(id)["Parent"] = 77;
    DataNode(id)["File"] = u"/somewhere/a.k6s";
    DataNode(id)["Temp"]["Mode"] = 1;
    Data()["ActData"] = id;
    SetText("old");
    Oper(16, 0);
    EXPECT_EQ(ClipText(), "");
    // A later change of the copied data leaves the copy as it was.
    SetFloats(DataNode(id)["Matrix"]["Axis"][0]["Values"], {9, 9});
    Oper(21, 0);
    Oper(21, 0);
    const std::vector<int32_t> pasted = NewIDs(id);
    ASSERT_EQ(pasted.size(), 2u);
    for (int32_t p : pasted) {
        EXPECT_EQ(FloatsOf(DataNode(p)["Matrix"]["Axis"][0]["Values"]), (std::vector<float>{3, 4}));
        EXPECT_FALSE(DataNode(p)["Parent"].Exists());
        EXPECT_FALSE(DataNode(p)["File"].Exists());
        EXPECT_FALSE(DataNode(p)["Temp"].Exists());
        EXPECT_EQ(HistoryNames(p).back(), "Data Paste");
    }
}

// Every copy starts from an empty clipboard, so a copy that finds nothing to
// put there never leaves an older text to be pasted as if it were the copy.
TEST_F(ClipboardTest, ACopyThatPutsNothingLeavesTheClipboardEmpty) {
    Data()["ActData"] = 4711;  // no such data
    const struct {
        int32_t code, format;
    } copies[] = {{18, 0}, {19, 0}, {5, 7}};
    for (const auto& c : copies) {
        SCOPED_TRACE(c.code);
        Params()["CopyFormat"] = c.format;
        SetText("old");
        Oper(c.code, 0);
        EXPECT_EQ(ClipText(), "");
    }
}

// A paste with nothing to take, or a copy that put nothing on the clipboard,
// changes no data, answers as before and tells the user why.
TEST_F(ClipboardTest, ACopyOrPasteThatDoesNothingIsToldAndChangesNothing) {
    const struct {
        const char* what;
        const char* clipboard;
        int32_t code;
        const char16_t* told;
    } cases[] = {
        {"data paste without a copy", "", 21, u"There is no copied data to paste."},
        {"text paste from an empty clipboard", "", 22, u"The clipboard holds no text to paste."},
        {"text paste of no numbers", "no numbers here\r\n", 22,
         u"The clipboard text is not a table of numbers: nothing was pasted."},
        {"text copy of a data that is not there", "", 18,
         u"The copy could not be put on the clipboard."},
    };
    Data()["ActData"] = 4711;  // no such data
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetText(c.clipboard);
        VQHeadlessPrompt().ClearLog();
        const int32_t before = Data()["Datas"].GetSize();
        const int32_t answer = Oper(c.code, 0);
        EXPECT_EQ(answer, 0);
        EXPECT_EQ(Data()["Datas"].GetSize(), before);
        std::vector<std::u16string> told;
        for (const VQPromptRequest& r : VQHeadlessPrompt().Asked()) told.push_back(r.text);
        EXPECT_EQ(told, std::vector<std::u16string>{c.told});
    }
    // A paste that worked tells nothing.
    SetText("1\t2\r\n");
    VQHeadlessPrompt().ClearLog();
    Oper(22, 0);
    EXPECT_TRUE(VQHeadlessPrompt().Asked().empty());
}

TEST_F(ClipboardTest, TextCopyAndPasteFollowTheDecimalOption) {
    const int32_t id = NewMatrix("Spectrum", {{2, 1}}, {1.5f, 2.5f});
    Data()["ActData"] = id;
    Params()["CopyTextMode"] = 0x2 | 0x1;
    Oper(18, 0);
    EXPECT_EQ(ClipText(), "1\t2,5\r\n2\t1,5\r\n");
    Params()["CopyTextMode"] = 0;
    Oper(19, 0);
    EXPECT_EQ(ClipText(), "1.5\r\n2.5\r\n");

    const int32_t last = Data()["Datas"][Data()["Datas"].GetSize() - 1].GetID();
    SetText("1,5\t2,5\r\n");
    Params()["CopyTextMode"] = 0x2;
    Oper(22, 0);
    Params()["CopyTextMode"] = 0;
    Oper(22, 0);
    const std::vector<int32_t> pasted = NewIDs(last);
    ASSERT_EQ(pasted.size(), 2u);
    EXPECT_EQ(FloatsOf(DataNode(pasted[0])["Matrix"]["Axis"][1]["Values"]),
              (std::vector<float>{1.5f}));
    EXPECT_EQ(FloatsOf(DataNode(pasted[0])["Matrix"]["Axis"][0]["Values"]),
              (std::vector<float>{2.5f}));
    // Without the option the commas separate four values.
    EXPECT_EQ(FloatsOf(DataNode(pasted[1])["Matrix"]["Axis"][0]["Values"]),
              (std::vector<float>{1, 5, 2, 5}));
    for (int32_t p : pasted) {
        EXPECT_EQ(WText(DataNode(p)["Title"]), "Paste");
        EXPECT_EQ(HistoryNames(p).back(), "TXT Paste");
    }
}

// The same table of three columns pasted as spectral data gives spectra
// along its lines, pasted as an image a picture with X and Y axes.
TEST_F(ClipboardTest, TextPastesAsSpectralDataOrAsAnImageByTheCommand) {
    const struct {
        int32_t code;
        const char *type, *axis1;
    } cases[] = {{22, "SpIm", "Spectr"}, {23, "Image", "X"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        const int32_t last = Data()["Datas"].GetSize() > 0
                                 ? Data()["Datas"][Data()["Datas"].GetSize() - 1].GetID()
                                 : 0;
        SetText("1\t2\t3\r\n4\t5\t6\r\n");
        Oper(c.code, 0);
        const std::vector<int32_t> pasted = NewIDs(last);
        ASSERT_EQ(pasted.size(), 1u);
        const CVQVar data = DataNode(pasted[0]);
        EXPECT_EQ(Text(data["Type"]), c.type);
        EXPECT_EQ(Text(data["Matrix"]["Axis"][1]["Type"]), c.axis1);
        EXPECT_EQ(FloatsOf(data["Matrix"]["Axis"][0]["Values"]),
                  (std::vector<float>{1, 2, 3, 4, 5, 6}));
        EXPECT_EQ(WText(data["Title"]), "Paste");
        EXPECT_EQ(HistoryNames(pasted[0]).back(), "TXT Paste");
    }
}

}  // namespace
