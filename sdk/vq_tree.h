#pragma once
// The data tree as modules and the main program see it: the one dispatch
// operation IVQTree::TreeCall, node paths (CVQVar) with their typed accessors,
// and the text references that hold a node's text without copying it.
//
// Rules of the boundary: a path is a plain value (nothing is resolved until a
// tree call); every accessor is exactly one TreeCall; block pointers handed out
// by the block-access codes stay valid until released with VQT_RELEASE_BLOCK
// and the same access code; a text reference owns one read access to its block
// and gives it back when it is destroyed.

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "sdk/name_key.h"

// Value kind: the low byte of a node's kind word.
enum VQKind : int32_t {
    VQ_EMPTY = 0,
    VQ_GRAY = 1,    // 8-bit pixels
    VQ_RGB = 2,     // 3-byte pixels
    VQ_PIXEL = 3,   // 32-bit pixels
    VQ_INT = 4,     // int32
    VQ_DOUBLE = 5,  // double
    VQ_FLOAT = 6,   // float array (spectra, maps)
    VQ_TEXT = 7,    // narrow text
    VQ_WTEXT = 8,   // 16-bit text
    VQ_BRANCH = 9,  // child nodes
    VQ_BYTES = 10,  // one-byte elements
    VQ_PAIR = 11,   // two floats
};

inline constexpr int32_t VQ_KIND_MASK = 0xFF;

// Bytes per element of a block of kind `kind` (the kinds without a width of
// their own count as bytes).
inline constexpr int32_t VQElementBytes(int32_t kind) {
    switch (kind & VQ_KIND_MASK) {
        case VQ_WTEXT: return 2;
        case VQ_RGB: return 3;
        case VQ_PIXEL:
        case VQ_INT:
        case VQ_FLOAT: return 4;
        case VQ_DOUBLE:
        case VQ_PAIR: return 8;
        default: return 1;
    }
}
inline constexpr int32_t VQ_BLOCK_FLAG = 0x1000;  // the value lies in a separate block
inline constexpr int32_t VQ_PART_FLAG = 0x4000;   // float block kept in an outside part file
inline constexpr int32_t VQ_MAX_PATH = 12;
inline constexpr int32_t VQ_FIRST_KEY = 4096;  // components below are positions

// Operation codes of TreeCall. Modules call them by number: never renumber.
enum VQTreeCode : int32_t {
    VQT_GET_INT = 0,
    VQT_SET_INT = 1,
    VQT_XOR_INT = 2,
    VQT_OR_INT = 3,
    VQT_AND_INT = 4,
    VQT_GET_DOUBLE = 5,
    VQT_SET_DOUBLE = 6,
    VQT_GET_STAMP = 7,
    VQT_GET_COUNT = 8,
    VQT_COPY = 9,
    VQT_REMOVE = 10,
    VQT_GET_BLOCK = 11,
    VQT_NEW_BLOCK = 12,
    VQT_EDIT_BLOCK = 13,
    VQT_RELEASE_BLOCK = 14,
    VQT_READ_VECTOR = 15,
    VQT_EXISTS = 16,
    VQT_GET_KEY = 17,
    VQT_GET_TYPE = 18,
    VQT_INIT_INT = 19,
    VQT_INIT_DOUBLE = 20,
    VQT_GET_TEXT = 21,
    VQT_SET_TEXT = 22,
    VQT_INIT_TEXT = 23,
    VQT_GET_WTEXT = 24,
    VQT_SET_WTEXT = 25,
    VQT_INIT_WTEXT = 26,
    VQT_ADD_INT = 27,
    VQT_READ_FILE = 28,
    VQT_WRITE_FILE = 29,
    VQT_READ_INI = 30,
    VQT_WRITE_INI = 31,
    VQT_MOVE = 32,
    VQT_GET_PAIR = 33,
    VQT_SET_PAIR = 34,
    VQT_SET_KEY = 35,
    VQT_GET_BLOCK_PAGED = 36,
    VQT_NEW_BLOCK_PAGED = 37,
    VQT_EDIT_BLOCK_PAGED = 38,
    VQT_EDIT_BLOCK_PAGED_NOLIMIT = 39,  // taken as 38 by the tree; the worker pool drops "MaxRow"
    VQT_EDIT_BLOCK_PAGED2 = 40,
    VQT_ACCESS_BLOCK_PAGED_W = 41,
    VQT_GET_BLOCK_SIZE = 42,
    VQT_READ_STORE = 43,
    VQT_WRITE_STORE = 44,
};
inline constexpr int32_t VQT_LAST_CODE = 44;

