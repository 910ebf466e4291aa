#pragma once
// The object model of the legacy format libraries: what crosses between a
// library (ZMBDataMatrix, ZMBBaseTable, ZMBOrvelleFile, ZMBFileManager,
// ZMBRQX) and its host.
//
// Rules of the boundary:
// - Each library exports one C function, ZMBObjectCreator (out, class name,
//   root), that makes an object of one of its class names (compared without
//   regard to case) and answers S_OK, or E_FAIL with the out pointer left as
//   it was. It keeps the root it was last given; all its objects call that root.
// - Objects carry no reference count: whoever created an object through the
//   root owns it and destroys it once with ZMBRelease. A filter never
//   releases the objects it created for the host.
// - Texts handed out (names, axis texts, filter strings) stay valid until the
//   object changes them or is released; callers copy what they keep.
// - Paths are UTF-8. Every call runs on the caller's thread; one host drives
//   the libraries at a time.
// - Both sides are built from this header by one compiler, so the virtual
//   tables are the binary contract.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/os/win_constants.h"

class CZMBArchive;
class IZMBRoot;

// Common operations of every object. The two counters are the modified
// state: the host sets both to 0 after a load or save.
// The eight operations hold slots 0 to 7 in this order, the reserved ones
// included; the destructor follows them, and each kind's own operations come
// after it.
class IZMBObject {
public:
    virtual HRESULT Release() {
        delete this;
        return S_OK;
    }
    // Stores or loads the object's data (the native files, ZMBFileManager).
    virtual HRESULT Serialize(CZMBArchive&) { return S_OK; }
    virtual HRESULT Reserved2() { return S_OK; }
    virtual HRESULT Reserved3() { return S_OK; }
    // A filter with options shows its options panel.
    virtual HRESULT ShowOptions(intptr_t /*parent*/, int32_t, int32_t) { return S_OK; }
    virtual HRESULT Reserved5(int32_t, int32_t, int32_t) { return S_OK; }
    // The counters' address (m_nChanges, then m_nShapeChanges); each other
    // out only where given.
    virtual HRESULT GetInfo(int32_t** counters, void** module, int32_t* a, int32_t* b,
                            int32_t* c);
    virtual HRESULT Reserved7() { return S_OK; }
    virtual ~IZMBObject() = default;

    int32_t m_nChanges = 0;
    int32_t m_nShapeChanges = 0;
    int32_t m_nReserved = 0;
    int32_t m_aInfo[4] = {};
};

// Destroys an object once; null is ignored.
inline HRESULT ZMBRelease(IZMBObject* object) {
    return object ? object->Release() : S_OK;
}

class IZMBFileFilter : public IZMBObject {
public:
    // Static texts, each only where its pointer is given: the open filter
    // ("Name (*.x)|*.x"), the save filter for the given objects (left
    // untouched when the filter cannot save them) and the extension with its
    // dot. flag and dims both carry the number of dimensions concerned.
    virtual HRESULT GetStrings(const char** openFilter, const char** saveFilter,
                               const char** extension, IZMBObject** objects, int32_t count,
                               int32_t flag, int32_t dims) = 0;
    // Reads the file; every object is made through the root with the filter
    // as creator. *objects designates the filter's own list, valid until its
    // next Load.
    virtual HRESULT Load(const char* path, int32_t* reserved, IZMBObject*** objects,
                         int32_t* count) = 0;
    virtual HRESULT Save(const char* path, IZMBObject** objects, int32_t count) = 0;
};

// The "RowSource" property of a filter that can take lent rows: rows handed
// to one save in place of the matrix's own, which then gives only the shape,
// axes and tables. row returns the floats of a row and their count, with
// *lasting set when that memory stays put until the save returns (else it
// serves until the next call), or null for a row of zeros. The save asks for
// the rows in ascending order and drops the source when it returns.
struct ZMBRowSource {
    const float* (*row)(void* context, uint32_t row, int32_t* count, bool* lasting) = nullptr;
    void* context = nullptr;
};

// Element types of a data matrix.
enum ZMBElementType : int32_t {
    ZMB_INT8 = 0,
    ZMB_UINT8 = 1,
    ZMB_INT16 = 2,
    ZMB_UINT16 = 3,
    ZMB_INT32 = 4,
    ZMB_UINT32 = 5,
    ZMB_RAW8A = 6,
    ZMB_RAW8B = 7,
    ZMB_FLOAT = 8,
    ZMB_DOUBLE = 9,
    ZMB_RAW64 = 10,
};
// A type specification of GetRow/SetRow of 256 or more selects the slice
// along dimension (spec / 256) - 1.
inline constexpr int32_t ZMB_SLICE = 256;

