#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "sdk/vq_tree.h"

namespace {

// Records every call so the accessors' codes and places can be checked.
class RecordingTree final : public IVQTree {
public:
    struct Call {
        int32_t code;
        int32_t count;
        bool hasInOut, hasOptions, hasSecond;
    };
    std::vector<Call> calls;
    int32_t TreeCall(const CVQVar* path, int32_t code, void* inOut, void* options,
                     void* second) override {
        calls.push_back(
            {code, path->m_nCount, inOut != nullptr, options != nullptr, second != nullptr});
        return 0;
    }
};

TEST(NodePaths, AccessorsAreOneCallEach) {
    RecordingTree tree;
    CVQVar root(&tree);
    CVQVar v = root["a"][3];
    (void)int32_t(v);
    v.Get(-1);
    (void)double(v);
    v = 1;
    v = 2.0;
    v = "t";
    v = u"w";
    v.Exchange(1, 2);
    v.SetDefault(1);
    v += 1;
    v |= 1;
    v.GetSize();
    v.GetStamp();
    v.GetKind();
    v.Exists();
    v.Remove(1);
    v.CopyFrom(root);
    v.GetPoint();
    const int32_t expected[] = {0, 0, 5, 1, 6, 22, 25, 1, 19, 27, 3, 8, 7, 18, 16, 10, 9, 33};
    ASSERT_EQ(tree.calls.size(), std::size(expected));
    for (size_t i = 0; i < tree.calls.size(); ++i) {
        EXPECT_EQ(tree.calls[i].code, expected[i]) << i;
        EXPECT_EQ(tree.calls[i].count, 2) << i;
    }
    EXPECT_FALSE(tree.calls[0].hasInOut);
    EXPECT_TRUE(tree.calls[7].hasOptions);
}

TEST(NodePaths, TheRemainingAccessorsAndTheirPlaces) {
    struct Tree final : IVQTree {
        std::vector<int32_t> codes;
        int32_t TreeCall(const CVQVar*, int32_t code, void* inOut, void* options,
                         void* second) override {
            codes.push_back(code);
            if (code == VQT_GET_PAIR) {
                auto* pair = static_cast<float*>(inOut);
                EXPECT_EQ(pair[0], 0.0f);  // the place comes zeroed
                pair[0] = 1.5f;
                pair[1] = 2.5f;
            }
            if (code == VQT_RELEASE_BLOCK) {
                EXPECT_EQ(*static_cast<int32_t*>(options), VQT_GET_BLOCK);
                EXPECT_EQ(*static_cast<int32_t*>(second), 7);
            }
            if (code == 40) {  // the generic call: the kind's place, the block place, the count
                EXPECT_EQ(*static_cast<int32_t*>(inOut), VQ_FLOAT);
                EXPECT_EQ(*static_cast<int32_t*>(second), 12);
                *static_cast<void**>(options) = this;
                return 12;
            }
            return code == VQT_XOR_INT ? 6 : code == VQT_AND_INT ? 2 : 0;
        }
    } tree;
    CVQVar v = CVQVar(&tree)["n"];
    EXPECT_EQ(v ^= 3, 6);
    EXPECT_EQ(v &= 3, 2);
    const VQPoint pair = v.GetPoint();
    EXPECT_EQ(pair.x, 1.5f);
    EXPECT_EQ(pair.y, 2.5f);
    v.SetPoint(VQPoint{3, 4});
    v.GetID();
    v.SetDefault(1.0);
    v.SetDefault("t");
    v.SetDefault(u"w");
    v.Set(1.0, 1);
    v.Release(&tree, VQT_GET_BLOCK, 7);
    void* block = nullptr;
    EXPECT_EQ(v.Call(VQ_FLOAT, &block, 12, 40), 12);
    EXPECT_EQ(block, &tree);
    const std::vector<int32_t> expected = {2, 4, 33, 34, 17, 20, 23, 26, 6, 14, 40};
    EXPECT_EQ(tree.codes, expected);
}

// A text reference holds the node's text block with one read access, gives
// it back once (code 14, access 11) whichever copy ends it, and reads an
// inline text from its own copy.
TEST(NodePaths, TextReferencesGiveTheirBlockBackOnce) {
    struct Tree final : IVQTree {
        char longText[40] = "a text longer than the node keeps";
        bool inlineNext = false;
        std::vector<std::pair<void*, int32_t>> released;
        int32_t TreeCall(const CVQVar*, int32_t code, void* inOut, void* options,
                         void*) override {
            if (code == VQT_GET_TEXT) {
                auto* ref = static_cast<CVQString*>(inOut);
                if (inlineNext)
                    std::strcpy(ref->m_szText, "short");
                else
                    ref->m_pBlock = longText;
            }
            if (code == VQT_RELEASE_BLOCK)
                released.emplace_back(inOut, *static_cast<int32_t*>(options));
            return 0;
        }
    } tree;
    const CVQVar v = CVQVar(&tree)["t"];
    {
        CVQString text = v.GetString();
        EXPECT_EQ(text.c_str(), tree.longText);
        CVQString moved = std::move(text);
        EXPECT_STREQ(moved.c_str(), tree.longText);
        EXPECT_STREQ(text.c_str(), "");
        EXPECT_TRUE(tree.released.empty());
    }
    ASSERT_EQ(tree.released.size(), 1u);
    EXPECT_EQ(tree.released[0].first, tree.longText);
    EXPECT_EQ(tree.released[0].second, VQT_GET_BLOCK);
    tree.inlineNext = true;
    {
        const CVQString text = v.GetString();
        EXPECT_STREQ(text.c_str(), "short");
    }
    EXPECT_EQ(tree.released.size(), 1u);  // nothing held, nothing given back
    // Through a path that leads nowhere: an empty text, no call answered.
    CVQVar nowhere;
    EXPECT_STREQ(nowhere["t"].GetString().c_str(), "");
    EXPECT_STREQ(reinterpret_cast<const char*>(nowhere["t"].GetWString().c_str()), "");
}

TEST(NodePaths, TwelveComponentsAtMost) {
    RecordingTree tree;
    CVQVar path(&tree);
    for (int i = 0; i < 12; ++i) path = path["x"];
    EXPECT_EQ(path.m_nCount, 12);
    CVQVar longer = path["y"];
    EXPECT_EQ(longer.m_nCount, 12);
    EXPECT_EQ(longer.m_pTree, VQGetEmptyTree());
    EXPECT_EQ(longer.Get(-1), -1);
    EXPECT_EQ(path.m_pTree, &tree);  // the source is never modified
}

TEST(NodePaths, NamesNumbersAndNull) {
    CVQVar root;
    EXPECT_EQ(root["Datas"].m_aKeys[0], static_cast<int32_t>(0x697461D7u));
    EXPECT_EQ(root[4097].m_aKeys[0], 4097);
    EXPECT_EQ(root[static_cast<const char*>(nullptr)].m_aKeys[0], 0);
}

}  // namespace
