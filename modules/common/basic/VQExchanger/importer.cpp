// Import: every data matrix a legacy filter delivers becomes a new data
// document. The documents are built first and attached (shown, listed,
// their IDs handed back) only when the whole file was read; a failure
// removes what was made and names the file.

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "exchanger.h"
#include "formats/common/zmb_names.h"
#include "platform/os/text.h"
#include "sdk/vq_matrix_access.h"
#include "sdk/vq_module.h"

namespace {

// One entry of the filter table. An entry with spcOnly set is skipped unless the request's
// extension is ".spc". The entry's position matters as well as its content, because ImportFile
// hands the index of the filter that delivered to BuildDocument.
struct Candidate {
    const char* filter;
    bool spcOnly;
};
// Tried in this order; the first that delivers an object is used.
constexpr Candidate kCandidates[] = {{"FileFilter.Native", false}, {"FileFilter.Grams", true},
                                     {"FileFilter.XTIFF", false},  {"FileFilter.Image", false},
                                     {"FileFilter.RQX", false},    {"FileFilter.Orvelle", false}};
// This and the next constant are positions in kCandidates, counted from 0, so they must follow any
// reordering or insertion in the table.
constexpr int32_t kImageFilter = 3;
constexpr int32_t kRqxFilter = 4;

// Gives a block of exactly count elements or null; a block of another length is released at once.
// On success the caller owns the block and must release it with the same code. The count is in
// elements of kind, not of T: a VQ_RGB block of 100 holds 300 bytes.
template <class T>
T* NewBlock(const CVQVar& node, int32_t kind, int32_t count, int32_t code = VQT_NEW_BLOCK) {
    void* block = nullptr;
    if (count <= 0 || node.Call(kind, &block, count, code) != count || !block) {
        if (block) node.Release(block, code);
        return nullptr;
    }
    return static_cast<T*>(block);
}

// Only the last extension is dropped: "/data/run.7.spc" gives "run.7".
std::u16string TitleOf(const std::u16string& wide) {
    return std::filesystem::path(kestrola::os::utf16ToUtf8(wide)).stem().u16string();
}

// The stage positions of a two-dimensional matrix's spectra.
void MapGeometry(IZMBDataMatrix* m, const CVQVar& data, const int32_t* sizes, int32_t n,
                 const char* shortName0) {
    // Zeros stand for "no limits", so the test below needs them as starting values. Two pairs of
    // limits describe a line running through both X and Y (type 7); without them the name of
    // dimension 0 must be "X" or "Y" (types 5 and 6), or no geometry is written.
    float first1 = 0, last1 = 0, first2 = 0, last2 = 0;
    const char *s1 = nullptr, *s2 = nullptr;
    m->GetLimits(0, &first1, &last1, 1, 8);
    m->GetLimits(0, &first2, &last2, 2, 8);
    m->GetAxis(0, nullptr, nullptr, nullptr, &s1, nullptr, 1, nullptr);
    m->GetAxis(0, nullptr, nullptr, nullptr, &s2, nullptr, 2, nullptr);
    const CVQVar cursor = data["AcqCursor"];
    if (first1 != 0 || last1 != 0 || first2 != 0 || last2 != 0) {
        data["AcqType"] = 7;
        // The first pair of limits belongs to X unless the second name is given and is not "X".
        // With a second name of "Y" the first pair goes to Y; with an empty one it stays on X.
        const bool swap = s2 && *s2 && !ZMBSameName(s2, "X");
        const char* x1 = swap ? "Y" : "X";
        const char* x2 = swap ? "X" : "Y";
        cursor[x1][0] = static_cast<double>(first1);
        cursor[x1][1] = static_cast<double>(last1);
        cursor[x2][0] = static_cast<double>(first2);
        cursor[x2][1] = static_cast<double>(last2);
        // Both directions get the number of spectra, because each spectrum along the line has an X
        // and a Y of its own: a matrix of 50 x 1024 gives 50 and 50.
        cursor["Acq"][x1]["Size"] = sizes[0];
        cursor["Acq"][x2]["Size"] = sizes[0];
        return;
    }
    const bool alongX = ZMBSameName(shortName0, "X"), alongY = ZMBSameName(shortName0, "Y");
    if (!alongX && !alongY) return;
    float first = 0, last = 0, across0 = 0, across1 = 0;
    m->GetLimits(0, &first, &last, 0, 8);
    // Dimension n is the value axis, so the fixed position across the line is asked for one
    // further on, at 3 for a two-dimensional matrix.
    m->GetLimits(n + 1, &across0, &across1, 0, 8);
    const char* along = alongX ? "X" : "Y";
    const char* across = alongX ? "Y" : "X";
    data["AcqType"] = alongX ? 5 : 6;
    cursor[along][0] = static_cast<double>(first);
    cursor[along][1] = static_cast<double>(last);
    cursor[across][0] = static_cast<double>(across0);
    cursor[across][1] = static_cast<double>(across1);
    cursor["Acq"][along]["Size"] = sizes[0];
    cursor["Acq"][across]["Size"] = 1;
}

// A float block is made pageable and filled row by row through a line
// access, so that a large map never has to stand whole in memory.
bool CopyRows(IZMBDataMatrix* m, const CVQVar& axis, int32_t total, int32_t points) {
    const CVQVar values = axis["Values"];
    float* made = NewBlock<float>(values, VQ_FLOAT, total, VQT_NEW_BLOCK_PAGED);
    if (!made) return false;
    // Releasing ends the creation; the block is then opened again for paged editing, and that
    // call's return value, not total, sets the number of rows.
    values.Release(made, VQT_NEW_BLOCK_PAGED);
    void* block = nullptr;
    const int32_t length = values.Call(VQ_FLOAT, &block, 0, VQT_EDIT_BLOCK_PAGED);
    if (!block) return false;
    const CVQVar mask = axis["Mask"], real = axis["Real"], lookUp = axis["LookUp"];
    int32_t linePoints = points;
    CVQMatrixAccess lines(&values, static_cast<float*>(block), VQT_EDIT_BLOCK_PAGED, VQ_FLOAT, &linePoints,
                          &mask, &real, &lookUp);
    const int32_t rows = length / points;
    for (int32_t r = 0; r < rows; ++r) {
        int32_t lineTotal = rows;
        float* line = lines.GetLine(r, nullptr, nullptr, points, &lineTotal, nullptr, nullptr);
        void* row = nullptr;
        int32_t count = 0;
        // The copy stops at a line not to be had, a row the matrix does not
        // give, or a document closed meanwhile.
        if (!line || !values.Exists()) break;
        if (FAILED(m->GetRow(static_cast<uint32_t>(r), &row, &count, ZMB_FLOAT)) || !row) break;
        // A short row fills only the start of its line, a longer one is cut to points, and a
        // negative count copies nothing.
        std::memcpy(line, row, static_cast<size_t>(std::clamp(count, 0, points)) * sizeof(float));
    }
    return true;
}

// Eight-bit data is copied into one plain block of grey or colour pixels; every other type goes
// through CopyRows. The last dimension is the length of a row in both cases.
bool CopyValues(IZMBDataMatrix* m, const CVQVar& axis, int32_t n, const int32_t* sizes,
                int32_t type, bool colour) {
    // Multiplied in 64 bits so that a product beyond INT32_MAX is seen and refused before it is
    // narrowed to a block count.
    uint64_t total = 1;
    for (int32_t d = 0; d < n; ++d) total *= static_cast<uint32_t>(sizes[d]);
    const int32_t points = sizes[n - 1];
    if (total > INT32_MAX || points <= 0) return false;
    const bool bytes = type == ZMB_INT8 || type == ZMB_UINT8;
    if (!bytes) return CopyRows(m, axis, static_cast<int32_t>(total), points);
    const CVQVar values = axis["Values"];
    const uint32_t planes = colour ? 3 : 1;
    const uint64_t pixels = total / planes;
    uint8_t* block = NewBlock<uint8_t>(values, colour ? VQ_RGB : VQ_GRAY, static_cast<int32_t>(pixels));
    if (!block) return false;
    // The matrix holds the colour planes one after another. For 3 x 480 x 640 there are 307200
    // pixels and 480 rows per plane, so row 5 of plane 2 is matrix row 965.
    const uint32_t rowsPerPlane = static_cast<uint32_t>(pixels / points);
    for (uint32_t p = 0; p < planes; ++p)
        for (uint32_t r = 0; r < rowsPerPlane; ++r) {
            void* row = nullptr;
            int32_t count = 0;
            // A row that cannot be had is passed over and the copy goes on with the next one.
            if (FAILED(m->GetRow(p * rowsPerPlane + r, &row, &count, ZMB_UINT8))) continue;
            const uint8_t* source = static_cast<const uint8_t*>(row);
            // Plane p is byte p of each pixel (blue, green, red).
            for (int32_t i = 0; i < std::min(count, points); ++i)
                block[(uint64_t{r} * points + i) * planes + p] = source[i];
        }
    values.Release(block, VQT_NEW_BLOCK);
    return true;
}

// One document from one matrix; its ID, or 0 when it could not be made
// (what was made of it is removed).
int32_t BuildDocument(IZMBDataMatrix* m, int32_t filterIndex, int32_t objectCount,
                      const VQImportRequest& request, CVQStatus* ctx) {
    int32_t n = 0, type = 0;
    const int32_t* sizes = nullptr;
    if (FAILED(m->GetShape(&n, &sizes, &type, nullptr, nullptr)) || n < 1) return 0;
    const char *instance = nullptr, *description = nullptr;
    Host().GetObjectInfo(m, nullptr, nullptr, &instance, nullptr, &description, nullptr, nullptr);
    const bool eightBit = type == ZMB_INT8 || type == ZMB_UINT8;
    // Eight-bit data counts as colour when its first of at least three dimensions is 3. That
    // dimension becomes the bytes of a pixel and gets no axis, so 3 x 480 x 640 leaves two axes.
    const bool colour = eightBit && n >= 3 && sizes[0] == 3;
    const int32_t axes = colour ? n - 1 : n;

    IVQRoot* root = ExchangeRoot();
    int32_t id = 0;
    root->DataOperation(VQD_NEW_ID, 0, ctx, nullptr, &id, 0, nullptr, nullptr, nullptr);
    if (id <= 0) return 0;
    const CVQVar data = DataNode(ctx, id);
    auto fail = [&]() {
        data.Remove(1);
        return 0;
    };
    SetTreeText(data["Type"], eightBit ? "Video" : instance && *instance ? instance : "Spectrum");
    if (!CopyValues(m, data["Matrix"]["Axis"][0], n, sizes, type, colour)) return fail();

    // Tree axes are numbered against the matrix dimensions: the last dimension is axis 1 and the
    // values are axis 0. A 50 x 1024 matrix puts its 50 on axis 2 and its 1024 on axis 1; a colour
    // one starts at dimension 1, past the planes.
    int32_t treeAxis = axes;
    for (int32_t dim = colour ? 1 : 0; dim <= n; ++dim, --treeAxis) {
        float first = 0, last = 0;
        m->GetLimits(dim, &first, &last, 0, 8);
        const float* explicitValues = nullptr;
        int32_t count = 0;
        const char* shortName = nullptr;
        m->GetAxis(dim, &explicitValues, &count, nullptr, &shortName, nullptr, 0, nullptr);
        // The last pass, dim == n, is the value axis: it gets names but no positions, since its
        // "Values" already hold the data.
        if (dim < n) {
            const int32_t length = sizes[dim];
            float* values = NewBlock<float>(data["Matrix"]["Axis"][treeAxis]["Values"], VQ_FLOAT, length);
            if (!values) return fail();
            // Explicit positions come first; those missing are spaced evenly between the limits.
            // Limits 100 and 200 with 5 points give 100, 125, 150, 175, 200. A single point takes
            // the first limit, which avoids a division by zero.
            for (int32_t j = 0; j < length; ++j)
                values[j] = explicitValues && j < count ? explicitValues[j]
                            : length > 1             ? first + (last - first) * j / (length - 1)
                                                     : first;
            data["Matrix"]["Axis"][treeAxis]["Values"].Release(values, VQT_NEW_BLOCK);
        }
        ConvertAxisNames(m, data, treeAxis, dim, true, eightBit);
        if (dim == 0 && n == 2) MapGeometry(m, data, sizes, n, shortName);
    }
    ConvertTables(data, m, true);

    // With several matrices in a file, each description tells its document apart; a lone matrix,
    // or one without a description, is titled after the file.
    data["Title"] = (objectCount > 1 && description
                         ? kestrola::os::utf8ToUtf16(description)
                         : TitleOf(request.wide)).c_str();
    data["File"] = request.wide.c_str();
    // Replaces the type set earlier. Two dimensions are an "Image" unless option bit 1 is set,
    // which makes them a "SpIm", as more than two dimensions are.
    if (filterIndex == kImageFilter && !eightBit)
        data["Type"] = n == 2 && !(request.options & 1) ? "Image" : n < 2 ? "Spectrum" : "SpIm";
    // This filter's axis 1 gets a fixed energy scale in place of the positions written above:
    // channel 0 is -0.4, channel 40 is 0 and channel 140 is 1.
    if (filterIndex == kRqxFilter) {
        const CVQVar channels = data["Matrix"]["Axis"][1];
        void* block = nullptr;
        const int32_t count = channels["Values"].Call(VQ_FLOAT, &block, 0, VQT_EDIT_BLOCK);
        if (!block) return fail();
        // Each energy is worked out in double and rounded once to float.
        for (int32_t i = 0; i < count; ++i)
            static_cast<float*>(block)[i] = static_cast<float>(0.01 * i - 0.4);
        channels["Values"].Release(block, VQT_EDIT_BLOCK);
        channels["Label"] = "Energy (keV)";
        channels["Unit"].Remove(1);
        data["Matrix"]["Axis"][2]["Type"] = "X";
        data["Matrix"]["Axis"][2]["Unit"] = "pixels";
        data["Matrix"]["Axis"][3]["Type"] = "Y";
        data["Matrix"]["Axis"][3]["Unit"] = "pixels";
    }
    root->DataOperation(VQD_MARK_SAVED, id, ctx, nullptr, nullptr, 0, nullptr, nullptr, nullptr);
    return id;
}

bool EqualsNoCase(const std::string& a, const char* b) {
    return ZMBSameName(a.c_str(), b);
}

}  // namespace

