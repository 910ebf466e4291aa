#pragma once
// A fresh tree and document store per test, with data builders and a digest
// of a sub-tree that compares values, not stamps or block addresses.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/core/tree/tree_object.h"
#include "app/core/tree/tree_paging.h"
#include "app/core/tree/tree_state.h"
#include "app/data/documents.h"
#include "app/data/tree_values.h"
#include "platform/os/files.h"
#include "platform/os/text.h"
#include "sdk/vq_matrix_access.h"

namespace testdocs {

inline int32_t Key(const char* name) {
    return static_cast<int32_t>(GetHash(name));
}

inline void setFloats(const CVQVar& node, const std::vector<float>& values) {
    BlockAccess block(node, VQT_NEW_BLOCK, VQ_FLOAT, static_cast<int32_t>(values.size()));
    ASSERT_TRUE(block.isFloats());
    std::copy(values.begin(), values.end(), block.floats());
}

inline std::vector<float> floatsOf(const CVQVar& node) {
    BlockAccess block(node, VQT_GET_BLOCK);
    if (!block.isFloats()) return {};
    return std::vector<float>(block.floats(), block.floats() + block.count());
}

// Lines of `points` floats written through line access into a block
// allocated with the paging code: beyond 65,536 elements its tail lies in a
// page file and only the first 65,536 stay in memory.
inline void setPagedFloats(const CVQVar& node, const std::vector<float>& values, int32_t points) {
    const auto count = static_cast<int32_t>(values.size());
    void* block = nullptr;
    ASSERT_EQ(node.Call(VQ_FLOAT, &block, count, VQT_NEW_BLOCK_PAGED), count);
    int32_t linePoints = points;
    CVQMatrixAccess access(&node, static_cast<float*>(block), VQT_NEW_BLOCK_PAGED, VQ_FLOAT,
                           &linePoints);
    int32_t lines = count / points;
    for (int32_t n = 0; n < count / points; ++n) {
        float* line = access.GetLine(n, nullptr, nullptr, points, &lines, nullptr, nullptr);
        ASSERT_NE(line, nullptr);
        std::copy(values.begin() + int64_t(n) * points, values.begin() + int64_t(n + 1) * points,
                  line);
    }
}

// The floats of a block read line by line without paging it in.
inline std::vector<float> pagedFloatsOf(const CVQVar& node, int32_t points) {
    void* block = nullptr;
    const int32_t count = node.Call(VQ_FLOAT, &block, 0, VQT_GET_BLOCK_PAGED);
    if (!block) return {};
    int32_t linePoints = points;
    CVQMatrixAccess access(&node, static_cast<float*>(block), VQT_GET_BLOCK_PAGED, VQ_FLOAT,
                           &linePoints);
    std::vector<float> out;
    int32_t lines = count / points;
    for (int32_t n = 0; n < count / points; ++n) {
        const float* line = access.GetLine(n, nullptr, nullptr, points, &lines, nullptr, nullptr);
        if (!line) return {};
        out.insert(out.end(), line, line + points);
    }
    return out;
}

// Whether the float block of a node keeps its tail in a page file.
inline bool isPaged(const CVQVar& node) {
    void* block = nullptr;
    node.Call(VQ_FLOAT, &block, 0, VQT_GET_BLOCK_PAGED);
    if (!block) return false;
    const bool paged =
        VQPagingStore::Instance().IsPaged(BlockHeaderOf(static_cast<const uint8_t*>(block)));
    node.Release(block, VQT_GET_BLOCK_PAGED);
    return paged;
}

inline std::vector<float> ramp(int n, float start, float step) {
    std::vector<float> v(n);
    for (int i = 0; i < n; ++i) v[i] = start + step * i;
    return v;
}

// Text description of a sub-tree: keys, kinds and values, with block bytes
// hashed. Nodes named in `skip` are left out.
inline void describe(const CVQVar& node, std::string& out, const std::vector<int32_t>& skip,
                     int depth = 0) {
    const int32_t kind = node.GetKind();
    char line[96];
    // The root's own key is its data ID, which every open renews.
    const unsigned key = depth == 0 ? 0u : unsigned(node.GetID());
    std::snprintf(line, sizeof line, "%d:%08x:%x=", depth, key, unsigned(kind));
    out += line;
    switch (kind & VQ_KIND_MASK) {
        case VQ_INT:
            out += std::to_string(static_cast<int32_t>(node));
            break;
        case VQ_DOUBLE:
            std::snprintf(line, sizeof line, "%.17g", node.Get(0.0));
            out += line;
            break;
        case VQ_TEXT:
            out += node.GetString().c_str();
            break;
        case VQ_WTEXT: {
            const std::u16string w = node.GetWString().c_str();
            for (char16_t c : w) out += std::to_string(int(c)) + ".";
            break;
        }
        case VQ_PAIR: {
            const VQPoint p = node.GetPoint();
            std::snprintf(line, sizeof line, "%g,%g", p.x, p.y);
            out += line;
            break;
        }
        case VQ_BRANCH: {
            out += "{";
            const int32_t n = node.GetSize();
            for (int32_t i = 0; i < n; ++i) {
                const CVQVar child = node[i];
                if (std::find(skip.begin(), skip.end(), child.GetID()) != skip.end()) continue;
                describe(child, out, skip, depth + 1);
            }
            out += "}";
            break;
        }
        default: {
            BlockAccess block(node, VQT_GET_BLOCK);
            const auto* bytes = static_cast<const uint8_t*>(block.data());
            uint64_t h = 1469598103934665603ull;
            const int32_t k = kind & VQ_KIND_MASK;
            const int32_t size = k == VQ_RGB ? 3 : (k == VQ_PIXEL || k == VQ_FLOAT) ? 4 : 1;
            const size_t total = block.data() ? size_t(block.count()) * size_t(size) : 0;
            for (size_t i = 0; i < total; ++i) h = (h ^ bytes[i]) * 1099511628211ull;
            out += std::to_string(block.count()) + "#" + std::to_string(h);
        }
    }
    out += ";";
}

inline std::string digest(const CVQVar& node, const std::vector<int32_t>& skip = {}) {
    std::string out;
    describe(node, out, skip);
    return out;
}

class DocumentsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetTreeStateForTests();
        tree = std::make_unique<CVQTree>();
        docs = std::make_unique<CVQDocuments>();
        ctx.data = tree->Root();
        ctx.config = tree->Root()["Setup"];
        folder = std::filesystem::temp_directory_path() /
                 ("kestrola-data-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder);
    }
    void TearDown() override {
        docs.reset();
        tree.reset();
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }

