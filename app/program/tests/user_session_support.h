#pragma once
// The staged program driven as a user drives it: on an X display of its own,
// windows found through the program's test probe (their class, place, text
// and tip), real mouse and key events sent with xdotool, screenshots kept
// under the build folder for a person to look at. Every wait has a deadline.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "app/assembly/testing/xvfb_program.h"

namespace kestrola::testing {

// One shown window as the probe describes it.
struct ShownWindow {
    std::string handle;  // "0" for a part of a window (a message box's label ...)
    std::string kind;    // window class ("button", "VQArea", "tab" ...) or Qt class
    int x = 0, y = 0, width = 0, height = 0;
    bool top = false;
    std::string text, tip;
    std::string window;  // the number of its top-level window
    bool enabled = true;  // takes input (a panel under an open dialog does not)
    int CentreX() const { return x + width / 2; }
    int CentreY() const { return y + height / 2; }
};

using WindowTest = std::function<bool(const ShownWindow&)>;

inline WindowTest Kind(const std::string& kind) {
    return [kind](const ShownWindow& w) { return w.kind == kind; };
}
inline WindowTest TextIs(const std::string& text) {
    return [text](const ShownWindow& w) { return w.text == text; };
}
inline WindowTest TextHas(const std::string& part) {
    return [part](const ShownWindow& w) { return w.text.find(part) != std::string::npos; };
}
inline WindowTest TipHas(const std::string& part) {
    return [part](const ShownWindow& w) { return w.tip.find(part) != std::string::npos; };
}
inline WindowTest Tab(const std::string& label) {
    return [label](const ShownWindow& w) { return w.kind == "tab" && w.text == label; };
}
inline WindowTest Both(WindowTest a, WindowTest b) {
    return [a, b](const ShownWindow& w) { return a(w) && b(w); };
}

class UserSessionFixture : public XvfbProgramFixture {
protected:
    // A file of the test's own in its scratch folder.
    std::filesystem::path WriteFile(const std::string& name, const std::string& bytes) {
        const std::filesystem::path path = scratch / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    // `count` bytes of noise, the same for the same seed.
    static std::string RandomBytes(size_t count, unsigned seed) {
        std::mt19937 random(seed);
        std::string bytes(count, '\0');
        for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
        return bytes;
    }
    void TearDown() override {
        EndWindowManager();
        XvfbProgramFixture::TearDown();
    }
    // Openbox on the display, as a user's desktop has a window manager (a
    // title bar, its close button, Alt+F4); false when it did not start.
    bool StartWindowManager() {
        // Once the manager is seen it manages: a later look that finds no
        // answer (xprop on a loaded machine) does not undo it.
        bool seen = false;
        const auto managed = [&] {
            seen = seen ||
                   X("xprop -root _NET_SUPPORTING_WM_CHECK").find("window id") != std::string::npos;
            return seen;
        };
        // A manager that could not open the display yet (the server just
        // started) is started again; each start keeps its own log.
        std::string starts;
        for (int attempt = 1; attempt <= 5 && !managed(); ++attempt) {
            EndWindowManager();
            const std::string log = "openbox-" + std::to_string(attempt) + ".log";
            windowManager = StartOnDisplay("openbox", log);
            if (windowManager <= 0) break;
            const auto begun = std::chrono::steady_clock::now();
            int status = 0;
            bool ended = false;
            WaitFor(
                [&] {
                    return managed() ||
                           (ended = ::waitpid(windowManager, &status, WNOHANG) == windowManager);
                },
                20);
            starts += "start " + std::to_string(attempt) + ", after " +
                      std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now() - begun)
                                         .count()) +
                      " ms: " +
                      (seen    ? "managing"
                       : ended ? EndOf(status)
                               : "runs, not managing") +
                      "; its log: " + Log(log) + "\n";
            if (ended) ReleaseWindowManager();  // reaped already
        }
        EXPECT_TRUE(managed())
            << "the window manager did not start:\n"
            << starts << "xprop said: "
            << Output("DISPLAY=:" + std::to_string(display) +
                      " xprop -root _NET_SUPPORTING_WM_CHECK 2>&1; echo \"(status $?)\"");
        return managed();
    }
    static std::string EndOf(int status) {
        return WIFEXITED(status) ? "ended with status " + std::to_string(WEXITSTATUS(status))
                                 : "ended by signal " + std::to_string(WTERMSIG(status));
    }
    // Ends the window manager, which is this process's child until then.
    void EndWindowManager() {
        if (windowManager > 0) endProgram(windowManager, std::chrono::seconds(5));
        ReleaseWindowManager();
    }
    void ReleaseWindowManager() {
        if (windowManager > 0 && deadline) deadline->release(windowManager);
        windowManager = -1;
    }
    // The status the program ended with; -1 when it still runs at the deadline.
    int WaitForEnd(pid_t pid, int seconds) {
        int status = 0;
        if (!WaitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, seconds)) return -1;
        started.erase(std::remove(started.begin(), started.end(), pid), started.end());
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    // Closes the main window by its title bar's close button (a window
    // manager runs), the window moved first so that the bar is on the screen.
    void CloseByTitleBar() {
        X("xdotool windowmove " + MainWindow() + " 40 60");
        ShownWindow main;
        ASSERT_TRUE(WaitFor(
            [&] {
                auto m = MainShown();
                // Moved there, the frame's border and title bar below the point.
                return m && m->x >= 40 && m->x < 80 && m->y >= 60 && m->y < 120 &&
                       (main = *m, true);
            },
            30));
        ClickAt(main.x + main.width - 10, main.y - 10);
    }

