/*
 * Asks about unsaved data and saves the documents of the active area. The question travels through
 * the shared filer state: AskSaveChanges stores a data ID and an odd answer word, then requests a
 * refresh. While the word is odd, BuildSavePrompt declares the dialog, whose buttons reach
 * ManagerOper, which stores an even answer. SaveArea turns the answers into save modes for
 * LoadSaveDispatch and closes the data only if nothing cut the walk short.
 */
#include "save_prompt.h"

#include <string>
#include <vector>

#include "file_options.h"
#include "filer_state.h"
#include "load_save.h"
#include "sdk/name_key.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_data_codes.h"
#include "sdk/vq_panel.h"
#include "sdk/vq_widget_kinds.h"

namespace {

// Both stamps noted under "Stamp" must still equal the current ones, the data's own and that of
// its "Depends" entry; a change to either makes the data count as changed.
bool IsClean(const CVQVar& current, int32_t id) {
    const CVQVar data = current["Datas"][id];
    return static_cast<int32_t>(data["Stamp"]["FileDirty"]) == data.GetStamp() &&
           static_cast<int32_t>(data["Stamp"]["DependDirty"]) == current["Depends"][id].GetStamp();
}

}  // namespace

// The answers bound by the prompt are all even, so storing one clears the bit that BuildSavePrompt
// tests: after 2, the next build declares nothing. Other codes leave the answer alone.
int32_t ManagerOper(void*, int32_t code, int32_t value, CVQStatus*) {
    if (code == VQI_COMMAND_DIALOG) Filer().m_nPromptAnswer = value;
    return 0;
}

int32_t BuildSavePrompt(IVQWidger* w, CVQStatus* ctx) {
    CVQPanelWriter p(w, ctx, Filer().ModuleKey());
    CVQFiler& filer = Filer();
    // Only the low bit decides: 1 or 3 shows the prompt, while 0 and the answers 2 to 10 declare
    // no widget.
    if (!w || !(filer.m_nPromptAnswer.load() & 1)) return 0;
    void* self = &filer;
    p.Add(VQW_KIND_DIALOG, "Files", nullptr, 0x1000, 0, 0, nullptr, nullptr);
    p.BindTo(self, ManagerOper, VQI_COMMAND_DIALOG, VQ_PROMPT_CLOSED,
             "&CVQManager::Oper,GetParam_(VQI_COMMAND_DIALOG),GetParam_()");
    p.Add(VQW_KIND_OPEN_GROUP, nullptr, nullptr, 0, 0, 0, nullptr, nullptr);
    // Stored window layouts know a row by this number plus the module key, so renumbering it would
    // break the match.
    p.Identity(1690);
    // Each row is a level of its own that holds its widgets.
    p.Add(VQW_KIND_GRID, nullptr, nullptr, 0, 10, 0, nullptr, nullptr);
    p.Open();
    p.Add(VQW_KIND_IMAGE, nullptr, nullptr, 0x80000, 0, 0, "Warning", "Warning list");
    p.Close();
    p.Identity(1694);
    p.Add(VQW_KIND_GRID, nullptr, nullptr, 0, 1, 0, nullptr, nullptr);
    p.Open();
    p.Add(VQW_KIND_LABEL, nullptr, nullptr, 0, 2, 0, nullptr, nullptr);
    p.Property(VQWP_SIZE, 25, 0.1);
    p.Close();
    p.Identity(1697);
    p.Add(VQW_KIND_GRID, nullptr, nullptr, 0, 10, 0, nullptr, nullptr);
    p.Open();
    p.Add(VQW_KIND_LABEL, nullptr, nullptr, 0, 2, 0, nullptr, nullptr);
    p.Add(VQW_KIND_LABEL, "Save changes to <", nullptr, 0, 0, 0, nullptr, nullptr);
    const std::u16string title =
        CurrentVars(ctx)["Datas"][filer.m_nPromptData.load()]["Title"].GetWString().c_str();
    p.Add(VQW_KIND_LABEL, title.c_str(), nullptr, VQW_WIDE_TEXT, 0, 0, nullptr, nullptr);
    p.Add(VQW_KIND_LABEL, "> ?", nullptr, 0, 0, 0, nullptr, nullptr);
    p.Add(VQW_KIND_LABEL, nullptr, nullptr, 0, 2, 0, nullptr, nullptr);
    p.Close();
    p.Identity(1708);
    p.Add(VQW_KIND_GRID, nullptr, nullptr, 1u << 22, 30, 0, nullptr, nullptr);
    p.Open();
    // The number in a command text has to equal the answer beside it, as with GetParam_(6) and
    // VQ_PROMPT_SAVE_ALL. The button's key is hashed from the text, so even a small edit changes
    // it.
    static const struct {
        const char* text;
        const char* command;
        int32_t answer;
    } kButtons[] = {
        {"&Save", "&CVQManager::Oper,GetParam_(VQI_COMMAND_DIALOG),GetParam_(2)", VQ_PROMPT_SAVE},
        {"Save &As", "&CVQManager::Oper,GetParam_(VQI_COMMAND_DIALOG),GetParam_(4)",
         VQ_PROMPT_SAVE_AS},
        {"Save All", "&CVQManager::Oper,GetParam_(VQI_COMMAND_DIALOG),GetParam_(6)",
         VQ_PROMPT_SAVE_ALL},
        {"&No", "&CVQManager::Oper,GetParam_(VQI_COMMAND_DIALOG),GetParam_(8)", VQ_PROMPT_NO},
        {"No All", "&CVQManager::Oper,GetParam_(VQI_COMMAND_DIALOG),GetParam_(10)",
         VQ_PROMPT_NO_ALL},
    };
    for (const auto& button : kButtons) {
        p.Add(VQW_KIND_LABEL, nullptr, nullptr, 0, 2, 0, nullptr, nullptr);
        p.Add(VQW_KIND_BUTTON, button.text, nullptr, 0, 0, 0, nullptr, nullptr);
        p.BindTo(self, ManagerOper, VQI_COMMAND_DIALOG, button.answer, button.command);
    }
    p.Close();
    p.Add(VQW_KIND_CLOSE_GROUP, nullptr, nullptr, 0, 0, 0, nullptr, nullptr);
    return 0;
}

