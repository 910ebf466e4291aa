/*
 * Makes the one widget system and joins its parts to each other and to the program's root. The
 * constructor builds each part on a reference to the facade, gives help and pop-ups their
 * callbacks, and publishes the object for VQWidger() as its last step. Methods too long for the
 * header follow; they pass work on to the root's services or to the command runner. The destructor
 * stops the runner before any part is freed.
 */
#include "app/gui/widger/widger.h"

#include "app/core/root.h"
#include "app/gui/translation/translation_calls.h"
#include "platform/ui/input_state.h"
#include "platform/ui/window.h"
#include "sdk/vq_general_call.h"

namespace {

std::atomic<CVQWidger*> g_pWidger{nullptr};

}  // namespace

CVQWidger* VQWidger() {
    return g_pWidger.load();
}

CVQWidger::CVQWidger(CVQRoot& root, CVQCallContexts& contexts)
    : m_Root(root),
      m_Contexts(contexts),
      m_pTranslator(std::make_unique<CVQTranslator>(VQTranslatorSetupFor(root))),
      m_pRunner(std::make_unique<CVQCommandRunner>(&root, &contexts, this)),
      m_pDeclare(std::make_unique<CVQDeclarations>(*this)),
      m_pRights(std::make_unique<CVQWidgetRights>(*this)),
      m_pLayout(std::make_unique<CVQWidgetLayout>(*this)),
      m_pWindows(std::make_unique<CVQWidgetWindows>(*this)),
      m_pPass(std::make_unique<CVQUpdatePass>(*this)),
      m_pBuild(std::make_unique<CVQGuiBuild>(*this)),
      m_pInput(std::make_unique<CVQWidgetInput>(*this)),
      m_pLive(std::make_unique<CVQLiveMode>(*this)),
      m_pActivation(std::make_unique<CVQActivation>(*this)),
      m_pRefresh(std::make_unique<CVQWidgetRefresh>(*this)),
      m_pPainting(std::make_unique<CVQWidgetPainting>(*this)),
      m_pPopups(std::make_unique<CVQPopups>(*this)) {
    CVQHelp::Hooks help;
    help.programFolder = [this] {
        std::u16string folder = m_Root.Runner().m_ProgramFolder;
        // A non-empty folder gets a closing separator, so a file name can be appended directly:
        // C:\App becomes C:\App\, while C:/App/ stays as it is. An empty folder stays empty, since
        // a lone separator would point at the drive's root.
        if (!folder.empty() && folder.back() != u'\\' && folder.back() != u'/') folder += u'\\';
        return folder;
    };
    help.windowUnderCursor = [] {
        POINT cursor{};
        kestrola::ui::GetCursorPos(&cursor);
        return kestrola::ui::WindowFromPoint(cursor);
    };
    // The hooks call the accessors at each use, so help gets the current window, font and cursor,
    // not those of start-up.
    help.mainWindow = [this] { return Windows().MainWindow(); };
    help.font = [this] { return Build().Font(0); };
    help.cursor = [this] { return Input().LastCursor(); };
    m_pHelp = std::make_unique<CVQHelp>(Table(), std::move(help));
    // All 12 contexts point at the same word inside the update pass, so this must follow the
    // making of m_pPass.
    for (int32_t i = 0; i < 12; ++i) Context(i)->m_pBusyWord = &m_pPass->RunStateWord();
    m_pPopups->SetCursorSource([] {
        POINT cursor{};
        kestrola::ui::GetCursorPos(&cursor);
        return cursor;
    });
    // Stored last: a thread that gets a non-null pointer from VQWidger() finds every part made.
    g_pWidger.store(this);
}

CVQWidger::~CVQWidger() {
    // Runs while the parts still exist, because the runner holds this object as its host and
    // ClosePopUp() needs the pop-ups.
    m_pRunner->Shutdown();
    CVQWidger* self = this;
    // Clears the pointer only if it still names this object. The exchange needs a variable it can
    // overwrite, hence the copy of this.
    g_pWidger.compare_exchange_strong(self, nullptr);
}

uint32_t CVQWidger::AppFlags() {
    return m_Root.Runner().m_AppFlags.load();
}

int32_t CVQWidger::GeneralCall(int32_t code, CVQStatus* ctx, int32_t i1, int32_t i2, void* p1,
                               void* p2, void* p3, void* p4) {
    // A null ctx falls back to context 0.
    return m_Root.RootCall(code, ctx ? ctx : Context(0), i1, i2, p1, p2, p3, p4);
}

VQCommandSource CVQWidger::CommandSource(const CVQWid& widget) const {
    VQCommandSource source;
    source.kind = widget.m_nKind;
    source.flags = widget.m_nFlags;
    source.options2 = widget.m_nOptions2;
    source.window = widget.m_hWnd;
    source.method = widget.m_pMethod;
    source.object = widget.m_pObject;
    source.param1 = widget.m_nParam1;
    source.param2 = widget.m_nParam2;
    return source;
}

IVQPreviewService* CVQWidger::Preview() {
    return m_Root.Services().pPreview;
}

void CVQWidger::SetCurrentBackupID(int32_t backupID) {
    if (IVQDocumentService* documents = m_Root.Services().pDocuments)
        documents->SetBackupFilter(backupID);
}

void CVQWidger::ExecuteCommand(const CVQWid& widget, int32_t type, int32_t contextIndex,
                               CVQStatus* ctx) {
    Runner().ExecuteCommand(CommandSource(widget), type, contextIndex, ctx);
}
