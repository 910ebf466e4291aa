// One file opened or saved by the type of its name. Every branch answers
// the status of whoever did the work, so callers need not guess from the ID.

#include <cctype>
#include <string>

#include "filer_state.h"
#include "image_export.h"
#include "load_save.h"
#include "platform/os/log.h"
#include "platform/os/text.h"
#include "platform/os/win_constants.h"
#include "sdk/name_key.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_data_codes.h"
#include "sdk/vq_par.h"
#include "xml_format.h"

namespace {

// Workspace stands for an empty name as well as for its own extension. Other is not an error: such
// names, JPEG among them, go to the exchange module.
enum class FileType { Workspace, Native, Xml, Text, Grams, Tiff, Bmp, Other };

// The extension from the last dot; its first three characters (four for
// ".xml") decide, without regard to case, so ".tiff" counts as TIFF.
FileType TypeOf(const char16_t* fileName) {
    if (!fileName || !*fileName) return FileType::Workspace;
    const std::u16string name = fileName;
    const size_t dot = name.rfind(u'.');
    if (dot == std::u16string::npos) return FileType::Other;
    std::string ext;
    // The dot counts as one of the characters: "Scan.TIFF" gives ".tif", whose first three, ".ti",
    // select Tiff, and "table.csv" gives ".cs" and selects Text.
    for (size_t i = dot; i < name.size() && ext.size() < 4; ++i) {
        const char16_t c = name[i];
        // std::tolower is defined only for unsigned char values and EOF, so wider characters are
        // replaced first. The '?' matches none of the extensions below.
        ext += c < 128 ? static_cast<char>(std::tolower(static_cast<int>(c))) : '?';
    }
    // Compared with all four characters, so that another extension beginning with ".xm" stays
    // Other.
    if (ext == ".xml") return FileType::Xml;
    const std::string three = ext.substr(0, 3);
    if (three == ".k6") return FileType::Native;
    if (three == ".tx" || three == ".cs" || three == ".as") return FileType::Text;
    if (three == ".bi") return FileType::Workspace;
    if (three == ".sp") return FileType::Grams;
    if (three == ".ti") return FileType::Tiff;
    if (three == ".bm") return FileType::Bmp;
    return FileType::Other;
}

// Reads one entry of a named option from the request's own parameters, under this module's key. A
// request without parameters gives a default CVQVar, so callers need no test of their own.
CVQVar Option(CVQStatus* ctx, const char* name, int32_t index) {
    return ctx && ctx->m_pParamVars
               ? (*ctx->m_pParamVars)["Params"][Filer().ModuleKey()][name][index]
               : CVQVar();
}

bool IsLoadedData(CVQStatus* ctx, int32_t id) {
    return id >= VQ_FIRST_DATA_ID && DataNode(ctx, id).Exists();
}

// The audited file operation: kind 33, announced at the start and closed
// with "OK" or "Stop" unless the observer refused it.
class FileOperation {
public:
    FileOperation(int32_t dataID, const char* title, const char16_t* fileName, CVQStatus* ctx)
        : m_nData(dataID), m_pTitle(title), m_pFile(fileName), m_pCtx(ctx) {
        // The observer can write its answer into m_nState through the pointer passed by Send. A -1
        // there keeps the destructor from sending the closing event.
        Send("Start");
    }
    ~FileOperation() {
        // The closing word follows the stop flag of the context, not the status of the file work,
        // which this class is never given.
        if (m_nState != -1) Send(m_pCtx && m_pCtx->IsStopped() ? "Stop" : "OK");
    }
    // A copy would send the closing event a second time.
    FileOperation(const FileOperation&) = delete;
    FileOperation& operator=(const FileOperation&) = delete;

private:
    void Send(const char* phase) {
        Filer().Root()->RootCall(VQR_OPERATION_EVENT, m_pCtx, VQEV_AUDIT, m_nData, &m_nState,
                                 const_cast<char*>(m_pTitle), const_cast<char16_t*>(m_pFile),
                                 const_cast<char*>(phase));
    }
    int32_t m_nData;
    int32_t m_nState = 0;
    // The title and file name are kept as pointers, so both strings must outlive the record; the
    // destructor still sends them.
    const char* m_pTitle;
    const char16_t* m_pFile;
    CVQStatus* m_pCtx;
};

// The data exchange module reads and writes every format this module does
// not (GRAMS, JPEG, foreign formats). When it is not installed the root
// answers E_NOTIMPL; the error list then says why the file was not handled.
int32_t CallExchanger(CVQParList& params, const char16_t* fileName, bool save, CVQStatus* ctx) {
    IVQRoot* root = Filer().Root();
    const int32_t status = root->CallModule("VQExchanger", "LoadSave", &params, ctx, 0);
    // E_NOTIMPL alone is not proof that the module is absent, since an installed one may answer it
    // for a format it does not handle; hence the second question. The status is returned unchanged
    // because OpenSaveByType uses it to leave out a second message.
    if (status == E_NOTIMPL &&
        root->RootCall(VQR_IS_MODULE_LOADED, ctx, static_cast<int32_t>(GetHash("VQExchanger")), 0,
                       nullptr, nullptr, nullptr, nullptr) == 0) {
        const std::string text = std::string(save ? "Cannot save <" : "Cannot open <") +
                                 kestrola::os::utf16ToUtf8(fileName ? fileName : u"") +
                                 ">: the data exchange module VQExchanger is not installed.";
        kestrola::os::log(kestrola::os::LogLevel::warning, "VQFiler", text);
        root->ReportError("VQFiler", 0, text.c_str(), 0, 0, ctx, 0);
    }
    return status;
}

int32_t Workspace(int32_t mode, const char16_t* fileName, CVQStatus* ctx,
                  std::unique_lock<std::mutex>& lock) {
    CVQFiler& filer = Filer();
    IVQRoot* root = filer.Root();
    // Raised before anything can refuse, so that RunLoadQueue skips its compatibility message also
    // when the user cancels.
    filer.m_bWorkspace = true;
    int32_t refused = 0;
    root->RootCall(VQR_OPERATION_EVENT, ctx, VQEV_WORKSPACE_FILE, mode, &refused, nullptr, nullptr,
                   nullptr);
    if (refused) return E_FAIL;
    if ((mode & VQLS_SAVE) == 0) {
        // The question goes to the GUI thread; the lock is not held meanwhile.
        lock.unlock();
        const int32_t answer = root->ShowMessage(u"All data and settings will be replaced.", ctx,
                                                 u"", MB_OKCANCEL, 0, 0, VQB_WIDE, 0);
        lock.lock();
        if (answer != IDOK) return E_FAIL;
    }
    // Only the save bit is passed on, so a mode of 0x3 arrives as 0x1, and an empty name becomes
    // null. The caller's data ID is not touched on this path.
    return root->RootCall(VQR_LOAD_USER, ctx, mode & VQLS_SAVE, 0,
                          fileName && *fileName ? const_cast<char16_t*>(fileName) : nullptr,
                          nullptr, nullptr, nullptr);
}

// The "Imported" marks go only to a data the importer actually made.
int32_t Import(FileType type, int32_t mode, int32_t* dataID, const char16_t* fileName,
               CVQStatus* ctx, VQIdList* ids) {
    IVQRoot* root = Filer().Root();
    // The parameter list takes a pointer to writable text, so the called module gets this copy and
    // not the caller's constant string.
    std::u16string name = fileName;
    // Kept to tell a new data from an old one. If the ID comes in as 612 and is still 612
    // afterwards, nothing was imported, even though data 612 exists.
    const int32_t before = *dataID;
    int32_t status;
    {
        // The inner block ends this record before the result is checked and the history written,
        // so the closing event comes ahead of both.
        FileOperation record(*dataID, "Import Data", fileName, ctx);
        if (type == FileType::Text) {
            // The option's low two bits move up to bits 2 and 3, above the request's own two: an
            // ImportMode of 3 with a mode of 2 gives 12 | 2 = 14.
            const int32_t textMode =
                ((static_cast<int32_t>(Option(ctx, "ImportMode", 0)) & 3) << 2) | (mode & 3);
            CVQParList params("Mode", CVQPar(textMode), "DataID", CVQPar::ByPointer(VQ_INT, dataID),
                              "FileName", CVQPar::ByPointer(VQ_WTEXT, name.data()));
            status = root->CallModule("VQApplicator", "LoadSave", &params, ctx, 0);
        } else {
            CVQParList params("Mode", CVQPar(mode & 3), "FileName",
                              CVQPar::ByPointer(VQ_WTEXT, name.data()), "DataID",
                              CVQPar::ByPointer(VQ_INT, dataID), "Options", CVQPar(int32_t{0}),
                              "DataIDs", CVQPar(static_cast<void*>(ids)));
            status = CallExchanger(params, fileName, false, ctx);
        }
    }
    // A module may report success without making a data. Turning that into E_FAIL here keeps the
    // imported mark and the history entry off a data that was there before.
    if (SUCCEEDED(status) && (*dataID == before || !IsLoadedData(ctx, *dataID))) status = E_FAIL;
    if (FAILED(status)) return status;

    DataNode(ctx, *dataID)["Mode"] |= VQ_DATA_IMPORTED;
    std::string format;
    const size_t dot = name.rfind(u'.');
    // Without a dot, npos + 1 wraps to 0 and the whole name is used; "scan.gif" gives "GIF file
    // format".
    for (size_t i = dot + 1; i < name.size(); ++i)
        format += static_cast<char>(std::toupper(static_cast<int>(name[i] < 128 ? name[i] : '?')));
    format += " file format";
    root->DataOperation(VQD_HISTORY_ADD, *dataID, ctx, nullptr, nullptr, 0, "Imported",
                        const_cast<char*>(format.c_str()), nullptr);
    // Comes last because the mode bit and the history entry above are changes too; marking earlier
    // would leave a fresh import looking changed.
    root->DataOperation(VQD_MARK_SAVED, *dataID, ctx, nullptr, nullptr, 0, nullptr, nullptr,
                        nullptr);
    return status;
}

int32_t Open(FileType type, int32_t mode, int32_t* dataID, const char16_t* fileName, CVQStatus* ctx,
             VQIdList* ids) {
    IVQRoot* root = Filer().Root();
    int32_t foreign = type == FileType::Native ? 0 : 1;
    root->RootCall(VQR_OPERATION_EVENT, ctx, VQEV_OPEN_OTHER_FORMAT, mode, &foreign, nullptr,
                   nullptr, nullptr);
    switch (type) {
        case FileType::Native: {
            FileOperation record(*dataID, "Open Data", fileName, ctx);
            *dataID = -1;
            const int32_t status =
                root->DataOperation((mode & VQLS_HIDDEN) ? VQD_OPEN_ALL : VQD_OPEN_ALL_SHOW, 0, ctx,
                                    nullptr, dataID, 0, fileName, nullptr, ids);
            if (FAILED(status)) return status;
            // The ID was set to -1 before the call, so a service that succeeds without giving a
            // data is caught here and answered as a failure.
            return IsLoadedData(ctx, *dataID) ? S_OK : E_FAIL;
        }
        default: {
            // XmlImport gets no list, so a caller that passed one finds its count still 0 and
            // LoadSaveDispatch corrects it from the single ID.
            const int32_t status = type == FileType::Xml
                                       ? XmlImport(mode, dataID, fileName, ctx)
                                       : Import(type, mode, dataID, fileName, ctx, ids);
            // As a native open does: the new data becomes the active one of
            // its areas, and a hidden tab that shows it comes forward.
            if (SUCCEEDED(status) && !(mode & VQLS_HIDDEN) && IsLoadedData(ctx, *dataID))
                root->DataOperation(VQD_SHOW_ACTIVE, *dataID, ctx, nullptr, nullptr, 0, nullptr,
                                    nullptr, nullptr);
            return status;
        }
    }
}

int32_t Export(FileType type, int32_t mode, int32_t dataID, const char16_t* fileName,
               CVQStatus* ctx) {
    IVQRoot* root = Filer().Root();
    std::u16string name = fileName;
    FileOperation record(dataID, "Export Data", fileName, ctx);
    switch (type) {
        case FileType::Text: {
            int32_t textMode = VQLS_SAVE;
            const int32_t options = Option(ctx, "ExportMode", 0);
            // Bit 0 of the option is inverted into bit 1 of the mode, and option bits 1 to 3 move
            // up by one. An ExportMode of 0 gives 1 | 2 = 3; an ExportMode of 5 gives 1 | 8 = 9.
            if ((options & 0x1) == 0) textMode |= 0x2;
            textMode |= (options & 0xE) << 1;
            CVQParList params("Mode", CVQPar(textMode), "DataID", CVQPar(dataID), "FileName",
                              CVQPar::ByPointer(VQ_WTEXT, name.data()));
            return root->CallModule("VQApplicator", "LoadSave", &params, ctx, 0);
        }
        case FileType::Xml:
            return XmlExport(dataID, fileName, ctx);
        case FileType::Bmp: {
            const int32_t ids[1] = {dataID};
            const int32_t status = ExportPicture(kPictureBmp, fileName, ids, 1, ctx);
            // A save under a new name retitles the data after the file, while a copy leaves the
            // title alone. The title changes only once the picture is written, so a failure keeps
            // the old one.
            if (SUCCEEDED(status) && (mode & VQLS_COPY) == 0)
                DataNode(ctx, dataID)["Title"] = TitleOf(fileName).c_str();
            return status;
        }
        default: {
            // GRAMS has its own entry, index 1, of the option whose index 0 steers text export;
            // other formats are sent 0.
            const int32_t options =
                type == FileType::Grams ? static_cast<int32_t>(Option(ctx, "ExportMode", 1)) : 0;
            CVQParList params("Mode", CVQPar(int32_t{VQLS_SAVE}), "DataID", CVQPar(dataID),
                              "FileName", CVQPar::ByPointer(VQ_WTEXT, name.data()), "Options",
                              CVQPar(options));
            const int32_t status = CallExchanger(params, fileName, true, ctx);
            if (SUCCEEDED(status) && (mode & VQLS_COPY) == 0)
                DataNode(ctx, dataID)["Title"] = TitleOf(fileName).c_str();
            return status;
        }
    }
}

int32_t SaveNative(int32_t mode, int32_t dataID, const char16_t* fileName, CVQStatus* ctx,
                   VQIdList* ids) {
    IVQRoot* root = Filer().Root();
    if (ids) {
        // False only for VQLS_RENAME_MANY without VQLS_COPY: 0x1 and 0x30001 keep the names,
        // 0x20001 does not. The single save further down keeps them only for a copy.
        const bool keep = (mode & VQLS_COPY) || (mode & (VQLS_COPY | VQLS_RENAME_MANY)) == 0;
        // The document service saves the listed data, whatever the data ID.
        const int32_t status =
            root->DataOperation(VQD_SAVE_MANY, dataID, ctx, nullptr, nullptr,
                                keep ? VQ_SAVE_KEEP_NAMES : 0, fileName, nullptr, ids);
        // The count tells how many of the listed data went into the file (the
        // service saves those that exist, up to the first 0).
        if (SUCCEEDED(status) && ids->filled) {
            int32_t saved = 0;
            // Counts by the rule the service follows: with 612, 613 and 614 loaded, the list 612,
            // 613, 0, 614 gives 2.
            for (int32_t i = 0; i < ids->size && ids->ids[i] != 0; ++i)
                if (IsLoadedData(ctx, ids->ids[i])) ++saved;
            *ids->filled = saved;
        }
        return status;
    }
    // Removed before the save so that the written file does not hold it either.
    DataNode(ctx, dataID)["ExportFile"].Remove(1);
    return root->DataOperation(VQD_SAVE, dataID, ctx, nullptr, nullptr,
                               (mode & VQLS_COPY) ? VQ_SAVE_KEEP_NAMES : 0, fileName, nullptr,
                               nullptr);
}

}  // namespace

