// The declaration helpers of the data manager's panels.

#include "modules/common/basic/VQApplicator/panel_builder.h"

#include "sdk/name_key.h"
#include "sdk/vq_codes.h"

namespace {

int32_t CommandKey(const char* commandText) {
    return static_cast<int32_t>(GetHash(commandText) + static_cast<uint32_t>(ApplicatorKey()));
}

}  // namespace

int32_t CVQPanel::Add(int32_t kind, const char* text, const CVQVar* node, uint32_t flags, int32_t a,
                      int32_t b, const char* image, const char* tip) {
    return m_pWidger->AddWidget(kind, text, const_cast<CVQVar*>(node), flags, a, b, image, tip);
}

void CVQPanel::RowKey(int32_t constant) {
    m_pWidger->SetProperty(VQWP_NEXT_LAYOUT, ApplicatorKey() + constant, 0);
}

void CVQPanel::NextFlags(int32_t flags) {
    m_pWidger->SetProperty(VQWP_NEXT_OPTION_WORDS, flags, 0);
}

int32_t CVQPanel::Property(int32_t code, double a, double b) {
    return m_pWidger->SetProperty(code, a, b);
}

void CVQPanel::Oper(int32_t code, int32_t argument, const char* commandText) {
    m_pWidger->SetCommand(&DataManager(), CVQDataManager::OperProc, code, argument,
                          CommandKey(commandText));
}

void CVQPanel::Bind(void* object, VQCommandProc method, int32_t a, int32_t b,
                    const char* commandText) {
    m_pWidger->SetCommand(object, method, a, b, CommandKey(commandText));
}

void CVQPanel::NullCommand() {
    m_pWidger->SetCommand(&DataManager(), nullptr, 0, 0, ApplicatorKey());
}

void CVQPanel::MarkRow(int32_t markKind, const CVQVar* node, int32_t a, int32_t b,
                       uint32_t markFlags, const char* caption, int32_t code, int32_t argument,
                       const char* commandText) {
    Open();
    RowKey(kRowMarks + m_nMarkRows++);
    Add(VQW_KIND_GRID, nullptr, nullptr, 0x40000002, 100);
    Open();
    if (markKind == VQW_KIND_LABEL) {
        Add(VQW_KIND_LABEL, nullptr, nullptr, 0x200000);
    } else {
        Add(markKind, nullptr, node, markFlags | 0x200000, a, b);
        if (commandText)
            Oper(code, argument, commandText);
        else
            NullCommand();
    }
    Separator(2);
    Add(VQW_KIND_LABEL, caption, nullptr, 0x10000);
    Close();
    Close();
}

void CVQPanel::PlainEntry(const char* caption, uint32_t flags, int32_t code, int32_t argument,
                          const char* commandText) {
    Add(VQW_KIND_MENU_ENTRY, caption, nullptr, flags);
    if (commandText) Oper(code, argument, commandText);
    MarkRow(VQW_KIND_LABEL, nullptr, 0, 0, 0, caption, 0, 0, nullptr);
}

void CVQPanel::CheckEntry(const char* caption, const CVQVar& node, int32_t mask, uint32_t rights,
                          int32_t code, int32_t argument, const char* commandText) {
    NextFlags(0x400000);
    NextFlags(0x800000);
    Add(VQW_KIND_CHECK_ENTRY, caption, &node, rights, mask);
    if (commandText)
        Oper(code, argument, commandText);
    else
        NullCommand();
    MarkRow(VQW_KIND_CHECK, &node, mask, 0, rights, caption, code, argument, commandText);
}

void CVQPanel::SizedEntry(const char* caption, const CVQVar& node, int32_t mask, uint32_t flags) {
    NextFlags(0x800000);
    Add(VQW_KIND_CHECK_ENTRY, caption, &node, flags, mask);
    NullCommand();
    Open();
    RowKey(kRowMarks + m_nMarkRows++);
    Add(VQW_KIND_GRID, nullptr, nullptr, 0x40000002 | flags, 100);
    Open();
    Add(VQW_KIND_CHECK, nullptr, &node, 0x200000, mask);
    NullCommand();
    Separator(2);
    Add(VQW_KIND_LABEL, caption, nullptr, 0x10000);
    Close();
}

void CVQPanel::ImageEntry(const char* caption, const char* image, int32_t code,
                          const char* commandText) {
    Add(VQW_KIND_MENU_ENTRY, caption);
    Oper(code, 0, commandText);
    Open();
    RowKey(kRowMarks + m_nMarkRows++);
    Add(VQW_KIND_GRID, nullptr, nullptr, 0x40000002, 100);
    Open();
    Property(VQWP_NEXT_OPTIONS, 14);
    Add(VQW_KIND_LABEL, nullptr, nullptr, 0x200000, 0, 0, image);
    Oper(code, 0, commandText);
    Separator(2);
    Add(VQW_KIND_LABEL, caption, nullptr, 0x10000);
    Close();
    Close();
}

void CVQPanel::Section(const char* caption, const char* node, int32_t defaults, int32_t columns,
                       bool full) {
    const CVQVar state = CurrentRoot(m_pCtx)["Widgets"][ApplicatorKey()][node ? node : caption];
    state.SetDefault(defaults);
    const int32_t stored = state;
    Add(VQW_KIND_FRAME, caption, &state,
        static_cast<uint32_t>((defaults & ~0x400) | 0x8000) |
            static_cast<uint32_t>(stored & 0x10010400),
        columns);
    Open();
    // The skin's header forms are not offered to modules: the plain form is declared.
    Add(VQW_KIND_COLLAPSE, nullptr, &state, 0x80004, 0, 0, "Plus");
    if (full) Add(VQW_KIND_FOLD_IMAGE, nullptr, nullptr, 0x80005, 0, 0, "Cutb");
    Close();
    Open();
}

void CVQPanel::RadioEntry(const char* caption, const CVQVar& node, int32_t value, uint32_t rights,
                          int32_t code, int32_t argument, const char* commandText,
                          uint32_t entryFlags, int32_t mask) {
    NextFlags(0x400000);
    Add(VQW_KIND_RADIO_ENTRY, caption, &node, rights | entryFlags, mask, value);
    if (commandText)
        Oper(code, argument, commandText);
    else
        NullCommand();
    MarkRow(VQW_KIND_RADIO, &node, mask, value, rights, caption, code, argument, commandText);
}

void CVQPanel::SimpleEntry(const char* caption, uint32_t flags, int32_t code, int32_t argument,
                           const char* commandText) {
    Add(VQW_KIND_MENU_ENTRY, caption, nullptr, flags);
    if (commandText)
        Oper(code, argument, commandText);
    else
        NullCommand();
}

void CVQPanel::Hooks(const char* name) {
    if (IVQRoot* root = ApplicatorRoot())
        root->RootCall(VQR_CALL_HOOKS, m_pCtx, 0, 0, const_cast<char*>(name), nullptr, nullptr,
                       nullptr);
}
