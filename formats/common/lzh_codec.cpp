#include "formats/common/lzh_codec.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr int kN = 4096;
constexpr int kThreshold = 2;
constexpr unsigned kMaxFreq = 0x8000;

// An unknown coding keeps the look-ahead of the previous call.
std::atomic<int> g_LastLookAhead{60};

int LookAhead(int16_t coding) {
    if (coding == kLzhCoding60) g_LastLookAhead = 60;
    if (coding == kLzhCoding14) g_LastLookAhead = 14;
    return g_LastLookAhead;
}

bool ByteSamples(int16_t type) {
    return type == 1 || type == 5;
}

// The fixed prefix code of the upper six position bits.
struct PositionCode {
    uint8_t length[64];
    uint8_t code[64];
    uint8_t decodeUpper[256];
    uint8_t decodeLength[256];
    PositionCode() {
        unsigned c = 0;
        for (int u = 0; u < 64; ++u) {
            const int l = u == 0 ? 3 : u < 4 ? 4 : u < 12 ? 5 : u < 24 ? 6 : u < 48 ? 7 : 8;
            length[u] = static_cast<uint8_t>(l);
            code[u] = static_cast<uint8_t>(c);
            for (unsigned b = c; b < c + (1u << (8 - l)) && b < 256; ++b) {
                decodeUpper[b] = static_cast<uint8_t>(u);
                decodeLength[b] = static_cast<uint8_t>(l);
            }
            c += 1u << (8 - l);
        }
    }
};
const PositionCode& Positions() {
    static const PositionCode table;
    return table;
}

// The adaptive Huffman code of literals and match lengths.
class Huffman {
public:
    explicit Huffman(int lookAhead)
        : m_nChar(256 - kThreshold + lookAhead), m_nT(2 * m_nChar - 1), m_nR(m_nT - 1) {
        for (int i = 0; i < m_nChar; ++i) {
            m_Freq[i] = 1;
            m_Son[i] = static_cast<uint16_t>(i + m_nT);
            m_Parent[i + m_nT] = static_cast<uint16_t>(i);
        }
        for (int i = 0, j = m_nChar; j <= m_nR; i += 2, ++j) {
            m_Freq[j] = static_cast<uint16_t>(m_Freq[i] + m_Freq[i + 1]);
            m_Son[j] = static_cast<uint16_t>(i);
            m_Parent[i] = m_Parent[i + 1] = static_cast<uint16_t>(j);
        }
        m_Freq[m_nT] = 0xFFFF;
        m_Parent[m_nR] = 0;
    }

    int T() const { return m_nT; }
    int Root() const { return m_nR; }
    uint16_t Son(int node) const { return m_Son[node]; }
    uint16_t Parent(int node) const { return m_Parent[node]; }
    int SymbolNode(int symbol) const { return m_Parent[symbol + m_nT]; }

    void Update(int symbol) {
        if (m_Freq[m_nR] == kMaxFreq) Rebuild();
        int c = m_Parent[symbol + m_nT];
        do {
            const unsigned k = ++m_Freq[c];
            if (k > m_Freq[c + 1]) c = Exchange(c, k);
            c = m_Parent[c];
        } while (c != 0);
    }

