#pragma once
// The GUI build of every full pass (the application mode and skin settings,
// the main modules on the very first build, the interface fonts, and the GUI
// hooks through which every module declares its widgets, in a fixed order),
// with the interface settings it reads for the other parts, and the template
// files of frames and of the right panel (general call 5).

#include <cstdint>
#include <memory>
#include <string>

#include "platform/ui/gdi_types.h"

// Bits of the skin mode word ("Setup"/"Custom"/"SkinMode"/<skin>).
enum VQSkinMode : uint32_t {
    VQSKIN_SQUARE_FRAMES = 0x1,   // frames keep square corners; their title item sits 1 pixel left
    VQSKIN_ROUNDED = 0x2,         // rounded faces and split corners
    VQSKIN_FLAT = 0x4,            // no themed push frames; focused and default buttons in bold
    VQSKIN_OWNER_CHECKS = 0x8,    // check boxes and radio buttons are owner-drawn and hover
    VQSKIN_OWNER_LABELS = 0x10,   // labels are owner-drawn buttons
    VQSKIN_OWNER_TABS = 0x20,     // tab controls are painted item by item
    VQSKIN_FIXED_THUMB = 0x80,    // sliders have a fixed thumb length
    VQSKIN_SCROLL_BARS = 0x2000,  // skinned scroll bars; a change recreates every window
    VQSKIN_COMPACT_TITLES = 0x8000,  // the collapse images "MinusUp"/"PlusD"; display bit 0
    VQSKIN_DISPLAY_BIT_1 = 0x10000,
    VQSKIN_ALTERNATE_SET = 0x400000,          // skin pictures from the skin number + 16 first
    VQSKIN_IMAGES_FLUSH = 0x800000,           // images get no 8-pixel rim
    VQSKIN_COMPACT_IMAGES_FLUSH = 0x1000000,  // compact images get no 2-pixel rim
    // A change of any of these recreates the windows whose style they decide.
    VQSKIN_RESTYLE = 0x106098,
};

class CVQWidger;
class CVQWidgetTable;
class CVQVar;
struct CVQDraw;
struct CVQStatus;
struct VQGuiBuildState;

class CVQGuiBuild {
public:
    explicit CVQGuiBuild(CVQWidger& widger);
    ~CVQGuiBuild();
    CVQGuiBuild(const CVQGuiBuild&) = delete;
    CVQGuiBuild& operator=(const CVQGuiBuild&) = delete;

    int32_t LoadAppMode(CVQStatus* ctx);
    // Bit 1 builds the four fonts from the settings, bit 2 gives every widget
    // window the normal font, bit 0 deletes the previous fonts.
    void SetupFonts(uint32_t flags, CVQStatus* ctx);
    int32_t TemplatePath(int32_t operation, int32_t selector, const char16_t* file, int32_t* key,
                         CVQStatus* ctx);
    // A TrueType font of the default character set; the face is cut to 31 characters.
    static HFONT MakeFont(const char16_t* face, int32_t height, int32_t weight, bool underline);
    // Fills 47 words from the children 0 to 46 of the node.
    static void LoadIntRecord(int32_t* destination, const CVQVar& node);

    // 0 normal, 1 underlined, 2 bold, 3 bold underlined.
    HFONT Font(int32_t which) const;
    HFONT SmallFont() const;
    // Fonts made elsewhere (tests, hosts); the widget system does not delete them.
    void SetFonts(HFONT normal, HFONT small);
    // Height of "A" in the normal font, measured once per font.
    int32_t LetterHeight();

    // The interface settings of the last build.
    uint32_t AppMode() const;
    int32_t Skin() const;
    uint32_t SkinMode() const;
    int32_t SkinRadius() const;  // corner radius + 7
    int32_t MenuRadius() const;  // "SkinMRad"
    // The colour schemes of the current skin.
    const CVQDraw& MainScheme() const;
    const CVQDraw& PopupScheme() const;
    // The schemes as the next build would read them; for hosts and tests between builds.
    void SetSchemes(const CVQDraw& main, const CVQDraw& popup);
    uint32_t DisplayFlags() const;
    // As the next build would read them; for hosts and tests between builds.
    void SetAppMode(uint32_t appMode);
    void SetSkin(int32_t skin, uint32_t skinMode);
    // The current-frame word: the name key of the frame a builder (or the
    // script host) is about to declare.
    void SetFrameKey(int32_t key);
    int32_t FrameKey() const;
    // Template sets of the current frame and of the right panel.
    void SetTemplateSets(std::u16string frameSet, int32_t frameNumber, std::u16string panelSet,
                         int32_t panelNumber);

    // Requests for the next build, from any thread: new fonts, a redraw of
    // every window, every widget declared anew.
    void RequestFonts();
    void RequestRedrawAll();
    void RequestDeclarationReset();

private:
    // Operation 1 of TemplatePath: the frame's values written whole or not at all.
    int32_t SaveTemplate(int32_t widget, const std::u16string& path, CVQStatus* ctx);
    void ReadInterfaceSettings(CVQStatus* ctx);
    void ApplySkinChange();
    void LoadMainModules(CVQStatus* ctx);
    void CallGuiHooks(CVQStatus* ctx);
    void RedrawAll();

    CVQWidger& m_Widger;
    CVQWidgetTable& m_Table;
    std::unique_ptr<VQGuiBuildState> m_pState;
};
