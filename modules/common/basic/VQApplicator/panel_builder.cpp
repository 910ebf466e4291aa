// The declaration patterns of the data manager's panels.

#include "modules/common/basic/VQApplicator/panel_builder.h"

// Turns a menu entry into a fixed run of writer calls: declare the entry, bind its command, then
// open a grid that repeats the mark beside the caption. Binding comes after Add, and OperOrNone
// falls back to NoCommand when there is no command text. Mark-row keys come from one counter per
// panel object, so a key depends on the order in which entries are declared. SizedEntry returns
// with its entry's group still open, while SimpleEntry and LinkWithEntry make no mark row and use
// up no key.
CVQPanel::CVQPanel(IVQWidger* widger, CVQStatus* ctx)
    : CVQPanelWriter(widger, ctx, ApplicatorKey(), &DataManager()) {}

void CVQPanel::Oper(int32_t code, int32_t argument, const char* commandText) {
    Bind(CVQDataManager::OperProc, code, argument, commandText);
}

void CVQPanel::OperOrNone(int32_t code, int32_t argument, const char* commandText) {
    if (commandText)
        Oper(code, argument, commandText);
    else
        NoCommand();
}

void CVQPanel::MarkRow(int32_t markKind, const CVQVar* node, int32_t a, int32_t b,
                       uint32_t markFlags, const char* caption, int32_t code, int32_t argument,
                       const char* commandText) {
    // Keys start at kRowMarks, which is 4, and the next fixed key is kRowClose at 200, so one
    // panel has room for 196 mark rows. The lambda refers to this call's parameters and must run
    // before MarkRow returns.
    OpenMarkRow(kRowMarks + m_nMarkRows++, markKind, node, markFlags, a, b,
                [&] { OperOrNone(code, argument, commandText); });
    Label(caption, 0x10000);
    // The first Close ends the mark grid and the second the entry's child group; SizedEntry makes
    // just the first.
    Close();
    Close();
}

void CVQPanel::PlainEntry(const char* caption, uint32_t flags, int32_t code, int32_t argument,
                          const char* commandText) {
    Add(VQW_KIND_MENU_ENTRY, caption, nullptr, flags);
    // Without a command text the entry gets no binding call at all, not even NoCommand.
    if (commandText) Oper(code, argument, commandText);
    MarkRow(VQW_KIND_LABEL, nullptr, 0, 0, 0, caption, 0, 0, nullptr);
}

void CVQPanel::PlainEntry(const char* caption, uint32_t flags, VQCommandProc method,
                          const char* commandText) {
    Add(VQW_KIND_MENU_ENTRY, caption, nullptr, flags);
    Bind(method, 0, 0, commandText);
    MarkRow(VQW_KIND_LABEL, nullptr, 0, 0, 0, caption, 0, 0, nullptr);
}

void CVQPanel::CheckEntry(const char* caption, const CVQVar& node, int32_t mask, uint32_t rights,
                          int32_t code, int32_t argument, const char* commandText) {
    NextFlags(0x400000);
    NextFlags(0x800000);
    Add(VQW_KIND_CHECK_ENTRY, caption, &node, rights, mask);
    OperOrNone(code, argument, commandText);
    MarkRow(VQW_KIND_CHECK, &node, mask, 0, rights, caption, code, argument, commandText);
}

void CVQPanel::SizedEntry(const char* caption, const CVQVar& node, int32_t mask, uint32_t flags,
                          uint32_t rowFlags) {
    NextFlags(0x800000);
    Add(VQW_KIND_CHECK_ENTRY, caption, &node, flags, mask);
    NoCommand();
    OpenMarkRow(
        kRowMarks + m_nMarkRows++, VQW_KIND_CHECK, &node, 0, mask, 0, [&] { NoCommand(); },
        rowFlags);
    Label(caption, 0x10000);
    Close();
}

void CVQPanel::ImageEntry(const char* caption, const char* image, int32_t code,
                          const char* commandText) {
    Add(VQW_KIND_MENU_ENTRY, caption);
    Oper(code, 0, commandText);
    Open();
    // Takes its key from the counter MarkRow uses, so picture rows and mark rows can be mixed in
    // one panel without sharing a key.
    Grid(kRowMarks + m_nMarkRows++, 0x40000002, 100);
    Property(VQWP_NEXT_OPTIONS, 14);
    Add(VQW_KIND_LABEL, nullptr, nullptr, 0x200000, 0, 0, image);
    Oper(code, 0, commandText);
    Separator(2);
    Label(caption, 0x10000);
    Close();
    Close();
}

void CVQPanel::RadioEntry(const char* caption, const CVQVar& node, int32_t value, uint32_t rights,
                          int32_t code, int32_t argument, const char* commandText,
                          uint32_t entryFlags, int32_t mask) {
    NextFlags(0x400000);
    // entryFlags reach the entry but not its mark row, which is given rights alone.
    Add(VQW_KIND_RADIO_ENTRY, caption, &node, rights | entryFlags, mask, value);
    OperOrNone(code, argument, commandText);
    MarkRow(VQW_KIND_RADIO, &node, mask, value, rights, caption, code, argument, commandText);
}

void CVQPanel::SimpleEntry(const char* caption, uint32_t flags, int32_t code, int32_t argument,
                           const char* commandText) {
    Add(VQW_KIND_MENU_ENTRY, caption, nullptr, flags);
    OperOrNone(code, argument, commandText);
}

void CVQPanel::LinkWithEntry(const char* link, uint32_t linkFlags, int32_t popupA,
                             const char* caption, int32_t code, const char* commandText) {
    Add(VQW_KIND_LINK, link, nullptr, linkFlags);
    Open();
    Add(VQW_KIND_COMMAND_POPUP, nullptr, nullptr, 0x1000, popupA);
    Open();
    SimpleEntry(caption, 0, code, 0, commandText);
    Close();
    Close();
}
