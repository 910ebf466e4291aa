// The commands that ask: loading, saving and resetting a report, the page
// set-up and the picture file of an image frame, answered without a person.

#include <filesystem>
#include <fstream>

#include "app/core/messages/user_prompt.h"
#include "platform/ui/file_dialog.h"
#include "platform/ui/printer.h"
#include "report_fixture.h"

namespace reporttest {
namespace {

class DialogTest : public ReportTest {
protected:
    void SetUp() override {
        ReportTest::SetUp();
        NewSpectrum();
        WriteDefaultLayout(Report());
    }
    void TearDown() override {
        ui::setFileDialogAnswerForTests(std::nullopt);
        ui::setPrintDialogAnswerForTests(0);
        VQHeadlessPrompt().SetFixedAnswer(0);
        VQHeadlessPrompt().ClearLog();
        ReportTest::TearDown();
    }
    void Oper(int32_t p1, int32_t p2) { CVQReporter::Oper(&Reporter(), p1, p2, Ctx()); }
    std::u16string Path(const char* name) {
        return kestrola::os::utf8ToUtf16((folder / name).string());
    }
};

TEST_F(DialogTest, SaveAndLoadThroughTheFileDialogNameTheReport) {
    ui::setFileDialogAnswerForTests(Path("Map A.ini"));
    Oper(VQI_REPORT_LOAD_SAVE, 1);
    EXPECT_EQ(std::u16string(Report()["File"].GetWString()), Path("Map A.ini"));
    EXPECT_EQ(std::u16string(Report()["Title"].GetWString()), u"Map A");
    EXPECT_EQ(std::u16string(Data()["Locals"]["VQReport"]["Path"].GetWString()),
              kestrola::os::utf8ToUtf16(folder.string()) + u"/");
    // Loading asks first; a refusal leaves the report as it is.
    Frames()[2]["X1"] = 0.3;
    VQHeadlessPrompt().SetFixedAnswer(IDCANCEL);
    Oper(VQI_REPORT_LOAD_SAVE, 0);
    EXPECT_DOUBLE_EQ(static_cast<double>(Frames()[2]["X1"]), 0.3);
    VQHeadlessPrompt().SetFixedAnswer(IDOK);
    Oper(VQI_REPORT_LOAD_SAVE, 0);
    EXPECT_DOUBLE_EQ(static_cast<double>(Frames()[2]["X1"]), 0.05);
    ASSERT_FALSE(VQHeadlessPrompt().Asked().empty());
    EXPECT_EQ(VQHeadlessPrompt().Asked().back().text, u"Report will be replaced.");
    // A cancelled dialog changes nothing.
    ui::setFileDialogAnswerForTests(std::u16string());
    Frames()[2]["X1"] = 0.4;
    Oper(VQI_REPORT_LOAD_SAVE, 0);
    EXPECT_DOUBLE_EQ(static_cast<double>(Frames()[2]["X1"]), 0.4);
}

// A report file that cannot be written is a failure: the report keeps its
// name and the user is told which file was not saved.
TEST_F(DialogTest, AReportThatCannotBeWrittenKeepsItsNameAndSaysSo) {
    std::ofstream(folder / "plain") << "a file, not a folder";
    const std::u16string blocked = Path("plain") + u"/Map B.ini";
    Report()["Title"] = u"Spectra";
    EXPECT_EQ(LoadSaveReport(1, GetReportKey(Ctx()), blocked, Ctx()), E_FAIL);
    EXPECT_FALSE(Module()["Temp"]["File"].Exists());
    ui::setFileDialogAnswerForTests(blocked);
    VQHeadlessPrompt().ClearLog();
    Oper(VQI_REPORT_LOAD_SAVE, 1);
    EXPECT_FALSE(Report()["File"].Exists());
    EXPECT_EQ(std::u16string(Report()["Title"].GetWString()), u"Spectra");
    ASSERT_EQ(VQHeadlessPrompt().Asked().size(), 1u);
    // A long path is shown shortened from its start.
    const std::u16string told = VQHeadlessPrompt().Asked()[0].text;
    EXPECT_TRUE(told.starts_with(u"Cannot save <") &&
                told.find(u"/plain/Map B.ini> file") != std::u16string::npos)
        << kestrola::os::utf16ToUtf8(told);
    // A folder that can be written takes the same report.
    EXPECT_EQ(LoadSaveReport(1, GetReportKey(Ctx()), Path("Map B.ini"), Ctx()), 0);
    EXPECT_TRUE(std::filesystem::is_regular_file(folder / "Map B.ini"));
}

// A chosen file that holds no report (another ini file, or one gone since
// it was chosen) loads nothing: the report keeps its frames and its name,
// and the user is told which file was not opened.
TEST_F(DialogTest, LoadingAFileWithoutAReportSaysSoAndKeepsTheReport) {
    std::ofstream(folder / "notes.ini") << "[Other]\nkey=1\n";
    Report()["Title"] = u"Spectra";
    Frames()[2]["X1"] = 0.3;
    VQHeadlessPrompt().SetFixedAnswer(IDOK);
    for (const char* name : {"notes.ini", "absent.ini"}) {
        VQHeadlessPrompt().ClearLog();
        ui::setFileDialogAnswerForTests(Path(name));
        Oper(VQI_REPORT_LOAD_SAVE, 0);
        EXPECT_EQ(Frames().GetSize(), 5) << name;
        EXPECT_DOUBLE_EQ(static_cast<double>(Frames()[2]["X1"]), 0.3) << name;
        EXPECT_FALSE(Report()["File"].Exists()) << name;
        EXPECT_EQ(std::u16string(Report()["Title"].GetWString()), u"Spectra") << name;
        const auto& asked = VQHeadlessPrompt().Asked();
        ASSERT_EQ(asked.size(), 2u) << name;
        EXPECT_EQ(asked[0].text, u"Report will be replaced.");
        const std::u16string why =
            name == std::string("notes.ini") ? u">: it holds no report." : u">: it cannot be read.";
        EXPECT_EQ(asked[1].text, u"Cannot open <" + Path(name) + why);
    }
}

TEST_F(DialogTest, DefaultRemovesTheReportOnlyWhenConfirmed) {
    VQHeadlessPrompt().SetFixedAnswer(IDCANCEL);
    Oper(VQI_REPORT_DEFAULT, 0);
    EXPECT_EQ(Frames().GetSize(), 5);
    VQHeadlessPrompt().SetFixedAnswer(IDOK);
    Oper(VQI_REPORT_DEFAULT, 0);
    EXPECT_FALSE(Report().Exists());
}

TEST_F(DialogTest, PageSetupStoresThePaperInThousandthsOfAnInch) {
    ui::setPrintDialogAnswerForTests(IDCANCEL);
    EXPECT_EQ(CVQReporter::Format(&Reporter(), 0, 0, Ctx()), E_FAIL);
    EXPECT_FALSE(Report()["X"].Exists());
    ui::setPrintDialogAnswerForTests(IDOK);
    ASSERT_EQ(CVQReporter::Format(&Reporter(), 0, 0, Ctx()), 0);
    EXPECT_LT(static_cast<int32_t>(Report()["X"]), static_cast<int32_t>(Report()["Y"]));
    EXPECT_GT(static_cast<int32_t>(Report()["X"]), 8000);
    // A landscape report comes back in landscape, with its paper code.
    Report()["X"] = 11692;
    Report()["Y"] = 8267;
    Report()["PaperSize"] = 9;  // A4
    ASSERT_EQ(CVQReporter::Format(&Reporter(), 0, 0, Ctx()), 0);
    EXPECT_NEAR(static_cast<int32_t>(Report()["X"]), 11693, 2);
    EXPECT_NEAR(static_cast<int32_t>(Report()["Y"]), 8268, 2);
    EXPECT_EQ(static_cast<int32_t>(Report()["PaperSize"]), 9);
}

TEST_F(DialogTest, PropertiesChoosesThePictureOfAnImageFrameOnly) {
    ui::setFileDialogAnswerForTests(Path("pics/logo.jpg"));
    Report()["Active"] = 3;  // the parameter table: nothing happens
    CVQReporter::Properties(&Reporter(), 0, 0, Ctx());
    EXPECT_FALSE(Frames()[3]["Name"].Exists());
    Frames()[4]["Type"] = VQI_FRAME_IMAGE;
    Report()["Active"] = 4;
    CVQReporter::Properties(&Reporter(), 0, 0, Ctx());
    EXPECT_EQ(std::u16string(Frames()[4]["Name"].GetWString()), Path("pics/logo.jpg"));
    EXPECT_EQ(std::u16string(Data()["Locals"]["VQReport"]["Path"].GetWString()), Path("pics/"));
}

// With no frame selected (or a selection past the list) there is no image
// frame to choose a picture for, whatever type the frames have.
TEST_F(DialogTest, PropertiesWithoutASelectedImageFrameChoosesNothing) {
    ui::setFileDialogAnswerForTests(Path("pics/logo.jpg"));
    for (int32_t i = 0; i < Frames().GetSize(); ++i) Frames()[i]["Type"] = VQI_FRAME_IMAGE;
    for (const int32_t active : {-1, -2, 99}) {
        SCOPED_TRACE(active);
        Report()["Active"] = active;
        EXPECT_EQ(CVQReporter::Properties(&Reporter(), 0, 0, Ctx()), 0);
        for (int32_t i = 0; i < Frames().GetSize(); ++i) EXPECT_FALSE(Frames()[i]["Name"].Exists()) << i;
        EXPECT_FALSE(Data()["Locals"]["VQReport"]["Path"].Exists());
    }
}

// The next picture dialog opens in the folder of the last choice; a
// cancelled one changes neither the frame's file nor that folder, and a
// stored folder longer than the picture folder holds is not used.
TEST_F(DialogTest, ACancelledPictureChoiceKeepsTheFileAndItsFolder) {
    Frames()[4]["Type"] = VQI_FRAME_IMAGE;
    Report()["Active"] = 4;
    ui::setFileDialogAnswerForTests(Path("pics/logo.jpg"));
    CVQReporter::Properties(&Reporter(), 0, 0, Ctx());
    const CVQVar stored = Data()["Locals"]["VQReport"]["Path"];
    ui::setFileDialogAnswerForTests(std::u16string());
    EXPECT_EQ(CVQReporter::Properties(&Reporter(), 0, 0, Ctx()), 0);
    EXPECT_EQ(Reporter().m_PictureFolder, Path("pics/")) << "the dialog's initial folder";
    EXPECT_EQ(std::u16string(Frames()[4]["Name"].GetWString()), Path("pics/logo.jpg"));
    EXPECT_EQ(std::u16string(stored.GetWString()), Path("pics/"));
    stored = std::u16string(300, u'a').c_str();
    EXPECT_EQ(CVQReporter::Properties(&Reporter(), 0, 0, Ctx()), 0);
    EXPECT_TRUE(Reporter().m_PictureFolder.empty());
    EXPECT_EQ(std::u16string(stored.GetWString()).size(), 300u);
}

}  // namespace
}  // namespace reporttest