    static constexpr int kFoldedHeight = 22;  // a folded frame shows its title row alone

    static std::filesystem::path Data(const std::string& name) {
        return std::filesystem::path(KESTROLA_TEST_DATA_DIR) / name;
    }

    // Starts the program and waits until its main window is shown and its
    // probe answers; false (with the log in the failure) when it did not.
    bool StartSession(const std::vector<std::string>& arguments, const std::string& log) {
        return StartSessionFrom(KESTROLA_STAGE_DIR, arguments, log);
    }
    // The same for the program of another install tree (a mirror of the stage).
    bool StartSessionFrom(const std::filesystem::path& tree,
                          const std::vector<std::string>& arguments,
                          const std::string& log = "program.log") {
        if (StartProgramFrom(tree / "Kestrola", arguments, log) <= 0) {
            ADD_FAILURE() << "the program of " << tree << " did not start";
            return false;
        }
        const bool up = WaitFor([&] { return MainShown().has_value(); }, 90);
        EXPECT_TRUE(up) << "no main window; log:\n" << Log(log);
        return up;
    }
    // Sizes the main window; false when it has not the width within 30 s.
    bool ResizeMainWindow(int width, int height) {
        X("xdotool windowsize " + MainWindow() + " " + std::to_string(width) + " " +
          std::to_string(height));
        return WaitFor(
            [&] {
                const auto main = MainShown();
                return main && main->width == width;
            },
            30);
    }
    std::optional<ShownWindow> MainShown() {
        return Find([](const ShownWindow& w) {
            return w.top && w.text == XvfbProgramFixture::kTitle && w.width > 0;
        });
    }