    // Node c's count k (already added) now exceeds the next node's: c takes
    // the place of the last node below k, the subtrees change places.
    // Returns that place.
    int Exchange(int c, unsigned k) {
        int l = c + 1;
        while (k > m_Freq[++l]) {
        }
        --l;
        m_Freq[c] = m_Freq[l];
        m_Freq[l] = static_cast<uint16_t>(k);
        const int i = m_Son[c];
        m_Parent[i] = static_cast<uint16_t>(l);
        if (i < m_nT) m_Parent[i + 1] = static_cast<uint16_t>(l);
        const int j = m_Son[l];
        m_Son[l] = static_cast<uint16_t>(i);
        m_Parent[j] = static_cast<uint16_t>(c);
        if (j < m_nT) m_Parent[j + 1] = static_cast<uint16_t>(c);
        m_Son[c] = static_cast<uint16_t>(j);
        return l;
    }

protected:
    void Rebuild() {
        int j = 0;
        for (int i = 0; i < m_nT; ++i)
            if (m_Son[i] >= m_nT) {
                m_Freq[j] = static_cast<uint16_t>((m_Freq[i] + 1) / 2);
                m_Son[j] = m_Son[i];
                ++j;
            }
        for (int i = 0, k = m_nChar; k < m_nT; i += 2, ++k) {
            const uint16_t f = static_cast<uint16_t>(m_Freq[i] + m_Freq[i + 1]);
            m_Freq[k] = f;
            int at = k - 1;
            while (f < m_Freq[at]) --at;
            ++at;
            std::memmove(&m_Freq[at + 1], &m_Freq[at], (k - at) * sizeof(uint16_t));
            m_Freq[at] = f;
            std::memmove(&m_Son[at + 1], &m_Son[at], (k - at) * sizeof(uint16_t));
            m_Son[at] = static_cast<uint16_t>(i);
        }
        for (int i = 0; i < m_nT; ++i) {
            const int k = m_Son[i];
            if (k >= m_nT) {
                m_Parent[k] = static_cast<uint16_t>(i);
            } else {
                m_Parent[k] = m_Parent[k + 1] = static_cast<uint16_t>(i);
            }
        }
    }

    // Sized for the longer look-ahead, so the arrays sit in the object. Past
    // the sentinel m_Freq[m_nT] fifteen more let a search read sixteen at once.
    static constexpr int kMostChars = 256 - kThreshold + 60;
    static constexpr int kMostNodes = 2 * kMostChars - 1;
    int m_nChar, m_nT, m_nR;
    std::array<uint16_t, kMostNodes + 16> m_Freq{};
    std::array<uint16_t, kMostNodes> m_Son{};
    std::array<uint16_t, kMostNodes + kMostChars> m_Parent{};
};

// The decoder's code: the adaptive code above with a table indexed by the
// next kTableBits bits. An entry gives the node those bits lead to (a leaf,
// or the node at the table's depth), how many bits that takes, the node's
// son and the positions on the way down, so a symbol costs one look-up
// instead of one dependent load per bit, and its count climbs a known path
// instead of a chain of parent look-ups. The code evolves exactly as
// Huffman::Update makes it. An exchange trades the subtrees below two nodes
// whose own places (and all above them) stay, so only the entries through
// those two are written again, and only when one lies within the table's
// depth; such nodes know their depth and first entry, the others carry
// kUntracked.
class TabledHuffman : public Huffman {
public:
    static constexpr int kTableBits = 9;

    explicit TabledHuffman(int lookAhead) : Huffman(lookAhead) { FillTable(); }

    // The next symbol from the next kTableBits bits (in.Peek) and, past the
    // table, one bit a level (in.Bit); takes the bits the code used
    // (in.Skip) and counts the symbol.
    template <class Reader>
    [[gnu::always_inline]] int Decode(Reader& in) {
        const size_t t = static_cast<size_t>(m_nT);
        const Entry& entry = m_Table[in.Peek(kTableBits)];
        size_t next = entry.next;
        int depth = entry.bits;
        in.Skip(depth);
        if (next >= t) [[likely]] {
            if (m_Freq[static_cast<size_t>(m_nR)] == kMaxFreq) [[unlikely]] {
                Rebuild();
                FillTable();
                CountFromTracked(m_Parent[next]);
            } else {
                CountAlong(entry.path, depth);
            }
            return static_cast<int>(next - t);
        }
        // Deeper than the table: one bit a level from the node it reached.
        auto& path = m_DeepPath;
        std::copy(entry.path, entry.path + kTableBits, path.begin());
        while (next < t) {
            const size_t node = next + static_cast<size_t>(in.Bit());
            path[static_cast<size_t>(depth++)] = static_cast<uint16_t>(node);
            next = m_Son[node];
        }
        if (m_Freq[static_cast<size_t>(m_nR)] == kMaxFreq) {
            Rebuild();
            FillTable();
            CountFromTracked(m_Parent[next]);
        } else {
            CountAlong(path.data(), depth);
        }
        return static_cast<int>(next - t);
    }

private:
    static constexpr uint8_t kUntracked = 0xFF;

