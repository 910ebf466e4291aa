// Operations on a node's own value: numbers, texts, pairs, stamps, kinds.
#include <cmath>
#include <cstring>
#include <limits>

#include "app/core/tree/tree_object.h"
#include "app/core/tree/tree_state.h"

namespace {

int32_t optionsWord(const VQOpContext& op) {
    return op.options ? *static_cast<const int32_t*>(op.options) : 0;
}

// Text of a text node, bounded by its storage (a damaged file may lack the terminator).
const char* nodeText(const VQNodeRecord& node, size_t& length) {
    if (node.HasBlock()) {
        const auto* text = reinterpret_cast<const char*>(node.v.block.pElements);
        // Without a terminator the length is the full storage size, so callers must copy by length
        // and not read the result as a C string.
        length = strnlen(text, static_cast<size_t>(node.v.block.nCount));
        return text;
    }
    length = strnlen(node.v.szText, sizeof node.v.szText);
    return node.v.szText;
}

const char16_t* nodeWText(const VQNodeRecord& node, size_t& length) {
    const char16_t* text = node.HasBlock()
                               ? reinterpret_cast<const char16_t*>(node.v.block.pElements)
                               : node.v.szWText;
    // Limits and lengths count 16-bit units, not bytes: 4 units fit in the record itself, the same
    // bound setWText uses to choose between record and block.
    const size_t limit = node.HasBlock() ? static_cast<size_t>(node.v.block.nCount) : 4;
    length = 0;
    while (length < limit && text[length]) ++length;
    return text;
}

// Hashes a text node. Every kind other than VQ_TEXT is read as wide text, so callers check the
// kind first. The text is copied because the hash functions get no length and the stored text may
// lack its terminator.
uint32_t textKey(const VQNodeRecord& node) {
    if (node.Kind() == VQ_TEXT) {
        size_t n = 0;
        const char* text = nodeText(node, n);
        std::string copy(text, n);
        return GetHash(copy.c_str());
    }
    size_t n = 0;
    const char16_t* text = nodeWText(node, n);
    std::u16string copy(text, n);
    return GetHashW(copy.c_str());
}

size_t wideLength(const char16_t* text) {
    size_t n = 0;
    while (text[n]) ++n;
    return n;
}

// Returns whether a change is to be reported, not whether the value was stored: any option makes
// the write silent. With 5 stored, 7 given and VQT_OPT_EXCHANGE, the node holds 7, the caller's
// word becomes 5 and the result is false.
bool setInt(VQOpContext& op, VQNodeRecord& node) {
    const int32_t options = optionsWord(op);
    auto* place = static_cast<int32_t*>(op.inOut);
    if (!place) return false;
    SetKind(node, VQ_INT);
    const int32_t old = node.v.nValue;
    // Read before the exchange below overwrites the caller's word. The exchange hands back the old
    // value even when the node then stays as it is.
    const int32_t value = *place;
    if (options & VQT_OPT_EXCHANGE) *place = old;
    // For VQT_OPT_KEEP_SET a stored 0 counts as not set and may still be replaced.
    if (old == value || ((options & VQT_OPT_KEEP_SET) && old != 0)) return false;
    node.v.nValue = value;
    return options == 0;
}

bool setDouble(VQOpContext& op, VQNodeRecord& node) {
    const auto* place = static_cast<const double*>(op.inOut);
    if (!place) return false;
    SetKind(node, VQ_DOUBLE);
    // Bytes are compared, not numbers: a NaN with the same bits counts as unchanged, while 0.0 and
    // -0.0 differ. A node just created goes on even when equal, so that its first value is
    // reported.
    const bool same = std::memcmp(&node.v.dValue, place, sizeof(double)) == 0;
    if (same && !op.where.bCreated) return false;
    node.v.dValue = *place;
    return optionsWord(op) == 0;
}

bool setPair(VQOpContext& op, VQNodeRecord& node) {
    const auto* place = static_cast<const float*>(op.inOut);
    if (!place) return false;
    SetKind(node, VQ_PAIR);
    const bool same = std::memcmp(node.v.aPair, place, 2 * sizeof(float)) == 0;
    if (same && !op.where.bCreated) return false;
    std::memcpy(node.v.aPair, place, 2 * sizeof(float));
    return optionsWord(op) == 0;
}

// A text longer than any block may hold: the node keeps its value and the
// refusal is counted like a failed allocation, for the program to tell.
bool refusedSize() {
    ++TreeCounters().nAllocFailures;
    return false;
}

bool setText(VQOpContext& op, VQNodeRecord& node) {
    const char* text = op.inOut ? static_cast<const char*>(op.inOut) : "";
    const size_t length = std::strlen(text);
    // An equal text returns before anything is allocated or reported. A null text pointer stands
    // for the empty text.
    if (!op.where.bCreated && node.Kind() == VQ_TEXT) {
        size_t n = 0;
        const char* old = nodeText(node, n);
        if (n == length && std::memcmp(old, text, n) == 0) return false;
    }
    if (length + 1 <= sizeof node.v.szText) {
        SetKind(node, VQ_TEXT);
        // Zeroing the whole value first also supplies the terminator, since only the characters
        // are copied.
        std::memset(&node.v, 0, sizeof node.v);
        std::memcpy(node.v.szText, text, length);
    } else {
        // The terminator counts towards the limit, and the check must precede the narrowing of the
        // length to 32 bits.
        if (length + 1 > static_cast<size_t>(VQ_BLOCK_ELEMENTS_MAX)) return refusedSize();
        std::string copy(text, length);  // the text may live in the block being replaced
        if (!AllocateBlock(node, VQ_TEXT, static_cast<int32_t>(length + 1), 0)) return false;
        std::memcpy(node.v.block.pElements, copy.c_str(), length + 1);
    }
    return optionsWord(op) == 0;
}

bool setWText(VQOpContext& op, VQNodeRecord& node) {
    const char16_t* text = op.inOut ? static_cast<const char16_t*>(op.inOut) : u"";
    const size_t length = wideLength(text);
    if (!op.where.bCreated && node.Kind() == VQ_WTEXT) {
        size_t n = 0;
        const char16_t* old = nodeWText(node, n);
        if (n == length && std::memcmp(old, text, 2 * n) == 0) return false;
    }
    // Three units and the terminator fit in the record. A text of 4 units takes a block of 5
    // elements, and 10 bytes are copied into it.
    if (length + 1 <= 4) {
        SetKind(node, VQ_WTEXT);
        std::memset(&node.v, 0, sizeof node.v);
        std::memcpy(node.v.szWText, text, 2 * length);
    } else {
        if (length + 1 > static_cast<size_t>(VQ_BLOCK_ELEMENTS_MAX)) return refusedSize();
        // Copied first for the same reason as in setText: the given text may lie in the block that
        // AllocateBlock replaces.
        std::u16string copy(text, length);
        if (!AllocateBlock(node, VQ_WTEXT, static_cast<int32_t>(length + 1), 0)) return false;
        std::memcpy(node.v.block.pElements, copy.c_str(), 2 * (length + 1));
    }
    return optionsWord(op) == 0;
}

void getText(VQNodeRecord& node, CVQString* ref) {
    if (!ref || node.Kind() != VQ_TEXT) return;
    if (node.HasBlock() && node.v.block.nCount > 0) {
        // The caller gets the block's own characters, so the end is forced in place. The added
        // access keeps the block alive while the caller uses it; a text held in the record is
        // copied instead and takes no access.
        node.v.block.pElements[node.v.block.nCount - 1] = 0;
        ref->m_pBlock = reinterpret_cast<char*>(node.v.block.pElements);
        AddRef(node, 1);
        return;
    }
    size_t n = 0;
    const char* text = nodeText(node, n);
    std::memset(ref->m_szText, 0, sizeof ref->m_szText);
    std::memcpy(ref->m_szText, text, node.HasBlock() ? 0 : n);
}

void getWText(VQNodeRecord& node, CVQWString* ref) {
    if (!ref || node.Kind() != VQ_WTEXT) return;
    if (node.HasBlock() && node.v.block.nCount > 0) {
        auto* text = reinterpret_cast<char16_t*>(node.v.block.pElements);
        // The count is in 16-bit units, so the last element is indexed through the wide pointer
        // and not through the bytes.
        text[node.v.block.nCount - 1] = 0;
        ref->m_pBlock = text;
        AddRef(node, 1);
        return;
    }
    size_t n = 0;
    const char16_t* text = nodeWText(node, n);
    std::memset(ref->m_szText, 0, sizeof ref->m_szText);
    std::memcpy(ref->m_szText, text, node.HasBlock() ? 0 : 2 * n);
}

int32_t combine(VQOpContext& op, VQNodeRecord& node) {
    const auto* place = static_cast<const int32_t*>(op.inOut);
    const int32_t operand = place ? *place : 0;
    SetKind(node, VQ_INT);
    const int32_t old = node.v.nValue;
    int32_t value = old;
    switch (op.code) {
        case VQT_XOR_INT:
            value = old ^ operand;
            break;
        case VQT_OR_INT:
            value = old | operand;
            break;
        case VQT_AND_INT:
            value = old & operand;
            break;
        default:  // add, wrapping as 32-bit words do
            // Added as unsigned because signed overflow is undefined in C++: 2147483647 plus 1
            // gives -2147483648.
            value =
                static_cast<int32_t>(static_cast<uint32_t>(old) + static_cast<uint32_t>(operand));
            break;
    }
    node.v.nValue = value;
    // An addition is reported even when it adds 0; the bit operations are reported only when the
    // word differs.
    op.changed = op.code == VQT_ADD_INT || value != old;
    return value;
}

// Mode 2 only looks, mode 1 forces a new stamp, and any other mode renews a negative one. Renewing
// here does not set op.changed.
int32_t readStamp(VQOpContext& op, VQNodeRecord& node) {
    const int32_t mode = op.inOut ? *static_cast<const int32_t*>(op.inOut) : 0;
    if (mode == 2) return node.nStamp;
    auto& counters = TreeCounters();
    if (mode == 1 || node.nStamp < 0) {
        // After the counter has wrapped, a stamp above it must date from before: with the counter
        // at 40, a node stamped 2000000000 gets a new one.
        node.nStamp = NextStamp();
    } else if (counters.bWrapped && node.nStamp > counters.nStamp) {
        node.nStamp = NextStamp();
        ++counters.nRenewedAfterWrap;
    }
    return node.nStamp;
}

}  // namespace

