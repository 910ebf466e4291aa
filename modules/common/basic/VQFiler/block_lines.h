#pragma once
// A data's values block read line by line as doubles, whatever the block's
// kind: float and pixel blocks through the paged line access with their own
// kind (a pixel line is one colour plane), integer, double and byte blocks from
// memory. Reading a block as another kind than it holds would run past it.

#include <cstdint>
#include <memory>
#include <vector>

#include "sdk/vq_matrix_access.h"
#include "sdk/vq_tree.h"

class CVQBlockLines {
public:
    // points: values per line (the length of axis 1).
    CVQBlockLines(const CVQVar& values, int32_t points);
    ~CVQBlockLines();
    CVQBlockLines(const CVQBlockLines&) = delete;
    CVQBlockLines& operator=(const CVQBlockLines&) = delete;

    int32_t Kind() const { return m_nKind; }
    // Elements in the block, and whole lines held (colour planes counted apart).
    int32_t Count() const { return m_nCount; }
    int32_t Lines() const { return m_nLines; }
    // The points values of stored line n, or null when there is no such line.
    const double* Line(int32_t n);

private:
    CVQVar m_Values;
    int32_t m_nKind = 0, m_nPoints = 0, m_nCount = 0, m_nLines = 0;
    void* m_pBlock = nullptr;  // held for the kinds read from memory
    std::unique_ptr<CVQMatrixAccess> m_pAccess;
    std::vector<double> m_Line;
};

// Every element of a block as doubles (an axis's coordinates); empty for
// kinds that hold no numbers.
std::vector<double> BlockValues(const CVQVar& node);