    std::vector<ShownWindow> Windows() {
        std::vector<ShownWindow> shown;
        std::istringstream lines(Probe("windows"));
        for (std::string line; std::getline(lines, line);) {
            std::vector<std::string> fields;
            std::istringstream parts(line);
            for (std::string field; std::getline(parts, field, '\t');) fields.push_back(field);
            if (fields.size() < 5) continue;
            ShownWindow w;
            w.handle = fields[0];
            w.kind = fields[1];
            std::istringstream(fields[2]) >> w.x >> w.y >> w.width >> w.height;
            w.top = fields[3] == "top";
            w.text = fields[4];
            if (fields.size() > 5) w.tip = fields[5];
            if (fields.size() > 6) w.window = fields[6];
            if (fields.size() > 7) w.enabled = fields[7] != "disabled";
            shown.push_back(w);
        }
        PlaceAsTheServerShows(shown);
        return shown;
    }
    // The toolkit can keep a stale place for a pop-up the window manager
    // framed on a loaded machine (its place inside the frame, 0,0), while
    // the X server shows it where it was asked to be. What the user sees and
    // clicks is the server's: a pop-up (with what lies in it) whose size the
    // server shows at exactly one other place, and not at the program's, is
    // taken at that place.
    void PlaceAsTheServerShows(std::vector<ShownWindow>& shown) {
        std::string tree;
        std::vector<std::pair<std::string, std::pair<int, int>>> moves;
        for (const ShownWindow& top : shown) {
            if (!top.top || top.window.empty() || top.text == kTitle) continue;
            if (tree.empty()) tree = X("xwininfo -root -children");
            const std::string size = " " + std::to_string(top.width) + "x" + std::to_string(top.height) + "+";
            if (tree.find(size + std::to_string(top.x) + "+" + std::to_string(top.y) + " ") != std::string::npos)
                continue;
            int found = 0, x = 0, y = 0;
            std::istringstream lines(tree);
            for (std::string line; std::getline(lines, line);) {
                const size_t at = line.find(size), id = line.find("0x");
                if (at == std::string::npos || id == std::string::npos) continue;
                int px = 0, py = 0;
                char plus = 0;
                std::istringstream place(line.substr(at + size.size()));
                if (!(place >> px >> plus >> py) || plus != '+') continue;
                if (!Viewable(line.substr(id, line.find(' ', id) - id))) continue;
                ++found, x = px, y = py;
            }
            if (found == 1) moves.push_back({top.window, {x - top.x, y - top.y}});
        }
        for (const auto& [window, by] : moves)
            for (ShownWindow& w : shown)
                if (w.window == window) w.x += by.first, w.y += by.second;
    }
    std::optional<ShownWindow> Find(const WindowTest& test) {
        for (const ShownWindow& w : Windows())
            if (test(w)) return w;
        return std::nullopt;
    }
    // Waits for a window that passes the test; at the deadline it fails the
    // test and ends it (WaitFailed), since every step after it would wait
    // its own time in vain.
    ShownWindow WaitForWindow(const WindowTest& test, const std::string& what, int seconds = 30) {
        std::optional<ShownWindow> found;
        if (!WaitFor([&] { return (found = Find(test)).has_value(); }, seconds)) {
            ADD_FAILURE() << "no window " << what << " within " << seconds << " s; shown:\n"
                          << Probe("windows");
            throw WaitFailed("no window " + what);
        }
        return *found;
    }
    // A tab passing the test on the side panel's strip (the strip holding its
    // "File" tab) or, with `side` false, on another strip: the data area's
    // strip can have a page named as a panel's tab, and its tabs move as
    // pages come and go, so neither their text nor their place tells them apart.
    ShownWindow StripTab(const WindowTest& test, bool side, const std::string& what, int seconds = 30) {
        std::optional<ShownWindow> found;
        const auto find = [&] {
            const std::vector<ShownWindow> shown = Windows();
            const auto file = std::find_if(shown.begin(), shown.end(), Tab("File"));
            if (file == shown.end()) return false;
            for (const ShownWindow& w : shown)
                if (w.kind == "tab" && test(w) && (w.handle == file->handle) == side)
                    return (found = w).has_value();
            return false;
        };
        if (!WaitFor(find, seconds)) {
            ADD_FAILURE() << "no tab " << what << " within " << seconds << " s; shown:\n" << Probe("windows");
            throw WaitFailed("no tab " + what);
        }
        return *found;
    }
    ShownWindow SidePanelTab(const std::string& label, int seconds = 30) {
        return StripTab(TextIs(label), true, "\"" + label + "\" of the side panel", seconds);
    }
    bool Gone(const WindowTest& test, int seconds = 30) {
        return WaitFor([&] { return !Find(test).has_value(); }, seconds);
    }

