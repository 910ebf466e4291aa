/*
 * Checks the services around plain windows: message boxes, image files, screenshots, the clipboard
 * and the HTML view. Every test goes through ensureApp first, either itself or in the fixture's
 * SetUp, and then works with integer handles where 0 stands for failure. The drawing tests share
 * one pattern: select a bitmap into a memory context, draw or read pixels, select the old object
 * back, then delete. Loggers and log sinks that write into a test's locals are taken away before
 * those locals end. The clipboard outlives a single test, so the tests that fill it also empty it.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "platform/os/log.h"
#include "platform/ui/application.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/gdi.h"
#include "platform/ui/html_view.h"
#include "platform/ui/image_file.h"
#include "platform/ui/message_box.h"
#include "platform/ui/synthetic_input.h"
#include "platform/ui/tests/test_app.h"
#include "platform/ui/window.h"

namespace kestrola::ui {
namespace {

namespace fs = std::filesystem;

TEST(MessageBoxTest, HeadlessBoxAnswersItsDefaultButtonAndLogs) {
    testing::ensureApp();
    // Stops the test before the first box, since a box that is really shown would wait for a user.
    ASSERT_TRUE(isHeadless());
    std::vector<MessageBoxRecord> logged;
    // The logger holds `logged` by reference, so it must be removed before the vector goes. Only
    // EXPECT checks stand between here and the removal, so a failing case cannot skip it.
    SetMessageBoxLogger([&](const MessageBoxRecord& record) { logged.push_back(record); });
    struct Case {
        uint32_t type;
        int32_t answer;
    };
    // The answer is the button that the MB_DEFBUTTON flag picks, counted from the left.
    // MB_OKCANCEL has OK and Cancel, so with MB_DEFBUTTON2 it answers IDCANCEL, and MB_YESNOCANCEL
    // with MB_DEFBUTTON3 answers its third button, again IDCANCEL.
    const Case cases[] = {
        {MB_OK, IDOK},
        {MB_OKCANCEL, IDOK},
        {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
        {MB_YESNO | MB_ICONQUESTION, IDYES},
        {MB_YESNO | MB_DEFBUTTON2, IDNO},
        {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
        {MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, IDRETRY},
        {MB_RETRYCANCEL | MB_DEFBUTTON4, IDRETRY},  // no fourth button: the first
    };
    for (const Case& c : cases)
        EXPECT_EQ(MessageBoxW(0, u"Save changes?", u"Kestrola", c.type), c.answer) << c.type;
    SetMessageBoxLogger(nullptr);
    // Fatal on purpose: the checks below index the records, which is valid only if each case
    // logged one.
    ASSERT_EQ(logged.size(), std::size(cases));
    EXPECT_EQ(logged[0].text, u"Save changes?");
    EXPECT_EQ(logged[0].caption, u"Kestrola");
    // Record 2 belongs to the third row, MB_OKCANCEL with MB_DEFBUTTON2, so the logged answer is
    // the chosen one and not just the first button.
    EXPECT_EQ(logged[2].answer, IDCANCEL);
}

TEST(MessageBoxTest, AHeadlessBoxWithASecretLogsOnlyThatItWasShown) {
    testing::ensureApp();
    std::vector<std::string> lines;
    // Both boxes write to this sink. It holds `lines` by reference, so the log is reset before the
    // checks, one of which can end the test early.
    kestrola::os::setLogSinkForTests(
        [&](kestrola::os::LogLevel, const std::string&, const std::string& text) {
            lines.push_back(text);
        });
    // The last argument marks the text as secret. It changes what is logged but not the answer,
    // which is still the default button.
    EXPECT_EQ(MessageBoxW(0, u"Temporary password is <4242>", u"Accounts", MB_OK, true), IDOK);
    EXPECT_EQ(MessageBoxW(0, u"Saved 3 files", u"Accounts", MB_OK), IDOK);
    kestrola::os::resetLogForTests();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].find("4242"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("a message was shown"), std::string::npos) << lines[0];
    // The counterpart without the mark: an ordinary text does reach the log, so the missing 4242
    // above is due to the mark and not to a log that drops all texts.
    EXPECT_NE(lines[1].find("Saved 3 files"), std::string::npos) << lines[1];
}

// Gives each test a 16 x 8 bitmap of one colour with a single blue pixel in the corner (0, 0). The
// pattern is lopsided so that mistakes show: an image flipped top to bottom would have the blue
// pixel at (0, 7), and swapped red and blue would turn (200, 20, 40) into (40, 20, 200).
class ImageFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::ensureApp();
        folder = fs::path(KESTROLA_UI_TEST_OUTPUT_DIR) / "image_files";
        fs::create_directories(folder);
        dc = CreateCompatibleDC(0);
        bitmap = CreateCompatibleBitmap(dc, 16, 8);
        old = SelectObject(dc, bitmap);
        RECT all{0, 0, 16, 8};
        HBRUSH brush = CreateSolidBrush(RGB(200, 20, 40));
        FillRect(dc, &all, brush);
        DeleteObject(brush);
        // Comes after the fill, which would otherwise paint over this pixel.
        SetPixel(dc, 0, 0, RGB(0, 0, 255));
    }
    void TearDown() override {
        // The old object goes back first, because under GDI's rules a bitmap still selected into a
        // context must not be deleted.
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
    fs::path folder;
    HDC dc = 0;
    HBITMAP bitmap = 0;
    HGDIOBJ old = 0;
};

TEST_F(ImageFileTest, LosslessFormatsRoundTripPixels) {
    // Only formats that lose nothing can be compared pixel by pixel, so JPEG has its own test with
    // a weaker check.
    for (const char* name : {"round.png", "round.bmp"}) {
        std::string path = (folder / name).string();
        ASSERT_TRUE(SaveBitmapFile(bitmap, path)) << name;
        HBITMAP loaded = LoadBitmapFile(path);
        ASSERT_NE(loaded, 0u) << name;
        SIZE size;
        GetBitmapSize(loaded, &size);
        EXPECT_EQ(size.cx, 16);
        EXPECT_EQ(size.cy, 8);
        HDC reader = CreateCompatibleDC(0);
        HGDIOBJ previous = SelectObject(reader, loaded);
        EXPECT_EQ(GetPixel(reader, 0, 0), RGB(0, 0, 255)) << name;
        // (15, 7) is the last pixel of a 16 x 8 image, so the colour has to survive up to the far
        // corner.
        EXPECT_EQ(GetPixel(reader, 15, 7), RGB(200, 20, 40)) << name;
        SelectObject(reader, previous);
        DeleteDC(reader);
        DeleteObject(loaded);
    }
}

TEST_F(ImageFileTest, JpegIsWrittenAndBadFilesAreRefused) {
    std::string jpeg = (folder / "photo.jpg").string();
    ASSERT_TRUE(SaveBitmapFile(bitmap, jpeg, nullptr, 90));
    // JPEG changes colours slightly, so only a file with some content is asked for.
    EXPECT_GT(fs::file_size(jpeg), 0u);
    // The same bitmap was just saved as .jpg, so the refusal comes from the extension: the file
    // name decides the format.
    EXPECT_FALSE(SaveBitmapFile(bitmap, (folder / "x.tga").string()));
    EXPECT_FALSE(SaveBitmapFile(0, jpeg));
    std::string broken = (folder / "broken.png").string();
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // load below. The name says PNG but the content does not, and the load must answer 0 just as
    // for a missing file.
    std::ofstream(broken) << "not an image";
    EXPECT_EQ(LoadBitmapFile(broken), 0u);
    EXPECT_EQ(LoadBitmapFile((folder / "missing.png").string()), 0u);
}

// Paints the picture that the screenshot test looks for. Messages other than WM_PAINT go to
// DefWindowProcW; the paint itself is finished here and answers 0.
LRESULT screenshotProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != WM_PAINT) return DefWindowProcW(window, message, wParam, lParam);
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    HBRUSH background = CreateSolidBrush(RGB(250, 250, 240));
    FillRect(dc, &paint.rcPaint, background);
    DeleteObject(background);
    HPEN pen = CreatePen(PS_SOLID, 2, RGB(0, 90, 200));
    HGDIOBJ oldPen = SelectObject(dc, pen);
    POINT curve[40];
    // x runs from 10 to 205 in steps of 5, and y stays between 21 and 100 because the remainder is
    // below 80: i = 8 gives 100 - 64 = 36, i = 9 gives 100 - 1 = 99. The curve therefore never
    // touches the pixel (215, 195) that the test reads as background.
    for (int i = 0; i < 40; ++i) curve[i] = {10 + i * 5, 100 - (i * i) % 80};
    Polyline(dc, curve, 40);
    SelectObject(dc, oldPen);
    DeleteObject(pen);
    SetBkMode(dc, TRANSPARENT);
    TextOutW(dc, 10, 8, u"Raman shift / cm-1", -1);
    EndPaint(window, &paint);
    return 0;
}

TEST(ScreenshotTest, WindowWithControlsIsWrittenAsPng) {
    testing::ensureApp();
    RegisterWindowClass(u"ScreenshotArea", screenshotProc, -1, 0);
    // Tried before the class is registered, so it must answer 0; the same name works once it is
    // registered below.
    HWND main = CreateWindowExW(0, u"VQGuiShot", nullptr, WS_OVERLAPPEDWINDOW, 0, 0, 1, 1, 0, 0);
    EXPECT_EQ(main, 0u);  // class not registered
    RegisterWindowClass(
        u"VQGuiShot",
        [](HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcW(w, m, wp, lp); }, 0xE0E0E0,
        0);
    main = CreateWindowExW(0, u"VQGuiShot", u"Shot", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 320,
                           200, 0, 0);
    ASSERT_NE(main, 0u);
    HWND area = CreateWindowExW(0, u"ScreenshotArea", nullptr, WS_CHILD | WS_VISIBLE, 0, 0, 220,
                                200, main, 1);
    HWND button =
        CreateWindowExW(0, u"button", u"Acquire", WS_CHILD | WS_VISIBLE, 230, 10, 80, 24, main, 2);
    HWND check = CreateWindowExW(0, u"button", u"Live", WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX,
                                 230, 40, 80, 24, main, 3);
    ASSERT_TRUE(area && button && check);
    // Lets the pending window events run, so that the windows are up before the capture.
    FlushWindowEvents();
    HBITMAP shot = CaptureWindow(main);
    ASSERT_NE(shot, 0u);
    std::string path = (fs::path(KESTROLA_UI_TEST_OUTPUT_DIR) / "screenshot.png").string();
    ASSERT_TRUE(SaveBitmapFile(shot, path));
    HDC dc = CreateCompatibleDC(0);
    HGDIOBJ old = SelectObject(dc, shot);
    // Inside the 220 x 200 area, but right of the curve's end at x = 205 and far below the text.
    EXPECT_EQ(GetPixel(dc, 215, 195), RGB(250, 250, 240));  // the area's background
    // x = 225 lies in the gap between the area, which ends at 220, and the controls, which begin
    // at 230, so the main window itself shows here.
    EXPECT_EQ(GetPixel(dc, 225, 150), 0xE0E0E0u);           // the class background
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(shot);
    DestroyWindow(main);
    FlushWindowEvents();
}

TEST(ClipboardTest, TextAndImageRoundTrip) {
    testing::ensureApp();
    // The micro sign lies outside ASCII, so a conversion that keeps only ASCII would fail the
    // comparison.
    ASSERT_TRUE(SetClipboardText(u"\u00b5m 532 nm"));
    EXPECT_EQ(GetClipboardText(), u"\u00b5m 532 nm");
    HDC dc = CreateCompatibleDC(0);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, 4, 4);
    HGDIOBJ old = SelectObject(dc, bitmap);
    SetPixel(dc, 1, 2, RGB(1, 2, 3));
    // Taken out of the context before the clipboard reads it, and so that the same context can
    // take the pasted bitmap later.
    SelectObject(dc, old);
    ASSERT_TRUE(SetClipboardBitmap(bitmap));
    HBITMAP pasted = GetClipboardBitmap();
    ASSERT_NE(pasted, 0u);
    old = SelectObject(dc, pasted);
    // The position (1, 2) and the colour (1, 2, 3) have no equal parts, so swapped axes or
    // channels would be noticed.
    EXPECT_EQ(GetPixel(dc, 1, 2), RGB(1, 2, 3));
    SelectObject(dc, old);
    DeleteObject(pasted);
    DeleteObject(bitmap);
    DeleteDC(dc);
    EmptyClipboard();
    EXPECT_EQ(GetClipboardBitmap(), 0u);
}

TEST(ClipboardTest, OtherThreadsHandTheirTextToTheGuiThread) {
    testing::ensureApp();
    // A known starting text, so that the worker's text can only come from the worker.
    ASSERT_TRUE(SetClipboardText(u"before"));
    // The GUI thread pumps while a worker sets the text.
    std::atomic<int> answer{-1};
    // The answer stays -1 until the worker's call returns, then becomes 1 or 0. The call needs the
    // GUI thread to handle events, so joining here at once would keep the hand-over from being
    // served.
    std::thread worker([&] { answer = SetClipboardTextFromAnyThread(u"F\u00eate 532") ? 1 : 0; });
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Handles events in turns of at most 20 ms until the worker has its answer; the limit of ten
    // seconds ends the loop if none comes.
    while (answer.load() < 0 && std::chrono::steady_clock::now() < until)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    worker.join();
    EXPECT_EQ(answer.load(), 1);
    EXPECT_EQ(GetClipboardText(), u"F\u00eate 532");

    // A GUI thread that does not answer in time: the worker gives up, says
    // so, and the late hand-over changes nothing.
    bool late = true;
    std::thread slow(
        [&] { late = SetClipboardTextFromAnyThread(u"late", std::chrono::milliseconds(50)); });
    // Joining blocks the GUI thread without handling events, so the 50 ms run out for certain. It
    // also makes reading the plain bool `late` afterwards sound.
    slow.join();
    EXPECT_FALSE(late);
    // Runs whatever the abandoned call may have left in the queue; the clipboard must still hold
    // the earlier text.
    QCoreApplication::processEvents();
    EXPECT_EQ(GetClipboardText(), u"F\u00eate 532");
    EmptyClipboard();
}

TEST(HtmlViewTest, ShowsLocalPagesAndRefusesRemoteOnes) {
    testing::ensureApp();
    RegisterWindowClass(
        u"HtmlHost",
        [](HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcW(w, m, wp, lp); }, -1, 0);
    HWND host = CreateWindowExW(0, u"HtmlHost", nullptr, WS_OVERLAPPEDWINDOW, 0, 0, 500, 300, 0, 0);
    HWND view = CreateHtmlView(host, 0xE900, {0, 0, 500, 300});
    ASSERT_NE(view, 0u);
    std::string page = std::string(KESTROLA_TEST_DATA_DIR) + "/pages/index.html";
    // Widens the path byte by byte, which is right for ASCII paths. This page is loaded first so
    // that the refusals below have something to leave in place.
    EXPECT_TRUE(NavigateHtmlView(view, std::u16string(page.begin(), page.end())));
    EXPECT_NE(HtmlViewText(view).find(u"Spectra are shown here."), std::u16string::npos);
    // The .invalid domain is reserved and never resolves, so the test depends on no server.
    EXPECT_FALSE(NavigateHtmlView(view, u"https://example.invalid/page.html"));
    EXPECT_FALSE(NavigateHtmlView(view, u"/no/such/page.html"));
    // The local page is still shown.
    EXPECT_NE(HtmlViewText(view).find(u"Local help"), std::u16string::npos);
    DestroyWindow(host);
    FlushWindowEvents();
}

// A view kept to one folder shows no page from outside it, whether named
// directly, climbed to with "..", or reached through a symbolic link.
TEST(HtmlViewTest, AViewKeptToAFolderShowsOnlyPagesInsideIt) {
    testing::ensureApp();
    namespace fs = std::filesystem;
    const fs::path base = fs::temp_directory_path() / "html_view_folder";
    // Clears what an interrupted run may have left; create_symlink below would throw if its link
    // already existed.
    fs::remove_all(base);
    fs::create_directories(base / "HELP");
    // The name begins with HELP on purpose: comparing paths as plain strings would take HELPER for
    // a part of the permitted folder.
    fs::create_directories(base / "HELPER");
    fs::create_directories(base / "other");
    const auto write = [](const fs::path& file, const char* text) { std::ofstream(file) << text; };
    write(base / "HELP" / "Index.html", "<html><body>Inside</body></html>");
    write(base / "HELPER" / "Near.html", "<html><body>Neighbour</body></html>");
    write(base / "other" / "Secret.html", "<html><body>Outside</body></html>");
    // The link lies inside the folder while its target lies outside, so a check of the link's own
    // path alone would let it through.
    fs::create_symlink(base / "other" / "Secret.html", base / "HELP" / "Link.html");
    RegisterWindowClass(
        u"HtmlHost2",
        [](HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcW(w, m, wp, lp); }, -1, 0);
    HWND host =
        CreateWindowExW(0, u"HtmlHost2", nullptr, WS_OVERLAPPEDWINDOW, 0, 0, 500, 300, 0, 0);
    HWND view = CreateHtmlView(host, 0xE900, {0, 0, 500, 300});
    ASSERT_NE(view, 0u);
    const auto path = [](const fs::path& file) { return file.u16string(); };
    SetHtmlViewFolder(view, path(base / "HELP"));
    // The permitted page comes first: it shows that the limit does not refuse everything, and it
    // is the page that must remain after the refusals.
    EXPECT_TRUE(NavigateHtmlView(view, path(base / "HELP" / "Index.html")));
    const struct {
        fs::path file;
        const char* what;
    } refused[] = {
        {base / "other" / "Secret.html", "a page outside"},
        {base / "HELP" / ".." / "other" / "Secret.html", "a climb out with .."},
        {base / "HELP" / "Link.html", "a link that leads outside"},
        {base / "HELPER" / "Near.html", "a folder whose name only begins alike"},
    };
    // Joining fs::path parts keeps the "..", so the view receives the climb as written and has to
    // resolve it itself.
    for (const auto& c : refused) EXPECT_FALSE(NavigateHtmlView(view, path(c.file))) << c.what;
    EXPECT_NE(HtmlViewText(view).find(u"Inside"), std::u16string::npos);
    // Without the limit any local page shows again.
    SetHtmlViewFolder(view, u"");
    // The same file was refused in the first row above, so only the lifted limit explains the
    // different answer.
    EXPECT_TRUE(NavigateHtmlView(view, path(base / "other" / "Secret.html")));
    DestroyWindow(host);
    FlushWindowEvents();
    fs::remove_all(base);
}

}  // namespace
}  // namespace kestrola::ui