    struct alignas(32) Entry {
        uint16_t next;              // the son of the node reached: T + symbol at a leaf
        uint8_t bits;               // depth of the node reached (bits taken)
        uint16_t path[kTableBits];  // positions at depths 1 .. bits
    };

    // The last position whose count is below k, for a node whose count
    // k - 1 equals its right neighbour's: sixteen counts at a time (unsigned
    // 16-bit, compared as signed after flipping the top bit).
    int LastBelow(int c, unsigned k) const {
#if !defined(__SSE2__)
        int l = c + 1;
        while (k > m_Freq[static_cast<size_t>(l) + 1]) ++l;
        return l;
#else
        const __m128i flip = _mm_set1_epi16(static_cast<short>(0x8000));
        const __m128i below = _mm_xor_si128(_mm_set1_epi16(static_cast<short>(k - 1)), flip);
        for (int j = c + 2;; j += 16) {
            const auto* at = reinterpret_cast<const __m128i*>(m_Freq.data() + j);
            const __m128i low = _mm_cmpgt_epi16(_mm_xor_si128(_mm_loadu_si128(at), flip), below);
            const __m128i high =
                _mm_cmpgt_epi16(_mm_xor_si128(_mm_loadu_si128(at + 1), flip), below);
            const int above = _mm_movemask_epi8(_mm_packs_epi16(low, high));
            if (above != 0) return j + std::countr_zero(static_cast<unsigned>(above)) - 1;
        }
#endif
    }

    // Huffman::Exchange with the table kept; k is c's new count (not yet
    // stored). Mostly both nodes lie at the table's last level or below it,
    // where an entry's son is all that changes.
    int ExchangeTracked(int c, unsigned k) {
        const int l = LastBelow(c, k);
        m_Freq[static_cast<size_t>(c)] = static_cast<uint16_t>(k - 1);
        m_Freq[static_cast<size_t>(l)] = static_cast<uint16_t>(k);
        const int dc = m_Depth[static_cast<size_t>(c)];
        const int dl = m_Depth[static_cast<size_t>(l)];
        if (dc < kTableBits || dl < kTableBits) [[unlikely]] {
            ExchangeWithin(c, l);
            return l;
        }
        const int i = m_Son[static_cast<size_t>(c)];
        const int j = m_Son[static_cast<size_t>(l)];
        SwapSons(c, l, i, j);
        if (dc == kTableBits)
            m_Table[m_First[static_cast<size_t>(c)]].next = static_cast<uint16_t>(j);
        if (dl == kTableBits)
            m_Table[m_First[static_cast<size_t>(l)]].next = static_cast<uint16_t>(i);
        return l;
    }

    void SwapSons(int c, int l, int i, int j) {
        m_Parent[static_cast<size_t>(i)] = static_cast<uint16_t>(l);
        m_Parent[static_cast<size_t>(i + (i < m_nT))] = static_cast<uint16_t>(l);
        m_Son[static_cast<size_t>(l)] = static_cast<uint16_t>(i);
        m_Parent[static_cast<size_t>(j)] = static_cast<uint16_t>(c);
        m_Parent[static_cast<size_t>(j + (j < m_nT))] = static_cast<uint16_t>(c);
        m_Son[static_cast<size_t>(c)] = static_cast<uint16_t>(j);
    }

    // When one of the two lies above the table's last level, its nodes down
    // to that level change places in the table.
    void ExchangeWithin(int c, int l) {
        const int dc = m_Depth[static_cast<size_t>(c)];
        const int dl = m_Depth[static_cast<size_t>(l)];
        if (dc < kTableBits) UntrackBelow(c, dc);
        if (dl < kTableBits) UntrackBelow(l, dl);
        SwapSons(c, l, m_Son[static_cast<size_t>(c)], m_Son[static_cast<size_t>(l)]);
        for (const int x : {c, l}) {
            const int d = m_Depth[static_cast<size_t>(x)];
            if (d > kTableBits) continue;
            uint16_t path[kTableBits] = {};
            const Entry& first = m_Table[m_First[static_cast<size_t>(x)]];
            std::copy(first.path, first.path + d, path);
            FillBelow(x, d, m_First[static_cast<size_t>(x)], path);
        }
    }

