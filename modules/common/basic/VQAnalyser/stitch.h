#pragma once
// Joining spectra measured in several spectral windows into one data object.

#include <cstdint>
#include <string>
#include <vector>

#include "sdk/vq_root.h"
#include "sdk/vq_status.h"
#include "sdk/vq_tree.h"

// Adds the points of a source axis that lie beyond the union's current range;
// a source that does not overlap the range starts a new piece.
void AxisUnion(std::vector<float>& axis, std::vector<int32_t>& pieces, const float* values,
               int32_t count);

// A new float block of count values at node (null values: only allocated,
// and zero when the node had no block), written as lines of linePoints values
// (count a multiple of it): a block of more than 65,536 floats keeps only its
// first page in memory, and the line access writes the rest to its page.
// False when no block could be made or a line could not be written.
bool NewFloatBlock(const CVQVar& node, const float* values, int32_t count, int32_t linePoints);

// Blends a source row into the result row with a tent weight over the points
// it covers: result = (source * w + result * weight) / (w + weight).
void BlendRow(float* result, double* weights, const float* source, int32_t lo, int32_t hi,
              float factor);

// Row j of a source's spectra (k points) through its line access: any stored
// kind, with its "Mask", "Real" and "LookUp". 0 with an empty line when the
// source has no such row; E_FAIL without a values block.
int32_t ReadSourceRow(const CVQVar& source, int32_t j, int32_t k, std::vector<float>& line);

// Merges row j of a source into the result row over the result axis (n
// points) with the tent weight times factor; nothing when the source has no
// row j. 0, or E_FAIL for a source without a float spectral axis or values.
int32_t MergeSourceRow(IVQRoot* root, const CVQVar& source, int32_t j, float* row,
                       const float* axis, int32_t n, double* weights, float factor, CVQStatus* ctx);

// "Tables"/"Acq" "Range" and "Windows" of the target: the sources' texts
// (or numbers), joined with " & ".
void JoinAcqTexts(const CVQVar& target, const CVQVar& datas, const int32_t* ids, int32_t count);

// The sources' common title ("Combine" when none).
std::u16string CommonTitle(const CVQVar& datas, const int32_t* ids, int32_t count);

// Stitches (or with mode value 8 interleaves) count data objects into a new
// one, whose ID goes to *newID. 0 or E_FAIL.
int32_t Stitch(int32_t mode, const int32_t* ids, int32_t count, int32_t* newID, CVQStatus* ctx);
