// The export of ZMBBaseTable: the one class "Table".
#include <new>

#include "formats/ZMBBaseTable/base_table.h"
#include "formats/common/zmb_creators.h"
#include "formats/common/zmb_names.h"

HRESULT ZMBCreateTableObject(IZMBObject** out, const char* className, IZMBRoot*) {
    if (!out || !ZMBSameName(className, "Table")) return E_FAIL;
    *out = new (std::nothrow) CZMBBaseTable;
    // The nothrow form of new gives null when memory runs out, so the pointer is tested here and
    // the failure becomes E_FAIL.
    return *out ? S_OK : E_FAIL;
}

ZMB_EXPORT_CREATOR(ZMBCreateTableObject)
