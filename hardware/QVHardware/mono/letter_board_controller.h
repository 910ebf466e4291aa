#pragma once
// What the motor boards that speak one-letter commands have in common: the
// texts of the standard commands that read as one letter and the device
// number ("B0,..." set the grating speed, "W0" open the shutter ...), the
// swing-mirror and downward grating moves, the busy polling over all of a
// board's parts and the answer to "all moves done". Each board's own steps
// handle what differs and hand the rest here from their default case.

#include <string>

#include "hardware/QVHardware/mono/mw_based_controller.h"

class CQVLetterBoardCtrl : public CQVMWBasedCtrl {
public:
    using CQVMWBasedCtrl::CQVMWBasedCtrl;

    // Runs the busy checks of the board's parts; the busy flags end set.
    virtual HRESULT AreMovesAllDone(IQVParameterList* in, IQVParameterList* out) = 0;
    // "All moves done": the busy checks, then one flag, true when no part
    // is busy.
    HRESULT PostCommandEx(qvStdCmdSet cmd, IQVParameterList* in, IQVParameterList* out) override;

protected:
    // Sends the shared text of `cmd` for the device text `dev`, its
    // confirmation checked under `function`; false (nothing sent) for a
    // command outside the shared set.
    bool SendLetterCommand(qvStdCmdSet cmd, IQVParameterList* in, const std::string& dev,
                           const char* function);
    // The mirror move of the input's mirror and position: the target state
    // goes to item `firstMirrorItem` + mirror, the mirror to `*mirror`.
    void SendMirrorMove(IQVParameterList* in, const std::string& dev, int32_t firstMirrorItem,
                        int16_t* mirror, const char* function);
    // The grating move to m_strMoveTarget; a downward one also stores the
    // return move to m_strBacklashTarget for the next idle busy check.
    void SendGratingMove(const std::string& dev, std::string* returnMove, bool* returnDue,
                         const char* function);
    // Monochromator and accessory busy checks when a monochromator is
    // connected, the filter wheel's when a wheel is.
    void RunBusyChecks(IQVParameterList* in, IQVParameterList* out);
    // Reads the positions of devices 0 and 1 (grating, slits 0-3), parks
    // the mirrors unless `mirrors` is false, closes the shutter and selects
    // turret position 0, with m_bInitializingStates set throughout.
    void ReadBackComponentStates(bool mirrors);
    // The second hardware-configuration step of a board whose kind the
    // detection object reads in the boot program: the detected configuration
    // block (when the kind keeps one, the main program started again before
    // it is taken) goes to m_abHardwareConfig; the old-connect flag clears.
    int32_t ReadDetectedConfiguration();
    int16_t m_nMonoBusy = 0, m_nAccessoryBusy = 0, m_nFilterWheelBusy = 0;
    // Set while the component states are read back after the start: the
    // post steps then leave out what needs a converter or a second move.
    bool m_bInitializingStates = false;
    // Keeps m_bInitializingStates set for its lifetime, an error included.
    class InitializingStates {
    public:
        explicit InitializingStates(CQVLetterBoardCtrl& board)
            : m_bFlag(board.m_bInitializingStates) {
            m_bFlag = true;
        }
        ~InitializingStates() { m_bFlag = false; }
        InitializingStates(const InitializingStates&) = delete;
        InitializingStates& operator=(const InitializingStates&) = delete;

    private:
        bool& m_bFlag;
    };
};
