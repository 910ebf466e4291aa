#include "hardware/QVHardware/diagnostics/select_head_board_dlg.h"

#include "hardware/support/component_dialog.h"
#include "hardware/support/error_prompt.h"

namespace {

int32_t ask(const char16_t* name, std::initializer_list<int32_t> answers, int32_t otherwise) {
    QVComponentDialogRequest request;
    request.name = name;
    const int32_t answer = QVErrorPrompt().RunComponentDialog(request);
    for (int32_t a : answers)
        if (a == answer) return answer;
    return otherwise;
}

}  // namespace

CSelectHeadBoardDlg::CSelectHeadBoardDlg(void*) {}

int32_t CSelectHeadBoardDlg::DoModal() {
    return ask(kDialogName, {kToshiba, kHamamatsu, kHamamatsuI2C}, kHamamatsu);
}

int32_t QVAskCompactBoardType(int32_t current) {
    return ask(u"QVHardware.CompactBoardType", {314, 315, 316, 106}, current);
}

int32_t QVAskOEMPowerSupply(int32_t current) {
    return ask(u"QVHardware.OEMPowerSupply", {321, 322, 323}, current);
}
