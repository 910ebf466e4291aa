// The floating windows over the main window: the start-up splash with its
// login section, the help window, posted messages, the cursor panels and the
// set-up panel; and the module's part of the login panel.

#include <algorithm>
#include <string>
#include <string_view>

#include "declare.h"
#include "platform/os/clock.h"
#include "platform/os/folders.h"
#include "platform/os/text.h"
#include "sdk/vq_clock.h"

namespace {

// Declares the windows that float over the main one, anew on each GUI pass: a window goes away by
// not being declared again. BuildOverlays calls the builders in turn, and the splash and help
// builders leave early when their mode words in the tree do not ask for them. The splash also
// depends on m_SplashMode, m_SplashTime and the application flags, and its check boxes write into
// the same stored "Mode" word that the next pass reads.
constexpr const char* kRefreshSplash =
    "&CVQManager::Oper,GetParam_(VQI_PL_REFRESH_SPLASH),GetParam_()";
constexpr const char* kCloseSplash = "&CVQManager::Oper,GetParam_(VQI_PL_CLOSE_SPLASH),GetParam_()";

bool StartsWithNoCase(std::string_view text, std::string_view head) {
    if (text.size() < head.size()) return false;
    for (size_t i = 0; i < head.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != head[i]) return false;
    }
    return true;
}

// A panel placed freely over the splash picture (flags 0x4 and 0x4000000):
// centred across the splash, its top at `topEighths` eighths of the splash's
// height (centred in height when negative). The sizes are those of the last
// layout, so the place is given from the second pass on.
void PlaceOverSplash(CVQDecl& d, int32_t topEighths) {
    // Index 1 is the panel's width and 0 its height; 3 and 2 are the same pair for the splash.
    const int32_t width = d.Property(VQWP_READ_SIZE, 1), height = d.Property(VQWP_READ_SIZE, 0);
    const int32_t splashWidth = d.Property(VQWP_READ_SIZE, 3);
    const int32_t splashHeight = d.Property(VQWP_READ_SIZE, 2);
    if (width <= 0 || height <= 0 || splashWidth <= 0 || splashHeight <= 0) return;
    // For a splash of 800 x 400 and a panel of 300 x 200, x is 250, and y is 100 when centred or
    // 150 for three eighths. A panel larger than the splash starts at 0 instead of at a negative
    // place.
    const int32_t x = std::max((splashWidth - width) / 2, 0);
    const int32_t y = topEighths < 0 ? std::max((splashHeight - height) / 2, 0)
                                     : splashHeight * topEighths / 8;
    d.Property(VQWP_POSITION, x, y);
}

}  // namespace

// The news page is local content only: an address that would reach out of
// the machine is replaced by the news page of the installation.
std::string NewsAddress(const CVQVar& node) {
    const std::string given = node.GetString().c_str();
    const bool remote =
        given.find("://") != std::string::npos && !StartsWithNoCase(given, "file://");
    // Empty text takes the fallback too, and so does text starting with two slashes, which has no
    // "://" for the test above to find.
    if (!given.empty() && !remote && !StartsWithNoCase(given, "//")) return given;
    const std::string local =
        "file://" + kestrola::os::mapPath(std::string_view("HELP\\News.html")).string();
    node = local.c_str();
    return local;
}

// The flags are tested in order: 0x400 adds nothing, even with 0x200000 set; 0x200000 alone leaves
// the place to the "TilUser" hooks; otherwise the check box appears.
int32_t CVQManager::AddStartUpChoice(IVQWidger* widger, CVQStatus* ctx) {
    const uint32_t flags = AppFlags(ctx);
    if (flags & 0x400) return 0;
    CVQDecl d(widger, ctx);
    if (flags & 0x200000) {
        d.Hooks("TilUser");
        return 0;
    }
    const CVQVar startUp = Cfg(ctx)["Common"]["Acq"]["StartUp"];
    d.Add(VQW_KIND_CHECK, "Initialize instrument", &startUp, 0, 1);
    d.NoCommand();
    return 0;
}

// Hooks are bound to members of CVQManager, so this one passes the call on to m_Beter. Its result
// is dropped.
int32_t CVQManager::BuildQuickFormat(IVQWidger* widger, CVQStatus* ctx) {
    m_Beter.AddQuickFormat(widger, ctx);
    return 0;
}