int32_t OpenSaveByType(int32_t mode, int32_t* dataID, const char16_t* fileName, CVQStatus* ctx,
                       std::unique_lock<std::mutex>& lock, int32_t* dataArr, int32_t capacity,
                       int32_t* filled) {
    const FileType type = TypeOf(fileName);
    // Leaves before the list, the failure message and the recent files are dealt with. It also
    // guarantees the code below a name that is neither null nor empty, which Import and Export
    // need to build their strings from it.
    if (type == FileType::Workspace) return Workspace(mode, fileName, ctx, lock);

    // Lives at function level because ids points to it through the calls below.
    VQIdList record;
    VQIdList* ids = nullptr;
    if (dataArr && filled && capacity > 0) {
        record = {dataArr, capacity, filled};
        ids = &record;
    }
    int32_t status;
    // The lock is not handed to any of these branches and stays held while other modules read or
    // write the file, so they must not call back into a request that takes it.
    if ((mode & VQLS_SAVE) == 0) {
        status = Open(type, mode, dataID, fileName, ctx, ids);
    } else if (type == FileType::Native) {
        status = SaveNative(mode, *dataID, fileName, ctx, ids);
    } else if (type == FileType::Tiff) {
        const int32_t one[1] = {*dataID};
        status = ExportPicture(kPictureTiff, fileName, one, 1, ctx);
    } else {
        status = Export(type, mode, *dataID, fileName, ctx);
    }
    // Every failed save is told, whoever asked for it (a dialog, the top bar,
    // a script). A type no module handles was said in the error list.
    const bool unhandled = type != FileType::Native && status == E_NOTIMPL;
    if ((mode & VQLS_SAVE) && FAILED(status) && !unhandled && !(ctx && ctx->IsStopped())) {
        // The message waits for the user, so the lock is let go meanwhile and taken again, as the
        // caller expects to hold it on return.
        lock.unlock();
        ReportSaveFailure(fileName, status, type == FileType::Native, ctx);
        lock.lock();
    }
    Filer().Services().AddRecentFile(fileName, ctx);
    return status;
}
