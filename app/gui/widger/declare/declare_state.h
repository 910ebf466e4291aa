#pragma once
// What the declarations keep, and the helpers the declaration files share.
// Internal to the declaration part.

#include <array>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/gui/widger/declare/widget_declarations.h"
#include "app/gui/widger/widger.h"

struct VQDeclareState {
    static constexpr int32_t kLevels = CVQDeclarations::kMaxGroupLevel + 1;

    ~VQDeclareState();

    // Group stack: the parent index per level, the depth and the current parent.
    std::array<int32_t, kLevels> groupStack{};
    int32_t depth = 0;
    int32_t parent = 0;
    // Per parent index: its child declared last in this pass (valid while the
    // parent's child count is above 0).
    std::vector<int32_t> lastChild;

    // Words left by SetProperty for the next declaration.
    uint32_t nextOptions = 0;      // code 2
    uint32_t nextOptions2 = 0;     // code 13
    uint32_t nextOptions3 = 0;     // code 13
    int32_t nextLayoutWord = 0;    // code 15
    uint32_t oneShotFlags = 0;     // code 10
    uint32_t persistentFlags = 0;  // code 8, kept until changed
    int32_t nextNameKey = 0;       // code 21
    uint32_t nextState = 0;        // code 21
    int32_t appModeRule = 0;       // code 12

    // The last AddWidget was skipped (outside a partial target, kind 44 in a
    // partial pass): its SetCommand and SetProperty calls must not reach the
    // widget declared before it.
    bool skipped = false;

    // Partial passes: only the widgets of one frame are declared.
    bool partial = false;
    int32_t selector = 0;
    bool insideTarget = false;
    int32_t frameSelection = 0;  // pending frame selection, 0 none
    int32_t targetModule = 0;
    std::u16string targetText;
    int32_t partialParent = -1;  // the target's parent, whose child count is restored after
    int32_t partialChildCount = 0;

    // A detached tab page being declared in its floating dialog.
    bool detaching = false;
    int32_t detachDepth = 0;
    std::array<int32_t, 3> savedGroup{};  // depth, parent, the entry one level deeper

    // Frame-name recording (code 4).
    int32_t recordKey = 0;
    int32_t recordedWidget = 0;
    int32_t recordCount = 0;

    // Display texts of the declaration being built.
    std::array<char16_t, CVQWidger::kTextChars> windowText{};
    std::array<char16_t, CVQWidger::kTextChars> tipText{};

    // Images by name, and the tab image list's index of each bitmap.
    std::unordered_map<std::string, HBITMAP> bitmaps;
    // Pictures a new skin copy replaced: windows may still show them, so
    // they live as long as the declarations.
    std::vector<HBITMAP> retiredBitmaps;
    std::unordered_map<HBITMAP, int32_t> tabImages;
    HIMAGELIST tabImageList = 0;  // made with the first tab image, at its size

    CVQDeclarations::ScriptMenuHook scriptMenu;
    std::function<RECT()> workArea;
};

// Declaration steps shared between the declaration files.
namespace vqdeclare {

// The context declarations use: the partial build's own one in a partial pass.
CVQStatus* DeclareContext(CVQWidger& widger, const VQDeclareState& d);
// The screen's work area for anchors and default geometries.
RECT WorkArea(const VQDeclareState& d);
// Key of a narrow or (with VQW_WIDE_TEXT) wide text, 0 for none.
int32_t TextKey(const void* text, uint32_t flags);
bool IsEmptyText(const void* text, uint32_t flags);
std::u16string WideText(const void* text, uint32_t flags);

// Kind 1 and kind 2.
void OpenGroup(CVQWidgetTable& table, VQDeclareState& d);
void CloseGroup(CVQWidger& widger, VQDeclareState& d);
// Step 6: true when the page was declared as a floating dialog instead.
bool DeclareDetachedPage(CVQWidger& widger, VQDeclareState& d, const void* text, uint32_t flags,
                         int32_t valueA, const char* image);
// Step 7 and the closing mark of step 5.
void OfferScriptMenu(CVQWidger& widger, VQDeclareState& d, int32_t container, int32_t position);

// Steps 10 to 12: the index the declaration takes, the record filled from the old one.
int32_t MatchRecord(CVQWidger& widger, VQDeclareState& d, CVQWid& record, int32_t parent);
// Step 13.
void LinkRecord(CVQWidgetTable& table, VQDeclareState& d, CVQWid& record, int32_t index);

// Step 15; true when the natural size changed and a layout is wanted.
bool DeclareTexts(CVQWidger& widger, VQDeclareState& d, CVQWid& record, int32_t index,
                  const void* text, const char* image, const void* tip);
// The method recorder's step for a declared widget.
void RecordMethod(CVQWidger& widger, int32_t index, const char16_t* name, CVQStatus* ctx);

}  // namespace vqdeclare
