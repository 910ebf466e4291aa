/*
 * Turns menu command ids into dialogs, loads and saves, which run through the host root and the
 * file filters connected to it. OnCommand is the entry: open and the save commands meet in
 * RunFileDialog, which asks for names, picks a filter and then loads or saves. A path handed in
 * directly goes through OpenPath without a dialog, and both ways of loading end in Loaded. The
 * filter list is read afresh from the host for each dialog or path, while the filters and folders
 * used last stay in members between calls.
 */
#include "formats/ZMBFileManager/file_commander.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>

#include "formats/common/zmb_filter_support.h"
#include "formats/common/zmb_metafile.h"
#include "formats/common/zmb_names.h"

namespace {

std::string Lower(std::string text) {
    // Only the ASCII letters change, whatever the locale, so the bytes of UTF-8 names pass through
    // untouched.
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return text;
}

// The dot belongs to the result: "/a/x.tar.gz" gives ".gz". A dot before the last slash is part of
// a folder name, so "/a.b/file" gives an empty text.
std::string ExtensionOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    return path.substr(dot);
}

// The file name without folder and extension.
std::string TitleOf(const std::string& path) {
    // Without a slash, npos + 1 wraps to 0 and the whole path is taken as the name.
    std::string name = path.substr(path.find_last_of('/') + 1);
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace

CZMBFileCommander::CZMBFileCommander(IZMBRoot* root) : m_pRoot(root) {
    if (!m_pRoot) return;
    // The members are handed over by address, the first as an array of all four remembered
    // strings.
    m_pRoot->AddProperty(this, "Filter", m_Remembered, 1, 4);
    m_pRoot->AddProperty(this, "Picture", &m_PictureFolder, 1, 1);
}

// The cast is unchecked, so the object has to be a data matrix. 0 stands for no object and for a
// failed GetShape alike, which lets callers compare the result without a test of their own.
int32_t CZMBFileCommander::Dims(IZMBObject* object) {
    int32_t n = 0;
    if (!object || FAILED(static_cast<IZMBDataMatrix*>(object)->GetShape(&n, nullptr, nullptr, nullptr,
                                                                          nullptr)))
        return 0;
    return n;
}

// Asks for connections by rising index until the host has no more. A connection whose object can't
// be had is skipped and doesn't end the list. The order matters, because the searches by extension
// take the first filter that fits.
std::vector<CZMBFileCommander::Filter> CZMBFileCommander::Filters() const {
    std::vector<Filter> filters;
    const char* name = nullptr;
    for (int32_t i = 0; SUCCEEDED(m_pRoot->GetConnection("FileManager", &name, i)) && name; ++i) {
        IZMBObject* object = nullptr;
        if (SUCCEEDED(m_pRoot->GetObject(name, nullptr, &object, nullptr, nullptr)) && object)
            filters.push_back({name, static_cast<IZMBFileFilter*>(object)});
        // Cleared so that a later call which succeeds without setting a name ends the loop instead
        // of repeating this one.
        name = nullptr;
    }
    return filters;
}

HRESULT CZMBFileCommander::OnCommand(int32_t id, void* data) {
    switch (id) {
        case kOpen:
            RunFileDialog(true, nullptr, 0, false);
            return S_OK;
        case kClose: {
            IZMBObject* object = nullptr;
            if (SUCCEEDED(m_pRoot->GetActiveObject(&object)) && object) {
                m_pRoot->CloseObject(object);
                m_pRoot->UpdateObject(object);
                IZMBView* view = nullptr;
                if (SUCCEEDED(m_pRoot->GetActiveView(&view)) && view) view->Reserved5(0, 0, 0);
            }
            return S_OK;
        }
        case kSave:
            SaveCommand(false, false);
            return S_OK;
        case kSaveAs:
            // Save As takes all objects of the active view together, while Save works on single
            // objects.
            SaveCommand(true, false);
            return S_OK;
        case kSaveCopyAs:
            SaveCommand(false, true);
            return S_OK;
        case kExportPicture:
            ExportPicture();
            return S_OK;
        case kOpenPath: {
            auto** text = static_cast<const char**>(data);
            // A second kOpenPath arriving while a load is still running is refused; otherwise it
            // would replace m_LastOpened, whose buffer the running OpenPath is reading.
            if (!text || !*text || m_nBusy) return E_FAIL;
            ++m_nBusy;
            m_LastOpened = *text;
            *text = m_LastOpened.c_str();
            const HRESULT result = OpenPath(m_LastOpened.c_str());
            --m_nBusy;
            return result;
        }
        default:
            return E_FAIL;
    }
}

HRESULT CZMBFileCommander::OnUpdateCommand(int32_t id, int32_t* enabled, int32_t) {
    if (!enabled) return E_FAIL;
    // The same limit as in SaveSplit, which refuses anything with fewer than two dimensions.
    if (id == kSaveCopyAs) {
        IZMBObject* object = nullptr;
        *enabled = SUCCEEDED(m_pRoot->GetActiveObject(&object)) && Dims(object) > 1;
        return S_OK;
    }
    if (id == kExportPicture) {
        *enabled = 1;
        return S_OK;
    }
    return E_FAIL;
}

HRESULT CZMBFileCommander::ExportPicture() {
    IZMBView* view = nullptr;
    IZMBObject* active = nullptr;
    HRESULT status = m_pRoot->GetActiveView(&view);
    // A call that succeeds but gives no view still has to end as a failure, hence the E_FAIL
    // beside the host's own status.
    if (FAILED(status) || !view) return FAILED(status) ? status : E_FAIL;
    status = m_pRoot->GetActiveObject(&active);
    if (FAILED(status) || !active) return FAILED(status) ? status : E_FAIL;
    const char* description = nullptr;
    m_pRoot->GetObjectInfo(active, nullptr, nullptr, nullptr, nullptr, &description, nullptr, nullptr);
    const std::string name = std::string(description ? description : "").substr(0, 254);
    std::string path;
    // The dialog's overwrite prompt: No shows the dialog again.
    for (bool chosen = false; !chosen;) {
        std::vector<std::string> names;
        int32_t type = 1;
        if (m_pRoot->ChooseFiles(false, "Picture (*.wmf)|*.wmf||", m_PictureFolder.c_str(),
                                 name.c_str(), &type, &names, nullptr) != S_OK ||
            names.empty())
            return E_FAIL;
        path = names.front();
        // Added before the existence test, so the question names the file really written:
        // "/a/plot" is checked as "/a/plot.wmf".
        if (ExtensionOf(path).empty()) path += ".wmf";
        // With an error code, exists doesn't throw; a path that can't be examined counts as not
        // existing and no question is asked.
        std::error_code error;
        chosen = !std::filesystem::exists(path, error);
        if (!chosen) {
            std::string question = "%1 already exists.\nDo you want to replace ?";
            question.replace(question.find("%1"), 2, path);
            chosen = m_pRoot->AskYesNo(question.c_str(), "Save As") == IDYES;
        }
    }
    // Remembered before anything is drawn, so the next dialog starts in this folder even if the
    // drawing or the writing fails.
    m_PictureFolder = std::filesystem::path(path).parent_path().string();
    int32_t width = 0, height = 0;
    if (FAILED(m_pRoot->GetActiveWindowSize(&width, &height)) || width <= 0 || height <= 0) {
        width = 640;
        height = 480;
    }
    // The window extents are passed as int16_t: 40000 would turn into -25536. Each side is limited
    // by itself, so 40000 x 20000 becomes 32767 x 20000.
    width = std::min(width, 32767);
    height = std::min(height, 32767);
    CZMBMetafile picture;
    picture.SetMapMode(ZMB_MM_ANISOTROPIC);
    picture.SetWindowOrg(0, 0);
    picture.SetWindowExt(static_cast<int16_t>(width), static_cast<int16_t>(height));
    // The view draws into memory first; when that fails, the chosen file hasn't been touched.
    if (FAILED(view->Draw(picture, width, height, 1024))) {
        m_pRoot->ReportError(this, 0, "The view can not be drawn as a picture", nullptr, 0, 2);
        return E_FAIL;
    }
    // The picture replaces an earlier one whole, or leaves it as it was.
    if (FAILED(ZMBSaveFile(path.c_str(), picture.Bytes()))) {
        m_pRoot->ReportError(this, 101, "Can not write to file <%s>", path.c_str(), 0, 2);
        return E_FAIL;
    }
    return S_OK;
}

HRESULT CZMBFileCommander::SaveCommand(bool all, bool split) {
    int32_t flag = 0;
    // A nonzero state 6 of the host refuses the save before any dialog appears.
    m_pRoot->GetState(6, &flag);
    if (flag) return E_FAIL;
    // The treatment object is optional: without it, mode stays 0 and only the active object is
    // saved.
    int32_t mode = 0;
    IZMBObject* treatment = nullptr;
    if (SUCCEEDED(m_pRoot->GetObject("Commander.Treatment", nullptr, &treatment, nullptr, nullptr)) &&
        treatment)
        m_pRoot->GetProperty(treatment, "Mode", &mode);
    IZMBView* view = nullptr;
    IZMBObject** objects = nullptr;
    int32_t count = 0;
    if (all) {
        if (FAILED(m_pRoot->GetActiveView(&view)) || !view || FAILED(view->GetObjects(&objects, &count)))
            return S_OK;
        RunFileDialog(false, objects, count, split);
        return S_OK;
    }
    // With bit 0 set, each object of the view gets a dialog of its own. The list is fetched again
    // in every round, since objects and count may have changed while the dialog was up. The first
    // failure, such as a cancelled dialog, ends the series.
    if (mode & 1) {
        if (FAILED(m_pRoot->GetActiveView(&view)) || !view) return S_OK;
        for (int32_t i = 0;; ++i) {
            if (FAILED(view->GetObjects(&objects, &count)) || i >= count) return S_OK;
            const HRESULT status = RunFileDialog(false, &objects[i], 1, split);
            if (FAILED(status)) return status;
        }
    }
    IZMBObject* active = nullptr;
    if (FAILED(m_pRoot->GetActiveObject(&active)) || !active) return S_OK;
    RunFileDialog(false, &active, 1, split);
    return S_OK;
}

// Builds the list of types, shows the dialog, then loads or saves each chosen name. E_FAIL means
// nothing to save or a cancelled dialog; a load or save that fails is not seen in the result.
HRESULT CZMBFileCommander::RunFileDialog(bool open, IZMBObject** objects, int32_t count, bool split) {
    if (!open && (!objects || count < 1)) return E_FAIL;
    // A split save writes one row per file, so the filters are asked for one-dimensional types.
    // Otherwise the first object speaks for all of them.
    const int32_t dims = open ? 0 : split ? 1 : Dims(objects[0]);
    std::string defaultName, preselected = m_Remembered[1];
    if (!open) {
        const char *fileName = nullptr, *description = nullptr, *creator = nullptr;
        m_pRoot->GetObjectInfo(objects[0], nullptr, nullptr, nullptr, nullptr, &description, &fileName,
                               &creator);
        defaultName = fileName && *fileName ? fileName : description ? description : "";
        // A single object preselects the filter named as its creator, or else that of the last
        // single save; several objects have a slot of their own.
        preselected = count == 1 ? (creator && *creator ? creator : m_Remembered[0]) : m_Remembered[3];
    }
    // The dialog's types: one per filter that has a text for the request.
    const std::vector<Filter> filters = Filters();
    // Maps the dialog's type numbers, which start at 1, to filter indexes. If the second of three
    // filters has no text, this holds {0, 2}, and type 2 means filters[2].
    std::vector<int32_t> typeFilter;
    std::string filterText;
    int32_t type = 1;
    for (size_t i = 0; i < filters.size(); ++i) {
        const char* text = nullptr;
        if (open)
            filters[i].filter->GetStrings(&text, nullptr, nullptr, nullptr, 0, 0, 0);
        else
            filters[i].filter->GetStrings(nullptr, &text, nullptr, objects, count, dims, dims);
        if (!text || !*text) continue;
        filterText += text;
        filterText += "|";
        typeFilter.push_back(static_cast<int32_t>(i));
        if (ZMBSameName(filters[i].className.c_str(), preselected.c_str()))
            type = static_cast<int32_t>(typeFilter.size());
    }
    // Each entry above already ends in "|", so one more closes the list. When opening, "All Files"
    // comes after the last mapped type: with two filters listed it is type 3, and the filter is
    // then found by extension.
    filterText += open ? "All Files (*.*)|*.*||" : "|";

    // Save mode: the dialog's area shows the options panel of the filter of
    // the selected type; types that are no filter show none.
    ZMBTypeShown typeShown;
    if (!open)
        typeShown = [&](int32_t shown, intptr_t area) {
            IZMBFileFilter* filter = nullptr;
            if (shown >= 1 && shown <= static_cast<int32_t>(typeFilter.size())) {
                const int32_t index = typeFilter[static_cast<size_t>(shown - 1)];
                filter = filters[static_cast<size_t>(index)].filter;
            }
            UpdateOptions(filter, area);
        };
    // Another round comes only after a refused overwrite; names handled before the refusal are not
    // undone.
    for (;;) {
        std::vector<std::string> names;
        int32_t chosen = type;
        const HRESULT answered =
            m_pRoot->ChooseFiles(open, filterText.c_str(), m_Remembered[2].c_str(),
                                 open ? nullptr : defaultName.c_str(), &chosen, &names, typeShown);
        // The panel goes with the dialog.
        UpdateOptions(nullptr, 0);
        if (answered != S_OK) return E_FAIL;
        // Files are handled in the order of their names, not in that of the dialog, and the first
        // one sets the remembered folder.
        std::sort(names.begin(), names.end());
        const bool mapped = chosen >= 1 && chosen <= static_cast<int32_t>(typeFilter.size());
        bool again = false;
        for (size_t n = 0; n < names.size() && !again; ++n) {
            std::string path = names[n];
            // The filter: the chosen type's, else the first whose extensions
            // hold the file's, else the first of all.
            const Filter* filter = nullptr;
            if (mapped) {
                filter = &filters[static_cast<size_t>(typeFilter[static_cast<size_t>(chosen - 1)])];
                m_Remembered[open ? 1 : count == 1 ? 0 : 3] = filter->className;
            } else if (!filters.empty()) {
                const std::string extension = Lower(ExtensionOf(path));
                for (const Filter& f : filters) {
                    // A filter may have different extensions for different numbers of dimensions,
                    // so 0 to 3 are tried in turn. Both sides are lowered, so ".SPC" finds ".spc".
                    for (int32_t t = 0; t < 4 && !filter; ++t) {
                        const char* e = nullptr;
                        f.filter->GetStrings(nullptr, nullptr, &e, nullptr, 0, t, t);
                        if (e && !extension.empty() && Lower(e) == extension) filter = &f;
                    }
                    if (filter) break;
                }
                if (!filter) filter = &filters[0];
            }
            if (!filter) continue;
            if (open) {
                IZMBObject** loaded = nullptr;
                int32_t made = 0, reserved = 0;
                HRESULT status = filter->filter->Load(path.c_str(), &reserved, &loaded, &made);
                // When the picked filter can't read the file, the others are tried in list order
                // until one succeeds. The error is reported only after all have failed.
                for (size_t k = 0; FAILED(status) && k < filters.size(); ++k) {
                    if (&filters[k] == filter) continue;
                    status = filters[k].filter->Load(path.c_str(), &reserved, &loaded, &made);
                }
                if (FAILED(status))
                    m_pRoot->ReportError(this, 0, "Could not load file", nullptr, 0, 2);
                else
                    Loaded(loaded, made, path);
            } else {
                const char* extension = nullptr;
                filter->filter->GetStrings(nullptr, nullptr, &extension, objects, count, dims, dims);
                // A kept default name belongs to the type shown first: with
                // another type chosen it takes that type's extension.
                const bool kept = path == defaultName && chosen != type;
                // Comes before the existence test, so the question below is about the completed
                // name.
                if (extension && (ExtensionOf(path).empty() || kept)) path += extension;
                std::error_code error;
                if (std::filesystem::exists(path, error)) {
                    std::string question = "%1 already exists.\nDo you want to replace ?";
                    question.replace(question.find("%1"), 2, path);
                    if (m_pRoot->AskYesNo(question.c_str(), "Save As") != IDYES) {
                        // Leaves the loop over the names before the file reaches the recent list,
                        // and brings the dialog back.
                        again = true;
                        break;
                    }
                }
                if (split) {
                    for (int32_t i = 0; i < count; ++i) SaveSplit(objects[i], path, filter->filter);
                } else {
                    // Only a single object takes over the file's title and path; several objects
                    // saved into one file keep their own.
                    if (count == 1) {
                        const char* creator = nullptr;
                        m_pRoot->GetObjectInfo(filter->filter, nullptr, &creator, nullptr, nullptr,
                                               nullptr, nullptr, nullptr);
                        const std::string title = TitleOf(path);
                        m_pRoot->SetObjectInfo(objects[0], title.c_str(), path.c_str(), creator);
                    }
                    // access also fails for a missing file, so without the existence test every
                    // new file would be reported as not writable.
                    if (std::filesystem::exists(path, error) && ::access(path.c_str(), W_OK) != 0)
                        m_pRoot->ReportError(this, 101, "Can not write to file <%s>", path.c_str(), 0, 2);
                    if (SUCCEEDED(filter->filter->Save(path.c_str(), objects, count))) {
                        for (int32_t i = 0; i < count; ++i) {
                            m_pRoot->LogOperation(objects[i], nullptr, "Save", 210);
                            // Cleared only after a successful save, so that a failed one leaves
                            // the counts of changes standing. It follows the log call, so anything
                            // that call adds is cleared too.
                            objects[i]->m_nChanges = objects[i]->m_nShapeChanges = 0;
                        }
                    }
                    IZMBObject* sign = nullptr;
                    IZMBTable* table = nullptr;
                    int32_t entries = 0;
                    // Only the first object is asked for its "Sign" table. More than one entry
                    // there makes the file read-only for everyone, its owner included.
                    if (SUCCEEDED(m_pRoot->FindObject("Table", "Sign", nullptr, &sign, objects[0], nullptr)) &&
                        sign && (table = static_cast<IZMBTable*>(sign)) &&
                        SUCCEEDED(table->GetCount(&entries, nullptr)) && entries > 1)
                        ::chmod(path.c_str(), 0444);
                }
            }
            m_pRoot->AddRecentFile(path.c_str());
            if (n == 0) m_Remembered[2] = FolderOf(path);
        }
        if (!again) return S_OK;
    }
}

void CZMBFileCommander::UpdateOptions(IZMBFileFilter* filter, intptr_t area) {
    // A nonzero m_OptionsArea means that a panel is up. It is reset before the early return, so a
    // call with no filter takes the panel down once and a second such call does nothing.
    if (m_OptionsArea) m_pRoot->CloseOptionPanel(m_OptionsArea);
    m_OptionsArea = 0;
    if (!filter || !area) return;
    filter->ShowOptions(area, 0, 0);
    m_OptionsArea = area;
}

void CZMBFileCommander::Loaded(IZMBObject** objects, int32_t count, const std::string& path) {
    IZMBObject* data = nullptr;
    // The "Commander.Data" object is optional; without it the objects are shown without the
    // AutoConvert step.
    if (FAILED(m_pRoot->GetObject("Commander.Data", nullptr, &data, nullptr, nullptr))) data = nullptr;
    for (int32_t i = 0; i < count && objects; ++i) {
        IZMBObject* object = objects[i];
        if (!object) continue;
        // Only an object that is alone in its file is named after it, "/a/run.12.spc" giving
        // "run.12". Several objects keep the names they came with.
        if (count == 1) m_pRoot->SetObjectInfo(object, TitleOf(path).c_str(), nullptr, nullptr);
        m_pRoot->LogOperation(object, nullptr, "Load", 210);
        if (data) static_cast<IZMBCommander*>(data)->SetParameter("AutoConvert", object, 0, 0);
        m_pRoot->ShowObject(object);
        // Comes last, so changes counted while converting or showing are dropped and a freshly
        // loaded object starts as unchanged.
        object->m_nChanges = object->m_nShapeChanges = 0;
    }
}

HRESULT CZMBFileCommander::OpenPath(const char* path) {
    if (!path) return E_FAIL;
    const std::string extension = Lower(ExtensionOf(path));
    const std::vector<Filter> filters = Filters();
    // First the whole extension, then its dot and first letter; a name
    // without extension is found in every filter's text.
    for (const std::string& wanted : {extension, extension.substr(0, 2)}) {
        for (const Filter& f : filters) {
            const char* text = nullptr;
            f.filter->GetStrings(&text, nullptr, nullptr, nullptr, 1, 1, 1);
            if (!text || Lower(text).find(wanted) == std::string::npos) continue;
            IZMBObject** loaded = nullptr;
            int32_t made = 0, reserved = 0;
            if (SUCCEEDED(f.filter->Load(path, &reserved, &loaded, &made))) Loaded(loaded, made, path);
            // The first filter whose text matches decides, and no other is tried as in
            // RunFileDialog. S_OK says that a filter was found, not that its Load succeeded.
            return S_OK;
        }
    }
    return E_FAIL;
}

// One derived "Spectrum" object serves all files: each row is copied into it, and it is renamed
// and saved before the next row replaces the data.
HRESULT CZMBFileCommander::SaveSplit(IZMBObject* object, const std::string& path, IZMBFileFilter* filter) {
    auto* m = static_cast<IZMBDataMatrix*>(object);
    int32_t n = 0, type = 0;
    const int32_t* sizes = nullptr;
    if (!m || !filter || FAILED(m->GetShape(&n, &sizes, &type, nullptr, nullptr)) || n <= 1) return E_FAIL;
    const char* description = nullptr;
    m_pRoot->GetObjectInfo(object, nullptr, nullptr, nullptr, nullptr, &description, nullptr, nullptr);
    const std::string title = description ? description : "";
    IZMBObject* single = nullptr;
    const HRESULT made = m_pRoot->CreateDerivedObject(object, &single, "Spectrum", title.c_str());
    if (FAILED(made) || !single) return FAILED(made) ? made : E_FAIL;
    // Copied once before the loop, since the same derived object is used for every row; a table
    // that isn't found is left out.
    for (const char* table : {"Acq", "Param", "Hist"}) {
        IZMBObject* found = nullptr;
        if (SUCCEEDED(m_pRoot->FindObject("Table", table, nullptr, &found, object, nullptr)) && found)
            m_pRoot->CopyObject(found, single);
    }
    m_pRoot->LogOperation(single, single, "Split", 194);
    const std::string extension = ExtensionOf(path);
    // "/a/map.spc" is cut into "/a/map" and ".spc", and the row's indexes go between them, as in
    // "/a/map_0_3.spc".
    const std::string stem = path.substr(0, path.size() - extension.size());
    // One index for each dimension but the last, which runs along the row. Sizes 2, 3, 100 give
    // the suffixes _0_0, _0_1, _0_2, _1_0 and so on up to _1_2.
    std::vector<int32_t> index(static_cast<size_t>(n - 1), 0);
    auto* out = static_cast<IZMBDataMatrix*>(single);
    for (uint32_t r = 0;; ++r) {
        void* row = nullptr;
        int32_t length = 0;
        // The only way out of the loop: the indexes just wrap back to zero after the last row, so
        // GetRow has to refuse the row number past the end.
        if (FAILED(m->GetRow(r, &row, &length, type)) || !row) break;
        out->SetRow(0, row, static_cast<uint32_t>(length), 0, type);
        std::string suffix;
        for (int32_t i : index) suffix += "_" + std::to_string(i);
        m_pRoot->SetObjectInfo(single, (title + suffix).c_str(), nullptr, nullptr);
        IZMBObject* one[] = {single};
        filter->Save((stem + suffix + extension).c_str(), one, 1);
        // The indexes advance like an odometer, the last fastest.
        for (int32_t d = n - 2; d >= 0; --d) {
            // An index still below its size ends the step; one that reaches it returns to 0 and
            // carries into the dimension before it.
            if (++index[static_cast<size_t>(d)] < sizes[d]) break;
            index[static_cast<size_t>(d)] = 0;
        }
    }
    m_pRoot->UpdateObject(single);
    return S_OK;
}