// The n-dimensional data container every filter fills; the last dimension
// varies fastest; dimension n is the intensity (value) axis. Negative dims
// count from the end. Every out pointer may be null.
class IZMBDataMatrix : public IZMBObject {
public:
    virtual HRESULT Allocate(uint32_t n, const int32_t* sizes, int32_t type, int32_t userValue) = 0;
    virtual HRESULT GetShape(int32_t* n, const int32_t** sizes, int32_t* type, int32_t* filled,
                             int32_t* userValue) = 0;
    virtual HRESULT GetValue(uint32_t index, void* destination, int32_t type) = 0;
    virtual HRESULT SetValue(uint32_t index, const void* source, int32_t type) = 0;
    virtual HRESULT GetRow(uint32_t row, void** data, int32_t* count, int32_t typeSpec) = 0;
    virtual HRESULT SetRow(uint32_t row, const void* source, uint32_t count, uint32_t start,
                           int32_t typeSpec) = 0;
    virtual HRESULT GetAxis(int32_t dim, const float** values, int32_t* count, const char** name,
                            const char** shortName, const char** unit, int32_t axisIndex,
                            int32_t* type) = 0;
    virtual HRESULT SetAxis(int32_t dim, const float* values, int32_t count, const char* name,
                            const char* shortName, const char* unit, int32_t axisIndex,
                            int32_t type) = 0;
    virtual HRESULT GetAxisValue(int32_t dim, int32_t i, float* value, int32_t axisIndex,
                                 int32_t type) = 0;
    virtual HRESULT SetAxisValue(int32_t dim, int32_t i, const float* value, int32_t axisIndex,
                                 int32_t type) = 0;
    virtual HRESULT GetLimits(int32_t dim, float* first, float* last, int32_t axisIndex,
                              int32_t type) = 0;
    virtual HRESULT SetLimits(int32_t dim, const float* first, const float* last,
                              int32_t axisIndex, int32_t type) = 0;
    virtual HRESULT FindNearest(int32_t dim, const float* value, int32_t* index, float* axisValue,
                                float* dataValue, int32_t axisIndex, int32_t type) = 0;
    virtual HRESULT Compact() = 0;
    virtual HRESULT Grow(int32_t delta) = 0;
    virtual HRESULT GetIndexTable(int32_t* value, const int32_t** list, int32_t* count) = 0;
    virtual HRESULT SetIndexTable(int32_t value, const int32_t* list, int32_t count) = 0;
    virtual HRESULT Command(int32_t code, int32_t* data, int32_t count) = 0;
};

// Cell types of a parameter table.
enum ZMBCellType : int32_t {
    ZMB_CELL_TEXT = 0,      // const char* (SetField) / const char** (GetField)
    ZMB_CELL_INT = 3,       // int32_t
    ZMB_CELL_FLOAT = 5,     // float
    ZMB_CELL_DOUBLE = 6,    // double
    ZMB_CELL_TIME = 515,    // a date and time as int32_t seconds
    ZMB_CELL_NUMBER = 16384,  // SetField only: a text made from a number
};

// A named table of entries (rows) and fields (columns) under a data object,
// class "Table". Cells are addressed by entry name or index and field name or
// index (a name wins when both are given).
class IZMBTable : public IZMBObject {
public:
    virtual HRESULT GetCount(int32_t* entries, int32_t* fields) = 0;
    // A null name past the last entry.
    virtual HRESULT GetEntryName(int32_t entry, const char** name) = 0;
    virtual HRESULT SetEntryName(int32_t entry, const char* name) = 0;
    virtual HRESULT GetFieldName(int32_t field, const char** name, int32_t) = 0;
    virtual HRESULT SetFieldName(int32_t field, const char* name, int32_t) = 0;
    // A negative status when the cell is absent or cannot be given as type.
    virtual HRESULT GetField(const char* entry, const int32_t* entryIndex, const char* field,
                             const int32_t* fieldIndex, void* value, int32_t type) = 0;
    virtual HRESULT SetField(const char* entry, const int32_t* entryIndex, const char* field,
                             const int32_t* fieldIndex, const void* value, int32_t type) = 0;
};

// What a save dialog reports of its options area: the type selected (from
// 1) and the area's window.
using ZMBTypeShown = std::function<void(int32_t type, intptr_t area)>;

