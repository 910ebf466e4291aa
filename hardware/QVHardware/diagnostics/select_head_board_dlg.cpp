/*
 * Turns a fixed table of buttons into a component-dialog request, runs it through the error prompt
 * and maps the answer back to one of the table's values. The entry points at the end share that
 * one helper and differ in the question and in what a missing answer means. The head-board
 * question falls back to a fixed choice, the other two to the value the caller passed in.
 */
#include "hardware/QVHardware/diagnostics/select_head_board_dlg.h"

#include <array>
#include <string>
#include <vector>

#include "hardware/support/component_dialog.h"
#include "hardware/support/error_prompt.h"

namespace {

struct Question {
    const char16_t* name;
    const char16_t* objectName;
    const char16_t* caption;
    const char16_t* width;
    const char16_t* height;
    // An initializer_list refers to its elements without owning them, so copying a Question does
    // not copy its buttons. The constants below stay valid because each is brace-initialised in
    // place.
    std::initializer_list<std::pair<int32_t, const char16_t*>> buttons;
    // Where each button stands (x, y, width, height), or none: one column.
    std::initializer_list<std::array<int32_t, 4>> places;
    int32_t defaultValue;  // the button Enter presses, 0 none
};

// The question with its buttons; an answer that is none of them (the close
// box, nobody there) gives `otherwise`.
int32_t ask(const Question& q, int32_t otherwise, std::function<bool()> watch = {}) {
    QVComponentDialogRequest request;
    request.watch = std::move(watch);
    request.name = q.name;
    request.texts = {{u"objectName", q.objectName}, {u"Caption", q.caption}, {u"width", q.width},
                     {u"height", q.height}};
    const auto wide = [](int32_t value) {
        const std::string number = std::to_string(value);
        return std::u16string(number.begin(), number.end());
    };
    // With no default the key is left out of the request instead of being sent as "0".
    if (q.defaultValue) request.texts[u"default"] = wide(q.defaultValue);
    QVDialogTable& rows = request.tables[u"buttons"];
    // Places count only when there is one for each button; otherwise they are ignored. A placed
    // row has six cells (value, text, x, y, width, height), an unplaced one two.
    const bool placed = q.places.size() == q.buttons.size();
    const std::array<int32_t, 4>* place = q.places.begin();
    for (const auto& [value, text] : q.buttons) {
        std::vector<std::u16string> row = {wide(value), text};
        if (placed) {
            for (const int32_t n : *place) row.push_back(wide(n));
            ++place;
        }
        rows.push_back(std::move(row));
    }
    const int32_t answer = QVErrorPrompt().RunComponentDialog(request);
    // Accept an answer only if it is a listed value: with 322 as the fallback, an answer of 7 to
    // the power-supply question returns 322.
    for (const auto& b : q.buttons)
        if (b.first == answer) return answer;
    return otherwise;
}

const Question kHeadBoard = {CSelectHeadBoardDlg::kDialogName,
                             u"selectHeadBoard",
                             u"Select Head Board Type",
                             u"186",
                             u"95",
                             {{CSelectHeadBoardDlg::kToshiba, u"P/N 582906 (Toshiba)"},
                              {CSelectHeadBoardDlg::kHamamatsu, u"P/N 583714 (Hamamatsu)"},
                              {CSelectHeadBoardDlg::kHamamatsuI2C, u"P/N 584259 (I2C Hamamatsu)"}},
                             {{37, 17, 104, 14}, {37, 39, 104, 14}, {37, 61, 104, 14}},
                             CSelectHeadBoardDlg::kToshiba};
const Question kCompactBoardType = {
    u"QVHardware.CompactBoardType",
    u"compactBoardType",
    u"Compact CCD Board Type Selection",
    u"170",
    u"161",
    {{314, u"Version A:\nP/N 518203\nConnectors SMB1, SMB2, J9, J11"},
     {315, u"Version B:\nP/N 518204\nConnectors SMB1, SMB2"},
     {316, u"Version C:\nP/N 518377"},
     {106, u"Version D:\nP/N 518410\nConnectors: None - Power LED only"}},
    {},
    0};
const Question kPowerSupply = {
    u"QVHardware.OEMPowerSupply",
    u"oemPowerSupply",
    u"OEM Power Supply",
    u"146",
    u"110",
    {{321, u"P/N 629101"}, {322, u"P/N 629102 (with Fan)"}, {323, u"P/N 629103"}},
    {},
    0};

}  // namespace

CSelectHeadBoardDlg::CSelectHeadBoardDlg(void*) {}

int32_t CSelectHeadBoardDlg::DoModal() {
    // Enter and the close box differ here: Enter presses Toshiba (1), while no answer gives
    // Hamamatsu (2).
    return ask(kHeadBoard, kHamamatsu);
}

int32_t QVAskCompactBoardType(int32_t current, std::function<bool()> watch) {
    return ask(kCompactBoardType, current, std::move(watch));
}

int32_t QVAskOEMPowerSupply(int32_t current, std::function<bool()> watch) {
    return ask(kPowerSupply, current, std::move(watch));
}