// The results of the builders are ignored, so one that declares nothing does not hold back those
// after it.
int32_t CVQManager::BuildOverlays(IVQWidger* widger, CVQStatus* ctx) {
    AddSplash(widger, ctx);
    AddIntegralPanel(widger, ctx);
    AddLengthPanel(widger, ctx);
    AddSetup(widger, ctx);
    AddHelpWindow(widger, ctx);

    const CVQVar message = Cur(ctx)["Info"]["Temp"]["Message"];
    if (message.Exists()) {
        CVQDecl d(widger, ctx);
        d.Add(VQW_KIND_POPUP, nullptr, nullptr, 0x800003, 1, message["Transp"]);
        d.Property(VQWP_POSITION, 10, 10);
        d.Open();
        // Kept in named strings so that the c_str() pointers stay valid for the Add calls below.
        const CVQString title = message["Title"].GetString();
        const CVQString text = message["Text"].GetString();
        d.Add(VQW_KIND_SMALL_LABEL, title.c_str());
        d.Add(VQW_KIND_SEPARATOR, nullptr, nullptr, 1);
        d.Add(VQW_KIND_LABEL, text.c_str());
        d.Close();
        // "Time" is the tick count at which the message ends, not a duration. The node yields a
        // signed number, and the outer cast restores counts above 0x7FFFFFFF. As the test comes
        // after the declaration, even a message already out of time is shown for one pass.
        const auto until = static_cast<uint32_t>(static_cast<int32_t>(message["Time"]));
        if (kestrola::os::tickCount() > until) message.Remove(1);
    }
    return 0;
}

