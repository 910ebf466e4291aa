#pragma once
// Declarations: every GUI pass the builders declare their widgets anew
// (AddWidget, then SetCommand and SetProperty for the widget just declared),
// and each declaration is matched with the record that held its place in the
// last pass, so windows, sizes and user state survive. Also partial passes of
// one frame, detached tab pages, the display texts with their translation,
// window texts, list and tab items, widget images and the anchor modes.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/ui/gdi_types.h"
#include "sdk/vq_widger.h"

class CVQWidger;
class CVQWidgetTable;
struct CVQStatus;
struct CVQWid;
struct VQDeclareState;

class CVQDeclarations {
public:
    static constexpr int32_t kMaxGroupLevel = 29;

    // The script host's insertion of script entries into a container that has
    // flag 0x200 (position | 0x10000 when the container closes).
    using ScriptMenuHook = std::function<void(IVQWidger* widger, int32_t containerKey,
                                              int32_t position, CVQStatus* ctx)>;

    explicit CVQDeclarations(CVQWidger& widger);
    ~CVQDeclarations();
    CVQDeclarations(const CVQDeclarations&) = delete;
    CVQDeclarations& operator=(const CVQDeclarations&) = delete;

    // Start of a full declaration pass: per-pass counters cleared, declared bits cleared.
    void BeginDeclarationPass();
    // The three operations of IVQWidger.
    int32_t AddWidget(int32_t kind, const void* text, CVQVar* node, uint32_t flags, int32_t valueA,
                      int32_t valueB, const char* image, const void* tip);
    int32_t SetCommand(void* object, VQCommandProc method, int32_t param1, int32_t param2,
                       int32_t commandKey);
    int32_t SetProperty(int32_t code, double a, double b);

    // The first widget bearing the command key; its command copied out. 0 when none.
    int32_t FindCommand(int32_t commandKey, VQCommandProc* method, void** object, int32_t* param1,
                        int32_t* param2);
    // The form of general call 40: method, object and declaration flags out.
    int32_t FindCommand(int32_t commandKey, VQCommandProc* method, void** object, uint32_t* flags);
    // General call 40.
    void RegisterCalls();

    // The key of the module the root holds current at declaration time.
    int32_t CurrentModuleKey();
    // Partial passes: only the frame remembered by a frame selection is declared.
    bool InPartialBuild(int32_t* selector) const;
    void BeginPartialPass(int32_t selector);
    void EndPartialPass();
    void SelectFrameTarget(int32_t index);

    void SetScriptMenuHook(ScriptMenuHook hook);
    // Where anchor mode 3 and the default geometry of a detached tab page centre.
    void SetWorkAreaSource(std::function<RECT()> source);

    // Translated text with the unit rewrites, in one of two buffers; null for null.
    const char16_t* DisplayText(const void* text, uint32_t flags, bool tooltip, uint32_t options3);
    void SetWidgetText(const CVQWid& parent, CVQWid& widget, const char16_t* text,
                       const char* image);
    // Item `position` of a list box, drop-down list or tab control gets the
    // display text (and, for a tab, the image).
    void SetListItem(const CVQWid& parent, int32_t position, const char16_t* text,
                     const char* image);
    // "BITMAPS/<name>.png" or ".bmp" of the install tree, cached; 0 when
    // missing. With a skin, its copy "BITMAPS/SKINS/<n>/Kestrola/<name>.bmp"
    // takes the picture's place. While a script declares its entries (the
    // script bitmaps word holds its id) the picture is "SCRIPTS/<name>.bmp".
    HBITMAP LoadWidgetBitmap(const char* name);
    // The script host's id of the script that declares its entries, else 0.
    std::atomic<int32_t>& ScriptBitmaps() { return m_ScriptBitmaps; }
    // A picture dropped on the widget's window becomes the skin's copy of
    // its image (one named "empty.*" removes the copy); the request is then
    // served. Nothing without a skin or before the image was looked up.
    void SaveSkinBitmap(const CVQWid& widget, const char* image);
    // The anchor mode in the low three declaration flags applied to x and y.
    void AnchorPosition(CVQWid& widget);

private:
    CVQWidger& m_Widger;
    CVQWidgetTable& m_Table;
    std::unique_ptr<VQDeclareState> m_pState;
    std::atomic<int32_t> m_ScriptBitmaps{0};
};