// Options word of the setters (codes 1, 6, 22, 25, 34 and their initialising forms).
inline constexpr int32_t VQT_OPT_QUIET = 0x1;     // any non-zero value: no stamp renewal
inline constexpr int32_t VQT_OPT_EXCHANGE = 0x2;  // code 1: previous value comes back
inline constexpr int32_t VQT_OPT_KEEP_SET = 0x4;  // code 1: a non-zero value stays

// Mode word of VQT_READ_FILE and VQT_WRITE_FILE (their options): float
// blocks of more than 65,536 elements are kept in part files beside the main
// file. The other bits belong to the caller.
inline constexpr int32_t VQ_FILE_MODE_PARTS = 0x1;

// Flags of the vector-access record.
inline constexpr int32_t VQV_BUFFER = 0x2;  // a line buffer has been allocated
inline constexpr int32_t VQV_END = 0x4;     // end of access: free the buffer

// In/out record of VQT_READ_VECTOR: line-wise access to a pixel or float block
// that the caller holds with a block access for the whole time.
struct VQVectorAccess {
    int32_t nLine = 0;       // line to make current
    int32_t nCurrLine = -1;  // line held in the buffer
    int32_t nPoints = 0;     // values per line
    int32_t nTotal = 0;      // element count of the block
    int32_t nKind = 0;       // 1, 2, 3 or 6
    int32_t nReserved = 0;
    int32_t nAccess = 0;       // block-access code under which the caller holds the block
    int32_t nFlags = 0;        // VQV_BUFFER, VQV_END; other bits belong to the caller
    float* pBuffer = nullptr;  // current line
    void* pBlock = nullptr;    // the block's elements
    int32_t nDims = 1;         // 1 for a single list of lines
    int32_t aDims[16] = {};    // matrix axis sizes, the last being the points per line
    void* pCache = nullptr;    // owned by the tree while lines of a paged matrix are cached
};

// Options of VQT_WRITE_INI: collects the entries (section, key, value) in
// place of writing them to a file. Written to a file, the operation answers
// S_OK or the save failure code of a file that could not be written.
struct VQIniEntry {
    std::u16string section;
    std::u16string key;
    std::u16string value;
};
using VQIniEntries = std::vector<VQIniEntry>;

class CVQVar;
class CVQString;
class CVQWString;

// The tree's single operation. Arguments: the node path; the operation code;
// the in/out place (input, output or both, by code); the options (usually a
// pointer to an int32 options word; receives the block pointer for block
// access; a string array or a wide file name for some file codes); the second
// argument (a second path, a pointer to a count, or null).
class IVQTree {
public:
    virtual int32_t TreeCall(const CVQVar* path, int32_t code, void* inOut, void* options,
                             void* second) = 0;

protected:
    ~IVQTree() = default;
};

// Answers 0 to every code and touches nothing: the tree of paths that lead nowhere.
class CVQEmptyTree final : public IVQTree {
public:
    int32_t TreeCall(const CVQVar*, int32_t, void*, void*, void*) override { return 0; }
};

// The empty tree every default and over-long path points at. The main program
// uses its own instance; a module installs the one of its first call.
IVQTree* VQGetEmptyTree();
void VQSetEmptyTree(IVQTree* tree);

struct VQPoint {
    float x = 0.0f;
    float y = 0.0f;
};

// Node path: up to 12 keys or positions plus the tree that answers for them.
class CVQVar {
public:
    int32_t m_aKeys[VQ_MAX_PATH] = {};
    int32_t m_nCount = 0;
    IVQTree* m_pTree;

