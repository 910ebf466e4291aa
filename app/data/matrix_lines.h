#pragma once
// Lines of a data matrix ("Matrix"/"Axis"/<n>/"Values") through the tree's
// line access. A float block of more than 65,536 elements that has been
// allocated or edited with a paging code keeps only its first 65,536 elements
// in memory, so no reader or writer of a matrix may index the block itself:
// every line comes from line access, which fetches and writes back the part
// that lies in the page file.

#include <cstdint>
#include <optional>
#include <vector>

#include "sdk/vq_matrix_access.h"
#include "sdk/vq_tree.h"

class MatrixLines {
public:
    // Opens the axis's "Values" with the block-access code (read, or write
    // without paging in). points: floats per line; 0 takes the whole block as
    // one line. With tables the axis's "Mask", "Real" and "LookUp" select and
    // reorder the lines, as every view of the matrix sees them.
    MatrixLines(const CVQVar& axis, int32_t code, int32_t points, bool tables);
    MatrixLines(const MatrixLines&) = delete;
    MatrixLines& operator=(const MatrixLines&) = delete;

    // The axis had values (of any kind); only floats give lines.
    bool opened() const { return count_ > 0; }
    bool isFloats() const { return access_.has_value(); }
    int32_t count() const { return count_; }
    int32_t points() const { return points_; }
    // Lines the block holds (before a "LookUp" table redirects them).
    int32_t lines() const { return lines_; }

    // The floats of line n (points of them), written back when the next line
    // is taken or the object goes under a writing code; a zeroed line with
    // absent set when the tables leave the line out; null when it does not
    // exist.
    float* line(int32_t n, bool* absent = nullptr);

private:
    std::optional<CVQMatrixAccess> access_;
    int32_t kind_ = 0;
    int32_t count_ = 0;
    int32_t points_ = 0;
    int32_t lines_ = 0;
    int32_t total_ = 0;  // the line count handed to the matrix access (a "LookUp" changes it)
};

// The coordinates of an axis, read through its "Mask", "Real" and "LookUp"
// tables; nothing when the axis holds no floats.
std::optional<std::vector<float>> ReadCoordinates(const CVQVar& axis);
