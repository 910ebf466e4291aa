// The treatment panel's builder ("RightTreat"): the controls that run the
// module's commands, and the "Combine data" section. The frames, edits and
// layout around them come with the panel itself.

#include <cstdint>

#include "area_combine.h"
#include "correction.h"
#include "math_ops.h"
#include "sdk/name_key.h"
#include "sdk/vq_widger.h"
#include "sdk/vq_widget_kinds.h"
#include "treater.h"
#include "treater_data.h"

namespace {

constexpr uint32_t kRunButton = 0x2000830;

struct VQCommandControl {
    int32_t kind;
    const char* image;
    const char* tip;
    uint32_t flags;
    VQCommandProc method;
    int32_t param;
    const char* binding;  // the command string; its key plus the module key binds it
};

constexpr VQCommandControl kControls[] = {
    {VQW_KIND_IMAGE, "Add", "Add corrector spectrum", 0x80800, Corr, VQI_CORRECTOR_ADD_SP,
     "&CVQTreater::Corr,GetParam_(VQI_CORRECTOR_ADD_SP),0"},
    {VQW_KIND_IMAGE, "Cut", "Remove corrector spectrum", 0x80800, Corr, VQI_CORRECTOR_DEL_SP,
     "&CVQTreater::Corr,GetParam_(VQI_CORRECTOR_DEL_SP),0"},
    {VQW_KIND_MENU_ENTRY, nullptr, "Initialize", 0, Corr, VQI_CORRECTOR_INIT,
     "&CVQTreater::Corr,GetParam_(VQI_CORRECTOR_INIT),0"},
    {VQW_KIND_IMAGE, "Run", "Threshold", kRunButton, Corr, VQI_CORRECTOR_THR,
     "&CVQTreater::Corr,GetParam_(VQI_CORRECTOR_THR),0"},
    {VQW_KIND_SLIDER, nullptr, nullptr, 0xA000031, Corr, VQI_CORRECTOR_THRS,
     "&CVQTreater::Corr,GetParam_(VQI_CORRECTOR_THRS),0"},
    {VQW_KIND_EDIT, nullptr, nullptr, 0x8000001, Corr, VQI_CORRECTOR_LIM,
     "&CVQTreater::Corr,GetParam_(VQI_CORRECTOR_LIM),0"},
    {VQW_KIND_SLIDER, nullptr, nullptr, 0xA000031, Corr, VQI_CORRECTOR_CORRS,
     "&CVQTreater::Corr,GetParam_(VQI_CORRECTOR_CORRS),0"},
    {VQW_KIND_IMAGE, "Run", "Correction", kRunButton, Corr, VQI_CORRECTOR_CORR,
     "&CVQTreater::Corr,GetParam_(VQI_CORRECTOR_CORR),0"},
    {VQW_KIND_IMAGE, "Run", "Despike", kRunButton, Corr, VQI_CORRECTOR_DESPIKE,
     "&CVQTreater::Corr,GetParam_(VQI_CORRECTOR_DESPIKE),0"},
    {VQW_KIND_SLIDER, nullptr, nullptr, 0xA000031, Corr, VQI_CORRECTOR_DESPIKES,
     "&CVQTreater::Corr,GetParam_(VQI_CORRECTOR_DESPIKES),0"},
    {VQW_KIND_IMAGE, "Run", "Normalize", kRunButton, Corr, VQI_CORRECTOR_NORMA,
     "&CVQTreater::Corr,GetParam_(VQI_CORRECTOR_NORMA),0"},
    {VQW_KIND_IMAGE, "Run", "Shift", kRunButton, Corr, VQI_CORRECTOR_ZERO,
     "&CVQTreater::Corr,GetParam_(VQI_CORRECTOR_ZERO),0"},
    {VQW_KIND_IMAGE, "Run", "Apply equation", kRunButton, MathA, 0,
     "&CVQTreater::MathA,GetParam_(0),0"},
    {VQW_KIND_IMAGE, "Run", "Apply equation", kRunButton, MathB, VQI_MATH_FUNC2,
     "&CVQTreater::MathB,GetParam_(VQI_MATH_FUNC2),0"},
    {VQW_KIND_IMAGE, "Add", "Set second data", 0, MathB, VQI_MATH_ADD2,
     "&CVQTreater::MathB,GetParam_(VQI_MATH_ADD2),0"},
    {VQW_KIND_IMAGE, "Cut", "Clear second data", 0, MathB, VQI_MATH_DEL2,
     "&CVQTreater::MathB,GetParam_(VQI_MATH_DEL2),0"},
};

}  // namespace

int32_t RightTreatHook(void* object, intptr_t widgerWord, intptr_t, CVQStatus* ctx) {
    auto* widger = reinterpret_cast<IVQWidger*>(widgerWord);
    if (!widger || !ctx) return 0;
    const int32_t moduleKey = Treater().ModuleKey();
    for (const VQCommandControl& control : kControls) {
        widger->AddWidget(control.kind, nullptr, nullptr, control.flags, 0, 0, control.image,
                          control.tip);
        widger->SetCommand(object, control.method, control.param, 0,
                           static_cast<int32_t>(GetHash(control.binding)) + moduleKey);
    }
    DeclareCombineSection(widger, ctx);
    return 0;
}
