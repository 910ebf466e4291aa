#pragma once
// The XY sample stage on the Ashfrond board: the Ashfrond controller with
// the stage commands reworked. Targets come in any unit the stage's
// converter knows, or as a plate cell ("B3": row B, column 3), relative to
// the plate's origin and the stage's home; position reads also answer the
// cell number; initialisation runs a fixed reference sequence; go-home
// moves X to 0, then Y. Axes are the slit motors 21 (X) and 23 (Y).

#include <string>

#include "hardware/QVHardware/mono/ashfrond_controller.h"

class CQVCorvidaCtrlr : public CQVAshfrondCtrlr {
public:
    explicit CQVCorvidaCtrlr(const qvstream& stream);
    ~CQVCorvidaCtrlr() override;

    HRESULT PostCommandEx(qvStdCmdSet cmd, IQVParameterList* in, IQVParameterList* out) override;
    HRESULT PreCommandEx(qvStdCmdSet cmd, IQVParameterList* in) override;
    HRESULT SendCommandEx(qvStdCmdSet cmd, IQVParameterList* in) override;
    HRESULT ExecuteCommandExLocal(qvStdCmdSet cmd, IQVParameterList* in,
                                  IQVParameterList* out) override;
    virtual HRESULT InitializeStage(int32_t device);
    virtual HRESULT GoHome(int32_t device);

    // The column index of a cell text (digits after its first character,
    // minus 1; -1 without digits) and its row index ('A'-'Z': 0-25, else -1).
    static int32_t ColumnFromText(const std::string& text);
    static int32_t RowFromText(const std::string& text);
    // 1-based cell number of a position in steps; -1 without a converter or
    // for a negative index.
    int32_t StepsToColumn(double position, int32_t device);
    int32_t StepsToRow(double position, int32_t device);

private:
    IQVConverter* stageConverter(int32_t device);
    void prepareMove(IQVParameterList* in, bool y);
    int32_t stepsToCell(double position, int32_t device, bool y);
    // Runs the stage busy check until it reports idle, through the clock.
    void waitForStage(int32_t device);
    void runStep(qvStdCmdSet cmd, int32_t device,
                 std::initializer_list<std::pair<qvParamId, kestrola::com::Variant>> extra);
};
