#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <future>
#include <limits>
#include <string>
#include <vector>

#include "app/core/tree/tests/tree_test_support.h"
#include "app/core/tree/tree_path_cache.h"

namespace {

// Every test of this program runs with the cache checked: each path found in
// a thread's cache is walked again, and no answer may differ.
class PathCacheChecked : public ::testing::Environment {
public:
    void SetUp() override { SetPathCacheCheckingForTests(true); }
    void TearDown() override {
        EXPECT_EQ(PathCacheDisagreementsForTests(), 0);
        SetPathCacheCheckingForTests(false);
    }
};
[[maybe_unused]] ::testing::Environment* const g_checked =
    ::testing::AddGlobalTestEnvironment(new PathCacheChecked);

// The tests below use the cached answers themselves (checking off).
class TreePathCache : public TreeTest {
protected:
    void SetUp() override {
        TreeTest::SetUp();
        SetPathCacheCheckingForTests(false);
    }
    void TearDown() override {
        SetPathCacheCheckingForTests(true);
        TreeTest::TearDown();
    }

    // What a walk of the path finds now, without any cache: the node's
    // number, or absent when the path leads nowhere.
    static int32_t Walked(CVQTree& in, const CVQVar& path, int32_t absent = -1) {
        VQResolution where;
        if (!in.Resolve(path, false, VQT_GET_INT, where)) return absent;
        return NodeAsInt(*where.pNode);
    }
    static double WalkedDouble(CVQTree& in, const CVQVar& path, double absent = -1.0) {
        VQResolution where;
        if (!in.Resolve(path, false, VQT_GET_DOUBLE, where)) return absent;
        double value = 0;
        NodeAsDouble(*where.pNode, value);
        return value;
    }
};

CVQVar Module(const CVQVar& root) {
    return root["Params"]["Module"];
}

// A path read and written (so both its read and its write entries are made),
// then a change to the tree, then the same path used again: it answers what
// the tree holds now, and a write lands where a walk leads.
TEST_F(TreePathCache, ThePathAnswersWhatTheTreeHoldsAfterAChange) {
    struct Case {
        const char* name;
        std::function<void(CVQTree&, const CVQVar& module)> change;
    };
    const std::vector<Case> cases = {
        {"node removed", [](CVQTree&, const CVQVar& m) { m["G"]["X"].Remove(1); }},
        {"parent removed", [](CVQTree&, const CVQVar& m) { m["G"].Remove(1); }},
        {"earlier sibling removed (positions shift)",
         [](CVQTree&, const CVQVar& m) { m["G"]["A"].Remove(1); }},
        {"node renamed",
         [](CVQTree&, const CVQVar& m) {
             m["G"]["X"].Call(static_cast<int32_t>(GetHash("Z")), nullptr, 0, VQT_SET_KEY);
         }},
        {"earlier sibling renamed to the node's key",
         [](CVQTree&, const CVQVar& m) {
             m["G"]["A"].Call(static_cast<int32_t>(GetHash("X")), nullptr, 0, VQT_SET_KEY);
         }},
        {"node moved before its siblings",
         [](CVQTree&, const CVQVar& m) { m["G"]["X"].Call(-2, nullptr, 0, VQT_MOVE); }},
        {"node replaced by a text", [](CVQTree&, const CVQVar& m) { m["G"]["X"] = "a text"; }},
        {"node replaced by a double", [](CVQTree&, const CVQVar& m) { m["G"]["X"] = 2.75; }},
        {"node replaced by a branch", [](CVQTree&, const CVQVar& m) { m["G"]["X"]["inner"] = 3; }},
        {"parent replaced by a number", [](CVQTree&, const CVQVar& m) { m["G"] = 4; }},
        {"node replaced by a copy",
         [](CVQTree&, const CVQVar& m) {
             m["H"] = 8;
             m["G"]["X"].CopyFrom(m["H"]);
         }},
        {"parent replaced by a copy of another branch",
         [](CVQTree&, const CVQVar& m) {
             m["H"]["X"] = 9;
             m["G"].CopyFrom(m["H"]);
         }},
        {"siblings added until the children move",
         [](CVQTree&, const CVQVar& m) {
             for (int i = 0; i < 200; ++i) m["G"][("S" + std::to_string(i)).c_str()] = i;
         }},
        {"module copied away (its branches shared)",
         [](CVQTree& t, const CVQVar& m) { t.Root()["Saved"].CopyFrom(m); }},
        {"tree assigned from another",
         [](CVQTree& t, const CVQVar&) {
             CVQTree other;
             Module(other.Root())["G"]["X"] = 11;
             Module(other.Root())["G"]["B"] = 12;
             t.Assign(other);
         }},
        {"parent read back from a file",
         [](CVQTree&, const CVQVar& m) {
             m["H"]["X"] = 13;
             ASSERT_NO_FATAL_FAILURE(CopyThroughFile(m["H"], m["G"]));
         }},
        {"root cleared", [](CVQTree& t, const CVQVar&) { t.Root().Remove(1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CVQTree t;
        const CVQVar m = Module(t.Root());
        t.Root()["Saved"] = 0;  // made before: a copy into it moves no children
        m["G"]["A"] = 1;
        m["G"]["X"] = 5;
        m["G"]["B"] = 6;
        const std::vector<CVQVar> paths = {m["G"]["X"], m["G"]["B"], m["G"][1], m["G"]["Z"]};
        for (const CVQVar& p : paths) {
            EXPECT_EQ(p.Get(-1), Walked(t, p));
            if (p.Exists()) p = p.Get(-1);  // the same number: its write entry, no change
        }
        c.change(t, m);
        for (const CVQVar& p : paths) {
            EXPECT_EQ(p.Get(-1), Walked(t, p));
            EXPECT_EQ(p.Get(-1.0), WalkedDouble(t, p));
        }
        // a write after the change goes where a walk leads, and to no copy
        const int32_t saved = Walked(t, t.Root()["Saved"]["G"]["X"]);
        const CVQVar x = m["G"]["X"];
        x = 77;
        EXPECT_EQ(Walked(t, x), 77);
        EXPECT_EQ(x.Get(-1), 77);
        EXPECT_EQ(Walked(t, t.Root()["Saved"]["G"]["X"]), saved);
    }
}

// A write through a cached path renews the stamps of every level, as a walk
// would: the node's, each ancestor's and the root's, the deepest first.
TEST_F(TreePathCache, CachedWritesRenewTheStampsOfEveryLevel) {
    const CVQVar x = Module(root)["G"]["X"];
    x = 1;
    x = 2;  // its write entry exists now
    const int32_t before = root.GetStamp();
    x = 3;
    const int32_t stamps[] = {x.GetStamp(), Module(root)["G"].GetStamp(), Module(root).GetStamp(),
                              root["Params"].GetStamp(), root.GetStamp()};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(stamps[i], before + 1 + i) << i;
    x = 3;  // the same number: nothing renewed
    EXPECT_EQ(root.GetStamp(), stamps[4]);
}

// Cached writes renew stamps as a walk's would at the counter's wrap (the
// deepest level first, the rest from 1 on) and above a "Stamp" level (the
// levels above it keep theirs, the root is renewed).
TEST_F(TreePathCache, CachedWritesAtTheCountersWrapAndBelowAStampLevel) {
    const CVQVar x = Module(root)["G"]["X"];
    x = 1;
    x = 2;
    TreeCounters().nStamp = std::numeric_limits<int32_t>::max() - 1;
    x = 3;
    EXPECT_TRUE(TreeCounters().bWrapped);
    EXPECT_EQ(Module(root)["G"].GetStamp(), 1);
    EXPECT_EQ(Module(root).GetStamp(), 2);
    EXPECT_EQ(root["Params"].GetStamp(), 3);
    EXPECT_EQ(root.GetStamp(), 4);
    EXPECT_EQ(int32_t(x), 3);

    const CVQVar dirty = Module(root)["Stamp"]["FileDirty"];
    dirty = 1;
    dirty = 2;
    const int32_t module = Module(root).GetStamp();
    const int32_t before = root.GetStamp();
    dirty = 3;
    EXPECT_EQ(dirty.GetStamp(), before + 1);
    EXPECT_EQ(Module(root)["Stamp"].GetStamp(), before + 2);
    EXPECT_EQ(Module(root).GetStamp(), module);
    EXPECT_EQ(root.GetStamp(), before + 3);
}

// Paths of every length, shorter and longer than the cache keeps, and by
// positions: each reads and writes its own node, and a removal at any level
// is seen by all below it.
TEST_F(TreePathCache, PathsOfEveryLength) {
    std::vector<CVQVar> paths;
    CVQVar p = root;
    for (int depth = 1; depth <= VQ_MAX_PATH; ++depth) {
        p = p[("L" + std::to_string(depth)).c_str()];
        paths.push_back(p);
    }
    // the deepest path is a leaf; every other level is a branch with a number beside it
    for (size_t i = 0; i + 1 < paths.size(); ++i) paths[i]["n"] = int32_t(i);
    paths.back() = 1000;
    for (int round = 0; round < 3; ++round) {
        for (size_t i = 0; i + 1 < paths.size(); ++i) {
            EXPECT_EQ(int32_t(paths[i]["n"]), int32_t(i) + round) << i;
            paths[i]["n"] = int32_t(i) + round + 1;
        }
        EXPECT_EQ(int32_t(paths.back()), 1000 + round);
        paths.back() = 1000 + round + 1;
    }
    // by positions (each level's "n" came first): L1, L2, L3, then L3's "n"
    EXPECT_EQ(int32_t(root["L1"][1][1][0]), 2 + 3);
    paths[5].Remove(1);
    for (size_t i = 0; i + 1 < paths.size(); ++i)
        EXPECT_EQ(paths[i]["n"].Get(-1), i < 5 ? int32_t(i) + 3 : -1) << i;
    EXPECT_EQ(paths.back().Get(-1), -1);
}

// Two trees with the same paths keep their own entries.
TEST_F(TreePathCache, TwoTreesWithTheSamePaths) {
    CVQTree other;
    const CVQVar mine = Module(root)["X"], theirs = Module(other.Root())["X"];
    mine = 1;
    theirs = 2;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(int32_t(mine), 1 + i);
        EXPECT_EQ(int32_t(theirs), 2 + i);
        mine = 2 + i;
        theirs = 3 + i;
    }
}

// Many paths, more than the cache holds in its places: every one answers its own.
TEST_F(TreePathCache, MorePathsThanPlaces) {
    std::vector<CVQVar> paths;
    for (int g = 0; g < 40; ++g)
        for (int v = 0; v < 40; ++v)
            paths.push_back(Module(root)[("G" + std::to_string(g)).c_str()][4096 + v]);
    for (size_t i = 0; i < paths.size(); ++i) paths[i] = int32_t(i);
    for (int round = 0; round < 2; ++round)
        for (size_t i = 0; i < paths.size(); ++i) {
            ASSERT_EQ(int32_t(paths[i]), int32_t(i) + round) << i;
            paths[i] = int32_t(i) + round + 1;
        }
}

// Readers and writers on cached paths on several threads while another
// thread removes their node, brings it back as another kind, renames it and
// copies its branch: a read answers one of the node's states, a write lands
// in this tree alone, and nothing reads freed memory (the sanitizer builds).
TEST_F(TreePathCache, CachedPathsWhileTheirNodeComesAndGoes) {
    constexpr int kThreads = 6, kRounds = 20000;
    const CVQVar g = Module(root)["G"];
    g["X"] = 7;
    g["Mine"] = 0;
    const int32_t textKey = static_cast<int32_t>(GetHash("seven"));
    std::atomic<bool> done{false};
    std::atomic<int> wrong{0}, churned{0};
    std::vector<int> last(kThreads, 0);
    std::vector<std::future<void>> users;
    for (int t = 0; t < kThreads; ++t) {
        users.push_back(std::async(std::launch::async, [&, t] {
            const CVQVar x = g["X"], mine = g[("Mine" + std::to_string(t)).c_str()];
            mine = 0;
            // on as long as the node has not come and gone many times (one core too)
            int i = 1;
            for (; i <= kRounds || churned.load() < 3000; ++i) {
                const int32_t seen = x.Get(-1);
                if (seen != -1 && seen != 7 && seen != 0 && seen != textKey) ++wrong;
                mine = i;
                if (int32_t(mine) != i) ++wrong;
            }
            last[t] = i - 1;
        }));
    }
    std::future<void> churn = std::async(std::launch::async, [&] {
        for (int r = 0; !done.load(); ++r, ++churned) {
            switch (r % 6) {
                case 0:
                    g["X"].Remove(1);
                    break;
                case 1:
                    g["X"] = "seven";
                    break;
                case 2:
                    g["X"]["inner"] = 1;
                    break;
                case 3:
                    g["X"] = 7;
                    g["X"].Call(static_cast<int32_t>(GetHash("Y")), nullptr, 0, VQT_SET_KEY);
                    break;
                case 4:
                    g["Y"].Remove(1);
                    root["Saved"].CopyFrom(g);
                    break;
                default:
                    g["X"] = 7;
                    root["Saved"].Remove(1);
                    break;
            }
        }
    });
    for (auto& u : users)
        ASSERT_EQ(u.wait_for(std::chrono::seconds(120)), std::future_status::ready);
    done = true;
    ASSERT_EQ(churn.wait_for(std::chrono::seconds(120)), std::future_status::ready);
    EXPECT_EQ(wrong.load(), 0);
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(int32_t(g[("Mine" + std::to_string(t)).c_str()]), last[t]);
}

// Plain number sets and reads at depth 4 on one node from every thread and on
// each thread's own node beside it, while another thread removes and brings
// back the shared node and a neighbour, adds and removes siblings (children
// move), renames a sibling and copies the branch away (it is then shared),
// with all threads on one core or spread. A read of the shared node answers
// absent or a value some thread wrote, each thread reads its own node back,
// and afterwards, among readers alone, every set renews exactly the stamps of
// its four levels and of the root (no setter lost another's stamp).
void NumbersSetFromEveryThreadWhileTheirBranchChanges(CVQVar root, bool oneCore) {
    constexpr int kThreads = 6, kRounds = 20000, kStampRounds = 5000;
    const CVQVar g = Module(root)["G"];
    g["Shared"] = 0.0;
    const int cpu = oneCore ? FirstAllowedCpu() : -1;
    std::atomic<bool> done{false};
    std::atomic<int> wrong{0}, churned{0};
    std::vector<int> last(kThreads, 0);
    auto valid = [](double seen) {  // absent or k * 2^-20 + i of a thread k (exact)
        return seen == -1.0 || seen == 0.0 ||
               (seen >= 1.0 && seen < 1.0e9 && std::floor(seen * 1048576.0) == seen * 1048576.0);
    };
    std::vector<std::future<void>> users;
    for (int t = 0; t < kThreads; ++t) {
        users.push_back(std::async(std::launch::async, [&, t] {
            PinThisThread(cpu);
            const CVQVar shared = g["Shared"], mine = g[("Mine" + std::to_string(t)).c_str()];
            const CVQVar coming = g["Coming"];
            mine = 0;
            int i = 1;
            for (; i <= kRounds || churned.load() < 2000; ++i) {
                shared = double(i) + double(t) / 1048576.0;
                if (!valid(shared.Get(-1.0))) ++wrong;
                mine = i;
                if (int32_t(mine) != i) ++wrong;
                const int32_t neighbour = coming.Get(-1);
                if (neighbour != -1 && neighbour != 7) ++wrong;
                if (i % 8 == 0) coming = 7;
            }
            last[t] = i - 1;
        }));
    }
    std::future<void> churn = std::async(std::launch::async, [&] {
        PinThisThread(cpu);
        for (int r = 0; !done.load(); ++r, ++churned) {
            switch (r % 6) {
                case 0:
                    g["Shared"].Remove(1);
                    g["Coming"].Remove(1);
                    break;
                case 1:
                    for (int k = 0; k < 6; ++k) g[("Extra" + std::to_string(k)).c_str()] = k;
                    break;
                case 2:
                    root["Saved"].CopyFrom(g);
                    break;
                case 3:
                    g["Extra0"].Call(static_cast<int32_t>(GetHash("Renamed")), nullptr, 0,
                                     VQT_SET_KEY);
                    break;
                case 4:
                    for (int k = 0; k < 6; ++k) g[("Extra" + std::to_string(k)).c_str()].Remove(1);
                    g["Renamed"].Remove(1);
                    break;
                default:
                    root["Saved"].Remove(1);
                    (void)g.GetStamp();
                    break;
            }
        }
    });
    for (auto& u : users)
        ASSERT_EQ(u.wait_for(std::chrono::seconds(120)), std::future_status::ready);
    done = true;
    ASSERT_EQ(churn.wait_for(std::chrono::seconds(120)), std::future_status::ready);
    EXPECT_EQ(wrong.load(), 0);
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(int32_t(g[("Mine" + std::to_string(t)).c_str()]), last[t]);

    // every set changes its node: four levels and the root renewed each
    const int32_t before = TreeCounters().nStamp.load();
    users.clear();
    for (int t = 0; t < kThreads; ++t) {
        users.push_back(std::async(std::launch::async, [&, t] {
            PinThisThread(cpu);
            const CVQVar mine = g[("Mine" + std::to_string(t)).c_str()];
            const CVQVar other = g[("Mine" + std::to_string((t + 1) % kThreads)).c_str()];
            for (int i = 1; i <= kStampRounds; ++i) {
                mine = last[t] + i;
                if (other.Exists() != 1 || int32_t(mine) != last[t] + i) ++wrong;
            }
        }));
    }
    for (auto& u : users)
        ASSERT_EQ(u.wait_for(std::chrono::seconds(120)), std::future_status::ready);
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(TreeCounters().nStamp.load() - before, kThreads * kStampRounds * 5);
    EXPECT_EQ(root.GetStamp(), TreeCounters().nStamp.load());
}

TEST_F(TreePathCache, NumbersSetFromEveryThreadWhileTheirBranchChangesOnManyCores) {
    NumbersSetFromEveryThreadWhileTheirBranchChanges(root, false);
}

TEST_F(TreePathCache, NumbersSetFromEveryThreadWhileTheirBranchChangesOnOneCore) {
    NumbersSetFromEveryThreadWhileTheirBranchChanges(root, true);
}

}  // namespace
