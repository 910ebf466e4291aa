// Saving a list of data under one name the user picks: all of them into one
// native group file, or a picture of them; and the panel commands that start
// it. The dialog and its questions are shown without the module lock.

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <vector>

#include "../file_names.h"
#include "../file_options.h"
#include "../filer_state.h"
#include "../image_export.h"
#include "../load_save.h"
#include "../save_prompt.h"
#include "file_dialog_class.h"
#include "platform/os/file_name_parts.h"
#include "platform/os/win_constants.h"
#include "save_panel.h"
#include "sdk/module_utils.h"
#include "sdk/name_key.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_data_codes.h"

namespace {

constexpr int32_t kNoPictures = 1 << 18;
constexpr int32_t kSplitRequest = 0x100;

int32_t Event(CVQStatus* ctx, int32_t event, int32_t value, void* p1 = nullptr,
              const void* p2 = nullptr) {
    return Filer().Root()->RootCall(VQR_OPERATION_EVENT, ctx, event, value, p1,
                                    const_cast<void*>(p2), nullptr, nullptr);
}

struct Shape {
    int32_t dims = 0;
    int32_t kind = 0;
};

Shape ShapeOf(int32_t id, CVQStatus* ctx) {
    CVQVar data = CurrentVars(ctx)["Datas"][id];
    int32_t lengths[16] = {};
    int32_t type = 0;
    Shape shape;
    shape.dims = SpectrumOrMatrixSize(
        Filer().Root()->GetMatrixSize(&data, nullptr, lengths, &type, nullptr, nullptr), lengths);
    shape.kind = type & VQ_KIND_MASK;
    return shape;
}

bool HasExtension(const std::u16string& path) {
    const std::u16string name = FileNameOfPath(path);
    const size_t dot = name.rfind(u'.');
    return dot != std::u16string::npos && dot > 0 && dot + 1 < name.size();
}

// The pattern's extension of filter index i (from 1).
std::u16string ExtensionOf(const std::u16string& filters, int32_t index) {
    size_t at = 0;
    for (int32_t part = 0; part < index * 2 - 1; ++part) {
        at = filters.find(u'|', at);
        if (at == std::u16string::npos) return {};
        ++at;
    }
    const size_t end = filters.find(u'|', at);
    std::u16string pattern = filters.substr(at, end == std::u16string::npos ? end : end - at);
    const size_t star = pattern.find(u"*.");
    return star == std::u16string::npos ? std::u16string() : pattern.substr(star + 1);
}

int32_t FilterCount(const std::u16string& filters) {
    int32_t bars = 0;
    for (char16_t c : filters)
        if (c == u'|') ++bars;
    return bars / 2;
}

std::u16string Replace(std::u16string text, const std::u16string& argument) {
    const size_t at = text.find(u"%s");
    if (at != std::u16string::npos) text.replace(at, 2, argument);
    return text;
}

std::vector<int32_t> ActiveAreaIDs(CVQStatus* ctx) {
    const CVQVar current = CurrentVars(ctx);
    const CVQVar area = current["Areas"][current["ActArea"].Get(-1)]["Datas"];
    std::vector<int32_t> ids;
    for (int32_t i = 0, n = area.GetSize(); i < n; ++i) {
        const int32_t id = area[i]["ID"];
        if (id > 0) ids.push_back(id);
    }
    return ids;
}

}  // namespace

std::u16string GroupSaveFilters(int32_t firstID, int32_t count, bool noPictures, CVQStatus* ctx) {
    const Shape shape = ShapeOf(firstID, ctx);
    std::u16string filters;
    if (shape.dims <= 1) {
        filters = u"Kestrola 6 (*.k6s)|*.k6s|";
    } else if (shape.kind == VQ_RGB || shape.kind == VQ_PIXEL) {
        filters = u"Kestrola 6 (*.k6v)|*.k6v|";
    } else if (static_cast<int32_t>(CurrentVars(ctx)["Datas"][firstID]["Type"]) ==
               static_cast<int32_t>(GetHash("SpIm"))) {
        filters = u"Kestrola 6 (*.k6m)|*.k6m|";
    } else {
        filters = u"Kestrola 6 (*.k6i)|*.k6i|";
    }
    if (!noPictures) {
        if (shape.dims > 1) filters += u"Images (*.tif)|*.tif|";
        if (shape.dims == 2 && count > 1)
            filters += u"Images (*.jpg)|*.jpg|Images (*.bmp)|*.bmp|";
    }
    return filters;
}

