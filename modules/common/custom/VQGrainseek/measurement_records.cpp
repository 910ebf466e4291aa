// What the sequencer measured on the particles: the trigger hook follows its
// acquisitions, and the bookkeeping gathers their spectra into one collection
// document, links it to the image and saves images and maps by name.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>

#include "grainseek.h"
#include "measurement_names.h"
#include "sdk/vq_codes.h"
#include "platform/os/folders.h"
#include "platform/os/text.h"
#include "sdk/vq_data_codes.h"
#include "sdk/vq_matrix_access.h"

namespace {

constexpr int32_t kFinishedBit = 16;

// Appends id to "Depends"/<image>/"Particle" unless it already is the last entry.
void LinkToImage(CVQStatus* ctx, int32_t image, int32_t id) {
    const CVQVar list = CurrentRoot(ctx)["Depends"][image]["Particle"];
    const int32_t n = list.GetSize();
    if (n > 0 && static_cast<int32_t>(list[n - 1]) == id) return;
    list[n] = id;
}

void CopySelection(const CVQVar& from, const CVQVar& to) {
    for (const char* name : {"SelMode", "ClassMode"}) {
        to[name].Remove(1);
        if (from[name].Exists())
            to[name].CopyFrom(from[name]);
        else
            to[name] = 0;
    }
}

// Spectrum length (axis 1) and number of rows of a document's values.
struct Shape {
    int32_t dims = 0, length = 0, rows = 0;
};

Shape ShapeOf(const CVQVar& data) {
    Shape s;
    CVQVar path = data;
    int32_t lengths[VQ_MAX_AXES] = {};
    int32_t highest = 0;
    Root()->GetMatrixSize(&path, &highest, lengths, nullptr, nullptr, nullptr);
    s.dims = highest;
    s.length = data["Matrix"]["Axis"][1]["Values"].Call(0, nullptr, 0, VQT_GET_BLOCK_SIZE);
    const int32_t total = data["Matrix"]["Axis"][0]["Values"].Call(0, nullptr, 0, VQT_GET_BLOCK_SIZE);
    s.rows = s.length > 0 ? total / s.length : 0;
    const int32_t maxRow = data["Temp"]["MaxRow"].Get(-1);
    // In 64 bits: the largest "MaxRow" limits nothing instead of wrapping.
    if (maxRow != -1 && int64_t{maxRow} + 1 < s.rows) s.rows = std::max(maxRow + 1, 0);
    return s;
}

// Saves under the experiment's name: the file name is cleaned (not the folder,
// whose separators the cleaning would take for bad characters), and a name
// without a folder goes to the user's data folder.
void Save(CVQStatus* ctx, int32_t id, const std::u16string& file) {
    std::filesystem::path path(kestrola::os::utf16ToUtf8(file));
    std::u16string leaf = kestrola::os::utf8ToUtf16(path.filename().string());
    Root()->RootCall(VQR_CLEAN_FILE_NAME, ctx, 0, 0, leaf.data(), nullptr, nullptr, nullptr);
    leaf.resize(std::char_traits<char16_t>::length(leaf.c_str()));
    std::filesystem::path folder = path.parent_path();
    if (folder.is_relative()) folder = kestrola::os::userDataFolder() / folder;
    const std::u16string target =
        kestrola::os::utf8ToUtf16((folder / kestrola::os::utf16ToUtf8(leaf)).string());
    Root()->DataOperation(VQD_SAVE, id, ctx, nullptr, nullptr, 0, target.c_str(), nullptr, nullptr);
}

void CloseData(CVQStatus* ctx, int32_t id) {
    Root()->DataOperation(VQD_CLOSE, id, ctx, nullptr, nullptr, 0, nullptr, nullptr, nullptr);
}

// The collection's point axis: "Points" 1 ... n.
void WritePointAxis(const CVQVar& c, int32_t n) {
    const CVQVar axis = c["Matrix"]["Axis"][2];
    axis["Type"] = "Points";
    axis["Label"] = "Particle";
    axis["Unit"] = "Index";
    std::vector<float> values(static_cast<size_t>(std::max(n, 1)));
    for (int32_t i = 0; i < n; ++i) values[i] = static_cast<float>(i + 1);
    WriteBlock(axis["Values"], VQ_FLOAT, values.data(), n, sizeof(float));
}

// Room for `rows` spectra of `length` in C's values, keeping what it held in
// rows of `oldLength` (its spectrum length before a longer axis replaces it).
// A size the tree cannot hold leaves the values as they were.
bool Reallocate(const CVQVar& c, int32_t oldLength, int32_t length, int32_t rows) {
    const int64_t count = int64_t{length} * rows;
    if (length <= 0 || rows <= 0 || count > INT32_MAX) return false;
    const CVQVar values = c["Matrix"]["Axis"][0]["Values"];
    std::vector<float> old;
    ReadFloats(values, old);
    void* block = nullptr;
    if (values.Call(VQ_FLOAT, &block, static_cast<int32_t>(count), VQT_NEW_BLOCK) != count || !block) {
        if (block) values.Release(block, VQT_NEW_BLOCK);
        return false;
    }
    auto* grown = static_cast<float*>(block);
    std::fill_n(grown, static_cast<size_t>(count), 0.0f);
    if (oldLength > 0)
        for (size_t r = 0; r < old.size() / oldLength && r < static_cast<size_t>(rows); ++r)
            std::copy_n(old.begin() + r * oldLength, std::min(oldLength, length),
                        grown + r * length);
    values.Release(block, VQT_NEW_BLOCK);
    return true;
}

// Map types: the average of A's rows into C's row `row`; point spectra: A's
// rows into C from `row` on. Returns the highest row written.
void FillCollection(const CVQVar& a, const CVQVar& c, int32_t mapType, int32_t row,
                    CVQStatus* ctx) {
    const Shape as = ShapeOf(a), cs = ShapeOf(c);
    std::vector<float> av, cv;
    ReadFloats(a["Matrix"]["Axis"][0]["Values"], av);
    ReadFloats(c["Matrix"]["Axis"][0]["Values"], cv);
    if (as.length <= 0 || cs.length <= 0) return;
    const int32_t cRows = static_cast<int32_t>(cv.size()) / cs.length;
    const int32_t n = std::min(as.length, cs.length);
    const CVQVar probe = CurrentRoot(ctx)["Cursors"]["Probe"]["Values"][0]["Points"][0];
    if (mapType == 0) {
        // The newest row filled: A's last row shown (its "MaxRow" while it
        // is being acquired, else its last row).
        const int32_t k = as.rows - 1;
        // Only spectra held as floats are copied (none of another kind).
        const int32_t aRows = std::min<int32_t>(as.rows, static_cast<int32_t>(av.size() / as.length));
        for (int32_t r = 0; r < aRows && row + r < cRows; ++r)
            std::copy_n(av.begin() + static_cast<size_t>(r) * as.length, n,
                        cv.begin() + static_cast<size_t>(row + r) * cs.length);
        WriteBlock(c["Matrix"]["Axis"][0]["Values"], VQ_FLOAT, cv.data(), static_cast<int32_t>(cv.size()),
                   sizeof(float));
        c["Temp"]["MaxRow"] = row + k;
        probe = row + k;
        return;
    }
    // A masked map holds its acquired points among lines it never measured:
    // only the lines its "Mask" (or "Real" table) selects are averaged.
    std::vector<double> sum(static_cast<size_t>(n), 0.0);
    int32_t counted = 0;
    if (!av.empty()) {  // floats only
        const CVQVar axis = a["Matrix"]["Axis"][0];
        const CVQVar values = axis["Values"], mask = axis["Mask"], real = axis["Real"];
        void* block = nullptr;
        values.Call(VQ_FLOAT, &block, 0, VQT_GET_BLOCK);
        int32_t points = as.length;
        CVQMatrixAccess reader(&values, static_cast<float*>(block), VQT_GET_BLOCK, VQ_FLOAT, &points,
                               mask.Exists() ? &mask : nullptr, real.Exists() ? &real : nullptr);
        int32_t lines = as.rows;
        for (int32_t r = 0; block && r < as.rows; ++r) {
            int32_t flags = VQMA_COMPACT;
            const float* line = reader.GetLine(r, nullptr, nullptr, as.length, &lines, nullptr, &flags);
            if (!line) break;
            for (int32_t i = 0; i < n; ++i) sum[i] += line[i];
            ++counted;
        }
    }
    if (counted > 1)
        for (double& v : sum) v /= counted;
    if (row < cRows)
        for (int32_t i = 0; i < n; ++i) cv[static_cast<size_t>(row) * cs.length + i] = static_cast<float>(sum[i]);
    WriteBlock(c["Matrix"]["Axis"][0]["Values"], VQ_FLOAT, cv.data(), static_cast<int32_t>(cv.size()),
               sizeof(float));
    c["Temp"]["MaxRow"] = row;
    probe = row;
}

}  // namespace

