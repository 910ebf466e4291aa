/*
 * Keeps a data tree in memory and serves it through the single TreeCall entry. Each call names a
 * node by a path of components, which Find walks from the root. The setting codes create whatever
 * is missing on the way, while the reading codes leave the tree's shape alone and answer 0 for a
 * missing node.
 */
#include "memory_tree.h"

#include <cstring>

MemoryTree::Node* MemoryTree::Find(const CVQVar* path, bool create) {
    Node* node = &m_Root;
    for (int32_t i = 0; i < path->m_nCount; ++i) {
        const int32_t component = path->m_aKeys[i];
        Node* next = nullptr;
        // Components from 0 up to VQ_FIRST_KEY are positions, and all others are keys. Both
        // address the same vector, so a named child takes up a position too.
        if (component >= 0 && component < VQ_FIRST_KEY) {
            if (static_cast<size_t>(component) < node->children.size())
                next = node->children[component].get();
        } else {
            for (auto& child : node->children)
                if (child->key == component) next = child.get();
        }
        if (!next) {
            if (!create) return nullptr;
            if (component >= 0 && component < VQ_FIRST_KEY)
                while (node->children.size() <= static_cast<size_t>(component)) {
                    node->children.push_back(std::make_unique<Node>());
                    node->children.back()->key = static_cast<int32_t>(node->children.size() - 1);
                }
            else {
                node->children.push_back(std::make_unique<Node>());
                node->children.back()->key = component;
            }
            next = component >= 0 && component < VQ_FIRST_KEY ? node->children[component].get()
                                                              : node->children.back().get();
        }
        // A node that is stepped through becomes a branch only if it was empty, so one that holds
        // a value keeps its kind.
        if (node->kind == VQ_EMPTY) node->kind = VQ_BRANCH;
        node = next;
    }
    return node;
}

int32_t MemoryTree::TreeCall(const CVQVar* path, int32_t code, void* inOut, void*, void*) {
    ++m_nCalls;
    switch (code) {
        case VQT_GET_INT: {
            Node* n = Find(path, false);
            if (!n) return 0;
            // A double is cut toward zero, so 2.7 reads as 2.
            const int32_t value = n->kind == VQ_DOUBLE ? static_cast<int32_t>(n->real) : n->integer;
            if (inOut) *static_cast<int32_t*>(inOut) = value;
            return value;
        }
        case VQT_SET_INT: {
            Node* n = Find(path, true);
            n->kind = VQ_INT;
            n->integer = *static_cast<int32_t*>(inOut);
            return n->integer;
        }
        case VQT_GET_DOUBLE: {
            Node* n = Find(path, false);
            // Here the result tells whether the node was found; the number itself goes through
            // inOut.
            if (!n || !inOut) return 0;
            if (n->kind == VQ_DOUBLE) *static_cast<double*>(inOut) = n->real;
            if (n->kind == VQ_INT) *static_cast<double*>(inOut) = n->integer;
            return 1;
        }
        case VQT_SET_DOUBLE: {
            Node* n = Find(path, true);
            n->kind = VQ_DOUBLE;
            n->real = *static_cast<double*>(inOut);
            return 1;
        }
        case VQT_GET_COUNT: {
            Node* n = Find(path, false);
            return n ? static_cast<int32_t>(n->children.size()) : 0;
        }
        case VQT_EXISTS:
            return Find(path, false) ? 1 : 0;
        case VQT_GET_TYPE: {
            Node* n = Find(path, false);
            return n ? n->kind : 0;
        }
        case VQT_GET_TEXT: {
            auto* ref = static_cast<CVQString*>(inOut);
            Node* n = Find(path, false);
            if (!n || n->kind != VQ_TEXT) return 0;
            // The strict comparison leaves room for the terminating zero. Longer texts are lent,
            // not copied: the block points into the node's own string and holds only until that
            // text changes or the tree goes.
            if (n->text.size() < sizeof ref->m_szText)
                std::memcpy(ref->m_szText, n->text.c_str(), n->text.size() + 1);
            else
                ref->m_pBlock = n->text.data();
            return static_cast<int32_t>(n->text.size());
        }
        case VQT_SET_TEXT: {
            Node* n = Find(path, true);
            n->kind = VQ_TEXT;
            n->text = static_cast<const char*>(inOut);
            return 1;
        }
        // Lent blocks belong to their nodes, so there is nothing to free.
        case VQT_RELEASE_BLOCK:
            return 1;
        default:
            return 0;
    }
}
