#pragma once
// Outside part files of a sub-tree file written with the part option (the
// user and profile settings files): each float block of more than 65,536
// elements keeps its whole array (element k at byte 4k) in a file named after
// the main file with a part number appended ("%s%i"), numbered from 0 in the
// order the blocks are written; its record in the main file carries bit 14
// and no elements. A block read back borrows its tail from the part file.
//
// "%s_r" (256 bytes) counts for each part number 0-255 the writes that left it
// unused; a part unused by six writes in a row is deleted.

#include <cstdint>
#include <string>

#include "app/core/tree/tree_node.h"

class VQPartFiles {
public:
    // mainFile: the native name of the main file as it will stay (not the
    // temporary twin it may be written to); empty: no part files.
    explicit VQPartFiles(std::string mainFile) : m_Main(std::move(mainFile)) {}

    bool Enabled() const { return !m_Main.empty(); }

    // Writer: the block's whole array becomes the next part. A part the block
    // already lives in keeps its tail and gets only the elements held in
    // memory; a paged block then lives in its part. False on an I/O error
    // (the write-error count goes up).
    bool Write(VQBlockHeader* block, int32_t count);
    // Writer, after the whole sub-tree: renews the counters of "%s_r".
    void Finish();

    // Reader: the next part's native name ("" without a main file).
    std::string NextName();
    int32_t Used() const { return m_nNext; }

    std::string PartName(int32_t number) const { return m_Main + std::to_string(number); }
    std::string CounterName() const { return m_Main + "_r"; }

private:
    std::string m_Main;
    int32_t m_nNext = 0;
};
