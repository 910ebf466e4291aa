#pragma once
// Small readers over tree nodes that the store uses everywhere.

#include <cstdint>
#include <string>

#include "sdk/name_key.h"
#include "sdk/vq_tree.h"

inline int32_t NameKey(const char* name) {
    return static_cast<int32_t>(GetHash(name));
}

inline std::u16string ReadWideText(const CVQVar& node) {
    if ((node.GetKind() & VQ_KIND_MASK) != VQ_WTEXT) return {};
    return std::u16string(node.GetWString().c_str());
}

inline std::string ReadNarrowText(const CVQVar& node) {
    if ((node.GetKind() & VQ_KIND_MASK) != VQ_TEXT) return {};
    return std::string(node.GetString().c_str());
}

inline double ReadDouble(const CVQVar& node, double fallback = 0.0) {
    return node.Get(fallback);
}

// The data document "Datas"/<id> of the context's current-data root.
inline CVQVar DataNode(const CVQVar& root, int32_t id) {
    return root["Datas"][id];
}

// One block access, given back when the object goes. `code` is a block-access
// code (VQT_GET_BLOCK, VQT_EDIT_BLOCK, VQT_NEW_BLOCK ...); for the allocating
// codes `kind` and `count` say what to make.
class BlockAccess {
public:
    BlockAccess(const CVQVar& node, int32_t code, int32_t kind = 0, int32_t count = 0)
        : node_(node), code_(code) {
        int32_t kindWord = kind;
        count_ = node_.Call(kind, &block_, count, code, &kindWord);
        kind_ = kindWord & VQ_KIND_MASK;
        if (!block_) count_ = 0;
    }
    ~BlockAccess() {
        if (block_) node_.Release(block_, code_);
    }
    BlockAccess(const BlockAccess&) = delete;
    BlockAccess& operator=(const BlockAccess&) = delete;

    int32_t count() const { return count_; }
    int32_t kind() const { return kind_; }
    bool isFloats() const { return block_ && kind_ == VQ_FLOAT; }
    float* floats() const { return static_cast<float*>(block_); }
    void* data() const { return block_; }

private:
    CVQVar node_;
    int32_t code_;
    void* block_ = nullptr;
    int32_t count_ = 0;
    int32_t kind_ = 0;
};

// Element count of a block node without taking an access.
inline int32_t BlockSize(const CVQVar& node) {
    return node.Call(0, nullptr, 0, VQT_GET_BLOCK_SIZE);
}

// Number of spectra of a data's value matrix, limited to "Temp"/"MaxRow" + 1
// while an acquisition fills it (neither 0 nor -1).
inline int32_t FilledLines(const CVQVar& data, int32_t values, int32_t points) {
    if (points <= 0) return 0;
    int32_t lines = values / points;
    const int32_t maxRow = data["Temp"]["MaxRow"];
    // In 64 bits: the largest "MaxRow" limits nothing instead of wrapping to no lines.
    if (maxRow != 0 && maxRow != -1 && static_cast<int64_t>(maxRow) + 1 < lines) lines = maxRow + 1;
    return lines;
}
