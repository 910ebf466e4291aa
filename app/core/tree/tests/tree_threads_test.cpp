#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "app/core/tree/tests/tree_test_support.h"
#include "app/core/tree/tree_paging.h"

namespace {

using TreeThreads = TreeTest;

// Writers on their own nodes and on shared counters, readers everywhere,
// copies between two trees: nothing is lost and nothing waits forever.
TEST_F(TreeThreads, ManyThreadsLoseNothing) {
    CVQTree second;
    constexpr int kThreads = 16, kRounds = 2000;
    std::atomic<bool> stop{false};
    std::vector<std::future<void>> workers;
    for (int t = 0; t < kThreads; ++t) {
        workers.push_back(std::async(std::launch::async, [&, t] {
            CVQVar mine = root["threads"][4096 + t];
            CVQVar other = second.Root()["copies"][4096 + t];
            for (int i = 0; i < kRounds; ++i) {
                mine["count"] += 1;
                root["shared"]["total"] += 1;
                mine["text"] = (std::string("value ") + std::to_string(i)).c_str();
                mine["d"] = double(i);
                float* block = nullptr;
                if (mine["block"].Call(VQ_FLOAT, &block, 64, VQT_NEW_BLOCK) == 64) {
                    block[63] = float(i);
                    mine["block"].Release(block, VQT_NEW_BLOCK);
                }
                if (i % 50 == 0) other.CopyFrom(mine);
                (void)int32_t(root["threads"][4096 + (t + 1) % kThreads]["count"]);
                CVQString text = root["threads"][4096 + (t + 3) % kThreads]["text"].GetString();
                (void)text.c_str();
            }
        }));
    }
    for (auto& w : workers)
        ASSERT_EQ(w.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    stop = true;
    EXPECT_EQ(int32_t(root["shared"]["total"]), kThreads * kRounds);
    for (int t = 0; t < kThreads; ++t) {
        CVQVar mine = root["threads"][4096 + t];
        EXPECT_EQ(int32_t(mine["count"]), kRounds);
        EXPECT_EQ(double(mine["d"]), double(kRounds - 1));
        EXPECT_STREQ(mine["text"].GetString(), ("value " + std::to_string(kRounds - 1)).c_str());
        EXPECT_EQ(int32_t(second.Root()["copies"][4096 + t]["count"]), kRounds - 49);
    }
}

// A thread holding the tree lock reads and writes inside its hold; a reader
// elsewhere waits for the hold to end and sees what the holder left.
TEST_F(TreeThreads, ReadersWaitForAHolderThatReadsInsideItsHold) {
    root["v"] = 1;
    std::atomic<bool> started{false};
    std::future<int32_t> reader;
    {
        std::lock_guard hold(TreeLock());
        root["v"] = 2;
        EXPECT_EQ(int32_t(root["v"]), 2);
        reader = std::async(std::launch::async, [&] {
            started = true;
            return int32_t(root["v"]);
        });
        while (!started) std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        root["v"] = 3;
    }
    ASSERT_EQ(reader.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(reader.get(), 3);
}

// Numbers got and set at depth 4 from several threads while another removes
// and adds their siblings (children move and branches are made anew), copies
// a group away and back (its branches are then shared) and reads the stamps:
// every thread reads back what it wrote, a number that comes and goes is
// either absent or one of its values, and nothing written is lost.
TEST_F(TreeThreads, NumbersGotAndSetWhileTheirSiblingsComeAndGo) {
    constexpr int kGroups = 4, kSetters = 6, kRounds = 20000;
    CVQVar module = root["Params"]["Module"];
    auto group = [&](int g) { return module[("Group" + std::to_string(g)).c_str()]; };
    for (int g = 0; g < kGroups; ++g)
        for (int s = 0; s < kSetters; ++s) {
            group(g)[("Int" + std::to_string(s)).c_str()] = 0;
            group(g)[("Double" + std::to_string(s)).c_str()] = 0.0;
        }
    const int32_t rootStamp = root.GetStamp();
    std::atomic<bool> done{false};
    std::atomic<int> wrong{0};
    std::vector<std::future<void>> setters;
    for (int s = 0; s < kSetters; ++s) {
        setters.push_back(std::async(std::launch::async, [&, s] {
            const std::string suffix = std::to_string(s);
            for (int i = 1; i <= kRounds; ++i) {
                const CVQVar g = group(i % kGroups);
                const CVQVar n = g[("Int" + suffix).c_str()], d = g[("Double" + suffix).c_str()];
                n = i;
                d = i + 0.5;
                if (int32_t(n) != i || double(d) != i + 0.5) ++wrong;
                if (double(n) != i || int32_t(d) != i) ++wrong;  // each read as the other kind
                // a sibling that comes and goes: absent (-1) or 7
                const int32_t coming = g["Coming"].Get(-1);
                if (coming != -1 && coming != 7) ++wrong;
            }
        }));
    }
    std::future<void> churn = std::async(std::launch::async, [&] {
        for (int r = 0; !done.load(); ++r) {
            const CVQVar g = group(r % kGroups);
            if (r % 2 == 0) {
                g["Coming"] = 7;
                for (int k = 0; k < 6; ++k) g[("Extra" + std::to_string(k)).c_str()] = k;
            } else {
                g["Coming"].Remove(1);
                for (int k = 0; k < 6; ++k) g[("Extra" + std::to_string(k)).c_str()].Remove(1);
            }
            if (r % 16 == 0) {
                root["Saved"].CopyFrom(module);
                root["Saved"].Remove(1);
            }
            if (root.GetStamp() < rootStamp) ++wrong;
        }
    });
    for (auto& setter : setters)
        ASSERT_EQ(setter.wait_for(std::chrono::seconds(120)), std::future_status::ready);
    done = true;
    ASSERT_EQ(churn.wait_for(std::chrono::seconds(120)), std::future_status::ready);
    EXPECT_EQ(wrong.load(), 0);
    for (int s = 0; s < kSetters; ++s) {
        // the last round of each group
        for (int g = 0; g < kGroups; ++g) {
            const int last = kRounds - (kRounds - g) % kGroups;
            EXPECT_EQ(int32_t(group(g)[("Int" + std::to_string(s)).c_str()]), last) << g << s;
            EXPECT_EQ(double(group(g)[("Double" + std::to_string(s)).c_str()]), last + 0.5);
        }
    }
}

// The worker pool's pattern: one block access, disjoint lines written by
// several threads through line access, which takes no tree lock.
TEST_F(TreeThreads, DisjointLinesOfAPagedBlockFromManyThreads) {
    constexpr int32_t kPoints = 1000, kLines = 400, kThreads = 8;
    CVQVar values = root["m"];
    float* block = nullptr;
    ASSERT_EQ(values.Call(VQ_FLOAT, &block, kPoints * kLines, VQT_NEW_BLOCK_PAGED),
              kPoints * kLines);
    std::vector<std::future<void>> workers;
    for (int t = 0; t < kThreads; ++t) {
        workers.push_back(std::async(std::launch::async, [&, t] {
            VQVectorAccess a;
            a.pBlock = block;
            a.nAccess = VQT_NEW_BLOCK_PAGED;
            a.nKind = VQ_FLOAT;
            a.nTotal = kPoints * kLines;
            a.nPoints = kPoints;
            for (int32_t line = t; line < kLines; line += kThreads) {
                a.nLine = line;
                if (values.Call(0, nullptr, 0, VQT_READ_VECTOR, &a) != kPoints) return;
                for (int32_t i = 0; i < kPoints; ++i) a.pBuffer[i] = float(line * kPoints + i);
                root["progress"] += 1;  // tree calls meanwhile
            }
            a.nFlags |= VQV_END;
            values.Call(0, nullptr, 0, VQT_READ_VECTOR, &a);
        }));
    }
    for (auto& w : workers)
        ASSERT_EQ(w.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    values.Release(block, VQT_NEW_BLOCK_PAGED);
    EXPECT_EQ(int32_t(root["progress"]), kLines);
    float* all = nullptr;
    ASSERT_EQ(values.Call(0, &all, 0, VQT_GET_BLOCK), kPoints * kLines);
    for (int32_t k = 0; k < kPoints * kLines; ++k) ASSERT_EQ(all[k], float(k)) << k;
    values.Release(all, VQT_GET_BLOCK);
}

// A borrowed page moves to a private file and back into its data file, round
// after round, while readers read disjoint and overlapping ranges of its tail:
// every read answers the file's values, none meets a descriptor being closed.
TEST_F(TreeThreads, ReadersOfABorrowedPageWhileItMovesToAPrivateFile) {
    constexpr int64_t kCount = VQ_PAGE_ELEMENTS + 65536, kLine = 1000;
    constexpr int kReaders = 4, kRounds = 150;
    const std::string name = ScratchFile("kestrola-borrowed");
    {
        std::vector<float> values(size_t{kCount});
        for (int64_t k = 0; k < kCount; ++k) values[size_t(k)] = float(k);
        std::FILE* f = std::fopen(name.c_str(), "wb");
        ASSERT_TRUE(f);
        ASSERT_EQ(std::fwrite(values.data(), 4, values.size(), f), values.size());
        std::fclose(f);
    }
    auto& paging = VQPagingStore::Instance();
    VQBlockHeader key{};  // the page table's key only: the page is never reached as a block
    ASSERT_TRUE(paging.RegisterBorrowed(&key, int32_t(kCount), name, 0));
    std::atomic<bool> done{false};
    std::vector<std::future<int64_t>> readers;
    for (int t = 0; t < kReaders; ++t) {
        readers.push_back(std::async(std::launch::async, [&, t] {
            int64_t faults = 0;
            std::vector<float> line(size_t{kLine});
            // even readers take disjoint lines, odd ones lines that straddle theirs
            const int64_t shift = t % 2 ? kLine / 2 : 0;
            for (int64_t i = t; !done.load() || i < 64; i += kReaders) {
                const int64_t first = VQ_PAGE_ELEMENTS + shift + i % 60 * kLine;
                if (!paging.ReadTail(&key, first, kLine, line.data())) ++faults;
                for (int64_t k = 0; k < kLine; ++k)
                    if (line[size_t(k)] != float(first + k)) ++faults;
            }
            return faults;
        }));
    }
    bool moved = true;
    for (int round = 0; round < kRounds && moved; ++round) {
        paging.UnborrowFile(name);
        moved = paging.BorrowedFile(&key).empty() && paging.MoveToFile(&key, name);
    }
    done = true;
    for (auto& r : readers) {
        ASSERT_EQ(r.wait_for(std::chrono::seconds(60)), std::future_status::ready);
        EXPECT_EQ(r.get(), 0);
    }
    EXPECT_TRUE(moved);
    paging.Drop(&key);
    std::remove(name.c_str());
}

// The lock alone under many threads: writers (some nested, some holding long
// enough that the others go to sleep) and readers in a mix. A writer never
// meets anyone inside, a reader never meets a writer or a half-made change,
// no change is lost, and no waiter sleeps through its wake-up (the run ends).
TEST(TreeLockStress, WritersAloneReadersTogetherNoWakeUpLost) {
    VQTreeLock lock;
    constexpr int kThreads = 16, kRounds = 20000;
    std::atomic<int> writersInside{0}, readersInside{0}, faults{0};
    std::atomic<int64_t> first{0}, second{0};  // changed together under the lock
    std::vector<std::future<int64_t>> workers;
    for (int t = 0; t < kThreads; ++t) {
        workers.push_back(std::async(std::launch::async, [&, t] {
            int64_t mine = 0;
            uint32_t seed = 2654435761u * uint32_t(t + 1);
            for (int i = 0; i < kRounds; ++i) {
                seed = seed * 1664525u + 1013904223u;
                const uint32_t pick = seed >> 24;
                if (pick < 96) {  // a write, now and then nested or long
                    std::lock_guard hold(lock);
                    if (writersInside.fetch_add(1) != 0 || readersInside.load() != 0) ++faults;
                    const bool nested = pick < 16;
                    if (nested) {
                        lock.lock();
                        if (lock.ReadLock()) ++faults;  // a read inside the hold takes nothing
                    }
                    first.store(first.load(std::memory_order_relaxed) + 1,
                                std::memory_order_relaxed);
                    if (pick == 95)
                        for (int y = 0; y < 20; ++y) std::this_thread::yield();
                    second.store(second.load(std::memory_order_relaxed) + 1,
                                 std::memory_order_relaxed);
                    ++mine;
                    if (nested) lock.unlock();
                    writersInside.fetch_sub(1);
                } else {
                    VQTreeReadGuard read(lock);
                    readersInside.fetch_add(1);
                    if (writersInside.load() != 0) ++faults;
                    if (first.load(std::memory_order_relaxed) !=
                        second.load(std::memory_order_relaxed))
                        ++faults;
                    readersInside.fetch_sub(1);
                }
            }
            return mine;
        }));
    }
    int64_t writes = 0;
    for (auto& w : workers) {
        ASSERT_EQ(w.wait_for(std::chrono::seconds(120)), std::future_status::ready);
        writes += w.get();
    }
    EXPECT_EQ(faults.load(), 0);
    EXPECT_EQ(first.load(), writes);
    EXPECT_EQ(second.load(), writes);
}

// The lock's value modes under many threads: value readers never meet a
// holder that may change the shape; holders of either kind never meet each
// other or a shared reader; value holders taken inside a value read and
// holders that raise the flag later (as a plain number set that turns out
// otherwise) run among them, and nothing waits forever.
TEST(TreeLockStress, ValueReadersNeverMeetAShapeChange) {
    VQTreeLock lock;
    constexpr int kThreads = 16, kRounds = 20000;
    std::atomic<int> holders{0}, shaping{0}, readers{0}, faults{0};
    std::atomic<int64_t> first{0}, second{0};  // changed together by shape holders
    std::vector<std::future<void>> workers;
    for (int t = 0; t < kThreads; ++t) {
        workers.push_back(std::async(std::launch::async, [&, t] {
            uint32_t seed = 2654435761u * uint32_t(t + 1);
            auto hold = [&](bool shape) {
                if (holders.fetch_add(1) != 0 || readers.load() != 0) ++faults;
                if (shape) {
                    lock.RaiseStructure();
                    shaping.fetch_add(1);
                    first.store(first.load() + 1);
                    if ((seed >> 8) % 64 == 0) std::this_thread::yield();
                    second.store(second.load() + 1);
                    shaping.fetch_sub(1);
                }
                holders.fetch_sub(1);
                lock.unlock();
            };
            for (int i = 0; i < kRounds; ++i) {
                seed = seed * 1664525u + 1013904223u;
                const uint32_t pick = seed >> 24;
                if (pick < 32) {
                    lock.lock();
                    lock.unlock();  // the flag stays up only as long as the hold
                    lock.LockValues();
                    hold(true);
                } else if (pick < 96) {
                    lock.LockValues();
                    hold(pick < 48);
                } else if (pick < 128) {
                    VQTreeReadGuard read(lock);
                    readers.fetch_add(1);
                    if (holders.load() != 0) ++faults;
                    readers.fetch_sub(1);
                } else {
                    VQValueReadGuard inside(lock);
                    if (!inside) continue;
                    if (shaping.load() != 0 || first.load() != second.load()) ++faults;
                    if (pick < 160 && lock.LockValuesInsideRead()) {
                        if (holders.fetch_add(1) != 0 || readers.load() != 0) ++faults;
                        holders.fetch_sub(1);
                        lock.unlock();
                    }
                }
            }
        }));
    }
    for (auto& w : workers)
        ASSERT_EQ(w.wait_for(std::chrono::seconds(120)), std::future_status::ready);
    EXPECT_EQ(faults.load(), 0);
    EXPECT_EQ(first.load(), second.load());
}

// The number writer's word among every other way of holding the lock, with
// all threads on one core or spread: a holder of any kind (the number writer
// too) meets nobody inside, a shared reader meets no holder, a holder never
// gets the number writer's word, and a plain count every holder changes (and
// shared readers read) loses nothing.
void NumberWritersAmongEveryHolder(bool oneCore) {
    VQTreeLock lock;
    constexpr int kThreads = 12, kRounds = 20000;
    std::atomic<int> holders{0}, readers{0}, faults{0};
    std::atomic<int64_t> holds{0};
    int64_t count = 0;  // not atomic: the lock alone orders its users
    const int cpu = oneCore ? FirstAllowedCpu() : -1;
    std::vector<std::future<void>> workers;
    for (int t = 0; t < kThreads; ++t) {
        workers.push_back(std::async(std::launch::async, [&, t] {
            PinThisThread(cpu);
            uint32_t seed = 2654435761u * uint32_t(t + 1);
            auto inside = [&] {
                if (holders.fetch_add(1) != 0 || readers.load() != 0) ++faults;
                ++count;
                ++holds;
                holders.fetch_sub(1);
            };
            for (int i = 0; i < kRounds; ++i) {
                seed = seed * 1664525u + 1013904223u;
                const uint32_t pick = seed >> 24;
                if (pick < 96) {
                    if (lock.TryLockNumber()) {
                        inside();
                        lock.UnlockNumber();
                    } else {
                        lock.LockValues();
                        inside();
                        lock.unlock();
                    }
                } else if (pick < 128) {
                    lock.lock();
                    if (lock.TryLockNumber()) {  // not even for the holder
                        ++faults;
                        lock.UnlockNumber();
                    }
                    inside();
                    lock.unlock();
                } else if (pick < 144) {
                    lock.LockValues();
                    lock.RaiseStructure();
                    inside();
                    lock.unlock();
                } else if (pick < 176) {
                    if (!lock.TryLockValues()) continue;
                    inside();
                    lock.unlock();
                } else if (pick < 208) {
                    VQTreeReadGuard read(lock);
                    readers.fetch_add(1);
                    if (holders.load() != 0 || count < 0) ++faults;
                    readers.fetch_sub(1);
                } else {
                    VQValueReadGuard reading(lock);
                    if (reading && pick < 232 && lock.LockValuesInsideRead()) {
                        inside();
                        lock.unlock();
                    }
                }
            }
        }));
    }
    for (auto& w : workers)
        ASSERT_EQ(w.wait_for(std::chrono::seconds(120)), std::future_status::ready);
    EXPECT_EQ(faults.load(), 0);
    EXPECT_EQ(count, holds.load());
}

TEST(TreeLockStress, NumberWritersAmongEveryHolderOnManyCores) {
    NumberWritersAmongEveryHolder(false);
}

TEST(TreeLockStress, NumberWritersAmongEveryHolderOnOneCore) {
    NumberWritersAmongEveryHolder(true);
}

}  // namespace