    // Each level of the path to the root gains one (Huffman::Update).
    void CountFromTracked(int c) {
        do {
            const unsigned k = m_Freq[static_cast<size_t>(c)] + 1u;
            if (k > m_Freq[static_cast<size_t>(c) + 1]) {
                c = ExchangeTracked(c, k);
            } else {
                m_Freq[static_cast<size_t>(c)] = static_cast<uint16_t>(k);
            }
            c = m_Parent[static_cast<size_t>(c)];
        } while (c != 0);
    }

    // The same along the positions path[0 .. depth - 1] (depth 1 first, the
    // counted node last); after an exchange the climb goes on from the new
    // place, whose own path the table holds when it lies within its depth.
    void CountAlong(const uint16_t* path, int depth) {
        uint16_t* freq = m_Freq.data();
        int i = depth - 1;
        while (i >= 0) {
            const size_t node = path[i];
            const unsigned k = freq[node] + 1u;
            if (k > freq[node + 1]) [[unlikely]] {
                const int l = ExchangeTracked(static_cast<int>(node), k);
                const int d = m_Depth[static_cast<size_t>(l)];
                if (d > kTableBits) {
                    CountFromTracked(m_Parent[static_cast<size_t>(l)]);
                    return;
                }
                path = m_Table[m_First[static_cast<size_t>(l)]].path;
                i = d - 2;
                continue;
            }
            freq[node] = static_cast<uint16_t>(k);
            --i;
        }
        ++freq[static_cast<size_t>(m_nR)];  // the root is last and never trades places
    }

    void FillTable() {
        std::fill(m_Depth.begin(), m_Depth.begin() + m_nT, kUntracked);
        m_Depth[static_cast<size_t>(m_nR)] = 0;
        m_First[static_cast<size_t>(m_nR)] = 0;
        uint16_t path[kTableBits] = {};
        FillBelow(m_nR, 0, 0, path);
    }

    // node lies at depth, its code's entries start at first and path[0 ..
    // depth - 1] leads to it. A leaf or a node at the table's depth fills
    // the entries of its code; any other node passes its two sons on.
    void FillBelow(int node, int depth, unsigned first, uint16_t* path) {
        const int next = m_Son[static_cast<size_t>(node)];
        if (next >= m_nT || depth == kTableBits) {
            const unsigned span = 1u << (kTableBits - depth);
            for (unsigned e = first; e < first + span; ++e) {
                Entry& entry = m_Table[e];
                entry.next = static_cast<uint16_t>(next);
                entry.bits = static_cast<uint8_t>(depth);
                std::memcpy(entry.path, path, sizeof entry.path);
            }
            return;
        }
        for (int bit = 0; bit < 2; ++bit) {
            const int son = next + bit;
            const unsigned sonFirst =
                first + (static_cast<unsigned>(bit) << (kTableBits - depth - 1));
            m_Depth[static_cast<size_t>(son)] = static_cast<uint8_t>(depth + 1);
            m_First[static_cast<size_t>(son)] = static_cast<uint16_t>(sonFirst);
            path[depth] = static_cast<uint16_t>(son);
            FillBelow(son, depth + 1, sonFirst, path);
        }
    }

    void UntrackBelow(int node, int depth) {
        const int next = m_Son[static_cast<size_t>(node)];
        if (next >= m_nT) return;
        for (int son = next; son < next + 2; ++son) {
            m_Depth[static_cast<size_t>(son)] = kUntracked;
            if (depth + 1 < kTableBits) UntrackBelow(son, depth + 1);
        }
    }

    Entry m_Table[1 << kTableBits];
    std::array<uint8_t, kMostNodes> m_Depth{};
    std::array<uint16_t, kMostNodes> m_First{};  // code << (kTableBits - depth)
    std::array<uint16_t, kMostNodes> m_DeepPath{};
};