int32_t SaveGroupAs(const int32_t* ids, int32_t count, CVQStatus* ctx) {
    if (!ids || count < 1 || !ctx) return E_FAIL;
    CVQFiler& filer = Filer();
    int32_t answer = 0;
    Event(ctx, VQEV_FILE_FILTERS, 1, &answer);
    const int32_t first = ids[0];
    const Shape shape = ShapeOf(first, ctx);
    if (shape.dims <= 0) return E_FAIL;
    const bool lines = shape.dims > 1;

    const CVQVar data = CurrentVars(ctx)["Datas"][first];
    const std::u16string file = data["File"].GetWString().c_str();
    std::u16string proposed = FileNameOfPath(file);
    if (HasExtension(proposed)) proposed.erase(proposed.rfind(u'.'));
    if (proposed.empty()) proposed = data["Title"].GetWString().c_str();

    const std::u16string filters = GroupSaveFilters(first, count, (answer & kNoPictures) != 0, ctx);
    const CVQVar params = ModuleParams(ctx);
    const CVQVar groupFilter = ModuleLocals(ctx)["GroupF"];
    CVQFileDialog dialog(filters + u"|", false, proposed);
    dialog.m_Title = u"Save as";
    // The group is saved with the single-spectrum file options: the dialog
    // shows those.
    dialog.m_bSingleSpectrum = true;
    dialog.m_Folder = params["path"].GetWString().c_str();
    if (lines) dialog.m_nFilterIndex = std::clamp(groupFilter.Get(1), 1, FilterCount(filters));

    dialog.m_Folder =
        VQAnnounceFileDialog(filer.Root(), ctx, VQEV_DIALOG_DATA_SAVE, dialog.m_Folder);
    const int32_t ok = dialog.Run(ctx);
    std::u16string path = ok && !dialog.m_Paths.empty() ? dialog.m_Paths.front() : std::u16string();
    int32_t result = ok;
    Event(ctx, VQEV_FILE_CHOSEN, VQEV_DIALOG_DATA_SAVE, &result, path.c_str());
    if (!ok || result != 1 || path.empty()) return E_FAIL;

    const int32_t filter = dialog.m_nFilterIndex;
    params["path"] = SlashPath(FolderOfPath(path)).c_str();
    if (lines) groupFilter = filter;
    if (!HasExtension(path)) path += ExtensionOf(filters, filter);

    // The dialog promises to ask before a file is replaced.
    std::error_code error;
    if (std::filesystem::exists(NativePath(path), error) &&
        filer.Root()->ShowMessage(
            Replace(u"<%s> already exists.\nDo you want to replace it?", path).c_str(), ctx,
            u"Save as", MB_YESNO | MB_ICONWARNING, 0, 0, VQB_WIDE, 0) != IDYES)
        return E_FAIL;

    std::unique_lock<std::mutex> lock(filer.m_Lock);
    const bool picture = filter >= kPictureTiff;
    int32_t status;
    if (picture) {
        status = ExportPicture(filter, path.c_str(), ids, count, ctx);
    } else {
        int32_t mode = (params["FileMode"].Get(0) & 0x2D) | VQ_SAVE_KEEP_NAMES;
        if (lines) mode &= ~0x4;
        std::vector<int32_t> list(ids, ids + count);
        int32_t filled = count;
        VQIdList record{list.data(), count, &filled};
        status = filer.Root()->DataOperation(VQD_SAVE_MANY, first, ctx, nullptr, nullptr, mode,
                                             path.c_str(), nullptr, &record);
    }
    // The message waits for the user: the lock is not held meanwhile.
    lock.unlock();
    if (FAILED(status) && !(ctx && ctx->IsStopped()))
        ReportSaveFailure(path, status, !picture, ctx);
    return status;
}

int32_t BeterSaveAll(void*, int32_t, int32_t, CVQStatus* ctx) {
    const std::vector<int32_t> ids = ActiveAreaIDs(ctx);
    if (!ids.empty()) SaveGroupAs(ids.data(), static_cast<int32_t>(ids.size()), ctx);
    return 0;
}

int32_t BeterSaveArea(void*, int32_t close, int32_t, CVQStatus* ctx) {
    SaveArea(ctx, close != 0);
    return 0;
}

int32_t BeterSplit(void*, int32_t, int32_t, CVQStatus* ctx) {
    RunOpenSaveDialog(1, nullptr, ctx, nullptr, 0, nullptr, kSplitRequest, 1, nullptr);
    return 0;
}
