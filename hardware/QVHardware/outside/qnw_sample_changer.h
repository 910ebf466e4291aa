#pragma once
// A Quantum Northwest cuvette holder that also changes samples: the
// temperature function of QNW at "[F1" and the sample changer at "[F2"
// ("[F2 DL 3]" moves to position 3, "[F2 PL ?]" asks it, "[F2 ?]" answers
// "[F2 BUSY]" or "[F2 OK]").

#include "hardware/QVHardware/outside/qnw_controller.h"

class QNWSampleChanger : public QNW {
public:
    explicit QNWSampleChanger(const qvstream& stream);
    ~QNWSampleChanger() override;

    HRESULT PostCommandEx(qvStdCmdSet cmd, IQVParameterList* in, IQVParameterList* out) override;
    HRESULT PreCommandEx(qvStdCmdSet cmd, IQVParameterList* in) override;
    HRESULT SendCommandEx(qvStdCmdSet cmd, IQVParameterList* in) override;
};