// Most significant bit first; bytes past the end read as 0. The bits wait
// left-aligned in a 64-bit word, refilled eight bytes at a time (a byte at a
// time near the end).
class BitReader {
public:
    BitReader(const uint8_t* data, size_t size) : m_pData(data), m_nSize(size) {}
    int Bit() {
        if (m_nCount < 1) Fill();
        const int bit = static_cast<int>(m_nBuffer >> 63);
        m_nBuffer <<= 1;
        --m_nCount;
        return bit;
    }
    // The next n bits (1 to 16) without taking them.
    size_t Peek(int n) {
        if (m_nCount < n) Fill();
        return static_cast<size_t>(m_nBuffer >> (64 - n));
    }
    // Takes n of the bits Peek made ready.
    void Skip(int n) {
        m_nBuffer <<= n;
        m_nCount -= n;
    }
    int Byte() {
        if (m_nCount < 8) Fill();
        const int byte = static_cast<int>(m_nBuffer >> 56);
        m_nBuffer <<= 8;
        m_nCount -= 8;
        return byte;
    }

private:
    void Fill() {
        if (m_nPos + 8 <= m_nSize) {
            // The bits below the whole bytes taken are the stream's next
            // bits: loading them again later sets them to the same values.
            uint64_t word;
            std::memcpy(&word, m_pData + m_nPos, 8);
            if constexpr (std::endian::native == std::endian::little)
                word = __builtin_bswap64(word);
            m_nBuffer |= word >> m_nCount;
            m_nPos += static_cast<size_t>((63 - m_nCount) >> 3);
            m_nCount |= 56;
            return;
        }
        while (m_nCount <= 56) {
            const uint64_t next = m_nPos < m_nSize ? m_pData[m_nPos++] : 0;
            m_nBuffer |= next << (56 - m_nCount);
            m_nCount += 8;
        }
    }
    const uint8_t* m_pData;
    size_t m_nSize;
    size_t m_nPos = 0;
    uint64_t m_nBuffer = 0;
    int m_nCount = 0;
};

class BitWriter {
public:
    explicit BitWriter(std::vector<uint8_t>& out) : m_Out(out) {}
    // A code of l bits (l <= 16), left-aligned in c.
    void Put(int l, unsigned c) {
        m_nBuffer = static_cast<uint16_t>(m_nBuffer | (c >> m_nFill));
        m_nFill += l;
        if (m_nFill >= 8) {
            m_Out.push_back(static_cast<uint8_t>(m_nBuffer >> 8));
            m_nFill -= 8;
            if (m_nFill >= 8) {
                m_Out.push_back(static_cast<uint8_t>(m_nBuffer));
                m_nFill -= 8;
                m_nBuffer = static_cast<uint16_t>(c << (l - m_nFill));
            } else {
                m_nBuffer = static_cast<uint16_t>(m_nBuffer << 8);
            }
        }
    }
    void Flush() {
        if (m_nFill > 0) m_Out.push_back(static_cast<uint8_t>(m_nBuffer >> 8));
    }

private:
    std::vector<uint8_t>& m_Out;
    uint16_t m_nBuffer = 0;
    int m_nFill = 0;
};

// The match finder: a binary search tree per first byte over the ring.
class MatchFinder {
public:
    MatchFinder(const std::vector<uint8_t>& ring, int lookAhead)
        : m_Ring(ring),
          m_nF(lookAhead),
          m_Left(kN + 1, kN),
          m_Right(kN + 257, kN),
          m_Dad(kN + 1, kN) {}

    int length = 0;
    int position = 0;

    void Insert(int r) {
        int cmp = 1;
        const uint8_t* key = &m_Ring[r];
        int p = kN + 1 + key[0];
        m_Right[r] = m_Left[r] = kN;
        length = 0;
        for (;;) {
            // Down the right branch for a key not below the node's, else the left;
            // an empty branch takes the new node.
            std::vector<uint16_t>& branch = cmp >= 0 ? m_Right : m_Left;
            if (branch[p] == kN) {
                branch[p] = static_cast<uint16_t>(r);
                m_Dad[r] = static_cast<uint16_t>(p);
                return;
            }
            p = branch[p];
            int i = 1;
            for (; i < m_nF; ++i)
                if ((cmp = key[i] - m_Ring[p + i]) != 0) break;
            if (i > kThreshold) {
                const int distance = ((r - p) & (kN - 1)) - 1;
                if (i > length) {
                    position = distance;
                    if ((length = i) >= m_nF) break;
                }
                if (i == length && distance < position) position = distance;
            }
        }
        // A full match: r takes p's place.
        m_Dad[r] = m_Dad[p];
        m_Left[r] = m_Left[p];
        m_Right[r] = m_Right[p];
        m_Dad[m_Left[p]] = static_cast<uint16_t>(r);
        m_Dad[m_Right[p]] = static_cast<uint16_t>(r);
        if (m_Right[m_Dad[p]] == p) {
            m_Right[m_Dad[p]] = static_cast<uint16_t>(r);
        } else {
            m_Left[m_Dad[p]] = static_cast<uint16_t>(r);
        }
        m_Dad[p] = kN;
    }