    std::u16string file(const char* name) const {
        return kestrola::os::utf8ToUtf16((folder / name).string());
    }

    HRESULT op(int32_t code, int32_t id, int32_t* outId = nullptr, int32_t param = 0,
               const void* text = nullptr, const void* list = nullptr, VQIdList* ids = nullptr) {
        return docs->DataOperation(code, id, &ctx, nullptr, outId, param, text, list, ids);
    }

    int32_t newData() {
        int32_t id = -1;
        op(VQD_NEW_ID, 0, &id);
        return id;
    }

    CVQVar data(int32_t id) const { return ctx.data["Datas"][id]; }

    // A spectrum of `points` points with a spectral axis in nm.
    int32_t newSpectrum(int points, const char* title = "spec") {
        const int32_t id = newData();
        const CVQVar d = data(id);
        d["Type"] = "Spectrum";
        d["Title"] = kestrola::os::utf8ToUtf16(title).c_str();
        setFloats(d["Matrix"]["Axis"][0]["Values"], ramp(points, 100, 1));
        setFloats(d["Matrix"]["Axis"][1]["Values"], ramp(points, 500, 0.5f));
        return id;
    }

    static std::vector<float> mapValues(int nx, int ny, int points) {
        std::vector<float> values(size_t(nx) * ny * points);
        for (size_t i = 0; i < values.size(); ++i) {
            values[i] = float((i * 7919) % 4093) + float(i % points) * 0.25f;
        }
        return values;
    }

    // A map of nx x ny spectra; paged, its values keep their tail in a page
    // file (as after an acquisition or any paged edit).
    int32_t newMap(int nx, int ny, int points, bool paged = false) {
        const int32_t id = newData();
        const CVQVar d = data(id);
        d["Type"] = "SpIm";
        d["Title"] = u"map";
        const std::vector<float> values = mapValues(nx, ny, points);
        if (paged) {
            setPagedFloats(d["Matrix"]["Axis"][0]["Values"], values, points);
        } else {
            setFloats(d["Matrix"]["Axis"][0]["Values"], values);
        }
        setFloats(d["Matrix"]["Axis"][1]["Values"], ramp(points, 100, 1));
        setFloats(d["Matrix"]["Axis"][2]["Values"], ramp(nx, 0, 2));
        setFloats(d["Matrix"]["Axis"][3]["Values"], ramp(ny, 0, 3));
        return id;
    }

    std::unique_ptr<CVQTree> tree;
    std::unique_ptr<CVQDocuments> docs;
    VQDataContext ctx;
    std::filesystem::path folder;
};

}  // namespace testdocs
