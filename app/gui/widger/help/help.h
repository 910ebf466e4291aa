#pragma once
// Context help, the version texts and the preview tag. The help view of the
// main window shows local HTML pages of the program's "HELP" folder: F1 opens
// the index and turns the help mode on, and in help mode a press on a widget
// window shows the page made of the topics the panels registered for it and
// its ancestors, mapped through "HELP\help.ini".

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/gdi_types.h"

class CVQWidgetTable;
struct CVQStatus;
struct CVQWid;

class CVQHelp {
public:
    static constexpr uint32_t kNoContextHelp = 0x20000;  // second option word: no page here
    static constexpr uint32_t kTopicFlags = 0x8000 | 0x200;

    struct Hooks {
        std::function<std::u16string()> programFolder;  // ends with a separator
        // The window under the cursor.
        std::function<HWND()> windowUnderCursor;
        std::function<HWND()> mainWindow;
        std::function<HFONT()> font;
        std::function<POINT()> cursor;  // screen coordinates
    };

    CVQHelp(const CVQWidgetTable& table, Hooks hooks);
    ~CVQHelp();
    CVQHelp(const CVQHelp&) = delete;
    CVQHelp& operator=(const CVQHelp&) = delete;

    // Once at start-up: the version texts from "Version.txt" of the program
    // folder (ending with a separator); answers 2 or 3 when the stored
    // settings came from version 6.2 or 6.3, else 0.
    static int32_t ShowVersion(const std::u16string& programFolder, CVQStatus* ctx);
    // What the last ShowVersion found: 2 or 3 when the settings came from 6.2
    // or 6.3, else 0; kept for the program's whole run.
    static int32_t SettingsFromVersion();
    // Every update pass before the widgets are declared.
    void BeginPass(CVQStatus* ctx);
    void RegisterTopic(const CVQWid& widget, const char16_t* topic, const char16_t* name,
                       int32_t mainTabKey, CVQStatus* ctx);
    // A key-down of a widget window; true when it showed help.
    bool OnKey(uint32_t key, CVQStatus* ctx);
    void ShowHelpIndex(CVQStatus* ctx);
    // message: WM_LBUTTONDOWN in help mode, or 0 with a topic.
    void ShowContextHelp(UINT message, const char16_t* topic, CVQStatus* ctx);
    int32_t ResolveHelpPage(HWND window, std::u16string& path, const char16_t* topic,
                            CVQStatus* ctx);
    // Mode 0 shows the tag above the window, mode 1 hides it.
    void ShowPreviewTag(int32_t mode, HWND window);

    int32_t HelpMode() const { return m_nHelpMode; }
    int32_t TopicCount() const { return static_cast<int32_t>(m_Topics.size()); }
    HWND PreviewTarget() const { return m_hPreviewTarget; }
    HWND PreviewTag() const { return m_hTag; }

private:
    struct Topic {
        HWND window;
        std::u16string name;
    };
    const CVQWidgetTable& m_Table;
    Hooks m_Hooks;
    HWND m_hPreviewTarget = 0;
    int32_t m_nHelpMode = 2;
    std::vector<Topic> m_Topics;
    HWND m_hLastClick = 0;
    HWND m_hTag = 0;
};
