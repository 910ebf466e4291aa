// The declaration helpers of the mapping module's panels.

#include "modules/common/basic/VQMapping/map_panel.h"

namespace {

// Lets widgets run CVQMapper methods and declares the widget rows that the mapping panels repeat.
// Bind turns a member function pointer into a plain function, which casts the object it is given
// back to CVQMapper, so that pointer must come from a CVQMapper and no other type. The constructor
// hands the mapper to the panel writer as this object. Checks, radios and spinner rows take no
// command and work through their node.
template <CVQMapPanel::Method M>
int32_t Thunk(void* object, int32_t p1, int32_t p2, CVQStatus* ctx) {
    return (static_cast<CVQMapper*>(object)->*M)(p1, p2, ctx);
}

VQCommandProc ProcOf(CVQMapPanel::Method method) {
    // Commands are plain functions of (object, p1, p2, status): one thunk per method.
    if (method == &CVQMapper::Oper) return Thunk<&CVQMapper::Oper>;
    if (method == &CVQMapper::Correct) return Thunk<&CVQMapper::Correct>;
    if (method == &CVQMapper::OperWindow) return Thunk<&CVQMapper::OperWindow>;
    if (method == &CVQMapper::OperModel) return Thunk<&CVQMapper::OperModel>;
    if (method == &CVQMapper::AddModel) return Thunk<&CVQMapper::AddModel>;
    if (method == &CVQMapper::NewModel) return Thunk<&CVQMapper::NewModel>;
    if (method == &CVQMapper::GenerSpIm) return Thunk<&CVQMapper::GenerSpIm>;
    // A method without a line above yields null, which Bind passes on, so a new command method
    // needs its own line here.
    return nullptr;
}

}  // namespace

CVQMapPanel::CVQMapPanel(CVQMapper& mapper, IVQWidger* widger, CVQStatus* ctx)
    : CVQPanelWriter(widger, ctx, mapper.m_nKey, &mapper),
      m_Mapper(mapper),
      m_nSkinMode(CVQPanelWriter::SkinMode(ctx)) {}

int32_t CVQMapPanel::GuiState() const {
    // The widget system renews its state word on every pass.
    return Ctx() && Ctx()->m_pBusyWord ? Ctx()->m_pBusyWord->load() : 0;
}

void CVQMapPanel::Bind(Method method, int32_t p1, int32_t p2, const char* commandText) {
    CVQPanelWriter::Bind(ProcOf(method), p1, p2, commandText);
}

void CVQMapPanel::Check(const char* caption, const CVQVar& node, int32_t mask, uint32_t flags,
                        const char* tip) {
    Add(VQW_KIND_CHECK, caption, &node, flags, mask, 0, nullptr, tip);
    NoCommand();
}

void CVQMapPanel::Radio(const char* caption, const CVQVar& node, int32_t mask, int32_t value,
                        uint32_t flags) {
    Add(VQW_KIND_RADIO, caption, &node, flags, mask, value);
    NoCommand();
}

// Edit and spinner share one node and so show the same value. The order of calls matters: the
// width is set between the two Adds to reach the edit, and Open and Close enclose both in the
// grid.
void CVQMapPanel::IntSpinner(const CVQVar& node, int32_t rowKey, uint32_t editFlags,
                             uint32_t spinFlags, double width) {
    NextFlags(0x400);
    Identity(rowKey);
    Add(VQW_KIND_GRID, nullptr, nullptr, 0x40000001, 100);
    Open();
    Add(VQW_KIND_EDIT, nullptr, &node, editFlags, 4);
    NoCommand();
    Property(VQWP_SIZE, width, 0);
    Add(VQW_KIND_SPINNER, nullptr, &node, spinFlags);
    NoCommand();
    Close();
}