int32_t AskSaveChanges(int32_t dataID, CVQStatus* ctx) {
    CVQFiler& filer = Filer();
    // The ID is stored before the answer turns odd, so a panel build that finds the prompt asked
    // also finds the data to name.
    filer.m_nPromptData = dataID;
    filer.m_nPromptAnswer = VQ_PROMPT_ASKING;
    filer.Root()->RootCall(VQR_REFRESH_NOW, ctx, 0, 0, nullptr, nullptr, nullptr, nullptr);
    int32_t answer = filer.m_nPromptAnswer.load();
    // Still asking: nothing showed the prompt, which counts as closed.
    if (answer & 1) answer = VQ_PROMPT_CLOSED;
    filer.m_nPromptAnswer = answer;
    return answer;
}

// No and No All count as handled: with close set, their data is removed unsaved. A closed prompt
// or a failed save ends the walk and nothing is closed, though files already written stay.
int32_t SaveArea(CVQStatus* ctx, bool close) {
    CVQFiler& filer = Filer();
    const CVQVar current = CurrentVars(ctx);
    const CVQVar area = current["Areas"][current["ActArea"].Get(-1)]["Datas"];
    // An entry without an ID, or one whose data is gone, names no document:
    // passed on, its 0 would save (and close) the active data instead.
    std::vector<int32_t> ids;
    for (int32_t i = 0, n = area.GetSize(); i < n; ++i) {
        const int32_t id = area[i]["ID"];
        if (id > 0 && current["Datas"][id].Exists()) ids.push_back(id);
    }
    filer.m_nPromptAnswer = 0;
    bool all = true;
    int32_t answer = 0;
    for (int32_t id : ids) {
        // No All also skips data without a file, and leaves all set.
        if (answer == VQ_PROMPT_NO_ALL) continue;
        const CVQVar data = current["Datas"][id];
        const std::u16string file = data["File"].GetWString().c_str();
        int32_t mode;
        if (!file.empty()) {
            if (IsClean(current, id)) continue;
            if (answer != VQ_PROMPT_SAVE_ALL) {
                answer = AskSaveChanges(id, ctx);
                if (answer == VQ_PROMPT_CLOSED) {
                    all = false;
                    break;
                }
                if (answer == VQ_PROMPT_NO || answer == VQ_PROMPT_NO_ALL) continue;
            }
            mode = answer == VQ_PROMPT_SAVE_AS ? (VQLS_SAVE | VQLS_DIALOG) : VQLS_SAVE;
            // mode is passed by address, so the save below uses whatever it holds after this
            // event.
            filer.Root()->RootCall(VQR_OPERATION_EVENT, ctx, VQEV_CHECK_PATH, VQEV_DIALOG_DATA_SAVE,
                                   const_cast<char16_t*>(file.c_str()), &mode, nullptr, nullptr);
        } else {
            // Data without a file goes straight to the save dialog, with neither the prompt nor a
            // check for changes.
            mode = VQLS_SAVE | VQLS_DIALOG;
        }
        int32_t data_id = id, size = 0;
        const int32_t status = LoadSaveDispatch(mode & ~VQLS_ACTIVE_AREA, &data_id,
                                                nullptr, nullptr, &size, ctx);
        if (status < 0) {
            all = false;
            break;
        }
    }
    // Closed as the program closes data: out of every area, the active data
    // moved on, then out of "Datas".
    if (close && all)
        for (int32_t id : ids)
            filer.Root()->DataOperation(VQD_CLOSE, id, ctx, nullptr, nullptr, 0, nullptr, nullptr,
                                        nullptr);
    return S_OK;
}
