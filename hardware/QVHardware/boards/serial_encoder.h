#pragma once
// A serial position encoder standing in as a single-channel detector: the
// detector commands answer fixed values, "R" initialises (the reply's first
// number must be 97) and "D" reads the position into the acquisition's
// results object (a silent encoder fails the reading). Commands end with
// CR LF, sent in the stream's default mode, so the port adds its CR after
// them.

#include "hardware/QVHardware/controller_base.h"

class CQVSerialEncoder : public CQVControllerBase {
public:
    explicit CQVSerialEncoder(const qvstream& stream);
    ~CQVSerialEncoder() override;

    HRESULT PostCommandEx(qvStdCmdSet cmd, IQVParameterList* in, IQVParameterList* out) override;
    HRESULT SendCommandEx(qvStdCmdSet cmd, IQVParameterList* in) override;

    // Puts the last reading into the results object's first data object.
    HRESULT ReadandFillResultsObject(IQVParameterList* in);

private:
    // The first number of the last reply; -1 when none came.
    double m_dReading = -1.0;
};
