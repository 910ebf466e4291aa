// The export of ZMBFileManager: the native file filter and the file commander.
#include <new>

#include "formats/ZMBFileManager/file_commander.h"
#include "formats/ZMBFileManager/native_filter.h"
#include "formats/common/zmb_creators.h"
#include "formats/common/zmb_names.h"

namespace {
IZMBRoot* g_pLibraryRoot = nullptr;
}

HRESULT ZMBCreateFileManagerObject(IZMBObject** out, const char* className,
                                            IZMBRoot* root) {
    g_pLibraryRoot = root;
    // The root is stored even when the call then fails, but *out is written only for one of the
    // two known class names.
    if (!out) return E_FAIL;
    if (ZMBSameName(className, "Commander.File")) {
        *out = new (std::nothrow) CZMBFileCommander(g_pLibraryRoot);
        return *out ? S_OK : E_FAIL;
    }
    if (!ZMBSameName(className, "FileFilter.Native")) return E_FAIL;
    *out = new (std::nothrow) CZMBNativeFilter(g_pLibraryRoot);
    return *out ? S_OK : E_FAIL;
}

HRESULT ZMBInitFileManagerLibrary(IZMBRoot* root) {
    g_pLibraryRoot = root;
    if (!root) return S_OK;
    // The names must stay those that ZMBCreateFileManagerObject accepts. The "FileManager"
    // connection is the list in which the file commander looks for its filters, so without it the
    // native filter would not be offered there.
    root->Connect("MainWindow", "Commander.File", 0, 0, 0);
    root->Connect("FileManager", "FileFilter.Native", 0, -1, 0);
    return S_OK;
}

ZMB_EXPORT_CREATOR(ZMBCreateFileManagerObject)
ZMB_EXPORT_INIT(ZMBInitFileManagerLibrary)
