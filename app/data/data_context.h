#pragma once
// What the data-document store needs of a call context: the current-data root
// and the configuration root every node is found under, the stop word with its
// mask, and the run id that backups record.

#include <atomic>
#include <cstdint>

#include "sdk/vq_data_codes.h"
#include "sdk/vq_tree.h"

struct CVQStatus;

struct VQDataContext {
    CVQVar data;    // current-data root: "Datas", "Areas", "BackUp", "Depends" ...
    CVQVar config;  // configuration root: "MaxDataID", "Common"/"Temp"/"User"
    const std::atomic<uint32_t>* stopWord = nullptr;
    uint32_t stopMask = 0xFFFFFFFFu;
    int32_t runId = 0;
    // The call context the request came with, handed to the program's
    // operation observer with the save and open events; null when none.
    CVQStatus* status = nullptr;

    bool stopped() const {
        return stopWord && (stopWord->load(std::memory_order_relaxed) & stopMask) != 0;
    }
};
