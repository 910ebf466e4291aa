#pragma once
// The widget system: the one implementation of IVQWidger. Every GUI pass the
// builders declare their widgets anew; the widget system matches each
// declaration with the record that held the same place in the previous pass,
// creates, lays out and frees windows, shows bound values, turns input into
// node values and runs the bound commands.
//
// One instance exists from start-up to shutdown (VQWidger()). Everything here
// runs on the GUI thread except RequestUpdate, Wake, PostCommand and
// SendToMainLoop, which other threads use to ask for GUI work.
//
// CVQWidger is the facade: it implements IVQWidger, keeps the operations
// other subsystems name, and owns the parts, each of which keeps its state to
// itself and shares the one widget table (widget_table.h):
//   declare/   CVQDeclarations (declarations, SetProperty, texts, list items)
//              CVQWidgetRights (user rights, own colour schemes, recorder keys)
//   windows/   CVQWidgetWindows (window classes and windows, natural sizes, tooltips)
//   layout/    CVQWidgetLayout (arrangement, scroll panels, splitters, laid-out marks)
//   pass/      CVQUpdatePass (the pass, requests from other threads, general calls)
//              CVQGuiBuild (the GUI build, interface settings, fonts, templates)
//   input/     CVQWidgetInput (window procedure, mouse, hover, keys, closing)
//              CVQLiveMode (previews on a copy of the data)
//              CVQActivation (control state into nodes, commands)
//   show/      CVQWidgetRefresh (bound values into windows, visibility, placement)
//              CVQWidgetPainting (painting and colours), CVQPopups (pop-up panels)
// Parts reach each other through the facade's accessors (Layout(), Pass() ...).

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/core/call_context.h"
#include "app/gui/commands/command_host.h"
#include "app/gui/commands/command_runner.h"
#include "app/gui/translation/translation.h"
#include "app/gui/widger/declare/widget_declarations.h"
#include "app/gui/widger/declare/widget_rights.h"
#include "app/gui/widger/help/help.h"
#include "app/gui/widger/input/activation.h"
#include "app/gui/widger/input/area_hot_spots.h"
#include "app/gui/widger/input/live_mode.h"
#include "app/gui/widger/input/widget_input.h"
#include "app/gui/widger/layout/widget_layout.h"
#include "app/gui/widger/pass/gui_build.h"
#include "app/gui/widger/pass/update_pass.h"
#include "app/gui/widger/show/popups.h"
#include "app/gui/widger/show/widget_painting.h"
#include "app/gui/widger/show/widget_refresh.h"
#include "app/gui/widger/widget_record.h"
#include "app/gui/widger/widget_table.h"
#include "app/gui/widger/windows/widget_windows.h"
#include "sdk/vq_tree.h"
#include "sdk/vq_widger.h"

class CVQRoot;

class CVQWidger final : public IVQWidger, public IVQCommandHost {
public:
    static constexpr int32_t kTextChars = 1024;

    CVQWidger(CVQRoot& root, CVQCallContexts& contexts);
    ~CVQWidger();
    CVQWidger(const CVQWidger&) = delete;
    CVQWidger& operator=(const CVQWidger&) = delete;

    // ---- the widget table (widget_table.h) and its walks ----
    CVQWidgetTable& Table() { return m_Table; }
    const CVQWidgetTable& Table() const { return m_Table; }
    int32_t Count() const { return m_Table.Count(); }
    bool IsIndex(int32_t index) const { return m_Table.IsIndex(index); }
    CVQWid& Wid(int32_t index) { return m_Table.Wid(index); }
    const CVQWid& Wid(int32_t index) const { return m_Table.Wid(index); }
    bool IsInSubtree(int32_t widget, int32_t searched) const {
        return m_Table.IsInSubtree(widget, searched);
    }
    CVQRoot& Root() { return m_Root; }
    CVQCallContexts& Contexts() { return m_Contexts; }
    CVQStatus* Context(int32_t index) { return m_Contexts.Context(index); }
    CVQTranslator& Translator() { return *m_pTranslator; }
    CVQCommandRunner& Runner() { return *m_pRunner; }
    // Application flags of the core (general call 19's word).
    uint32_t AppFlags();
    // Runs general call `code` on the root.
    int32_t GeneralCall(int32_t code, CVQStatus* ctx, int32_t i1 = 0, int32_t i2 = 0,
                        void* p1 = nullptr, void* p2 = nullptr, void* p3 = nullptr,
                        void* p4 = nullptr);