// With m_SplashMode 0 the splash appears only if bit 2 of the stored mode is set; 2 shows the
// login dialog alone; other values show the full splash until m_SplashTime.
int32_t CVQManager::AddSplash(IVQWidger* widger, CVQStatus* ctx) {
    const uint32_t F = AppFlags(ctx);
    const CVQVar mode = Cfg(ctx)["Setup"][PlayerKey()]["Mode"];
    if (m_SplashMode == 0 && !(mode.Get(0) & 2)) return 0;
    // The member is 64 bits wide, so every 32-bit flag word is stored as zero or more and -1 can
    // only mean "no pass yet".
    if (m_nFirstFlags < 0) m_nFirstFlags = F;
    const uint32_t now = VQTickCount(PlayerRoot(), ctx);
    // A splash that began with flag 0x10 ends as soon as the flag is gone: with the end time set
    // to now, the difference below is 0 and counts as run out.
    if ((m_nFirstFlags & 0x10) && !(F & 0x10)) m_SplashTime = now;
    // The signed difference stays right when the counter wraps: an end time of 0xFFFFFFF0 and a
    // count of 0x10 give 32, so the time is over. While flag 0x10 is set, the time is not looked
    // at.
    if (m_SplashMode != 0 && static_cast<int32_t>(now - m_SplashTime) >= 0 && !(F & 0x10)) {
        m_SplashMode = 0;
        AppFlags(ctx, 0, 0x1);
        // With bit 2 set the splash stays, but m_SplashMode is now 0, so a login dialog gives way
        // to the full splash within this same pass. F still holds the flags read at the start.
        if (!(mode.Get(0) & 2)) return 0;
    }
    CVQDecl d(widger, ctx);
    if (m_SplashMode == 2) {
        d.Add(VQW_KIND_DIALOG, "Login", nullptr, 0x1000);
        d.Oper(kCloseSplash, VQI_PL_CLOSE_SPLASH, 0);
        d.Open();
        d.Hooks("SplashLogin");
        d.Close();
        return 0;
    }
    d.Add(VQW_KIND_POPUP, "SplashOv", nullptr, 0x800003, 2, 255);
    d.Property(VQWP_POSITION, 0, 0);
    d.Open();
    const bool login = (F & 0x10) || (F & 0x200);
    // Bit 16 picks the layout: clear for the picture, set for the news page. The "News" and "WEB"
    // boxes are both bound to it, so either one switches to the other layout.
    if (!(mode.Get(0) & 16)) {
        d.Add(VQW_KIND_GRID, "Splash", nullptr, 0, 1);
        d.Open();
        d.Add(VQW_KIND_IMAGE, nullptr, nullptr, 5, 0, 0, "Cut", "Close");
        d.Oper(kCloseSplash, VQI_PL_CLOSE_SPLASH, 0);
        // 67108869 is 0x4000005, the two placing flags plus 0x1; the login frame's 67108868 is
        // 0x4000004.
        d.Add(VQW_KIND_GRID, nullptr, nullptr, 67108869, 1);
        PlaceOverSplash(d, -1);
        d.Open();
        d.Hooks("ExtraSplash");
        d.Close();
        if (login) {
            d.Add(VQW_KIND_FRAME, nullptr, nullptr, 67108868, 1);
            PlaceOverSplash(d, 3);
            d.Open();
            d.Hooks("SplashLogin");
            d.Close();
        }
        d.Add(VQW_KIND_GRID, "SplashOpt", nullptr, 7, 10);
        d.Open();
        d.Add(VQW_KIND_CHECK, "News", &mode, 0, 16);
        d.Oper(kRefreshSplash, VQI_PL_REFRESH_SPLASH, 0);
        d.Add(VQW_KIND_CHECK, "Show on startup", &mode, 0, -2);
        d.Oper(kRefreshSplash, VQI_PL_REFRESH_SPLASH, 0);
        const bool plain = !login && (F & 0x1) && !(F & 0x400);
        if (plain) {
            d.Add(VQW_KIND_LABEL);
            d.Size(3, 0);
        }
        d.Close();
        // Called after the options row is closed, so what these hooks declare lands in the splash
        // grid and not in the row.
        if (plain) d.Hooks("TilSplash");
        d.NextOptions(14);
        d.Add(VQW_KIND_LABEL, nullptr, nullptr, 0, 0, 0, "Splashg");
        d.Close();
    } else {
        // The edit box below is bound to this node, so a typed address passes through NewsAddress
        // on the next pass before the web view gets it.
        const CVQVar address = Par(ctx)["HTML"];
        const std::string page = NewsAddress(address);
        d.Add(VQW_KIND_GRID, "Splash", nullptr, 0, 1);
        d.Open();
        d.Add(VQW_KIND_GRID, nullptr, nullptr, 0, 1);
        d.Size(-600, -375);
        d.Open();
        d.Add(VQW_KIND_IMAGE, nullptr, nullptr, 5, 0, 0, "Cut", "Close");
        d.Oper(kCloseSplash, VQI_PL_CLOSE_SPLASH, 0);
        d.Add(VQW_KIND_WEB, page.c_str());
        d.Close();
        d.Add(VQW_KIND_GRID, nullptr, nullptr, 0, 10);
        d.Open();
        d.Add(VQW_KIND_EDIT, nullptr, &address, 0x8000001, 7);
        d.NoCommand();
        d.Add(VQW_KIND_CHECK, "WEB", &mode, 0, 16);
        d.Oper(kRefreshSplash, VQI_PL_REFRESH_SPLASH, 0);
        d.Add(VQW_KIND_CHECK, "Show on startup", &mode, 0, -2);
        d.Oper(kRefreshSplash, VQI_PL_REFRESH_SPLASH, 0);
        d.Close();
        d.Close();
    }
    // Closes the pop-up for both layouts; each branch has already closed its own grids.
    d.Close();
    return 0;
}

// Either bit is enough to show the window: 1 in "Info"/"Mode" or 2 in "Info"/"Help"/"Mode".
int32_t CVQManager::AddHelpWindow(IVQWidger* widger, CVQStatus* ctx) {
    const CVQVar info = Cur(ctx)["Info"];
    if (!(info["Mode"].Get(0) & 1) && !(info["Help"]["Mode"].Get(0) & 2)) return 0;
    CVQDecl d(widger, ctx);
    d.NextFlags(0x20000);
    const CVQVar node = Own(Cur(ctx), "Widgets")["Help"];
    d.Add(VQW_KIND_FLOATING, "Help", &node, 0x800000, 1);
    d.Oper("&CVQManager::Oper,GetParam_(VQI_PL_CLOSE_HELP),GetParam_()", VQI_PL_CLOSE_HELP, 0);
    d.Size(40, 40);
    d.Open();
    const CVQWString path = info["Help"]["Path"].GetWString();
    d.AddWide(VQW_KIND_WEB, path.c_str(), nullptr, 0x80000003);
    // The box edits "File", whereas the view above shows "Path", so typing here does not by itself
    // change the page.
    if (AppFlags(ctx) & 0x40) {
        const CVQVar file = info["Help"]["File"];
        d.Add(VQW_KIND_EDIT, nullptr, &file);
        d.NoCommand();
    }
    d.Close();
    return 0;
}
