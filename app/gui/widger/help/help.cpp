#include "app/gui/widger/help/help.h"

#include <atomic>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "app/core/tree/tree_object.h"
#include "app/gui/widger/widget_table.h"
#include "platform/os/folders.h"
#include "platform/os/ini_file.h"
#include "platform/os/text.h"
#include "platform/ui/gdi.h"
#include "platform/ui/window.h"
#include "sdk/vq_status.h"
#include "sdk/vq_tree.h"
#include "sdk/vq_widget_kinds.h"

namespace ui = kestrola::ui;
namespace os = kestrola::os;

namespace {

constexpr int32_t kIniChars = 1024;
constexpr COLORREF kTagBack = 0xCDFFFF;
constexpr COLORREF kTagInk = 0xFF8000;
constexpr const char16_t* kTagClass = u"VQPreview";
constexpr const char16_t* kTagText = u"Preview";

// A Windows-form path of the program's files, as every file of the install
// tree is found: each component in any letter case.
std::filesystem::path PathOf(const std::u16string& path) {
    return os::mapPath(path);
}

HFONT g_TagFont = 0;

LRESULT TagProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != WM_PAINT) return ui::DefWindowProcW(window, message, wParam, lParam);
    PAINTSTRUCT paint;
    HDC dc = ui::BeginPaint(window, &paint);
    if (dc) {
        RECT client{};
        ui::GetClientRect(window, &client);
        HBRUSH ink = ui::CreateSolidBrush(kTagInk);
        ui::FrameRect(dc, &client, ink);
        ui::DeleteObject(ink);
        HGDIOBJ old = g_TagFont ? ui::SelectObject(dc, g_TagFont) : 0;
        ui::SetBkMode(dc, TRANSPARENT);
        ui::SetTextColor(dc, kTagInk);
        ui::DrawTextW(dc, kTagText, -1, &client, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
        if (old) ui::SelectObject(dc, old);
    }
    ui::EndPaint(window, &paint);
    return 0;
}

}  // namespace

CVQHelp::CVQHelp(const CVQWidgetTable& table, Hooks hooks)
    : m_Table(table), m_Hooks(std::move(hooks)) {}

CVQHelp::~CVQHelp() {
    if (m_hTag && ui::IsWindow(m_hTag)) ui::DestroyWindow(m_hTag);
}

namespace {
std::atomic<int32_t> g_SettingsFromVersion{0};

// Up to four integers as "%i" reads them (decimal, 0x hexadecimal, leading-0
// octal). Reading stops at the first that is no number or lies outside 32
// bits; that number and the rest keep their defaults.
void ReadVersionNumbers(const std::filesystem::path& path, int32_t (&numbers)[4]) {
    std::ifstream file(path);
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const char* at = text.c_str();
    for (int32_t& n : numbers) {
        char* end = nullptr;
        errno = 0;
        const long long read = std::strtoll(at, &end, 0);
        if (end == at || errno == ERANGE || read < INT32_MIN || read > INT32_MAX) return;
        n = static_cast<int32_t>(read);
        at = end;
    }
}
}  // namespace

int32_t CVQHelp::SettingsFromVersion() {
    return g_SettingsFromVersion.load();
}

int32_t CVQHelp::ShowVersion(const std::u16string& folder, CVQStatus* ctx) {
    int32_t numbers[4] = {7, 1, 1, 0};
    ReadVersionNumbers(PathOf(folder + u"Version.txt"), numbers);
    if (!ctx || !ctx->m_pConfigVars) return 0;
    const CVQVar look = (*ctx->m_pConfigVars)["OutLook"];
    int32_t stored = 0;
    {
        const std::string previous = look["Version"].GetString().c_str();
        const size_t at62 = previous.find("6.2."), at63 = previous.find("6.3.");
        if (at62 != std::string::npos && at62 > 0)
            stored = 2;
        else if (at63 != std::string::npos && at63 > 0)
            stored = 3;
    }
    g_SettingsFromVersion.store(stored);
    char text[96];
    if (numbers[3] != 0)
        std::snprintf(text, sizeof text, "Version <%%1%i.%i.%i.%i>", numbers[0], numbers[1],
                      numbers[2], numbers[3]);
    else
        std::snprintf(text, sizeof text, "Version <%%1%i.%i.%i>", numbers[0], numbers[1],
                      numbers[2]);
    look["Version"] = text;
    std::snprintf(text, sizeof text, "Kestrola6 version: <%%1%i.%i.%i.%i>", numbers[0], numbers[1],
                  numbers[2], numbers[3]);
    look["VersionFull"] = text;
    return stored;
}

void CVQHelp::BeginPass(CVQStatus* ctx) {
    if (!ctx || !ctx->m_pCurrVars) return;
    const CVQVar mode = (*ctx->m_pCurrVars)["Info"]["Mode"];
    if (m_nHelpMode == 2) mode = static_cast<int32_t>(mode) & ~1;
    m_nHelpMode = static_cast<int32_t>(mode) & 1;
    m_Topics.clear();
}

void CVQHelp::RegisterTopic(const CVQWid& widget, const char16_t* topic, const char16_t* name,
                            int32_t mainTabKey, CVQStatus* ctx) {
    if (m_nHelpMode != 1 || !widget.m_hWnd || !(widget.m_nFlags & kTopicFlags)) return;
    std::u16string chosen = topic && *topic ? topic : name && *name ? name : u"";
    if (chosen.empty() && widget.m_nKind == VQW_KIND_TAB && mainTabKey != 0 &&
        widget.m_nNameKey == mainTabKey)
        chosen = u"MainTab";
    if (chosen.empty()) return;
    if (chosen == u"RightFile" && ctx && ctx->m_pParamVars &&
        static_cast<int32_t>((*ctx->m_pParamVars)["Params"]["VQFiler"]["TreeMode"]) == 3)
        chosen = u"RightBrowser";
    m_Topics.push_back({widget.m_hWnd, std::move(chosen)});
}

