// XML export: the data's node tree, every node with its type, key and value,
// then the intensity matrix row by row. Numbers are written in their
// shortest form that reads back to the same value.

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "block_lines.h"
#include "filer_state.h"
#include "platform/os/files.h"
#include "platform/os/save_status.h"
#include "platform/os/text.h"
#include "platform/os/win_constants.h"
#include "sdk/name_key.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_matrix_access.h"
#include "xml_format.h"
#include "xml_rows.h"

namespace {

const int32_t kTempKey = static_cast<int32_t>(GetHash("Temp"));
const int32_t kMatrixKey = static_cast<int32_t>(GetHash("Matrix"));
const int32_t kAxisKey = static_cast<int32_t>(GetHash("Axis"));
const int32_t kValuesKey = static_cast<int32_t>(GetHash("Values"));
const int32_t kDatasKey = static_cast<int32_t>(GetHash("Datas"));

template <typename T>
void Number(std::string& out, T value) {
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value);
    out.append(text, result.ptr);
}

void Hex(std::string& out, int32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", static_cast<uint32_t>(value));
    out += text;
}

void Tabs(std::string& out, int depth) {
    out.append(static_cast<size_t>(depth), '\t');
}

std::string Escaped(const std::u16string& text) {
    std::u16string escaped;
    for (char16_t c : text) {
        switch (c) {
            case u'&':
                escaped += u"&amp;";
                break;
            case u'<':
                escaped += u"&lt;";
                break;
            case u'>':
                escaped += u"&gt;";
                break;
            case u'\'':
                escaped += u"&apos;";
                break;
            case u'"':
                escaped += u"&quot;";
                break;
            case u'\r':
                // A carriage return written as it is reads back as a line feed.
                escaped += u"&#13;";
                break;
            default:
                escaped += c;
        }
    }
    return kestrola::os::utf16ToUtf8(escaped);
}

// Writes the text to the file as it grows, so a large map never stands in
// memory as a whole, neither its values nor its text.
class CVQXmlWriter {
public:
    CVQXmlWriter(IVQRoot* root, CVQStatus* ctx, kestrola::os::AtomicFileWriter& file)
        : m_pRoot(root), m_pCtx(ctx), m_File(file) {}

    // false when the file could not take the text (Failure() says why).
    bool Write(const CVQVar& data) {
        m_Out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<KRX_Data>\n";
        std::vector<int32_t> path;
        Node(data, kDatasKey, 1, path);
        Matrix(data);
        m_Out += "</KRX_Data>\n";
        Flush();
        return m_Failure.ok();
    }
    const kestrola::os::IoStatus& Failure() const { return m_Failure; }

private:
    static constexpr size_t kFlushAt = 1 << 20;

    void Flush() {
        if (!m_Out.empty() && m_Failure.ok()) m_Failure = m_File.write(m_Out);
        m_Out.clear();
    }
    void MaybeFlush() {
        if (m_Out.size() >= kFlushAt) Flush();
    }

    void Start(const char* element, int32_t format, int32_t id) {
        m_Out += '<';
        m_Out += element;
        m_Out += " Format=\"";
        Number(m_Out, format);
        m_Out += "\" ID=\"";
        Hex(m_Out, id);
        m_Out += '"';
    }
    void SizeAttr(int64_t size) {
        m_Out += " Size=\"";
        Number(m_Out, size);
        m_Out += "\">";
    }

    static bool IsMatrixValues(const std::vector<int32_t>& path) {
        return path.size() == 4 && path[0] == kMatrixKey && path[1] == kAxisKey && path[2] == 0 &&
               path[3] == kValuesKey;
    }

    // The ID a branch's child at position i is written with. An ID below the
    // first name key is read as a position. A child's key of that range need
    // not be its position: a child made at a position past the branch's end
    // carries it, those the branch grew by to reach it carry 0. Such a child
    // is written at the position it holds.
    static int32_t ChildId(const CVQVar& child, int32_t i) {
        const int32_t key = child.GetID();
        return static_cast<uint32_t>(key) < static_cast<uint32_t>(VQ_FIRST_KEY) ? i : key;
    }

    static bool IsBlock(int32_t kind) {
        const int32_t type = kind & VQ_KIND_MASK;
        return (kind & VQ_BLOCK_FLAG) && type >= VQ_GRAY && type <= VQ_FLOAT;
    }