// The host's interface. Operations this system's host does not provide
// answer E_NOTIMPL without touching their arguments; library callers
// tolerate that and keep their defaults.
class IZMBRoot {
public:
    virtual ~IZMBRoot() = default;
    // Makes an object by class name through the libraries' creators and
    // keeps it in the host's object table (the host owns it).
    virtual HRESULT CreateObject(const char* className, const char* instanceName,
                                 IZMBObject** object, IZMBObject* parent, int32_t* identifier,
                                 const char* description, const char* fileName,
                                 IZMBObject* creator) = 0;
    // Finds, or else creates.
    virtual HRESULT GetObject(const char* className, const char* instanceName,
                              IZMBObject** object, IZMBObject* parent, int32_t* identifier) = 0;
    // Every given criterion must hold; with index, the index-th match.
    virtual HRESULT FindObject(const char* className, const char* instanceName,
                               const int32_t* identifier, IZMBObject** object, IZMBObject* parent,
                               const int32_t* index) = 0;
    virtual HRESULT GetObjectInfo(IZMBObject* object, int32_t* identifier, const char** className,
                                  const char** instanceName, IZMBObject** parent,
                                  const char** description, const char** fileName,
                                  const char** creatorClass) = 0;
    // Declares an option of an object (its value lives at address).
    virtual HRESULT AddProperty(IZMBObject* object, const char* name, void* address, int32_t type,
                                int32_t count) = 0;
    virtual HRESULT UpdateObject(IZMBObject* object) = 0;
    virtual HRESULT Connect(const char* parentName, const char* className, int32_t, int32_t flag,
                            int32_t) = 0;
    virtual HRESULT GetSpectralUnit(char* unit, int32_t) = 0;
    // A library's message: text, with "%s" replaced by argument.
    virtual HRESULT ReportError(IZMBObject* sender, int32_t number, const char* text,
                                const char* argument, int32_t, int32_t severity) = 0;
    // The folder for temporary files (the user's private one), ending in a separator.
    virtual HRESULT GetTempFolder(const char** folder) = 0;

    // The document operations of a host with a main window of its own (the
    // file commander works through them). This system's exchange host has
    // none of them: each answers E_NOTIMPL and touches nothing.
    // The index-th class connected to name.
    virtual HRESULT GetConnection(const char* /*name*/, const char** /*className*/, int32_t /*index*/) {
        return E_NOTIMPL;
    }
    virtual HRESULT GetActiveObject(IZMBObject** /*object*/) { return E_NOTIMPL; }
    virtual HRESULT GetActiveView(class IZMBView** /*view*/) { return E_NOTIMPL; }
    // The client size of the application's active child window, in pixels.
    virtual HRESULT GetActiveWindowSize(int32_t* /*width*/, int32_t* /*height*/) { return E_NOTIMPL; }
    virtual HRESULT CloseObject(IZMBObject* /*object*/) { return E_NOTIMPL; }
    // State 6: a non-zero flag while the host must not save.
    virtual HRESULT GetState(int32_t /*what*/, int32_t* /*flag*/) { return E_NOTIMPL; }
    // An integer property declared by another object.
    virtual HRESULT GetProperty(IZMBObject* /*object*/, const char* /*name*/, int32_t* /*value*/) {
        return E_NOTIMPL;
    }
    // Null texts are left as they are.
    virtual HRESULT SetObjectInfo(IZMBObject* /*object*/, const char* /*description*/,
                                  const char* /*fileName*/, const char* /*creatorClass*/) {
        return E_NOTIMPL;
    }
    virtual HRESULT LogOperation(IZMBObject* /*object*/, IZMBObject* /*other*/, const char* /*name*/,
                                 int32_t /*code*/) {
        return E_NOTIMPL;
    }
    virtual HRESULT ShowObject(IZMBObject* /*object*/) { return E_NOTIMPL; }
    // A new one-spectrum object of type, made after source (owned by the host).
    virtual HRESULT CreateDerivedObject(IZMBObject* /*source*/, IZMBObject** /*object*/,
                                        const char* /*type*/, const char* /*description*/) {
        return E_NOTIMPL;
    }
    // A copy of object placed under parent.
    virtual HRESULT CopyObject(IZMBObject* /*object*/, IZMBObject* /*parent*/) { return E_NOTIMPL; }
    virtual HRESULT AddRecentFile(const char* /*path*/) { return E_NOTIMPL; }
    // The file dialog: filter is "Name|pattern|...", type the 1-based type
    // shown first and, after OK, the one chosen; names the chosen paths.
    // E_FAIL when cancelled. A save dialog holds an area for the options of
    // the selected type: when typeShown is given, the dialog calls it at its
    // start and after every change of type, with that type and the area's
    // window (the same window or a fresh one each time). An open dialog has
    // no such area and never calls it.
    virtual HRESULT ChooseFiles(bool /*open*/, const char* /*filter*/, const char* /*folder*/,
                                const char* /*defaultName*/, int32_t* /*type*/,
                                std::vector<std::string>* /*names*/,
                                const ZMBTypeShown& /*typeShown*/) {
        return E_NOTIMPL;
    }
    // A question with Yes and No: IDYES or IDNO.
    virtual int32_t AskYesNo(const char* /*text*/, const char* /*title*/) { return IDNO; }
    // A filter's options panel in the parent window (the libraries draw no
    // windows): one check box per entry, showing and setting its bit.
    virtual HRESULT ShowOptionPanel(IZMBObject* /*filter*/, intptr_t /*parent*/,
                                    const struct ZMBOptionBox* /*boxes*/, int32_t /*count*/) {
        return E_NOTIMPL;
    }
    // Takes down the options panel shown in parent (its boxes go, a click
    // there changes no bit any more). S_FALSE when it holds none.
    virtual HRESULT CloseOptionPanel(intptr_t /*parent*/) { return E_NOTIMPL; }
};

