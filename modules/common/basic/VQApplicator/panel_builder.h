#pragma once
// Declaring the data manager's widgets: one call per widget, with the
// commands bound to the module object's Oper, rows keyed by the module key
// plus a fixed constant, and the menu-entry pattern with its mark row.

#include <cstdint>

#include "modules/common/basic/VQApplicator/data_manager.h"
#include "sdk/vq_widger.h"
#include "sdk/vq_widget_kinds.h"

// Row key constants (added to the module key), one per row of the panels.
enum VQRowKey : int32_t {
    kRowToolBarOuter = 1,
    kRowToolBar,
    kRowToolBarStop,
    kRowMarks,  // the mark rows of menu entries (one key per entry: kRowMarks + n)
    kRowClose = 200,
    kRowCopyOptions = 220,
    kRowDisplay = 300,
    kRowParams = 400,
    kRowRange = 500,
    kRowDepth = 600,
    kRowAreaMenu = 700,
    kRowHisto = 800,
};

class CVQPanel {
public:
    CVQPanel(IVQWidger* widger, CVQStatus* ctx) : m_pWidger(widger), m_pCtx(ctx) {}

    IVQWidger* Widger() const { return m_pWidger; }
    CVQStatus* Ctx() const { return m_pCtx; }

    int32_t Add(int32_t kind, const char* text = nullptr, const CVQVar* node = nullptr,
                uint32_t flags = 0, int32_t a = 0, int32_t b = 0, const char* image = nullptr,
                const char* tip = nullptr);
    void Open() { Add(VQW_KIND_OPEN_GROUP); }
    void Close() { Add(VQW_KIND_CLOSE_GROUP); }
    // The row key of the next row or grid.
    void RowKey(int32_t constant);
    void NextFlags(int32_t flags);
    int32_t Property(int32_t code, double a = 0, double b = 0);

    // Binds Oper(code, argument) of the module object under the command text's key.
    void Oper(int32_t code, int32_t argument, const char* commandText);
    // Binds another method of an object.
    void Bind(void* object, VQCommandProc method, int32_t a, int32_t b, const char* commandText);
    // Input only changes the bound node.
    void NullCommand();

    // Menu entries with their mark row (plain, check or radio).
    void PlainEntry(const char* caption, uint32_t flags, int32_t code, int32_t argument,
                    const char* commandText);
    // A check entry; with commandText it runs Oper(code, argument) when chosen.
    void CheckEntry(const char* caption, const CVQVar& node, int32_t mask, uint32_t rights,
                    int32_t code = -1, int32_t argument = 0, const char* commandText = nullptr);
    // A radio entry over the field mask (-1: the whole value); with commandText
    // it runs Oper(code, argument) when chosen.
    void RadioEntry(const char* caption, const CVQVar& node, int32_t value, uint32_t rights,
                    int32_t code = -1, int32_t argument = 0, const char* commandText = nullptr,
                    uint32_t entryFlags = 0, int32_t mask = -1);
    // The check entries of the copy options whose child group goes on after
    // the caption: the caller declares its further rows, then closes the group.
    void SizedEntry(const char* caption, const CVQVar& node, int32_t mask, uint32_t flags);
    // An entry whose mark is a picture; both run Oper(code, 0).
    void ImageEntry(const char* caption, const char* image, int32_t code, const char* commandText);
    // The section header of the panels: a frame bound to Widgets/<module>/<node>
    // with its expander (and, in the full form, its header picture), then the
    // content group, which the caller closes with Close().
    void Section(const char* caption, const char* node, int32_t defaults, int32_t columns,
                 bool full);
    void SimpleEntry(const char* caption, uint32_t flags, int32_t code, int32_t argument,
                     const char* commandText);
    void Separator(int32_t style = 1) { Add(VQW_KIND_SEPARATOR, nullptr, nullptr, style); }
    // A drop-down of the picture button declared last.
    void DropDown(uint32_t flags = 0, const char* name = nullptr) {
        Add(VQW_KIND_CONTEXT_POPUP, name, nullptr, 0x101000 | flags, 1);
    }
    void Hooks(const char* name);

private:
    void MarkRow(int32_t markKind, const CVQVar* node, int32_t a, int32_t b, uint32_t markFlags,
                 const char* caption, int32_t code, int32_t argument, const char* commandText);

    IVQWidger* m_pWidger;
    CVQStatus* m_pCtx;
    int32_t m_nMarkRows = 0;
};