    // Whether the file makes the node again when it is read: "Temp", texts
    // without characters, empty blocks and values of a kind not written are
    // left out, and a branch's Size counts only the children written, so what
    // was read writes the same. Every branch is written, even empty; the
    // matrix values are written with the matrix.
    static bool Written(const CVQVar& node, int32_t id, const std::vector<int32_t>& path) {
        if (id == kTempKey) return false;
        const int32_t kind = node.GetKind();
        const int32_t type = kind & VQ_KIND_MASK;
        if (type == VQ_BRANCH) return true;
        if (IsBlock(kind))
            return IsMatrixValues(path) || node.Call(0, nullptr, 0, VQT_GET_BLOCK_SIZE) > 0;
        switch (type) {
            case VQ_INT:
            case VQ_DOUBLE:
            case VQ_FLOAT:
                return true;
            case VQ_PAIR:
                // A block of pairs has no element: one pair is all a value holds.
                return (kind & VQ_BLOCK_FLAG) == 0;
            case VQ_TEXT:
                return node.GetString().c_str()[0] != 0;
            case VQ_WTEXT:
                return node.GetWString().c_str()[0] != 0;
            default:
                return false;
        }
    }

    void Node(const CVQVar& node, int32_t id, int depth, std::vector<int32_t>& path) {
        if (id == kTempKey) return;
        const int32_t kind = node.GetKind();
        const int32_t type = kind & VQ_KIND_MASK;
        if (type == VQ_BRANCH) {
            const int32_t count = node.GetSize();
            // The children written, with their IDs.
            std::vector<std::pair<int32_t, int32_t>> children;
            for (int32_t i = 0; i < count; ++i) {
                const CVQVar child = node[i];
                const int32_t childId = ChildId(child, i);
                path.push_back(childId);
                if (Written(child, childId, path)) children.emplace_back(i, childId);
                path.pop_back();
            }
            Tabs(m_Out, depth);
            Start(depth < 2 ? "KRX_Tree" : "KRX", VQ_BRANCH, id);
            SizeAttr(static_cast<int64_t>(children.size()));
            m_Out += '\n';
            for (const auto& [i, childId] : children) {
                path.push_back(childId);
                Node(node[i], childId, depth + 1, path);
                path.pop_back();
            }
            Tabs(m_Out, depth);
            m_Out += depth < 2 ? "</KRX_Tree>\n" : "</KRX>\n";
        } else if (IsBlock(kind)) {
            if (!IsMatrixValues(path)) Block(node, type, id, depth);
        } else {
            Value(node, type, id, depth);
        }
    }

    void Block(const CVQVar& node, int32_t type, int32_t id, int depth) {
        void* block = nullptr;
        const int32_t n = node.Call(type, &block, 0, VQT_GET_BLOCK);
        if (!block || n <= 0 || (node.GetKind() & VQ_KIND_MASK) != type) {
            if (block) node.Release(block, VQT_GET_BLOCK);
            return;
        }
        const int64_t v = type == VQ_RGB ? 3LL * n : type == VQ_PIXEL ? 4LL * n : n;
        Tabs(m_Out, depth);
        Start("KRX", type, id);
        SizeAttr(n);
        m_Out += '\n';
        Tabs(m_Out, depth);
        for (int64_t i = 0; i < v; ++i) {
            switch (type) {
                case VQ_INT:
                    Number(m_Out, static_cast<const int32_t*>(block)[i]);
                    break;
                case VQ_DOUBLE:
                    Number(m_Out, static_cast<const double*>(block)[i]);
                    break;
                case VQ_FLOAT:
                    Number(m_Out, static_cast<const float*>(block)[i]);
                    break;
                default:
                    Number(m_Out, unsigned{static_cast<const uint8_t*>(block)[i]});
                    break;
            }
            m_Out += ' ';
            if ((i + 1) % 15 == 0 && i + 1 < v) {
                m_Out += '\n';
                Tabs(m_Out, depth);
                MaybeFlush();
            }
        }
        node.Release(block, VQT_GET_BLOCK);
        m_Out += '\n';
        Tabs(m_Out, depth);
        m_Out += "</KRX>\n";
    }

    void Value(const CVQVar& node, int32_t type, int32_t id, int depth) {
        std::string value;
        switch (type) {
            case VQ_INT:
                Number(value, static_cast<int32_t>(node));
                break;
            case VQ_DOUBLE:
                Number(value, static_cast<double>(node));
                break;
            case VQ_FLOAT:
                Number(value, static_cast<float>(static_cast<double>(node)));
                break;
            case VQ_PAIR: {
                const VQPoint pair = node.GetPoint();
                Number(value, pair.x);
                value += ' ';
                Number(value, pair.y);
                break;
            }
            case VQ_TEXT:
                value = Escaped(kestrola::os::cp1252ToUtf16(node.GetString().c_str()));
                if (value.empty()) return;
                break;
            case VQ_WTEXT:
                value = Escaped(node.GetWString().c_str());
                if (value.empty()) return;
                break;
            default:
                return;
        }
        Tabs(m_Out, depth);
        Start("KRX", type, id);
        m_Out += '>';
        m_Out += value;
        m_Out += "</KRX>\n";
    }