// One check box of a filter's options panel: control id, label, place in
// dialog units, and the bit of *word it stands for.
struct ZMBOptionBox {
    int32_t control;
    const char* text;
    int32_t x, y, width, height;
    int32_t* word;
    uint32_t bit;
};

// The host's view of the active window: its objects, and the operation
// that refreshes it after a close.
class CZMBMetafile;
class IZMBView {
public:
    virtual ~IZMBView() = default;
    virtual HRESULT GetObjects(IZMBObject*** objects, int32_t* count) = 0;
    virtual HRESULT Reserved5(int32_t, int32_t, int32_t) = 0;
    // The view drawn into a picture over its client area (width x height,
    // the picture's logical window); flags as the host's drawing takes them.
    virtual HRESULT Draw(CZMBMetafile& /*picture*/, int32_t /*width*/, int32_t /*height*/,
                         int32_t /*flags*/) {
        return E_NOTIMPL;
    }
};

// The commander kind, after the common operations: the file commander
// ("Commander.File") and the host's data commander ("Commander.Data").
class IZMBCommander : public IZMBObject {
public:
    virtual HRESULT Reserved8(int32_t, int32_t, int32_t) = 0;
    virtual HRESULT Reserved9(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) = 0;
    virtual HRESULT Reserved10(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) = 0;
    virtual HRESULT Reserved11(int32_t) = 0;
    virtual HRESULT Reserved12(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) = 0;
    virtual HRESULT Reserved13(int32_t, int32_t, int32_t, int32_t) = 0;
    virtual HRESULT OnCommand(int32_t id, void* data) = 0;
    // state: the command's state (for the file commander its enabled word).
    virtual HRESULT OnUpdateCommand(int32_t id, int32_t* state, int32_t) = 0;
    virtual HRESULT Reserved16(int32_t, int32_t, int32_t) = 0;
    virtual HRESULT SetParameter(const char* name, IZMBObject* object, int32_t, int32_t) = 0;
};

// Every commander operation's default; a commander overrides what it serves.
class CZMBCommanderBase : public IZMBCommander {
public:
    HRESULT Reserved8(int32_t, int32_t, int32_t) override { return S_OK; }
    HRESULT Reserved9(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) override {
        return S_OK;
    }
    HRESULT Reserved10(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) override {
        return S_OK;
    }
    HRESULT Reserved11(int32_t) override { return S_OK; }
    HRESULT Reserved12(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) override {
        return S_OK;
    }
    HRESULT Reserved13(int32_t, int32_t, int32_t, int32_t) override { return E_FAIL; }
    HRESULT OnCommand(int32_t, void*) override { return S_OK; }
    HRESULT OnUpdateCommand(int32_t, int32_t*, int32_t) override { return S_OK; }
    HRESULT Reserved16(int32_t, int32_t, int32_t) override { return E_FAIL; }
    HRESULT SetParameter(const char*, IZMBObject*, int32_t, int32_t) override { return E_NOTIMPL; }
};

// The export of every library.
using ZMBObjectCreatorFn = HRESULT (*)(IZMBObject** out, const char* className, IZMBRoot* root);
#define ZMB_LIBRARY_EXPORT extern "C" __attribute__((visibility("default")))
