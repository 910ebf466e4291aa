#pragma once
// The acquisition the CCD board tests set up on a synthetic test chip: the
// chip described, then one full-chip area at 10 ms. The FPGA wrap tests
// and the test-pattern acquisitions share it.

#include <cstdint>

#include "hardware/QVHardware/usb_ccd/noctane_controller.h"

namespace qvboardtests {

// The synthetic test chip: type 151, `activeX` by `activeY` active pixels
// with 8 serial pixels before and after, none parallel, read out in
// direction 5.
inline void DescribeTestChip(CQVChipInfo& chip, int32_t activeX, int32_t activeY,
                             int32_t totalParallel, int32_t totalSerial) {
    chip.chipType = 151;
    chip.activeX = activeX;
    chip.activeY = activeY;
    chip.serialBefore = 8;
    chip.serialAfter = 8;
    chip.parallelBefore = 0;
    chip.parallelAfter = 0;
    chip.readOutDirection = 5;
    chip.totalParallel = totalParallel;
    chip.totalSerial = totalSerial;
}

// Whether `in` is emptied after each command of the definition; kept, each
// command also sees the parameters of those before it.
enum class CommandListBetween { kept, emptied };

// The exposure (10 in units 13), one area in acquisition format `format`,
// the area (origin 1,1, `x` by `y`, no binning) and the data size, run on
// the board's diagnostic command path with `in` and `out`.
inline void DefineOneAreaAcquisition(CQVNoctane& board, IQVParameterList* in, IQVParameterList* out,
                                     int32_t format, int32_t x, int32_t y,
                                     CommandListBetween between) {
    auto add = [in](qvParamId id, int32_t value) { in->AddParameter(kestrola::com::Variant(value), id); };
    auto run = [&](qvStdCmdSet cmd) {
        board.ExecuteDiagnosticCommand(cmd, in, out);
        if (between == CommandListBetween::emptied && cmd != qv_std_detector_get_data_size) in->Clear();
    };
    add(qv_pid_integration_time, 10);
    add(qv_pid_units_default, 13);
    run(qv_std_detector_set_exposure_time);
    add(qv_pid_ccd_num_areas, 1);
    add(qv_pid_acq_format, format);
    run(qv_std_mcd_define_acq_format);
    add(qv_pid_ccd_area_number, 1);
    add(qv_pid_ccd_area_x_origin, 1);
    add(qv_pid_ccd_area_y_origin, 1);
    add(qv_pid_ccd_area_x_size, x);
    add(qv_pid_ccd_area_y_size, y);
    add(qv_pid_ccd_area_x_bin, 1);
    add(qv_pid_ccd_area_y_bin, 1);
    run(qv_std_mcd_define_area);
    run(qv_std_detector_get_data_size);
}

}  // namespace qvboardtests