    // ---- IVQWidger, declarations (declare/widget_declarations.h) ----
    int32_t AddWidget(int32_t kind, const void* text, CVQVar* node, uint32_t flags, int32_t valueA,
                      int32_t valueB, const char* image, const void* tip) override {
        return m_pDeclare->AddWidget(kind, text, node, flags, valueA, valueB, image, tip);
    }
    int32_t SetCommand(void* object, VQCommandProc method, int32_t param1, int32_t param2,
                       int32_t commandKey) override {
        return m_pDeclare->SetCommand(object, method, param1, param2, commandKey);
    }
    int32_t SetProperty(int32_t code, double a, double b) override {
        return m_pDeclare->SetProperty(code, a, b);
    }
    CVQDeclarations& Declarations() { return *m_pDeclare; }
    const CVQDeclarations& Declarations() const { return *m_pDeclare; }
    int32_t FindCommand(int32_t commandKey, VQCommandProc* method, void** object, uint32_t* flags) {
        return m_pDeclare->FindCommand(commandKey, method, object, flags);
    }
    int32_t GetKey(const CVQWid& widget) const { return m_Table.GetKey(widget); }
    int32_t RowParent(int32_t index) const { return m_Table.RowParent(index); }
    bool IsEmbeddedPopup(int32_t index) const { return m_Table.IsEmbeddedPopup(index); }
    void AnchorPosition(CVQWid& widget) { m_pDeclare->AnchorPosition(widget); }
    const char16_t* DisplayText(const void* text, uint32_t flags, bool tooltip, uint32_t options3) {
        return m_pDeclare->DisplayText(text, flags, tooltip, options3);
    }
    void SetWidgetText(const CVQWid& parent, CVQWid& widget, const char16_t* text,
                       const char* image) {
        m_pDeclare->SetWidgetText(parent, widget, text, image);
    }
    void SetListItem(const CVQWid& parent, int32_t position, const char16_t* text,
                     const char* image) {
        m_pDeclare->SetListItem(parent, position, text, image);
    }

    // ---- rights and schemes (declare/widget_rights.h) ----
    CVQWidgetRights& Rights() { return *m_pRights; }
    const CVQWidgetRights& Rights() const { return *m_pRights; }
    void ApplyRights(int32_t index, CVQStatus* ctx) { m_pRights->ApplyRights(index, ctx); }
    void ApplyWidgetScheme(int32_t index, CVQStatus* ctx) {
        m_pRights->ApplyWidgetScheme(index, ctx);
    }
    int32_t RecorderKey(int32_t index) const { return m_pRights->RecorderKey(index); }

    // ---- windows (windows/widget_windows.h) ----
    CVQWidgetWindows& Windows() { return *m_pWindows; }
    const CVQWidgetWindows& Windows() const { return *m_pWindows; }
    void RegisterWindowClasses() { m_pWindows->RegisterWindowClasses(); }
    void CreateWidgetWindows() { m_pWindows->CreateWidgetWindows(); }
    HWND CreateWidgetWindow(int32_t index, const char16_t* className, uint32_t exStyle,
                            uint32_t style) {
        return m_pWindows->CreateWidgetWindow(index, className, exStyle, style);
    }
    void MeasureWidget(CVQWid& widget, int32_t index, const char16_t* text, const char* image) {
        m_pWindows->MeasureWidget(widget, index, text, image);
    }
    void SetTooltip(HWND window, int32_t owner, bool wideTip, const char16_t* displayTip,
                    const void* declaredTip, const RECT* rect) {
        m_pWindows->SetTooltip(window, owner, wideTip, displayTip, declaredTip, rect);
    }