    void Remove(int p) {
        if (m_Dad[p] == kN) return;
        int q;
        if (m_Right[p] == kN) {
            q = m_Left[p];
        } else if (m_Left[p] == kN) {
            q = m_Right[p];
        } else {
            q = m_Left[p];
            if (m_Right[q] != kN) {
                do {
                    q = m_Right[q];
                } while (m_Right[q] != kN);
                m_Right[m_Dad[q]] = m_Left[q];
                m_Dad[m_Left[q]] = m_Dad[q];
                m_Left[q] = m_Left[p];
                m_Dad[m_Left[p]] = static_cast<uint16_t>(q);
            }
            m_Right[q] = m_Right[p];
            m_Dad[m_Right[p]] = static_cast<uint16_t>(q);
        }
        m_Dad[q] = m_Dad[p];
        if (m_Right[m_Dad[p]] == p) {
            m_Right[m_Dad[p]] = static_cast<uint16_t>(q);
        } else {
            m_Left[m_Dad[p]] = static_cast<uint16_t>(q);
        }
        m_Dad[p] = kN;
    }

private:
    const std::vector<uint8_t>& m_Ring;
    int m_nF;
    std::vector<uint16_t> m_Left, m_Right, m_Dad;
};

// The coded bytes of the samples, as the transform makes them.
class ByteFeed {
public:
    ByteFeed(int16_t type, int32_t count, float min, float max, const LzhSampleSource& source)
        : m_bBytes(ByteSamples(type)),
          m_nCount(count),
          m_fMin(min),
          m_dScale(LZHScale(min, max)),
          m_Source(source) {}
    uint64_t Total() const { return m_bBytes ? uint64_t(m_nCount) : uint64_t(m_nCount) * 2; }
    // A sample was not a number.
    bool Uncodable() const { return m_bUncodable; }
    // The next coded byte; false when none remain.
    bool Next(uint8_t& byte) {
        if (m_nDone >= Total()) return false;
        if (m_bBytes) {
            uint8_t sample = 0;
            m_Source(&sample, static_cast<int32_t>(m_nDone), 1);
            byte = static_cast<uint8_t>(sample - m_nPrevious);
            m_nPrevious = sample;
        } else if (m_nDone % 2 == 0) {
            float v = 0;
            m_Source(&v, static_cast<int32_t>(m_nDone / 2), 4);
            if (std::isnan(v)) {
                m_bUncodable = true;  // no 16-bit value stands for it
                v = m_fMin;
            }
            double q = std::floor((static_cast<double>(v) - m_fMin) * m_dScale + 0.49);
            if (std::isnan(q)) {
                // An infinite sample against an infinite limit (or a limit
                // that is no number) has no place between the limits either.
                m_bUncodable = true;
                q = 0;
            }
            m_nQuantised = static_cast<uint16_t>(q < 0 ? 0 : q > 65535 ? 65535 : q);
            byte = static_cast<uint8_t>(m_nQuantised & 0xFF);
        } else {
            byte = static_cast<uint8_t>(m_nQuantised >> 8);
        }
        ++m_nDone;
        return true;
    }

private:
    bool m_bBytes;
    int32_t m_nCount;
    float m_fMin;
    double m_dScale;
    const LzhSampleSource& m_Source;
    uint64_t m_nDone = 0;
    uint8_t m_nPrevious = 0;
    uint16_t m_nQuantised = 0;
    bool m_bUncodable = false;
};

}  // namespace

double LZHScale(float min, float max) {
    if (max == min) return 32768.0;
    // Limits given high first have the scale of their distance.
    const double range = std::fabs(static_cast<double>(max) - min);
    if (std::isnan(range)) return 0.5;
    int e = 0;
    std::frexp(65534.0 / range, &e);
    return std::ldexp(1.0, e - 1);
}

