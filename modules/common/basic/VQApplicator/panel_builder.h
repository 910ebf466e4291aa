#pragma once
// Declaring the data manager's widgets on the kit's panel writer: the row
// keys of its panels and the menu-entry pattern with its mark row.

#include <cstdint>

#include "modules/common/basic/VQApplicator/data_manager.h"
#include "sdk/vq_panel.h"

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

// The data manager's patterns on the kit's panel writer: commands bound to
// the module object's Oper, and the menu entries with their mark rows.
class CVQPanel : public CVQPanelWriter {
public:
    CVQPanel(IVQWidger* widger, CVQStatus* ctx);

    // Binds Oper(code, argument) of the module object under the command text's key.
    void Oper(int32_t code, int32_t argument, const char* commandText);

    // Menu entries with their mark row (plain, check or radio).
    void PlainEntry(const char* caption, uint32_t flags, int32_t code, int32_t argument,
                    const char* commandText);
    // A plain entry that runs another method of the module object when chosen.
    void PlainEntry(const char* caption, uint32_t flags, VQCommandProc method,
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
    // The mark row takes rowFlags, which may differ from the entry's flags.
    void SizedEntry(const char* caption, const CVQVar& node, int32_t mask, uint32_t flags,
                    uint32_t rowFlags);
    // An entry whose mark is a picture; both run Oper(code, 0).
    void ImageEntry(const char* caption, const char* image, int32_t code, const char* commandText);
    // The kit's section header in the current skin's form (leftNextFlags as
    // there).
    void Section(const char* caption, const char* node, int32_t defaults, int32_t columns,
                 bool full, uint32_t leftNextFlags = 0) {
        CVQPanelWriter::Section(caption, node, defaults, columns, full, SkinMode(Ctx()), 0,
                                leftNextFlags);
    }
    void SimpleEntry(const char* caption, uint32_t flags, int32_t code, int32_t argument,
                     const char* commandText);
    // A link opening a command pop-up (popupA: its first value) of one entry running
    // Oper(code, 0).
    void LinkWithEntry(const char* link, uint32_t linkFlags, int32_t popupA, const char* caption,
                       int32_t code, const char* commandText);
    // A drop-down of the picture button declared last.
    void DropDown(uint32_t flags = 0, const char* name = nullptr) {
        Add(VQW_KIND_CONTEXT_POPUP, name, nullptr, 0x101000 | flags, 1);
    }

private:
    // The mark row of an entry with its caption, closing the entry's group.
    void MarkRow(int32_t markKind, const CVQVar* node, int32_t a, int32_t b, uint32_t markFlags,
                 const char* caption, int32_t code, int32_t argument, const char* commandText);
    // Binds Oper(code, argument) when there is a command text, else no command.
    void OperOrNone(int32_t code, int32_t argument, const char* commandText);

    int32_t m_nMarkRows = 0;
};