    // ---- layout (layout/widget_layout.h) ----
    CVQWidgetLayout& Layout() { return *m_pLayout; }
    const CVQWidgetLayout& Layout() const { return *m_pLayout; }
    bool ArrangeChildren(int32_t container, bool changed) {
        return m_pLayout->ArrangeChildren(container, changed);
    }
    void LayoutWindows(HWND window, CVQStatus* ctx) { m_pLayout->LayoutWindows(window, ctx); }
    void UpdateScrollBars(int32_t panel, bool reapply) {
        m_pLayout->UpdateScrollBars(panel, reapply);
    }
    bool ScrollPanel(HWND panel, UINT message, int32_t code, int32_t position) {
        return m_pLayout->ScrollPanel(panel, message, code, position);
    }
    void MoveWidgetWindow(HWND window, int32_t x, int32_t y, int32_t width, int32_t height,
                          bool repaint, int32_t index, POINT* anchor = nullptr) {
        m_pLayout->MoveWidgetWindow(window, x, y, width, height, repaint, index, anchor);
    }
    void RequestFirstLayout(int32_t = 0) { m_pLayout->RequestFirstLayout(); }
    bool IsLaidOut(int32_t index) const { return m_pLayout->IsLaidOut(index); }
    void InvalidateLayout(int32_t index) { m_pLayout->InvalidateLayout(index); }

    // ---- the update pass (pass/update_pass.h) ----
    CVQUpdatePass& Pass() { return *m_pPass; }
    const CVQUpdatePass& Pass() const { return *m_pPass; }
    void Update() { m_pPass->Update(); }
    void PumpUpdates(CVQStatus* ctx, const int32_t* flags) { m_pPass->PumpUpdates(ctx, flags); }
    void RequestUpdate() { m_pPass->RequestUpdate(); }
    void Wake() { m_pPass->Wake(); }
    void PostCommand(int32_t code, int32_t value, int32_t argument, int32_t delayMs) {
        m_pPass->PostCommand(code, value, argument, delayMs);
    }
    int32_t SendToMainLoop(int32_t mode, const char16_t* file, CVQStatus* ctx) {
        return m_pPass->SendToMainLoop(mode, file, ctx);
    }
    void UpdateRunInfo(CVQStatus* ctx) { m_pPass->UpdateRunInfo(ctx); }
    void Quit() { m_pPass->Quit(); }
    bool QuitRequested() const { return m_pPass->QuitRequested(); }
    // The start flags of the application, kept for the run.
    void SetStartFlags(uint32_t flags) { m_pPass->SetStartFlags(flags); }
    // Registers the general calls the widget system answers.
    void RegisterCalls() { m_pPass->RegisterCalls(); }
    // Hot spots of graph areas: the element that opens the quick-format pop-up.
    CVQAreaHotSpots& HotSpots() { return m_HotSpots; }

    // ---- GUI build, fonts, templates (pass/gui_build.h) ----
    CVQGuiBuild& Build() { return *m_pBuild; }
    const CVQGuiBuild& Build() const { return *m_pBuild; }
    int32_t LoadAppMode(CVQStatus* ctx) { return m_pBuild->LoadAppMode(ctx); }
    void SetupFonts(uint32_t flags, CVQStatus* ctx) { m_pBuild->SetupFonts(flags, ctx); }
    int32_t TemplatePath(int32_t operation, int32_t selector, const char16_t* file, int32_t* key,
                         CVQStatus* ctx) {
        return m_pBuild->TemplatePath(operation, selector, file, key, ctx);
    }
    static HFONT MakeFont(const char16_t* face, int32_t height, int32_t weight, bool underline) {
        return CVQGuiBuild::MakeFont(face, height, weight, underline);
    }
    static void LoadIntRecord(int32_t* destination, const CVQVar& node) {
        CVQGuiBuild::LoadIntRecord(destination, node);
    }