bool CVQHelp::OnKey(uint32_t key, CVQStatus* ctx) {
    if (key != VK_F1) return false;
    ShowHelpIndex(ctx);
    return true;
}

void CVQHelp::ShowHelpIndex(CVQStatus* ctx) {
    if (!ctx || !ctx->m_pCurrVars) return;
    const std::u16string folder = m_Hooks.programFolder ? m_Hooks.programFolder() : u"";
    const CVQVar info = (*ctx->m_pCurrVars)["Info"];
    info["Help"]["Path"] = (folder + u"HELP\\Index.html").c_str();
    info["Help"]["File"] = "Index.html";
    info["Mode"] = static_cast<int32_t>(info["Mode"]) | 1;
    m_nHelpMode = 1;
}

void CVQHelp::ShowContextHelp(UINT message, const char16_t* topic, CVQStatus* ctx) {
    const bool hasTopic = topic && *topic;
    if (message != WM_LBUTTONDOWN && !hasTopic) return;
    const HWND window = m_Hooks.windowUnderCursor ? m_Hooks.windowUnderCursor() : 0;
    if (window == m_hLastClick) return;
    m_hLastClick = window;
    if (!hasTopic) {
        const int32_t index = m_Table.WidgetOfWindow(window);
        if (index <= 0) return;
        for (int32_t at = index, level = 0; m_Table.IsIndex(at) && level < CVQWidgetTable::kMaxWalk;
             ++level) {
            if (m_Table.Wid(at).m_nOptions2 & kNoContextHelp) return;
            if (at == 0) break;
            at = m_Table.Wid(at).m_nParent;
        }
    }
    std::u16string path;
    ResolveHelpPage(window, path, hasTopic ? topic : nullptr, ctx);
    if (ctx && ctx->m_pCurrVars) (*ctx->m_pCurrVars)["Info"]["Help"]["Path"] = path.c_str();
}

int32_t CVQHelp::ResolveHelpPage(HWND window, std::u16string& path, const char16_t* topic,
                                 CVQStatus* ctx) {
    const std::u16string folder =
        (m_Hooks.programFolder ? m_Hooks.programFolder() : u"") + u"HELP\\";
    std::u16string relative;
    if (topic && *topic) {
        relative = topic;
    } else {
        for (const Topic& t : m_Topics) {
            bool related = false;
            HWND at = window;
            for (int32_t level = 0; at && level < CVQWidgetTable::kMaxWalk; ++level) {
                if (at == t.window) {
                    related = true;
                    break;
                }
                at = ui::GetParent(at);
            }
            if (!related) continue;
            if (!relative.empty()) relative += u"\\";
            relative += t.name;
        }
        if (relative.empty()) relative = u"MainWindow";
    }
    relative += u".html";
    std::u16string mapped(kIniChars, u'\0');
    const uint32_t length =
        os::getPrivateProfileString(u"Common", relative.c_str(), relative.c_str(), mapped.data(),
                                    kIniChars, (folder + u"help.ini").c_str());
    mapped.resize(length);
    path = folder + mapped;
    std::u16string shown = relative;
    std::error_code error;
    if (!std::filesystem::exists(PathOf(path), error)) {
        path = folder + u"No_Help.html";
        shown = mapped + u"     No_Help.html";
    }
    if (ctx && ctx->m_pCurrVars)
        (*ctx->m_pCurrVars)["Info"]["Help"]["File"] = os::utf16ToCp1252(shown).c_str();
    return 1;
}

void CVQHelp::ShowPreviewTag(int32_t mode, HWND window) {
    if (mode == 1) {
        m_hPreviewTarget = 0;
        if (m_hTag) ui::ShowWindow(m_hTag, SW_HIDE);
        return;
    }
    if (mode != 0) return;
    if (!m_hTag) {
        ui::RegisterWindowClass(kTagClass, TagProc, static_cast<int32_t>(kTagBack), CS_DBLCLKS);
        g_TagFont = m_Hooks.font ? m_Hooks.font() : 0;
        HDC dc = ui::CreateCompatibleDC(0);
        HGDIOBJ old = g_TagFont ? ui::SelectObject(dc, g_TagFont) : 0;
        SIZE text{0, 0};
        ui::GetTextExtentPoint32W(dc, kTagText, 7, &text);
        if (old) ui::SelectObject(dc, old);
        ui::DeleteDC(dc);
        m_hTag = ui::CreateWindowExW(WS_EX_TOOLWINDOW, kTagClass, u"W", WS_POPUP, 0, 0,
                                     text.cx + text.cy / 2, text.cy + text.cy / 4,
                                     m_Hooks.mainWindow ? m_Hooks.mainWindow() : 0, 0);
    }
    if (!m_hTag || !window || window == m_hTag) return;
    RECT target{}, tag{};
    ui::GetWindowRect(window, &target);
    ui::GetWindowRect(m_hTag, &tag);
    const POINT cursor = m_Hooks.cursor ? m_Hooks.cursor() : POINT{target.left, target.top};
    const int32_t w = tag.right - tag.left, h = tag.bottom - tag.top;
    ui::MoveWindow(m_hTag, cursor.x - w / 2, target.top - h, w, h, 1);
    ui::ShowWindow(m_hTag, SW_SHOWNA);
    m_hPreviewTarget = window;
}
