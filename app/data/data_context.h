#pragma once
// What the data-document store needs of a call context: the current-data root
// and the configuration root every node is found under, the stop word with its
// mask, and the run id that backups record.

#include <atomic>
#include <cstdint>

#include "sdk/vq_tree.h"

struct VQDataContext {
    CVQVar data;    // current-data root: "Datas", "Areas", "BackUp", "Depends" ...
    CVQVar config;  // configuration root: "MaxDataID", "Common"/"Temp"/"User"
    const std::atomic<uint32_t>* stopWord = nullptr;
    uint32_t stopMask = 0xFFFFFFFFu;
    int32_t runId = 0;

    bool stopped() const {
        return stopWord && (stopWord->load(std::memory_order_relaxed) & stopMask) != 0;
    }
};

// The ID list of the many-data codes: IDs in, or IDs out with their count.
struct VQIdList {
    int32_t* ids = nullptr;
    int32_t size = 0;
    int32_t* filled = nullptr;
};

// One named value of a history parameter list.
struct VQNamedValue {
    const char* name = nullptr;
    int32_t kind = 0;  // VQ_INT, VQ_DOUBLE, VQ_TEXT or VQ_WTEXT; others are skipped
    union {
        int32_t i;
        double d;
        const char* text;
        const char16_t* wtext;
    } value{};
};

struct VQNamedValueList {
    int32_t count = 0;
    const VQNamedValue* items = nullptr;
};