uint64_t LZHMostSamples(int16_t sampleType, uint64_t codedBytes) {
    // A symbol takes one bit at least and a match of up to 60 bytes ten bits
    // at least: 48 bytes per coded byte, with room for the flushed tail.
    const uint64_t bytes = (codedBytes + 2) * 48;
    return ByteSamples(sampleType) ? bytes : bytes / 2;
}

namespace {

// The coded bytes of a block (total of them), before the sample transform.
// A symbol is one table look-up (TabledHuffman); the bit buffer and the
// ring are locals.
void DecodeBytes(int lookAhead, const uint8_t* data, uint32_t length, uint64_t total,
                 uint8_t* out) {
    auto huffman = std::make_unique<TabledHuffman>(lookAhead);
    BitReader in(data, length);
    // The ring is the output itself: a match reaches at most kN bytes back,
    // and before the first byte the ring holds zeros.
    uint64_t produced = 0;
    const PositionCode& pos = Positions();
    while (produced < total) {
        const size_t c = static_cast<size_t>(huffman->Decode(in));
        if (c < 256) {
            out[produced++] = static_cast<uint8_t>(c);
            continue;
        }
        int i = in.Byte();
        const int upper = pos.decodeUpper[i];
        for (int j = pos.decodeLength[i] - 2; j > 0; --j) i = (i << 1) + in.Bit();
        const uint64_t back = static_cast<uint64_t>((upper << 6) | (i & 0x3F)) + 1;
        const uint64_t k = std::min<uint64_t>(c - 255 + kThreshold, total - produced);
        for (uint64_t n = 0; n < k; ++n, ++produced)
            out[produced] = produced >= back ? out[produced - back] : 0;
    }
}

// Working memory that cannot be had fails the call, as any other failure.
template <class Body>
int FailingWithoutMemory(Body&& body) {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return -1;
    }
}

// The announced length of the block at data (4 bytes at least).
uint32_t BlockLength(const uint8_t* data) {
    uint32_t length = 0;
    std::memcpy(&length, data, 4);
    return length;
}

// Whether a block of that many coded bytes can hold count samples; checked
// before anything is allocated for them.
bool Holds(int16_t sampleType, uint32_t length, int32_t count) {
    return count > 0 && uint64_t(count) <= LZHMostSamples(sampleType, length);
}

}  // namespace

int LZHDecodeInto(int16_t sampleType, int32_t count, int16_t coding, float min, float max,
                  const uint8_t* data, size_t available, void* samples, size_t* used) {
    if (count <= 0 || !data || available < 4 || !samples) return -1;
    const int lookAhead = LookAhead(coding);
    const uint32_t length = BlockLength(data);
    if (length > available - 4 || !Holds(sampleType, length, count)) return -1;
    if (used) *used = size_t{length} + 4;
    const bool bytes = ByteSamples(sampleType);
    // Every byte is written before it is read: no zero fill.
    const uint64_t total = bytes ? uint64_t(count) : uint64_t(count) * 2;
    std::unique_ptr<uint8_t[]> decoded;
    if (FailingWithoutMemory([&] {
            decoded.reset(new uint8_t[static_cast<size_t>(total)]);
            DecodeBytes(lookAhead, data + 4, length, total, decoded.get());
            return 0;
        }) != 0)
        return -1;
    if (bytes) {
        auto* out = static_cast<uint8_t*>(samples);
        uint8_t previous = 0;
        for (int32_t i = 0; i < count; ++i)
            out[i] = previous = static_cast<uint8_t>(previous + decoded[static_cast<size_t>(i)]);
        return 0;
    }
    const double scale = max != min ? LZHScale(min, max) : 0.5;
    // A power of two: multiplying by its inverse is exact, as dividing is.
    const double step = 1.0 / scale;
    auto* out = static_cast<float*>(samples);
    for (int32_t i = 0; i < count; ++i)
        out[i] = static_cast<float>((256.0 * decoded[2 * static_cast<size_t>(i) + 1] +
                                     decoded[2 * static_cast<size_t>(i)]) *
                                        step +
                                    min);
    return 0;
}