int32_t OnAcqTrigger(void* object, intptr_t event, intptr_t dataID, CVQStatus* ctx) {
    auto& m = *static_cast<CVQManager*>(object);
    const CVQVar temp = LocalsOf(ctx)["Temp"];
    if (!(static_cast<int32_t>(temp["Measurement"]) & 1)) return 0;
    const int32_t id = static_cast<int32_t>(dataID);
    CVQLock lock(&m.m_Lock);
    switch (event) {
        case 2:
            CopySelection(DataNode(ctx, m.m_nMeasuredID), DataNode(ctx, id));
            break;
        case 3:
            temp["AcqID"] = id;
            ++m.m_nAcqCount;
            break;
        case 9: {
            if (m.m_nMapType != 0) break;
            const int32_t acqID = temp["AcqID"].Get(-1);
            m.m_nBookID = acqID;
            const CVQVar acquired = DataNode(ctx, acqID);
            if (!acquired.Exists()) break;
            acquired["SubType"] = "Particle";
            if (m.m_nExpType == 0) LinkToImage(ctx, m.m_nMeasuredID, acqID);
            break;
        }
        default:
            break;
    }
    return 0;
}

int32_t RecordParticleMeasurement(CVQManager& m, int32_t mode, const char16_t* name,
                                  CVQStatus* ctx) {
    CVQLock lock(&m.m_Lock);
    if (mode == 0 && m.m_nAcqCount == m.m_nLastAcqCount) return 0;
    m.m_nLastAcqCount = m.m_nAcqCount;
    const std::u16string base = name ? name : u"";
    const int32_t acqID = LocalsOf(ctx)["Temp"]["AcqID"].Get(-1);
    const CVQVar a = DataNode(ctx, acqID);
    const CVQVar image = DataNode(ctx, m.m_nMeasuredID);
    Shape as = ShapeOf(a);
    const CVQVar pointAxis = a["Matrix"]["Axis"][2];
    if (as.dims == 2 && std::string(pointAxis["Type"].GetString().c_str()) == "Points" &&
        !pointAxis["Label"].Exists()) {
        pointAxis["Label"] = "Particle";
        pointAxis["Unit"] = "Index";
    }
    if (m.m_nMapType == 0 && m.m_nTileX < 0 && m.m_nExpType != 0) {
        if (mode & 1) {
            // Without an acquisition document there is nothing to mark or link.
            if (a.Exists()) {
                a["Mode"] |= kFinishedBit;
                LinkToImage(ctx, m.m_nMeasuredID, acqID);
            }
            Save(ctx, m.m_nMeasuredID, base + u"_map_particle.k6i");
        }
        return 0;
    }
    if (!a.Exists()) return 0;
    CVQVar c = DataNode(ctx, m.m_nBookID);
    const Shape cs0 = ShapeOf(c);
    const bool longer = c.Exists() && as.dims == 2 && cs0.dims == 2 && as.length > cs0.length;
    bool rebuilt = false;
    if (!(m.m_nBookID != 0 && c.Exists() && !m.m_bMeasured && !longer)) {
        if (as.dims == 0) return 0;
        int32_t oldLength = cs0.length;
        const bool duplicated = m.m_nBookID == 0 || !c.Exists();
        if (duplicated) {
            CVQVar copy;
            int32_t copyID = -1;
            if (FAILED(Root()->DataOperation(VQD_DUPLICATE, acqID, ctx, &copy, &copyID, 0, nullptr,
                                             nullptr, nullptr)) ||
                copyID < 0)
                return E_FAIL;
            m.m_nBookID = copyID;
            c = DataNode(ctx, copyID);
            for (const char* table : {"Real", "Values", "Mask"}) c["Matrix"]["Axis"][0][table].Remove(1);
            oldLength = 0;
        }
        const int32_t length = std::max(ShapeOf(c).length, as.length);
        const int32_t rows = m.m_nPointsSent + m.m_nPointsTotal;
        // The measured flag stays set and the spectra axis unchanged until
        // the values have room, so a failed pass is rebuilt by the next one.
        if (!Reallocate(c, oldLength, length, std::max(rows, 1))) return E_FAIL;
        m.m_bMeasured = false;
        if (longer && !duplicated) {
            c["Matrix"]["Axis"][1].Remove(1);
            c["Matrix"]["Axis"][1].CopyFrom(a["Matrix"]["Axis"][1]);
        }
        c["Matrix"]["Axis"][2].Remove(1);
        WritePointAxis(c, rows);
        c["Matrix"]["Axis"][3].Remove(1);
        CopySelection(image, c);
        rebuilt = true;
    }
    const int32_t cID = m.m_nBookID;
    const int32_t row = m.m_nMapType == 0 ? m.m_nPointsTotal : m.m_nPointsTotal + m.m_nParticleRank;
    if (m.m_nMapType <= 3) FillCollection(a, c, m.m_nMapType, row, ctx);
    if (m.m_nMapType != 0 && m.m_nMapType <= 3) CopySelection(image, c);
    if (m.m_nMapType <= 3 && rebuilt) {
        c["SubType"] = "Particle";
        LinkToImage(ctx, m.m_nMeasuredID, cID);
        Root()->DataOperation(VQD_SHOW, cID, ctx, nullptr, nullptr, 0, nullptr, nullptr, nullptr);
    }
    if (mode & 1) {
        if (m.m_nMapType != 1) c["Temp"]["MaxRow"].Remove(1);
        c["Mode"] |= kFinishedBit;
        LinkToImage(ctx, m.m_nMeasuredID, cID);
        if (m.m_nExpType != 0 && (m.m_nExpFlags & 2))
            Save(ctx, m.m_nMeasuredID, ParticleImageName(base, m.m_nTileX, m.m_nTileY));
        // The acquisition that became the collection itself stays open.
        const bool closable = acqID != cID;
        if (m.m_nMapType == 2 || m.m_nMapType == 3) {
            Save(ctx, acqID, ParticleMapName(base, m.m_nTileX, m.m_nTileY, m.m_nParticleIndex));
            if (closable) CloseData(ctx, acqID);
        } else if (closable && ((m.m_nMapType >= 1 && m.m_nMapType <= 3) ||
                                (m.m_nMapType == 0 && m.m_nExpType != 0))) {
            CloseData(ctx, acqID);
        }
    }
    return 0;
}
