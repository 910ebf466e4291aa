#pragma once
// Line access to a data matrix for modules: the caller opens the values block
// with a block-access code and hands it over; each GetLine returns one line as
// floats (pixel kinds converted), honouring the optional "Mask" (lines
// present), "Real" (lines actually stored) and "LookUp" (logical line ->
// stored line + 1) tables. Absent lines come back as a zeroed work line.
// Blocks of doubles, 32-bit integers or bytes are read too (as floats), but
// only through a reading access.
// Create it on the stack around a loop over lines; the destructor writes a
// modified buffered line back and releases every block, the values block too.

#include <cstdint>
#include <vector>

#include "sdk/vq_tree.h"

// Flags of SetLineCount.
inline constexpr int32_t VQMA_COMPACT = 0x8000000;    // number only the selected lines (GetLine too)
inline constexpr int32_t VQMA_NO_LOOKUP = 0x4000000;  // ignore the "LookUp" table

// The value kinds the line access reads: floats, and pixels converted to
// floats (a pixel line is one colour plane). Other blocks hold no lines of
// values, and reading them as one of these would run past their end.
inline bool VQLineAccessKind(int32_t kind) {
    kind &= VQ_KIND_MASK;
    return kind == VQ_FLOAT || kind == VQ_GRAY || kind == VQ_RGB || kind == VQ_PIXEL;
}

class CVQMatrixAccess {
public:
    // *points comes back tripled for colour kinds (3-byte and 32-bit pixels),
    // whose lines are three planes: given the block's element count, it
    // counts the values of every plane, so that divided by a line's points
    // it gives the lines of all three.
    CVQMatrixAccess(const CVQVar* values, float* block, int32_t code, int32_t kind, int32_t* points,
                    const CVQVar* mask = nullptr, const CVQVar* real = nullptr,
                    const CVQVar* lookUp = nullptr);
    ~CVQMatrixAccess();
    CVQMatrixAccess(const CVQMatrixAccess&) = delete;
    CVQMatrixAccess& operator=(const CVQMatrixAccess&) = delete;

    // Lines per transfer (modules use one). With a "LookUp" table and neither
    // VQMA_COMPACT nor VQMA_NO_LOOKUP, *total becomes the table's count (the
    // caller's count is kept for the bound check of GetLine).
    void SetLineCount(const CVQVar* matrix, int32_t lines, int32_t flags, int32_t* total);

    // The floats of logical line n, a zeroed line (bit 0 of *flags set) when
    // the line is absent, or null when it does not exist. VQMA_COMPACT in
    // *flags on entry addresses the selected lines instead (and stays set):
    // n counts the lines selected in the "Mask" and present in the "Real"
    // table (those held); *outIndex gets the line's number and a *outTotal of
    // 0 the count of selected lines. "LookUp" is not applied, nor with
    // VQMA_NO_LOOKUP in *flags on entry (which stays set).
    float* GetLine(int32_t n, int32_t* outIndex, int32_t* outTotal, int32_t points, int32_t* total,
                   int32_t* storedIndex, int32_t* flags);

    struct Table {
        CVQVar path;
        int32_t count = 0;
        uint8_t* data = nullptr;
    };

    CVQVar m_Values;
    VQVectorAccess m_Access;
    float* m_pWork = nullptr;
    int32_t m_nWork = 0;
    Table m_Mask, m_Real, m_LookUp;
    int32_t m_nSavedTotal = -1;

private:
    static void Open(Table& table, const CVQVar* path, int32_t wanted);
    float* ZeroLine(int32_t points, int32_t* flags);
    bool SelectLine(int32_t n, int32_t* total, bool useLookUp, int32_t& stored, bool& exists);
    float* GetSelectedLine(int32_t n, int32_t* outIndex, int32_t* outTotal, int32_t points, int32_t* total,
                           int32_t* storedIndex);
    // Compact mode: whether a line is selected in every table held, the
    // lines the tables cover, how many are selected, the n-th selected one.
    bool Selected(int32_t line) const;
    int32_t SelectionEnd() const;
    int32_t SelectedCount() const;
    int32_t NthSelected(int32_t n) const;
    float* ReadStored(int32_t stored, int32_t points);
    // The lines stored before line n: the set bits of "Real" before bit n.
    int32_t RealBitsBefore(int32_t n);
    // Set bits of "Real" before each run of kRealRun bytes, counted at the
    // first need (empty when they could not be held).
    static constexpr int32_t kRealRun = 64;
    std::vector<int32_t> m_RealRuns;
    float* ReadNumbers(int32_t stored, int32_t points);
};
