#include <gtest/gtest.h>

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