    // Opens a folded frame by its fold box, at the left of its title row.
    // below: the frame lies below this height of the screen (titles repeat).
    // Turns the wheel over (x, y), a panel that scrolls, until a window
    // passing the test is shown on the screen: panels that grew push what
    // a test looks for below the screen's 900 pixels.
    std::optional<ShownWindow> ScrollUntil(const WindowTest& test, int x, int y, int turns = 40) {
        for (int i = 0; i < turns; ++i) {
            if (auto shown = Find(test); shown && shown->y + shown->height < 890) return shown;
            ClickAt(x, y, 5);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
        return Find(test);
    }
    ShownWindow Unfold(const std::string& title, int below = 0) {
        const WindowTest frame = [title, below](const ShownWindow& w) {
            return w.kind == "VQFrame" && w.text == title && w.y >= below;
        };
        ShownWindow shown = WaitForWindow(frame, "of the frame \"" + title + "\"");
        if (shown.height > kFoldedHeight) return shown;
        ClickAt(shown.x + 8, shown.y + 9);
        EXPECT_TRUE(WaitFor(
            [&] {
                const auto now = Find(frame);
                if (now) shown = *now;
                return now && now->height > kFoldedHeight;
            },
            30))
            << "the frame \"" << title << "\" did not unfold";
        return shown;
    }
    // "Use script customization" on the View tab, then the Script tab: the
    // editor's frame, clicked so that typing goes into it.
    ShownWindow OpenScriptEditor() {
        Click(WaitForWindow(Tab("View"), "of the View tab"));
        const ShownWindow options = Unfold("Kestrola options");
        Unfold("Options", options.y + 1);
        const ShownWindow check = WaitForWindow(TextIs("Use script customization"),
                                                "of \"Use script customization\"");
        ClickAt(check.x + 8, check.CentreY());
        Click(WaitForWindow(Tab("Script"), "of the Script tab after the setting"));
        const ShownWindow editor =
            WaitForWindow(Both(Kind("VQFrame"), TextHas("Script :")), "of the editor's frame");
        ClickAt(editor.CentreX(), editor.CentreY());
        return editor;
    }
    // Runs the editor's new script, saving it first as `script` (a new
    // script asks for its file before it runs).
    void RunNewScript(const ShownWindow& editor, const std::filesystem::path& script) {
        // The editor's own Run button lies just above its frame.
        Click(WaitForWindow(
            [&](const ShownWindow& w) {
                return w.tip == "Run script" && w.y < editor.y && w.y > editor.y - 40;
            },
            "of the editor's Run button"));
        const ShownWindow dialog = WaitForWindow(Both(Kind("QFileDialog"), TextIs("Save As")),
                                                 "of the save dialog of a new script");
        Click(WaitForWindow(Both(Kind("QLineEdit"), Inside(dialog)), "of the dialog's file name"));
        TypeIntoField(script.string());
        Click(WaitForWindow(Both(TextIs("&Save"), Inside(dialog)), "of the dialog's Save button"));
    }
    // Waits for a field inside `table` whose number lies within `tolerance`
    // of `value` (a fitted band in the peak table).
    void WaitForNumberIn(const ShownWindow& table, double value, double tolerance,
                         const std::string& what) {
        WaitForWindow(
            [&](const ShownWindow& w) {
                return w.kind == "edit" && !w.text.empty() && Inside(table)(w) &&
                       std::abs(std::atof(w.text.c_str()) - value) < tolerance;
            },
            what, 60);
    }
    // Inside a rectangle: a window whose place lies within another's.
    static WindowTest Inside(const ShownWindow& outer) {
        return [outer](const ShownWindow& w) {
            return w.x >= outer.x && w.y >= outer.y && w.x + w.width <= outer.x + outer.width &&
                   w.y + w.height <= outer.y + outer.height;
        };
    }

    // The stage mirrored into the scratch folder, its files hard links (or
    // copies on another file system): the program loads modules only from
    // inside its own tree, found from its own path. The sequencer's stand-in
    // (its library's path) is added.
    std::filesystem::path MirrorStageWithStandIn(const std::filesystem::path& standIn) {
        const std::filesystem::path stage = KESTROLA_STAGE_DIR, tree = scratch / "tree";
        std::filesystem::create_directories(tree);
        for (const auto& entry : std::filesystem::recursive_directory_iterator(stage)) {
            const std::filesystem::path target =
                tree / std::filesystem::relative(entry.path(), stage);
            if (entry.is_directory()) {
                std::filesystem::create_directories(target);
            } else {
                std::error_code linked;
                std::filesystem::create_hard_link(entry.path(), target, linked);
                if (linked) std::filesystem::copy_file(entry.path(), target);
            }
        }
        const std::filesystem::path modules = tree / "MODULES" / "ACQUISITION" / "BASIC";
        std::filesystem::create_directories(modules);
        std::filesystem::copy_file(standIn, modules / "VQAcquisition.so");
        return tree;
    }
    // Real input through the X server.
    void ClickAt(int x, int y, int button = 1) {
        X("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " click " +
          std::to_string(button));
    }
    // A window found disabled (a main panel while a dialog was still open: it
    // takes input again on the pass after the dialog closes) is clicked once it
    // takes input, or after 10 s as it is, for a test of a disabled control.
    void Click(const ShownWindow& w, int button = 1) {
        if (!w.enabled && w.handle != "0")
            WaitFor([&] {
                const auto now = Find([&](const ShownWindow& o) { return o.handle == w.handle; });
                return !now || now->enabled;
            }, 10);
        ClickAt(w.CentreX(), w.CentreY(), button);
    }
    void DoubleClickAt(int x, int y) {
        X("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) +
          " click --repeat 2 --delay 80 1");
    }
    void Drag(int fromX, int fromY, int toX, int toY) {
        X("xdotool mousemove " + std::to_string(fromX) + " " + std::to_string(fromY) +
          " mousedown 1 mousemove " + std::to_string(fromX + 12) + " " + std::to_string(fromY + 6) +
          " mousemove " + std::to_string((fromX + toX) / 2) + " " + std::to_string((fromY + toY) / 2) +
          " mousemove " + std::to_string(toX) + " " + std::to_string(toY) + " mouseup 1");
    }
    // Text typed key by key; single quotes are not allowed in it.
    void Type(const std::string& text) { X("xdotool type --delay 15 '" + text + "'"); }
    void Key(const std::string& keys) { X("xdotool key " + keys); }
    // Types a text into the field that has the focus and waits to see it
    // there; keys that were lost (a dialog can show a moment before its field
    // takes them, on a loaded machine) are typed again into the emptied field.
    // With a field given, it is clicked before each try: a dialog still
    // setting itself up can move the focus away from it. With the title of
    // its window too, that window is made the active one first (a menu closed
    // just before it opened can hand the keyboard back to the main window).
    bool TypeIntoField(const std::string& text, const ShownWindow* field = nullptr,
                       const std::string& windowTitle = {}) {
        const auto shown = [&] {
            for (const ShownWindow& w : Windows())
                if (w.kind == "QLineEdit" && w.text == text) return true;
            return false;
        };
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (!windowTitle.empty())
                X("timeout 10 xdotool search --name '^" + windowTitle + "$' windowactivate --sync");
            if (field) {
                Click(*field);
                Key("ctrl+a");
            }
            Type(text);
            if (WaitFor(shown, 10)) return true;
            Key("ctrl+a BackSpace");
        }
        ADD_FAILURE() << "\"" << text << "\" never showed in a field; shown:\n" << Probe("windows");
        return false;
    }