    CVQVar() : m_pTree(VQGetEmptyTree()) {}
    explicit CVQVar(IVQTree* tree) : m_pTree(tree) {}
    CVQVar(const CVQVar&) = default;

    // Extension: a copy with one more component; past 12 the copy leads nowhere.
    CVQVar operator[](const char* name) const {
        return Extended(static_cast<int32_t>(GetHash(name)));
    }
    CVQVar operator[](int32_t keyOrPosition) const { return Extended(keyOrPosition); }
    CVQVar operator[](uint32_t key) const { return Extended(static_cast<int32_t>(key)); }

    // Reads
    operator int32_t() const { return Tree(VQT_GET_INT, nullptr); }
    int32_t Get(int32_t def) const {
        Tree(VQT_GET_INT, &def);
        return def;
    }
    operator double() const { return Get(0.0); }
    double Get(double def) const {
        Tree(VQT_GET_DOUBLE, &def);
        return def;
    }
    operator float() const { return static_cast<float>(Get(0.0)); }

    // Writes
    int32_t operator=(int32_t value) const {
        Tree(VQT_SET_INT, &value);
        return value;
    }
    int32_t Exchange(int32_t value, int32_t options) const {
        Tree(VQT_SET_INT, &value, &options);
        return value;
    }
    double operator=(double value) const {
        Tree(VQT_SET_DOUBLE, &value);
        return value;
    }
    double Set(double value, int32_t options) const {
        Tree(VQT_SET_DOUBLE, &value, &options);
        return value;
    }
    int32_t operator=(const char* text) const {
        return Tree(VQT_SET_TEXT, const_cast<char*>(text));
    }
    const char* Set(const char* text, int32_t options) const {
        Tree(VQT_SET_TEXT, const_cast<char*>(text), &options);
        return text;
    }
    int32_t operator=(const char16_t* text) const {
        return Tree(VQT_SET_WTEXT, const_cast<char16_t*>(text));
    }
    const char16_t* Set(const char16_t* text, int32_t options) const {
        Tree(VQT_SET_WTEXT, const_cast<char16_t*>(text), &options);
        return text;
    }
    CVQVar& operator=(const CVQVar&) = default;

    const CVQVar& SetDefault(int32_t value) const {
        Tree(VQT_INIT_INT, &value);
        return *this;
    }
    const CVQVar& SetDefault(double value) const {
        Tree(VQT_INIT_DOUBLE, &value);
        return *this;
    }
    const CVQVar& SetDefault(const char* text) const {
        Tree(VQT_INIT_TEXT, const_cast<char*>(text));
        return *this;
    }
    const CVQVar& SetDefault(const char16_t* text) const {
        Tree(VQT_INIT_WTEXT, const_cast<char16_t*>(text));
        return *this;
    }

    int32_t operator+=(int32_t addend) const { return Tree(VQT_ADD_INT, &addend); }
    int32_t operator^=(int32_t mask) const { return Tree(VQT_XOR_INT, &mask); }
    int32_t operator|=(int32_t mask) const { return Tree(VQT_OR_INT, &mask); }
    int32_t operator&=(int32_t mask) const { return Tree(VQT_AND_INT, &mask); }

    // Structure
    int32_t GetSize() const { return Tree(VQT_GET_COUNT, nullptr); }
    int32_t GetStamp() const { return Tree(VQT_GET_STAMP, nullptr); }
    int32_t GetID() const { return Tree(VQT_GET_KEY, nullptr); }
    int32_t GetKind() const { return Tree(VQT_GET_TYPE, nullptr); }
    int32_t Exists() const { return Tree(VQT_EXISTS, nullptr); }
    int32_t Remove(int32_t count) const { return Tree(VQT_REMOVE, &count); }
    int32_t CopyFrom(const CVQVar& source, int32_t options = 0) const {
        return Tree(VQT_COPY, const_cast<CVQVar*>(&source), &options);
    }

