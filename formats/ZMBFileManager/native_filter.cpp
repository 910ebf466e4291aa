/*
 * Reads and writes trees of host objects as a signature, a flag word, a record count and nested
 * records, and can pack everything past byte 16. Loading takes the whole file into memory, expands
 * it if the flags say so, then walks the records recursively, asking the host for each object and
 * letting the object fill itself from its own slice. Saving builds the same layout in memory and
 * hands over the finished bytes in one go. The kind chosen in GetStrings selects the mode word
 * that Save and ShowOptions use; until a save filter is asked for, the default kind stands.
 */
#include "formats/ZMBFileManager/native_filter.h"

#include <cstring>
#include <new>

#include "formats/common/lzh_codec.h"
#include "formats/common/zmb_archive.h"

namespace {

constexpr char kSignature[] = "ZMBNextGen";
// The closing zero of the text is not stored in the file, so this is one less than the size of the
// array.
constexpr size_t kSignatureSize = 10;
// The record count occupies bytes 14 to 17 and so straddles this border: its first two bytes stay
// plain and its last two open the packed body. Load can read it only after expanding.
constexpr size_t kPlainPart = 16;
// Records nest a few levels (a matrix and its tables); a deeper file is damaged.
constexpr int kMostDepth = 32;

}  // namespace

bool ZMBExpandNative(const std::vector<uint8_t>& file, std::vector<uint8_t>& expanded) {
    // Behind the plain part come a 4-byte length and at least 4 bytes of block, so 24 bytes is the
    // shortest packed file. ZMBCompressNative writes exactly that for an empty body.
    if (file.size() < kPlainPart + 8) return false;
    uint32_t n = 0;
    std::memcpy(&n, file.data() + kPlainPart, 4);
    const size_t blockAt = kPlainPart + 4;
    // The announced length is compared with the most the block could yield before any memory is
    // taken, so a damaged length costs no huge allocation.
    if (n > LZHMostSamples(1, file.size() - blockAt)) return false;
    expanded.assign(file.begin(), file.begin() + kPlainPart);
    if (n == 0) return true;
    // A body that expands beyond the memory there is cannot be read.
    try {
        expanded.resize(kPlainPart + size_t{n});
    } catch (const std::bad_alloc&) {
        expanded.clear();
        return false;
    }
    // The block is decoded right behind the 16 plain bytes, so offsets in the result equal those
    // of an uncompressed file and Load treats both alike from here on.
    return LZHDecodeInto(1, static_cast<int32_t>(n), kLzhCoding60, 0, 0, file.data() + blockAt,
                         file.size() - blockAt, expanded.data() + kPlainPart) == 0;
}

std::vector<uint8_t> ZMBCompressNative(const std::vector<uint8_t>& plain) {
    std::vector<uint8_t> out(plain.begin(), plain.begin() + std::min(plain.size(), kPlainPart));
    // Input of 16 bytes or less has no body: n becomes 0, and the resize below fills a short plain
    // part with zeros.
    const uint32_t n = plain.size() > kPlainPart ? static_cast<uint32_t>(plain.size() - kPlainPart) : 0;
    out.resize(kPlainPart + 4);
    std::memcpy(out.data() + kPlainPart, &n, 4);
    if (n == 0) {
        out.resize(out.size() + 4, 0);
        return out;
    }
    // A block the coder cannot build (its memory cannot be had) is no body.
    if (LZHEncode(
            1, static_cast<int32_t>(n), kLzhCoding60, 0, 0,
            [&](void* destination, int32_t index, int) {
                *static_cast<uint8_t*>(destination) =
                    plain[kPlainPart + static_cast<size_t>(index)];
            },
            out) != 0)
        return {};
    return out;
}

CZMBNativeFilter::CZMBNativeFilter(IZMBRoot* root) : CZMBFilterBase(root) {
    if (m_pRoot) m_pRoot->AddProperty(this, "Mode", m_aMode, 3, 2);
}

