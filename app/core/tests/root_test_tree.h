/*
 * Every node lives in one ordered map from full key path to value, and TreeCall serves each
 * request by a switch over its code. Reads and writes go straight to one key, while counting,
 * existence and removal compare key prefixes, because a parent need not have an entry of its own.
 * A set replaces the old value together with its type, so what a later get answers depends on the
 * type stored last. Find shows a test the stored value without a call. No lock is taken, so
 * callers on several threads must take turns.
 */
#pragma once
// A small in-memory tree for the core's tests: integer, double and text
// nodes keyed by their full path, enough for what the root and the general
// call read and write.

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "sdk/vq_tree.h"

class CVQTestTree final : public IVQTree {
public:
    using Value = std::variant<int32_t, double, std::string, std::u16string>;

    int32_t TreeCall(const CVQVar* path, int32_t code, void* inOut, void* options,
                     void* second) override;

    const Value* Find(const CVQVar& path) const;

private:
    static std::vector<int32_t> KeyOf(const CVQVar& path) {
        return {path.m_aKeys, path.m_aKeys + path.m_nCount};
    }
    // Vectors compare lexicographically, so a node sorts directly before its descendants and each
    // subtree is one unbroken run; the child count relies on this.
    std::map<std::vector<int32_t>, Value> m_Nodes;
};

inline const CVQTestTree::Value* CVQTestTree::Find(const CVQVar& path) const {
    // The pointer stays valid while other nodes come and go, until this node itself is removed.
    auto it = m_Nodes.find(KeyOf(path));
    return it == m_Nodes.end() ? nullptr : &it->second;
}

inline int32_t CVQTestTree::TreeCall(const CVQVar* path, int32_t code, void* inOut, void*, void*) {
    const auto key = KeyOf(*path);
    auto it = m_Nodes.find(key);
    switch (code) {
        case VQT_GET_INT: {
            // The incoming value is the default: with 7 passed in, a missing node or a UTF-16 text
            // answers 7. Without a buffer the default is 0.
            int32_t value = inOut ? *static_cast<int32_t*>(inOut) : 0;
            if (it != m_Nodes.end()) {
                if (auto* i = std::get_if<int32_t>(&it->second)) value = *i;
                if (auto* d = std::get_if<double>(&it->second)) value = static_cast<int32_t>(*d);
                if (auto* s = std::get_if<std::string>(&it->second))
                    value = static_cast<int32_t>(GetHash(s->c_str()));
            }
            if (inOut) *static_cast<int32_t*>(inOut) = value;
            return value;
        }
        case VQT_SET_INT:
            m_Nodes[key] = *static_cast<int32_t*>(inOut);
            return 0;
        case VQT_GET_DOUBLE:
            // An integer node is not converted here. Both it and a missing node leave the caller's
            // value as it was, and the return is 0 either way.
            if (it != m_Nodes.end()) {
                if (auto* d = std::get_if<double>(&it->second)) *static_cast<double*>(inOut) = *d;
            }
            return 0;
        case VQT_SET_DOUBLE:
            m_Nodes[key] = *static_cast<double*>(inOut);
            return 0;
        case VQT_SET_TEXT:
            m_Nodes[key] = std::string(static_cast<const char*>(inOut));
            return 0;
        case VQT_SET_WTEXT:
            m_Nodes[key] = std::u16string(static_cast<const char16_t*>(inOut));
            return 0;
        case VQT_GET_TEXT: {
            auto* ref = static_cast<CVQString*>(inOut);
            const std::string* text =
                it == m_Nodes.end() ? nullptr : std::get_if<std::string>(&it->second);
            if (!text) return 0;
            // Strictly less, because the terminating zero needs a byte too; a text that exactly
            // fills the buffer goes to the heap.
            if (text->size() < sizeof ref->m_szText) {
                std::memcpy(ref->m_szText, text->c_str(), text->size() + 1);
            } else {
                ref->m_pBlock = new char[text->size() + 1];
                std::memcpy(ref->m_pBlock, text->c_str(), text->size() + 1);
            }
            return 1;
        }
        case VQT_RELEASE_BLOCK:
            // Must stay the array form on char, to match the block allocated for a long text.
            delete[] static_cast<char*>(inOut);
            return 0;
        case VQT_GET_COUNT: {
            std::vector<int32_t> last;
            int32_t children = 0;
            for (const auto& [nodeKey, value] : m_Nodes) {
                if (nodeKey.size() <= key.size() ||
                    !std::equal(key.begin(), key.end(), nodeKey.begin()))
                    continue;
                // Counts changes of the key just below the parent. For parent {5}, the nodes
                // {5,1}, {5,1,2} and {5,3} give 2.
                if (last.empty() || last[0] != nodeKey[key.size()]) ++children;
                last = {nodeKey[key.size()]};
            }
            return children;
        }
        case VQT_REMOVE: {  // positional children from this one on (count < 0) or count of them
            // An empty key has no last position, and size() - 1 would wrap around.
            if (key.empty()) return 0;
            const int32_t count = *static_cast<int32_t*>(inOut);
            const size_t depth = key.size() - 1;
            for (auto node = m_Nodes.begin(); node != m_Nodes.end();) {
                const bool sameParent =
                    node->first.size() > depth &&
                    std::equal(key.begin(), key.begin() + depth, node->first.begin());
                const int32_t position = sameParent ? node->first[depth] : -1;
                // With key {5,2} and count 2, {5,2} and {5,3,9} go and {5,4} stays. The remaining
                // siblings keep their numbers.
                const bool inRange = sameParent && position >= key[depth] &&
                                     (count < 0 || position < key[depth] + count);
                node = inRange ? m_Nodes.erase(node) : std::next(node);
            }
            return 0;
        }
        case VQT_EXISTS:
            if (it == m_Nodes.end()) {
                // A path without its own value still exists when some longer key starts with it.
                for (const auto& [nodeKey, value] : m_Nodes)
                    if (nodeKey.size() > key.size() &&
                        std::equal(key.begin(), key.end(), nodeKey.begin()))
                        return 1;
            }
            return it != m_Nodes.end() ? 1 : 0;
        default:
            return 0;
    }
}