    // ---- input, live mode, activation (input/) ----
    CVQWidgetInput& Input() { return *m_pInput; }
    const CVQWidgetInput& Input() const { return *m_pInput; }
    CVQLiveMode& Live() { return *m_pLive; }
    const CVQLiveMode& Live() const { return *m_pLive; }
    CVQActivation& Activation() { return *m_pActivation; }
    const CVQActivation& Activation() const { return *m_pActivation; }
    static LRESULT WidgetWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        return CVQWidgetInput::WidgetWindowProc(window, message, wParam, lParam);
    }
    bool OnWidgetMessage(UINT message, HWND window, WPARAM wParam, LPARAM lParam, bool fromPump) {
        return m_pInput->OnWidgetMessage(message, window, wParam, lParam, fromPump);
    }
    int32_t WidgetFromPoint(int32_t mode, HWND* window, int32_t* key, int32_t* word) {
        return m_pInput->WidgetFromPoint(mode, window, key, word);
    }
    int32_t GetWindowVarKey(HWND window, int32_t* key) {
        return m_pInput->GetWindowVarKey(window, key);
    }
    void SelectFrame(HWND window) { m_pInput->SelectFrame(window); }
    void ActivateWidget(HWND window, int32_t type, int32_t step, bool live, bool recordPopup,
                        bool force) {
        m_pActivation->ActivateWidget(window, type, step, live, recordPopup, force);
    }
    // Runs or queues the widget's command (command execution decides where).
    void ExecuteCommand(const CVQWid& widget, int32_t type, int32_t contextIndex, CVQStatus* ctx);

    // ---- refresh, painting, pop-ups (show/) ----
    CVQWidgetRefresh& Refresh() { return *m_pRefresh; }
    const CVQWidgetRefresh& Refresh() const { return *m_pRefresh; }
    CVQWidgetPainting& Painting() { return *m_pPainting; }
    const CVQWidgetPainting& Painting() const { return *m_pPainting; }
    CVQPopups& Popups() { return *m_pPopups; }
    CVQHelp& Help() { return *m_pHelp; }
    const CVQPopups& Popups() const { return *m_pPopups; }
    void RefreshWidgets(CVQStatus* ctx) { m_pRefresh->RefreshWidgets(ctx); }
    void ShowOrHide(CVQWid& widget, int32_t index) { m_pRefresh->ShowOrHide(widget, index); }
    bool ShouldShow(const CVQWid& widget) { return m_pRefresh->ShouldShow(widget); }
    int32_t SaveMainPlacement(HWND window, bool save, CVQStatus* ctx) {
        return m_pRefresh->SaveMainPlacement(window, save, ctx);
    }
    COLORREF GetBackColor(HWND window) { return m_pPainting->GetBackColor(window); }
    bool IsInFrame(HWND window) { return m_pPainting->IsInFrame(window); }
    HBRUSH OnCtlColor(HWND control, HDC dc) { return m_pPainting->OnCtlColor(control, dc); }
    COLORREF OnEditColor(HWND control) { return m_pPainting->OnEditColor(control); }
    void EraseWidget(HWND window, HDC dc) { m_pPainting->EraseWidget(window, dc); }
    void OnPaint(HWND window, HDC dc, const RECT& rect) { m_pPainting->OnPaint(window, dc, rect); }
    void OnDrawItem(const DRAWITEMSTRUCT& item) { m_pPainting->OnDrawItem(item); }
    void PopupRequest(int32_t owner, int32_t reason, bool keep) {
        m_pPopups->PopupRequest(owner, reason, keep);
    }
    void PopupCheck(int32_t index) { m_pPopups->PopupCheck(index); }

    // ---- IVQCommandHost ----
    void ClosePopUp() override { m_pPopups->Close(); }
    IVQPreviewService* Preview() override;
    void SetCurrentBackupID(int32_t backupID) override;

private:
    // The record's command as command execution needs it.
    VQCommandSource CommandSource(const CVQWid& widget) const;

    CVQRoot& m_Root;
    CVQCallContexts& m_Contexts;
    std::unique_ptr<CVQTranslator> m_pTranslator;
    std::unique_ptr<CVQCommandRunner> m_pRunner;

    // The table every part shares, then the parts (made in this order).
    CVQWidgetTable m_Table;
    // ---- declarations, rights ----
    std::unique_ptr<CVQDeclarations> m_pDeclare;
    std::unique_ptr<CVQWidgetRights> m_pRights;

    // ---- layout ----
    std::unique_ptr<CVQWidgetLayout> m_pLayout;

    // ---- windows ----
    std::unique_ptr<CVQWidgetWindows> m_pWindows;

    // ---- update pass, GUI build ----
    std::unique_ptr<CVQUpdatePass> m_pPass;
    std::unique_ptr<CVQGuiBuild> m_pBuild;

    // ---- input, live mode, activation ----
    std::unique_ptr<CVQWidgetInput> m_pInput;
    std::unique_ptr<CVQLiveMode> m_pLive;
    std::unique_ptr<CVQActivation> m_pActivation;

    // ---- refresh, painting, pop-ups ----
    std::unique_ptr<CVQWidgetRefresh> m_pRefresh;
    std::unique_ptr<CVQWidgetPainting> m_pPainting;
    std::unique_ptr<CVQPopups> m_pPopups;
    std::unique_ptr<CVQHelp> m_pHelp;
    CVQAreaHotSpots m_HotSpots;
};

// The one widget system, null before it is made and after it is gone.
CVQWidger* VQWidger();
