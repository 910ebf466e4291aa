#pragma once
// The file options of the options bar and the dialogs, and the module's
// branches of the trees.

#include <cstdint>
#include <string>
#include <vector>

#include "sdk/vq_status.h"
#include "sdk/vq_tree.h"

CVQVar ModuleParams(CVQStatus* ctx);  // "Params"/<module key> of the parameter tree
CVQVar ModuleLocals(CVQStatus* ctx);  // "Locals"/<module key> of the current tree
CVQVar CurrentVars(CVQStatus* ctx);
// The call status's current data, else "ActData"; 0 when there is none.
int32_t CurrentDataID(CVQStatus* ctx);

// The matrix size of a data (GetMatrixSize with the lengths it wrote): a
// spectrum of one point has no axis longer than 1, so the size answers 0,
// yet it is a single spectrum (1). Only a data without a spectral axis is
// empty (0).
inline int32_t SpectrumOrMatrixSize(int32_t size, const int32_t* lengths) {
    return size == 0 && lengths && lengths[0] >= 1 ? 1 : size;
}

// One check box of the file options: its group (1 native save, 2 text
// export, 3 text import, 4 GRAMS export), label, bit mask (a negative ~b
// shows bit b cleared) and node.
struct CVQFileOption {
    int32_t group = 0;
    std::u16string label;
    int32_t mask = 0;
    CVQVar node;
    bool disabled = false;
    // Widget flags the operation observer adds to the box (the backup box's
    // word of the backup-options event; 0x100 shows it disabled).
    uint32_t observerFlags = 0;

    bool Checked() const;
    // Writes the box's state into the node when it differs.
    void Store(bool checked) const;
};

// The options in the order of the bar. singleSpectrum (state bit 0x10)
// selects "FileMode" over "FileModeMulti" and enables "Convert to spectrum".
// The operation observer is asked for the backup box's flags (and may set
// the file-mode node) each time, so the bar and the dialogs show the same.
std::vector<CVQFileOption> FileOptionItems(CVQStatus* ctx, bool singleSpectrum);
