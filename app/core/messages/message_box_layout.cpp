#include "app/core/messages/message_box_layout.h"

#include <string>
#include <vector>

#include "platform/os/win_constants.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_widget_kinds.h"

namespace {

constexpr uint32_t kDialogFlags = VQWF_TOP_LEVEL | VQWF_IN_MAIN | VQWF_MARGIN_10;
constexpr uint32_t kStretch = VQWF_STRETCH_X;
constexpr uint32_t kGridFlags = VQWF_NO_MARGINS | VQWF_STRETCH_X;
constexpr int32_t kGridColumns = 100;
constexpr double kButtonWidth = 8.7;
constexpr double kButtonOptions = 0x1000000;
constexpr int32_t kFirstLine = 3;

struct VQBoxButton {
    const char* text;
    int32_t answer;
};

std::vector<VQBoxButton> ButtonsOf(uint32_t boxType) {
    switch (boxType & 7) {
        case MB_OKCANCEL:
            return {{"OK", IDOK}, {"Cancel", IDCANCEL}};
        case MB_YESNOCANCEL:
            return {{"Yes", IDYES}, {"No", IDNO}, {"Cancel", IDCANCEL}};
        case MB_YESNO:
            return {{"Yes", IDYES}, {"No", IDNO}};
        case MB_RETRYCANCEL:
            return {{"Retry", IDRETRY}, {"Cancel", IDCANCEL}};
        default:
            return {{"OK", IDOK}};
    }
}

void Declare(IVQWidger& widger, int32_t kind, const void* text, uint32_t flags,
             int32_t valueA = 0) {
    widger.AddWidget(kind, text, nullptr, flags, valueA, 0, nullptr, nullptr);
}

void DeclareLine(IVQWidger& widger, const CVQVar& line, bool wide) {
    if (wide) {
        const CVQWString text = line.GetWString();
        Declare(widger, VQW_KIND_LABEL, text.c_str(), VQW_WIDE_TEXT);
        return;
    }
    const CVQString text = line.GetString();
    const char* narrow = text.c_str();
    if (narrow[0] == '&')
        Declare(widger, VQW_KIND_SMALL_LABEL, narrow + 1, 0);
    else
        Declare(widger, VQW_KIND_LABEL, narrow, 0);
}

void DeclareDialog(IVQWidger& widger, const CVQVar& request, bool wide, void* object,
                   VQCommandProc method) {
    const uint32_t flags = kDialogFlags | (wide ? VQW_WIDE_TEXT : 0);
    if (wide) {
        const CVQWString title = request[2].GetWString();
        Declare(widger, VQW_KIND_DIALOG, title.c_str(), flags);
    } else {
        const CVQString title = request[2].GetString();
        Declare(widger, VQW_KIND_DIALOG, title.c_str(), flags);
    }
    widger.SetCommand(object, method, IDCANCEL, 0, VQDialogCommandKey(IDCANCEL));
}

void DeclareButtons(IVQWidger& widger, uint32_t boxType, void* object, VQCommandProc method) {
    Declare(widger, VQW_KIND_GRID, nullptr, kGridFlags, kGridColumns);
    Declare(widger, VQW_KIND_OPEN_GROUP, nullptr, 0);
    Declare(widger, VQW_KIND_LABEL, "", kStretch);
    for (const VQBoxButton& button : ButtonsOf(boxType)) {
        widger.SetProperty(VQWP_NEXT_OPTION_WORDS, kButtonOptions, 0);
        Declare(widger, VQW_KIND_BUTTON, button.text, 0);
        widger.SetProperty(VQWP_SIZE, kButtonWidth, 0);
        widger.SetCommand(object, method, button.answer, 0, VQDialogCommandKey(button.answer));
        Declare(widger, VQW_KIND_LABEL, "", kStretch);
    }
}

}  // namespace

int32_t VQDialogCommandKey(int32_t answer) {
    const std::string text =
        "&CVQRunner::OperDialog,GetParam_(" + std::to_string(answer) + "),GetParam_()";
    return static_cast<int32_t>(GetHash(text.c_str()) + GetHash("Main"));
}

void VQDeclareMessageBox(IVQWidger& widger, const CVQVar& request, void* object,
                         VQCommandProc method) {
    const auto boxType = static_cast<uint32_t>(static_cast<int32_t>(request[0]));
    const bool wide = (static_cast<int32_t>(request[1]) & VQB_WIDE) != 0;
    DeclareDialog(widger, request, wide, object, method);
    Declare(widger, VQW_KIND_OPEN_GROUP, nullptr, 0);
    const int32_t count = request.GetSize();
    for (int32_t index = kFirstLine; index < count; ++index)
        DeclareLine(widger, request[index], wide);
    Declare(widger, VQW_KIND_LABEL, wide ? static_cast<const void*>(u"") : "",
            wide ? VQW_WIDE_TEXT : 0);
    DeclareButtons(widger, boxType, object, method);
    Declare(widger, VQW_KIND_CLOSE_GROUP, nullptr, 0);
    Declare(widger, VQW_KIND_CLOSE_GROUP, nullptr, 0);
}