    // Positions of the map axes (2 and on), as the reader counts them.
    static int64_t MapPositions(const CVQVar& data) {
        int64_t positions = 1;
        for (int32_t k = 2; k < VQ_MAX_AXES && positions <= INT32_MAX; ++k) {
            const CVQVar axis = data["Matrix"]["Axis"][k]["Values"];
            if (!axis.Exists()) break;
            positions *= std::max<int32_t>(1, axis.Call(0, nullptr, 0, VQT_GET_BLOCK_SIZE));
        }
        return positions;
    }

    // The rows are read one at a time through the paged line access, so a
    // map kept paged in its data file is never loaded whole.
    void Matrix(const CVQVar& data) {
        const CVQVar values = data["Matrix"]["Axis"][0]["Values"];
        const int32_t format = values.GetKind() & VQ_KIND_MASK;
        const CVQVar axis1 = data["Matrix"]["Axis"][1]["Values"];
        const int32_t length = (axis1.GetKind() & VQ_KIND_MASK) == VQ_FLOAT
                                   ? axis1.Call(VQ_FLOAT, nullptr, 0, VQT_GET_BLOCK_SIZE)
                                   : 0;
        // Read with the block's own kind. Each value is written as the
        // shortest text of its kind: floats (and pixels) as floats, integers
        // and doubles whole, which a float would round.
        CVQBlockLines lines(values, length);
        m_nRowKind = lines.Kind() & VQ_KIND_MASK;
        const int32_t n = values.Call(0, nullptr, 0, VQT_GET_BLOCK_SIZE);
        m_Out += '\t';
        Start("KRX_Matrix", format, kValuesKey);
        SizeAttr(static_cast<uint32_t>(std::max(n, 0)));
        m_Out += '\n';
        if (lines.Lines() > 0) {
            // The row map picks the stored rows.
            const CVQRowMap map(data, lines.Lines());
            const int32_t count = map.Rows();
            // Rows of zeros are left out where the map axes account for them;
            // without enough positions the reader counts the rows it is given.
            const bool skipZeros = count <= MapPositions(data);
            for (int32_t i = 0; i < count; ++i) {
                const int32_t stored = map.StoredRow(i);
                if (stored == -2) break;
                if (!data.Exists()) break;
                m_pRoot->RootCall(VQR_PROGRESS, m_pCtx, i, count, const_cast<char*>("Save data"),
                                  nullptr, nullptr, nullptr);
                const double* row = stored >= 0 ? lines.Line(stored) : nullptr;
                int32_t k = 0;
                if (row)
                    for (int32_t j = length; j > 0; --j)
                        if (row[j - 1] != 0.0) {
                            k = j;
                            break;
                        }
                if (i != 0 && k == 0 && skipZeros) continue;
                m_Out += "\t\t<KRX_Row Format=\"6\" Index=\"";
                Number(m_Out, i);
                m_Out += '"';
                SizeAttr(length);
                m_Out += '\n';
                // A row of zeros has no line of values.
                if (k > 0) m_Out += "\t\t";
                for (int32_t j = 0; j < k; ++j) {
                    RowValue(row[j]);
                    m_Out += ' ';
                    if ((j + 1) % 15 == 0 && j + 1 < k) m_Out += "\n\t\t";
                }
                m_Out += "\n\t\t</KRX_Row>\n";
                MaybeFlush();
            }
            m_pRoot->RootCall(VQR_PROGRESS, m_pCtx, -1, -1, nullptr, nullptr, nullptr, nullptr);
        }
        m_Out += "\t</KRX_Matrix>\n";
    }

    void RowValue(double value) {
        if (m_nRowKind == VQ_DOUBLE)
            Number(m_Out, value);
        else if (m_nRowKind == VQ_INT)
            Number(m_Out, static_cast<int32_t>(value));
        else
            Number(m_Out, static_cast<float>(value));
    }

    IVQRoot* m_pRoot;
    CVQStatus* m_pCtx;
    int32_t m_nRowKind = VQ_FLOAT;
    kestrola::os::AtomicFileWriter& m_File;
    std::string m_Out;
    kestrola::os::IoStatus m_Failure;
};

}  // namespace

int32_t XmlExport(int32_t dataID, const char16_t* fileName, CVQStatus* ctx) {
    IVQRoot* root = Filer().Root();
    const CVQVar data = ctx && ctx->m_pCurrVars ? (*ctx->m_pCurrVars)["Datas"][dataID] : CVQVar();
    if (!data.Exists()) return E_FAIL;
    const std::string name = kestrola::os::utf16ToUtf8(fileName ? fileName : u"");
    // The earlier file stays until the whole text is on the disk; the caller
    // tells the user why a save failed.
    kestrola::os::AtomicFileWriter file;
    if (const kestrola::os::IoStatus opened = file.open(name); !opened)
        return kestrola::os::saveFailureCode(opened);
    CVQXmlWriter writer(root, ctx, file);
    if (!writer.Write(data)) return kestrola::os::saveFailureCode(writer.Failure());
    return kestrola::os::saveFailureCode(file.commit());
}