// One dimension gives ".zmb". Otherwise the first object's value type decides: 0 or 1 means
// ".zmv", others ".zmc". With no object to ask, dims decides: 2 leads to type 1 and ".zmv", 3 to
// type 8 and ".zmc".
HRESULT CZMBNativeFilter::GetStrings(const char** openFilter, const char** saveFilter,
                                     const char** extension, IZMBObject** objects, int32_t count,
                                     int32_t flag, int32_t dims) {
    if (openFilter) *openFilter = "Kestrola (*.zm?)|*.zm?";
    int32_t kind = 2;
    if (dims != 1) {
        int32_t type = dims == 2 ? 1 : 8;
        // The cast is unchecked: when dims is not 1 and count and flag are set, the first object
        // has to be a data matrix.
        if (objects && count && flag && objects[0])
            static_cast<IZMBDataMatrix*>(objects[0])->GetShape(nullptr, nullptr, &type, nullptr,
                                                               nullptr);
        kind = type == 0 || type == 1 ? 1 : 0;
    }
    static const char* const kSave[] = {"Kestrola (*.zmc)|*.zmc", "Kestrola (*.zmv)|*.zmv",
                                        "Kestrola (*.zmb)|*.zmb"};
    static const char* const kExtension[] = {".zmc", ".zmv", ".zmb"};
    if (saveFilter) {
        *saveFilter = kSave[kind];
        // Asking only for the open filter or the extension leaves the kind, and with it the mode
        // word, as it was.
        m_nKind = kind;
    }
    if (extension) *extension = kExtension[kind];
    return S_OK;
}

void CZMBNativeFilter::Report(const char* path) {
    if (m_pRoot) m_pRoot->ReportError(this, 102, "Input/Output error for file <%s>", path, 0, 2);
}

bool CZMBNativeFilter::ReadRecord(CZMBArchive& ar, uint32_t flags, IZMBObject* parent,
                                  const char* path, int depth) {
    if (depth > kMostDepth) return false;
    const std::string className = ar.ReadText();
    std::string instance, description;
    if (flags & 1) {
        instance = ar.ReadText();
        description = ar.ReadText();
    }
    const size_t sizeAt = ar.Position();
    const uint32_t size = ar.ReadU32();
    // The size counts its own four bytes, so a value below 4 would wrap in the subtraction. A size
    // of 104 means 100 bytes of object data.
    if (!ar.Good() || size < 4 || size - 4 > ar.Remaining()) return false;
    IZMBObject* object = nullptr;
    if (m_pRoot &&
        SUCCEEDED(m_pRoot->CreateObject(className.c_str(), instance.c_str(), &object, parent,
                                        nullptr, description.c_str(), parent ? nullptr : path,
                                        this)) &&
        object) {
        // The object reads its own record and nothing beyond it.
        const auto begin = ar.Bytes().begin() + static_cast<std::ptrdiff_t>(sizeAt + 4);
        // The slice is a copy with its own read position, so ar stays just past the size field
        // however much the object consumes.
        CZMBArchive own(std::vector<uint8_t>(begin, begin + (size - 4)));
        if (FAILED(object->Serialize(own))) return false;
        int32_t* counters = nullptr;
        object->GetInfo(&counters, nullptr, nullptr, nullptr, nullptr);
        if (counters) counters[0] = counters[1] = 0;
        // Children are reached through their parent; only top-level objects are listed for the
        // caller.
        if (!parent) m_Objects.push_back(object);
    }
    // The jump follows the stored size, not what Serialize read, and so also passes over a record
    // for which no object was made.
    ar.Seek(sizeAt + size);
    // A record whose class no library makes still has its children read
    // past, under the record's parent.
    const uint32_t children = ar.ReadU32();
    if (!ar.Good()) return false;
    // With neither object nor parent, the children of a skipped top-level record become top-level
    // objects themselves. The count needs no bound of its own, because the first child that cannot
    // be read ends the loop.
    for (uint32_t i = 0; i < children; ++i)
        if (!ReadRecord(ar, flags, object ? object : parent, path, depth + 1)) return false;
    return true;
}

