// The export of ZMBOrvelleFile: its file filters by class name.
#include <new>

#include "formats/ZMBOrvelleFile/grams_filter.h"
#include "formats/ZMBOrvelleFile/image_filter.h"
#include "formats/ZMBOrvelleFile/xtiff_filter.h"
#include "formats/ZMBOrvelleFile/orvelle_filter.h"
#include "formats/ZMBOrvelleFile/text_filter.h"
#include "formats/common/zmb_creators.h"
#include "formats/common/zmb_names.h"

namespace {

// The root of the latest create or init call, null included. Nothing here releases it.
IZMBRoot* g_pLibraryRoot = nullptr;

struct FilterClass {
    const char* name;
    IZMBObject* (*make)(IZMBRoot*);
};
// The lambdas capture nothing and so convert to the plain pointers in make. The nothrow new gives
// null when memory is short, which ZMBCreateOrvelleObject turns into E_FAIL.
constexpr FilterClass kClasses[] = {
    {"FileFilter.Orvelle", [](IZMBRoot* r) -> IZMBObject* { return new (std::nothrow) CZMBOrvelleFilter(r); }},
    {"FileFilter.Text", [](IZMBRoot* r) -> IZMBObject* { return new (std::nothrow) CZMBTextFilter(r); }},
    {"FileFilter.Grams", [](IZMBRoot* r) -> IZMBObject* { return new (std::nothrow) CZMBGramsFilter(r); }},
    {"FileFilter.XTIFF", [](IZMBRoot* r) -> IZMBObject* { return new (std::nothrow) CZMBXTiffFilter(r); }},
    {"FileFilter.TIFF", [](IZMBRoot* r) -> IZMBObject* { return new (std::nothrow) CZMBTiffFilter(r); }},
    {"FileFilter.Image", [](IZMBRoot* r) -> IZMBObject* { return new (std::nothrow) CZMBImageFilter(r); }},
};

}  // namespace

HRESULT ZMBCreateOrvelleObject(IZMBObject** out, const char* className,
                                            IZMBRoot* root) {
    g_pLibraryRoot = root;
    if (!out) return E_FAIL;
    for (const FilterClass& c : kClasses) {
        if (!ZMBSameName(className, c.name)) continue;
        *out = c.make(g_pLibraryRoot);
        return *out ? S_OK : E_FAIL;
    }
    // An unknown class name ends here with *out still as the caller set it.
    return E_FAIL;
}

HRESULT ZMBInitOrvelleLibrary(IZMBRoot* root) {
    g_pLibraryRoot = root;
    if (!root) return S_OK;
    // These names repeat those of kClasses and must be kept in step: a class left out here is not
    // connected to "FileManager", and a name without a row in kClasses cannot be created.
    for (const char* name : {"FileFilter.Orvelle", "FileFilter.Grams", "FileFilter.XTIFF", "FileFilter.TIFF",
                             "FileFilter.Text", "FileFilter.Image"})
        root->Connect("FileManager", name, 0, 0, 0);
    return S_OK;
}

ZMB_EXPORT_CREATOR(ZMBCreateOrvelleObject)
ZMB_EXPORT_INIT(ZMBInitOrvelleLibrary)