// Cuts towards zero (-2.9 gives -2) and holds values beyond the range at its ends, since
// converting them directly would be undefined; NaN gives 0.
int32_t TruncatedToInt(double value) {
    if (std::isnan(value)) return 0;
    if (value >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (value <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

// Texts give their hash as a signed word. Kinds without a number give 0, which cannot be told from
// a stored 0; NodeAsDouble reports that case by returning false.
int32_t NodeAsInt(const VQNodeRecord& node) {
    if (node.nKind == VQ_INT) return node.v.nValue;
    if (node.nKind == VQ_DOUBLE) return TruncatedToInt(node.v.dValue);
    if (node.Kind() == VQ_TEXT || node.Kind() == VQ_WTEXT)
        return static_cast<int32_t>(textKey(node));
    return 0;
}

// On false, out is left untouched, so callers set it beforehand. The hash passes through int32_t
// to agree with NodeAsInt: 0xFFFFFFFF becomes -1.0, not 4294967295.0.
bool NodeAsDouble(const VQNodeRecord& node, double& out) {
    if (node.nKind == VQ_DOUBLE)
        out = node.v.dValue;
    else if (node.nKind == VQ_INT)
        out = node.v.nValue;
    else if (node.Kind() == VQ_TEXT || node.Kind() == VQ_WTEXT)
        out = static_cast<int32_t>(textKey(node));
    else
        return false;
    return true;
}

int32_t RunValueOperation(VQOpContext& op) {
    VQNodeRecord& node = *op.where.pNode;
    // Taken before any setter can change the kind. The INIT codes fall through to their SET code
    // only for an empty node, so an existing value, even a 0, is kept.
    const bool empty = node.Kind() == VQ_EMPTY && !node.HasBlock();
    switch (op.code) {
        case VQT_GET_INT: {
            const int32_t value = NodeAsInt(node);
            if (op.inOut) *static_cast<int32_t*>(op.inOut) = value;
            return value;
        }
        case VQT_GET_DOUBLE: {
            double value = 0;
            NodeAsDouble(node, value);
            if (op.inOut) *static_cast<double*>(op.inOut) = value;
            return 0;
        }
        case VQT_INIT_INT:
            if (!empty) return 0;
            [[fallthrough]];
        case VQT_SET_INT:
            op.changed = setInt(op, node);
            return 0;
        case VQT_XOR_INT:
        case VQT_OR_INT:
        case VQT_AND_INT:
        case VQT_ADD_INT:
            return combine(op, node);
        case VQT_INIT_DOUBLE:
            if (!empty) return 0;
            [[fallthrough]];
        case VQT_SET_DOUBLE:
            op.changed = setDouble(op, node);
            return 0;
        case VQT_GET_STAMP:
            return readStamp(op, node);
        case VQT_GET_COUNT:
            return node.ChildCount();
        // The node was already resolved to get here, so its existence needs no further test.
        case VQT_EXISTS:
            return 1;
        case VQT_GET_KEY:
            return node.nKey;
        case VQT_GET_TYPE:
            return node.nKind;
        case VQT_GET_TEXT:
            getText(node, static_cast<CVQString*>(op.inOut));
            return 0;
        case VQT_GET_WTEXT:
            getWText(node, static_cast<CVQWString*>(op.inOut));
            return 0;
        case VQT_INIT_TEXT:
            if (!empty) return 0;
            [[fallthrough]];
        case VQT_SET_TEXT:
            op.changed = setText(op, node);
            return 0;
        case VQT_INIT_WTEXT:
            if (!empty) return 0;
            [[fallthrough]];
        case VQT_SET_WTEXT:
            op.changed = setWText(op, node);
            return 0;
        case VQT_GET_PAIR: {
            auto* place = static_cast<float*>(op.inOut);
            if (!place) return 0;
            // Any other kind reads as 0, 0 and is not converted.
            place[0] = node.nKind == VQ_PAIR ? node.v.aPair[0] : 0.0f;
            place[1] = node.nKind == VQ_PAIR ? node.v.aPair[1] : 0.0f;
            return 0;
        }
        case VQT_SET_PAIR:
            op.changed = setPair(op, node);
            return 0;
        default:
            return 0;
    }
}
