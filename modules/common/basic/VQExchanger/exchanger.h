#pragma once
// The exchange module: opens and saves data documents in the previous
// version's native formats and the foreign formats of the legacy format
// libraries, which it loads from its own folder and hosts.

#include <cstdint>
#include <string>
#include <vector>

#include "formats/common/zmb_host.h"
#include "sdk/vq_data_codes.h"
#include "sdk/vq_root.h"
#include "sdk/vq_status.h"
#include "sdk/vq_tree.h"

// The host of the format libraries: loads them by name from the module's
// folder on first use.
class CVQKestrola : public CZMBHost {
public:
    // Check boxes in the parent window (a window of the widget system),
    // each showing its bit and setting it when clicked. A window holds one
    // panel: showing another takes the one before down.
    HRESULT ShowOptionPanel(IZMBObject* filter, intptr_t parent, const ZMBOptionBox* boxes,
                            int32_t count) override;
    HRESULT CloseOptionPanel(intptr_t parent) override;
    // The creators of the format libraries in `folder` (ending in its
    // separator), in the libraries' order; a library is "<name>.so" or
    // "lib<name>.so", and one that is missing or lacks the creator is skipped.
    void LoadCreatorsFrom(const std::string& folder);

protected:
    void LoadCreators() override;
};

CVQKestrola& Host();
// The folder the format libraries load from: the module file's folder, with
// its separator; a build's Debug or Release sub-folder stands for the
// folder above it.
std::string LibraryFolderOf(std::string moduleFile);
// The filter "FileFilter.<filter>" whose options the save dialog's panel
// edits, made on first use when make is set (else null); every save through
// that filter starts from its options.
IZMBObject* OptionFilter(const std::string& filter, bool make);
IVQRoot* ExchangeRoot();

// Writes one document through the filter "FileFilter.<filter>"; index is
// the filter's row in the save table. S_OK or E_FAIL.
int32_t ExportDocument(const std::string& filter, int32_t index, CVQStatus* ctx, int32_t dataID,
                       std::string path, int32_t options);

struct VQImportRequest {
    VQIdList* ids = nullptr;
    std::string path;       // UTF-8, as the libraries take it
    std::u16string wide;    // the name as given
    std::string extension;  // with its dot
    bool show = true;
    int32_t* dataID = nullptr;
    int32_t options = 0;
};
// Reads every object of a file into new documents, attached only when the
// whole file was read. S_OK or E_FAIL (with a message naming the file).
int32_t ImportFile(const VQImportRequest& request, CVQStatus* ctx);

// Between tree and data matrix (toTree false: from the tree into the matrix).
void ConvertTables(const CVQVar& data, IZMBDataMatrix* matrix, bool toTree);
void ConvertAxisNames(IZMBDataMatrix* matrix, const CVQVar& data, int32_t treeAxis, int32_t dim,
                      bool toTree, bool intensity);

// Tree texts are in the system code page, library texts in UTF-8.
std::string TreeText(const CVQVar& node);
void SetTreeText(const CVQVar& node, const std::string& utf8);

// "Cannot open <file>: reason" into the error list, and shown when asked.
void ReportFileError(bool save, const std::u16string& file, const std::string& reason, bool show,
                     CVQStatus* ctx);