int LZHDecode(int16_t sampleType, int32_t count, int16_t coding, float min, float max,
              const uint8_t* data, size_t available, const LzhSampleSink& sink, size_t* used) {
    if (!data || available < 4 || !Holds(sampleType, BlockLength(data), count)) return -1;
    const bool bytes = ByteSamples(sampleType);
    std::vector<uint8_t> samples;
    if (FailingWithoutMemory([&] {
            samples.resize(static_cast<size_t>(count) * (bytes ? 1 : 4));
            return 0;
        }) != 0)
        return -1;
    const int status =
        LZHDecodeInto(sampleType, count, coding, min, max, data, available, samples.data(), used);
    if (status != 0) return status;
    for (int32_t i = 0; i < count; ++i)
        sink(samples.data() + static_cast<size_t>(i) * (bytes ? 1 : 4), bytes ? 1 : 4);
    return 0;
}

namespace {

int EncodeBlock(int16_t sampleType, int32_t count, int16_t coding, float min, float max,
                const LzhSampleSource& source, std::vector<uint8_t>& out) {
    const int f = LookAhead(coding);
    const size_t headerAt = out.size();
    out.resize(headerAt + 4, 0);
    ByteFeed feed(sampleType, count, min, max, source);
    Huffman huffman(f);
    BitWriter bits(out);
    std::vector<uint8_t> ring(static_cast<size_t>(kN + f - 1), 0);
    MatchFinder finder(ring, f);
    const PositionCode& pos = Positions();

    auto encodeChar = [&](int symbol) {
        // bits from the root down, gathered leaf first
        uint32_t code = 0;
        int length = 0;
        for (int k = huffman.SymbolNode(symbol); k != huffman.Root(); k = huffman.Parent(k)) {
            code |= static_cast<uint32_t>(k & 1) << length;
            ++length;
        }
        while (length > 16) {
            length -= 16;
            bits.Put(16, (code >> length) & 0xFFFF);
        }
        if (length > 0) bits.Put(length, (code << (16 - length)) & 0xFFFF);
        huffman.Update(symbol);
    };

    int s = 0, r = kN - f, len = 0;
    uint8_t c = 0;
    for (; len < f && feed.Next(c); ++len) ring[static_cast<size_t>(r + len)] = c;
    for (int i = 1; i <= f; ++i) finder.Insert(r - i);
    finder.Insert(r);
    while (len > 0) {
        if (finder.length > len) finder.length = len;
        if (finder.length <= kThreshold) {
            finder.length = 1;
            encodeChar(ring[static_cast<size_t>(r)]);
        } else {
            encodeChar(255 - kThreshold + finder.length);
            const int upper = finder.position >> 6;
            bits.Put(pos.length[upper], static_cast<unsigned>(pos.code[upper]) << 8);
            bits.Put(6, static_cast<unsigned>(finder.position & 0x3F) << 10);
        }
        const int last = finder.length;
        int i = 0;
        for (; i < last && feed.Next(c); ++i) {
            finder.Remove(s);
            ring[static_cast<size_t>(s)] = c;
            if (s < f - 1) ring[static_cast<size_t>(s + kN)] = c;
            s = (s + 1) & (kN - 1);
            r = (r + 1) & (kN - 1);
            finder.Insert(r);
        }
        while (i++ < last) {
            finder.Remove(s);
            s = (s + 1) & (kN - 1);
            r = (r + 1) & (kN - 1);
            if (--len) finder.Insert(r);
        }
    }
    bits.Flush();
    if (feed.Uncodable()) {
        out.resize(headerAt);  // the stream is left as it was
        return -1;
    }
    const uint32_t coded = static_cast<uint32_t>(out.size() - headerAt - 4);
    std::memcpy(out.data() + headerAt, &coded, 4);
    return 0;
}

}  // namespace

int LZHEncode(int16_t sampleType, int32_t count, int16_t coding, float min, float max,
              const LzhSampleSource& source, std::vector<uint8_t>& out) {
    if (count <= 0) return -1;
    const size_t before = out.size();
    const int status = FailingWithoutMemory(
        [&] { return EncodeBlock(sampleType, count, coding, min, max, source, out); });
    if (status != 0) out.resize(before);  // the stream is left as it was
    return status;
}