// Works in two stages: the candidates are tried until one yields matrices, then every matrix must
// become a document before any ID is given out. Returns S_OK or E_FAIL, each failure being
// reported first.
int32_t ImportFile(const VQImportRequest& request, CVQStatus* ctx) {
    if (EqualsNoCase(request.extension, ".zip") || request.path.empty() ||
        !std::ifstream(request.path, std::ios::binary)) {
        ReportFileError(false, request.wide,
                        EqualsNoCase(request.extension, ".zip") ? "compressed archives are not read"
                                                                : "the file cannot be read",
                        request.show, ctx);
        return E_FAIL;
    }
    if (request.dataID) *request.dataID = 0;
    CVQKestrola& host = Host();
    // The row count marks where this import's objects begin; each later exit trims the host back
    // to it. Waiting messages are drawn off here so that an older one is not reported as this
    // file's error.
    const size_t rows = host.RowCount();
    host.TakeMessages();

    // Only the data matrices a filter delivers are data: a record of another
    // class (a filter, a commander) in a damaged or foreign file is passed over.
    std::vector<IZMBDataMatrix*> matrices;
    int32_t used = -1;
    for (int32_t index = 0; index < static_cast<int32_t>(std::size(kCandidates)); ++index) {
        const Candidate& c = kCandidates[index];
        if (c.spcOnly && !EqualsNoCase(request.extension, ".spc")) continue;
        IZMBObject* filter = nullptr;
        if (FAILED(host.GetObject(c.filter, nullptr, &filter, nullptr, nullptr)) || !filter) continue;
        int32_t reserved = 0, count = 0;
        IZMBObject** objects = nullptr;
        // The result of Load is not consulted; only the objects it hands over decide whether the
        // filter served.
        static_cast<IZMBFileFilter*>(filter)->Load(request.path.c_str(), &reserved, &objects, &count);
        for (int32_t i = 0; objects && i < count; ++i) {
            const char* className = nullptr;
            if (objects[i] &&
                SUCCEEDED(host.GetObjectInfo(objects[i], nullptr, &className, nullptr, nullptr,
                                             nullptr, nullptr, nullptr)) &&
                className && ZMBSameName(className, "DataMatrix"))
                matrices.push_back(static_cast<IZMBDataMatrix*>(objects[i]));
        }
        if (!matrices.empty()) {
            used = index;
            break;
        }
    }
    if (used < 0) {
        std::vector<std::string> messages = host.TakeMessages();
        host.TrimObjects(rows);
        ReportFileError(false, request.wide,
                        messages.empty() ? "the file is damaged or not of a format Kestrola reads"
                                         : messages.front(),
                        request.show, ctx);
        return E_FAIL;
    }

    std::vector<int32_t> made;
    const int32_t count = static_cast<int32_t>(matrices.size());
    for (IZMBDataMatrix* matrix : matrices) {
        const int32_t id = BuildDocument(matrix, used, count, request, ctx);
        if (id <= 0) {
            // BuildDocument has already removed the one that failed, so only the finished ones
            // before it are left to remove.
            for (int32_t done : made) DataNode(ctx, done).Remove(1);
            host.TrimObjects(rows);
            ReportFileError(false, request.wide, "not enough memory for its data", request.show, ctx);
            return E_FAIL;
        }
        made.push_back(id);
    }
    // The matrices belong to the host's objects, so this must wait until the last document is
    // built.
    host.TrimObjects(rows);

    IVQRoot* root = ExchangeRoot();
    for (int32_t id : made) {
        // Each pass overwrites the single ID, so documents 7, 8 and 9 leave 9 there. The list
        // takes IDs only while it has room; those beyond its size are still shown.
        if (request.dataID) *request.dataID = id;
        VQIdList* list = request.ids;
        if (list && list->ids && list->filled && *list->filled >= 0 &&
            *list->filled < list->size)
            list->ids[(*list->filled)++] = id;
        if (request.show)
            root->DataOperation(VQD_SHOW, id, ctx, nullptr, nullptr, 0, nullptr, nullptr, nullptr);
    }
    return S_OK;
}