    // The whole screen, kept under the build folder as NAME.png.
    std::filesystem::path Shot(const std::string& name) {
        const std::filesystem::path shot =
            std::filesystem::path(KESTROLA_PROGRAM_TEST_OUTPUT_DIR) / (name + ".png");
        X("import -window root '" + shot.string() + "'");
        EXPECT_TRUE(std::filesystem::exists(shot)) << shot;
        return shot;
    }
    // The screen's pixels inside a window's rectangle as RGB bytes.
    std::string Pixels(const ShownWindow& w) {
        const std::filesystem::path shot = scratch / "pixels.png";
        X("import -window root '" + shot.string() + "'");
        return Output("convert '" + shot.string() + "' -crop " + std::to_string(w.width) + "x" +
                      std::to_string(w.height) + "+" + std::to_string(w.x) + "+" +
                      std::to_string(w.y) + " -depth 8 rgb:-");
    }
    // How many pixels of a window pass a colour test.
    size_t CountPixels(const ShownWindow& w, const std::function<bool(int, int, int)>& test) {
        const std::string rgb = Pixels(w);
        size_t count = 0;
        for (size_t i = 0; i + 2 < rgb.size(); i += 3)
            count += test(static_cast<unsigned char>(rgb[i]), static_cast<unsigned char>(rgb[i + 1]),
                          static_cast<unsigned char>(rgb[i + 2]));
        return count;
    }
    // The area of an opened picture's page once that page is on screen: a
    // wide area at the left with at least a quarter of it dark. The tab's
    // click switches pages on a later pass; until then the "Spectra" page's
    // empty area lies at the same place, and a right click there would open
    // that area's menu.
    ShownWindow DarkImageArea() {
        ShownWindow found;
        const bool shown = WaitFor([&] {
            for (const ShownWindow& w : Windows())
                if (w.kind == "VQArea" && w.width > 200 && w.x < 100 &&
                    CountPixels(w, [](int r, int g, int b) { return r + g + b < 200; }) * 4 >
                        static_cast<size_t>(w.width) * w.height) {
                    found = w;
                    return true;
                }
            return false;
        }, 60);
        EXPECT_TRUE(shown) << "no area shows the document's image";
        return found;
    }

    pid_t windowManager = -1;  // openbox, when the test started it
};

}  // namespace kestrola::testing
