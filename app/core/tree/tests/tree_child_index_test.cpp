#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "app/core/tree/tests/tree_test_support.h"
#include "app/core/tree/tree_child_index.h"
#include "app/core/tree/tree_files.h"

namespace {

using TreeChildIndex = TreeTest;

int32_t ChildKey(int i) {
    return static_cast<int32_t>(GetHash(("child" + std::to_string(i)).c_str()));
}

// A branch of count children "child<i>" holding i.
void Fill(const CVQVar& branch, int count) {
    for (int i = 0; i < count; ++i) branch[ChildKey(i)] = i;
}

// Every key of the branch leads to its first child with that key, the same
// answer a scan of the children gives, and the index agrees with the scan.
void ExpectFoundAsScanned(CVQTree& tree, const CVQVar& branch) {
    VQResolution at;
    ASSERT_TRUE(tree.Resolve(branch, false, VQT_GET_INT, at));
    const int32_t n = branch.GetSize();
    std::vector<int32_t> keys;
    for (int32_t i = 0; i < n; ++i) keys.push_back(branch[i].GetID());
    for (int32_t i = 0; i < n; ++i) {
        if (static_cast<uint32_t>(keys[i]) < static_cast<uint32_t>(VQ_FIRST_KEY)) continue;
        int32_t first = 0;
        while (keys[first] != keys[i]) ++first;
        EXPECT_EQ(int32_t(branch[keys[i]]), int32_t(branch[first])) << "key of child " << i;
        EXPECT_EQ(branch[keys[i]].Exists(), 1);
    }
    EXPECT_TRUE(ChildIndexAgrees(*at.pNode));
}

bool Indexed(CVQTree& tree, const CVQVar& branch) {
    VQResolution at;
    return tree.Resolve(branch, false, VQT_GET_INT, at) && HasChildIndex(*at.pNode);
}

struct Change {
    const char* name;
    std::function<void(const CVQVar& branch)> apply;
};

// Each change of the children, on branches scanned (3), at the threshold and
// well above it, after the index was made by lookups.
TEST_F(TreeChildIndex, LookupsAgreeWithAScanAfterEveryChange) {
    const std::vector<Change> changes = {
        {"append with lookups between",
         [](const CVQVar& b) {
             for (int i = 100; i < 180; ++i) {
                 b[ChildKey(i)] = i;
                 EXPECT_EQ(int32_t(b[ChildKey(i)]), i);
                 const int earlier = 100 + (i - 100) / 2;
                 EXPECT_EQ(int32_t(b[ChildKey(earlier)]), earlier);
             }
         }},
        {"rename to a new key",
         [](const CVQVar& b) {
             b[ChildKey(1)].Call(ChildKey(500), nullptr, 0, VQT_SET_KEY);
             EXPECT_EQ(b[ChildKey(1)].Exists(), 0);
             EXPECT_EQ(int32_t(b[ChildKey(500)]), 1);
         }},
        {"rename to a key a later child holds",
         [](const CVQVar& b) {
             const int32_t last = b.GetSize() - 1;
             b[last].Call(ChildKey(0), nullptr, 0, VQT_SET_KEY);
             EXPECT_EQ(int32_t(b[ChildKey(0)]), 0);  // the first keeps answering
             b[ChildKey(0)].Remove(1);
             EXPECT_EQ(int32_t(b[ChildKey(0)]), last);  // now the other one
         }},
        {"rename an earlier child to a later one's key",
         [](const CVQVar& b) {
             const int32_t last = b.GetSize() - 1;
             b[0].Call(ChildKey(last), nullptr, 0, VQT_SET_KEY);
             EXPECT_EQ(int32_t(b[ChildKey(last)]), 0);
         }},
        {"remove one in the middle",
         [](const CVQVar& b) {
             const int32_t mid = b.GetSize() / 2;
             b[ChildKey(mid)].Remove(1);
             EXPECT_EQ(b[ChildKey(mid)].Exists(), 0);
             EXPECT_EQ(int32_t(b[ChildKey(mid + 1)]), mid + 1);
         }},
        {"remove several from the second on",
         [](const CVQVar& b) {
             const int32_t n = b.GetSize();
             b[1].Remove(n > 4 ? 3 : 1);
             EXPECT_EQ(b[ChildKey(1)].Exists(), 0);
             EXPECT_EQ(int32_t(b[ChildKey(n - 1)]), n - 1);
         }},
        {"remove the last, then add it again",
         [](const CVQVar& b) {
             const int32_t last = b.GetSize() - 1;
             b[ChildKey(last)].Remove(1);
             EXPECT_EQ(b[ChildKey(last)].Exists(), 0);
             b[ChildKey(last)] = 77;
             EXPECT_EQ(int32_t(b[ChildKey(last)]), 77);
         }},
        {"move forward and back",
         [](const CVQVar& b) {
             b[ChildKey(0)].Call(2, nullptr, 0, VQT_MOVE);
             EXPECT_EQ(b[2].GetID(), ChildKey(0));
             EXPECT_EQ(int32_t(b[ChildKey(0)]), 0);
             b[ChildKey(2)].Call(-1, nullptr, 0, VQT_MOVE);
             EXPECT_EQ(int32_t(b[ChildKey(2)]), 2);
         }},
        {"copy over a child taking the source's key",
         [](const CVQVar& b) {
             b[ChildKey(1)].CopyFrom(b[ChildKey(0)], 1);
             EXPECT_EQ(b[ChildKey(1)].Exists(), 0);
             EXPECT_EQ(b[1].GetID(), ChildKey(0));
         }},
        {"positions made beyond the end",
         [](const CVQVar& b) {
             const int32_t n = b.GetSize();
             b[n + 3] = 5;
             EXPECT_EQ(b.GetSize(), n + 4);
             b[ChildKey(900)] = 900;
             EXPECT_EQ(int32_t(b[ChildKey(900)]), 900);
         }},
        {"keys changed through a writing block access",
         [](const CVQVar& b) {
             VQNodeRecord* children = nullptr;
             const int32_t n = b.Call(0, &children, 0, VQT_EDIT_BLOCK);
             ASSERT_GT(n, 1);
             children[1].nKey = ChildKey(600);
             b.Release(children, VQT_EDIT_BLOCK);
             EXPECT_EQ(int32_t(b[ChildKey(600)]), 1);
             EXPECT_EQ(b[ChildKey(1)].Exists(), 0);
         }},
    };
    for (const int count : {3, VQ_CHILD_INDEX_FROM, 40}) {
        for (const Change& change : changes) {
            SCOPED_TRACE(std::string(change.name) + ", " + std::to_string(count) + " children");
            CVQVar branch = root["p"]["b"];  // deep enough to make positions
            branch.Remove(1);
            Fill(branch, count);
            for (int i = 0; i < count; ++i) ASSERT_EQ(int32_t(branch[ChildKey(i)]), i);
            EXPECT_EQ(Indexed(*tree, branch), count >= VQ_CHILD_INDEX_FROM);
            change.apply(branch);
            ExpectFoundAsScanned(*tree, branch);
        }
    }
}

// Copies share the children block and so its index until one side writes.
TEST_F(TreeChildIndex, CopiesFindTheirOwnChildrenAfterEitherWrites) {
    Fill(root["b"], 30);
    ASSERT_EQ(int32_t(root["b"][ChildKey(29)]), 29);
    CVQTree copy;
    copy.Assign(*tree);
    CVQVar other = copy.Root()["b"];
    EXPECT_EQ(int32_t(other[ChildKey(17)]), 17);
    other[ChildKey(3)].Remove(1);
    other[ChildKey(40)] = 40;
    root["b"][ChildKey(5)].Call(ChildKey(41), nullptr, 0, VQT_SET_KEY);
    EXPECT_EQ(other[ChildKey(3)].Exists(), 0);
    EXPECT_EQ(int32_t(other[ChildKey(5)]), 5);
    EXPECT_EQ(root["b"][ChildKey(40)].Exists(), 0);
    EXPECT_EQ(int32_t(root["b"][ChildKey(3)]), 3);
    EXPECT_EQ(int32_t(root["b"][ChildKey(41)]), 5);
    ExpectFoundAsScanned(*tree, root["b"]);
    ExpectFoundAsScanned(copy, other);
}

// A sub-tree written and read back, duplicates included, answers as before.
TEST_F(TreeChildIndex, ChildrenReadFromAFileAreFound) {
    Fill(root["b"], 25);
    root["b"][24].Call(ChildKey(2), nullptr, 0, VQT_SET_KEY);
    ASSERT_NO_FATAL_FAILURE(CopyThroughFile(root["b"], root["back"]));
    ASSERT_EQ(root["back"].GetSize(), 25);
    EXPECT_EQ(int32_t(root["back"][ChildKey(2)]), 2);
    EXPECT_EQ(int32_t(root["back"][ChildKey(23)]), 23);
    ExpectFoundAsScanned(*tree, root["back"]);
}

// Readers of children that stay, and of children a writer adds, renames and
// removes meanwhile: each finds exactly what is there.
TEST_F(TreeChildIndex, ReadersWhileOneWriterChangesTheChildren) {
    constexpr int kStable = 40, kReaders = 6, kRounds = 3000;
    CVQVar branch = root["b"];
    Fill(branch, kStable);
    std::atomic<bool> done{false};
    std::atomic<int> wrong{0};
    std::vector<std::future<void>> readers;
    for (int t = 0; t < kReaders; ++t) {
        readers.push_back(std::async(std::launch::async, [&, t] {
            int i = t;
            while (!done.load(std::memory_order_relaxed)) {
                const int stable = i % kStable;
                if (int32_t(branch[ChildKey(stable)]) != stable) ++wrong;
                // a changing child, if there, holds one of the changing numbers
                const int32_t value = branch[ChildKey(1000 + i % 64)].Get(1000);
                if (value < 1000 || value >= 1064) ++wrong;
                ++i;
            }
        }));
    }
    for (int r = 0; r < kRounds; ++r) {
        const int a = 1000 + r % 64, b = 1000 + (r + 17) % 64;
        branch[ChildKey(a)] = a;
        if (r % 3 == 0) branch[ChildKey(a)].Remove(1);
        if (r % 5 == 0 && branch[ChildKey(b)].Exists() == 0)
            branch[ChildKey(a)].Call(ChildKey(b), nullptr, 0, VQT_SET_KEY);
        if (r % 7 == 0) branch[ChildKey(r % kStable)].Call(r % 2 ? 1 : -1, nullptr, 0, VQT_MOVE);
    }
    done = true;
    for (auto& reader : readers)
        ASSERT_EQ(reader.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(wrong.load(), 0);
    ExpectFoundAsScanned(*tree, branch);
}

}  // namespace
