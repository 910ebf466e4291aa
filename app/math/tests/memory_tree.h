#pragma once
// A small in-memory data tree for the tests of this library: numbers, texts
// and branches addressed by name keys or child positions, created on write.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sdk/vq_tree.h"

class MemoryTree final : public IVQTree {
public:
    int32_t TreeCall(const CVQVar* path, int32_t code, void* inOut, void* options,
                     void* second) override;
    CVQVar Root() { return CVQVar(this); }
    int32_t Calls() const { return m_nCalls; }

private:
    struct Node {
        int32_t key = 0;
        int32_t kind = VQ_EMPTY;
        int32_t integer = 0;
        double real = 0.0;
        std::string text;
        std::vector<std::unique_ptr<Node>> children;
    };
    Node* Find(const CVQVar* path, bool create);
    Node m_Root;
    int32_t m_nCalls = 0;
};
