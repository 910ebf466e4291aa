#pragma once
// "Select Head Board Type": which head (imager) board is fitted to a
// line-scan main board under test. The dialog is the installed prompt's
// component dialog "QVHardware.SelectHeadBoardType" with three buttons
// ("P/N 582906 (Toshiba)" 1, "P/N 583714 (Hamamatsu)" 2, "P/N 584259 (I2C
// Hamamatsu)" 3). Its close box and Escape answer 2, and so does a prompt
// with nobody to ask (headless, or no such dialog in the program): the
// close box is the only answer an absent operator gives.

#include <cstdint>
#include <functional>

class CSelectHeadBoardDlg {
public:
    static constexpr int32_t kResource = 212;
    static constexpr const char16_t* kDialogName = u"QVHardware.SelectHeadBoardType";
    enum : int32_t { kToshiba = 1, kHamamatsu = 2, kHamamatsuI2C = 3 };

    explicit CSelectHeadBoardDlg(void* parent = nullptr);
    // 1, 2 or 3.
    int32_t DoModal();
};

// The compact family's two questions, answered the same way: the board type
// (314, 315, 316 or 106; none keeps `current`) and the power-supply model
// (321, 322 or 323; none keeps `current`). `watch` is asked every 500 ms
// while the question waits: false (the board is gone) ends it, keeping
// `current`.
int32_t QVAskCompactBoardType(int32_t current, std::function<bool()> watch = {});
int32_t QVAskOEMPowerSupply(int32_t current, std::function<bool()> watch = {});