    VQPoint SetPoint(VQPoint pair) const {
        Tree(VQT_SET_PAIR, &pair);
        return pair;
    }
    VQPoint SetPointEx(VQPoint* out, float x, float y, int32_t options) const {
        VQPoint pair{x, y};
        Tree(VQT_SET_PAIR, &pair, &options);
        if (out) *out = pair;
        return pair;
    }
    VQPoint GetPoint() const {
        VQPoint pair;
        Tree(VQT_GET_PAIR, &pair);
        return pair;
    }

    inline CVQString GetString() const;
    inline CVQWString GetWString() const;

    // Gives back a block access taken with accessCode.
    int32_t Release(void* block, int32_t accessCode, int32_t second = 0) const {
        return m_pTree->TreeCall(this, VQT_RELEASE_BLOCK, block, &accessCode, &second);
    }

    // The generic call: in/out is inOut, or the address of value when none is
    // given; options as the code wants them; second is the address of extra.
    // For block access: value is the kind, options a void** that receives the
    // block pointer, extra the element count; the result is the element count.
    // The second argument is never null here, so VQT_WRITE_INI (whose second
    // argument names the one node to write) goes through TreeCall directly.
    int32_t Call(int32_t value, void* options, int32_t extra, int32_t code,
                 void* inOut = nullptr) const {
        return m_pTree->TreeCall(this, code, inOut ? inOut : &value, options, &extra);
    }

private:
    CVQVar Extended(int32_t component) const {
        CVQVar copy(*this);
        if (copy.m_nCount >= VQ_MAX_PATH) {
            copy.m_pTree = VQGetEmptyTree();
            return copy;
        }
        copy.m_aKeys[copy.m_nCount++] = component;
        return copy;
    }
    int32_t Tree(int32_t code, void* inOut, void* options = nullptr) const {
        return m_pTree->TreeCall(this, code, inOut, options, nullptr);
    }
};

// Reference to a node's text: holds one read access to the text block (long
// texts) or a copy of an inline text. Move-only, so exactly one owner gives the
// access back. Keeps its own copy of the path so a reference built from a
// temporary path stays valid.
template <class Char, int32_t ReadCode>
class CVQTextRef {
public:
    CVQVar m_Var;
    Char* m_pBlock = nullptr;
    Char m_szText[16] = {};

    CVQTextRef() = default;
    explicit CVQTextRef(const CVQVar* path) : m_Var(*path) {
        m_Var.m_pTree->TreeCall(&m_Var, ReadCode, this, nullptr, nullptr);
    }
    CVQTextRef(CVQTextRef&& other) noexcept
        : m_Var(other.m_Var), m_pBlock(std::exchange(other.m_pBlock, nullptr)) {
        std::memcpy(m_szText, other.m_szText, sizeof m_szText);
    }
    CVQTextRef& operator=(CVQTextRef&& other) noexcept {
        if (this != &other) {
            End();
            m_Var = other.m_Var;
            m_pBlock = std::exchange(other.m_pBlock, nullptr);
            std::memcpy(m_szText, other.m_szText, sizeof m_szText);
        }
        return *this;
    }
    CVQTextRef(const CVQTextRef&) = delete;
    CVQTextRef& operator=(const CVQTextRef&) = delete;
    ~CVQTextRef() { End(); }

    operator const Char*() const { return m_pBlock ? m_pBlock : m_szText; }
    const Char* c_str() const { return *this; }

    // Gives the block access back now.
    void End() {
        if (m_pBlock) m_Var.Release(std::exchange(m_pBlock, nullptr), VQT_GET_BLOCK);
        m_szText[0] = 0;
    }
};

// A node's narrow text.
class CVQString : public CVQTextRef<char, VQT_GET_TEXT> {
public:
    using CVQTextRef::CVQTextRef;
};

// A node's wide text (16-bit characters).
class CVQWString : public CVQTextRef<char16_t, VQT_GET_WTEXT> {
public:
    using CVQTextRef::CVQTextRef;
};

inline CVQString CVQVar::GetString() const {
    return CVQString(this);
}
inline CVQWString CVQVar::GetWString() const {
    return CVQWString(this);
}