HRESULT CZMBNativeFilter::Load(const char* path, int32_t* reserved, IZMBObject*** objects,
                               int32_t* count) {
    StartLoad(objects, count, reserved);
    std::vector<uint8_t> bytes;
    if (!ZMBReadFile(path, bytes)) {
        Report(path);
        return E_FAIL;
    }
    // Signature, flags and count take 10 + 4 + 4 = 18 bytes, so the copies below stay inside the
    // buffer.
    if (bytes.size() < 18 || std::memcmp(bytes.data(), kSignature, kSignatureSize) != 0)
        return E_FAIL;
    uint32_t flags = 0;
    std::memcpy(&flags, bytes.data() + kSignatureSize, 4);
    if (flags & 2) {
        std::vector<uint8_t> expanded;
        if (!ZMBExpandNative(bytes, expanded)) return E_FAIL;
        bytes.swap(expanded);
    }
    CZMBArchive ar(std::move(bytes));
    ar.Seek(kSignatureSize + 4);
    const uint32_t records = ar.ReadU32();
    bool good = ar.Good();
    for (uint32_t i = 0; good && i < records; ++i) good = ReadRecord(ar, flags, nullptr, path, 0);
    if (!good) {
        // One bad record fails the whole file: HandOut is not reached, and no partial tree goes to
        // the caller.
        m_Objects.clear();
        return E_FAIL;
    }
    HandOut(objects, count);
    return S_OK;
}

bool CZMBNativeFilter::WriteRecord(CZMBArchive& ar, IZMBObject* object) {
    const char *className = "", *instance = "", *description = "";
    if (m_pRoot)
        m_pRoot->GetObjectInfo(object, nullptr, &className, &instance, nullptr, &description,
                               nullptr, nullptr);
    ar.WriteText(className ? className : "");
    ar.WriteText(instance ? instance : "");
    ar.WriteText(description ? description : "");
    const size_t sizeAt = ar.Position();
    // The length is known only after Serialize, so these four bytes are reserved here and
    // overwritten by PatchU32.
    ar.WriteU32(123);
    // An object that cannot write itself would leave a damaged record.
    if (FAILED(object->Serialize(ar))) return false;
    ar.PatchU32(sizeAt, static_cast<uint32_t>(ar.Position() - sizeAt));
    // The child count is stored ahead of the children, so they are gathered before the first one
    // is written.
    std::vector<IZMBObject*> children;
    for (int32_t i = 0;; ++i) {
        IZMBObject* child = nullptr;
        if (!m_pRoot || FAILED(m_pRoot->FindObject(nullptr, nullptr, nullptr, &child, object, &i)) ||
            !child)
            break;
        children.push_back(child);
    }
    ar.WriteU32(static_cast<uint32_t>(children.size()));
    for (IZMBObject* child : children)
        if (!WriteRecord(ar, child)) return false;
    return true;
}

HRESULT CZMBNativeFilter::Save(const char* path, IZMBObject** objects, int32_t count) {
    const int32_t mode = m_aMode[m_nKind == 0 ? 0 : 1];
    std::vector<uint8_t> bytes;
    // A file that cannot be built in the memory there is is not written.
    try {
        CZMBArchive ar;
        ar.WriteBytes(kSignature, kSignatureSize);
        // Bit 0 is set whatever the mode word says, because WriteRecord always stores both names.
        // Without it ReadRecord would take the start of the instance name for the size.
        ar.WriteU32(static_cast<uint32_t>(mode | 1));
        // An empty slot of the list writes no record, so it is not counted.
        uint32_t records = 0;
        for (int32_t i = 0; objects && i < count; ++i) records += objects[i] ? 1u : 0u;
        ar.WriteU32(records);
        for (int32_t i = 0; objects && i < count; ++i)
            if (objects[i] && !WriteRecord(ar, objects[i])) {
                Report(path);
                return E_FAIL;
            }
        bytes = (mode & 2) ? ZMBCompressNative(ar.Bytes()) : ar.Bytes();
    } catch (const std::bad_alloc&) {
        bytes.clear();
    }
    // Even a file without records has 18 bytes, so an empty buffer means that memory ran out or
    // ZMBCompressNative gave up.
    if (bytes.empty()) {
        Report(path);
        return E_FAIL;
    }
    const HRESULT saved = ZMBSaveFile(path, bytes);
    if (FAILED(saved)) Report(path);
    return saved;
}

HRESULT CZMBNativeFilter::ShowOptions(intptr_t parent, int32_t, int32_t) {
    // Bit 1 of the mode word of the kind last asked for: compression.
    const ZMBOptionBox boxes[] = {
        {5000, "Compress data", 7, 7, 63, 10, &m_aMode[m_nKind == 0 ? 0 : 1], 0x2}};
    if (m_pRoot) m_pRoot->ShowOptionPanel(this, parent, boxes, 1);
    return S_OK;
}
