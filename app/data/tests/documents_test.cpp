/*
 * Exercises the document store through its operation codes and direct calls, on a tree of settings
 * and data that the tests also edit by hand. Numbers from 4097 up name a data document, smaller
 * ones a position in "Datas". The ID counter is loaded from "MaxDataID" by OnTreeReady and written
 * back by PurgeUnused. The cleanup tests seed side tables such as "Depends" or "Areas", run a
 * pass, then check which documents survive. Lock(0) enters the store lock and Lock(1) leaves it; a
 * Tidy that finds another thread inside does no cleanup and leaves TidyPending set.
 */
#include "app/data/documents.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <thread>

#include "app/data/document_service.h"
#include "app/data/tests/document_test_support.h"

namespace {

using testdocs::DocumentsTest;
using testdocs::Key;

TEST_F(DocumentsTest, FirstIdIs4097AndIdsOnlyGrow) {
    EXPECT_EQ(newData(), 4097);
    EXPECT_EQ(newData(), 4098);
    data(4097).Remove(1);
    // Removing 4097 does not free its number: the counter moves on to 4099, so a stale reference
    // cannot come to name a different document.
    EXPECT_EQ(newData(), 4099);
    EXPECT_EQ(static_cast<int32_t>(ctx.data["Datas"].GetSize()), 2);
}

TEST_F(DocumentsTest, SavedMaxDataIdCarriesOver) {
    ctx.config["MaxDataID"] = 9000;
    docs->OnTreeReady(ctx);
    // The saved number is the next ID to hand out, not the last one used, so 9000 itself is given.
    EXPECT_EQ(newData(), 9000);
}

// A configuration whose "MaxDataID" stands at the end of the ID range (a
// damaged or hand-edited file) may not make the counter run past it: an ID
// that wrapped below 4097 would name a data document by its position.
TEST_F(DocumentsTest, AnIdCounterAtTheEndOfItsRangeTakesNoMoreIds) {
    const int32_t kept = newSpectrum(8, "kept");
    ctx.config["MaxDataID"] = INT32_MAX - 1;
    docs->OnTreeReady(ctx);
    int32_t out = 0;
    EXPECT_EQ(op(VQD_NEW_ID, 0, &out), S_OK);
    // INT32_MAX - 1 is the last ID that can be taken. The counter then stands at INT32_MAX, which
    // is never handed out because stepping past it would overflow.
    EXPECT_EQ(out, INT32_MAX - 1);
    for (int32_t code : {int32_t(VQD_NEW_ID), int32_t(VQD_NEW_ID_IF_MISSING)}) {
        // 77 is a value no operation returns here, so reading -1 afterwards proves that the
        // failing call wrote the output.
        out = 77;
        EXPECT_EQ(op(code, 0, &out), E_FAIL) << code;
        EXPECT_EQ(out, -1) << code;
    }
    out = 77;
    EXPECT_EQ(op(VQD_DUPLICATE, kept, &out), E_FAIL);
    EXPECT_EQ(out, -1);
    // The two are "kept" and the document made for the last ID. The refused duplicate left no
    // half-made entry behind, and its source is checked next.
    EXPECT_EQ(static_cast<int32_t>(ctx.data["Datas"].GetSize()), 2);
    EXPECT_EQ(ReadWideText(data(kept)["Title"]), u"kept");
    EXPECT_EQ(testdocs::floatsOf(data(kept)["Matrix"]["Axis"][0]["Values"]).size(), 8u);
    docs->PurgeUnused(ctx);
    // The purge normally saves one more than NextID; at the end of the range the saved value stays
    // at INT32_MAX instead of wrapping.
    EXPECT_EQ(static_cast<int32_t>(ctx.config["MaxDataID"]), INT32_MAX);
}

TEST_F(DocumentsTest, UpdateIdsStepsAboveExistingDataAndRepairsActiveTypes) {
    ctx.data["Datas"][5000] = 0;
    ctx.data["Datas"][5000]["Type"] = "Map";
    // Both types are set to document 5000, which is a "Map". The "Spectrum" entry therefore
    // mismatches and becomes -1, while the "Map" entry stays.
    ctx.data["ActDataType"][Key("Spectrum")] = 5000;
    ctx.data["ActDataType"][Key("Map")] = 5000;
    docs->UpdateIDs(ctx);
    EXPECT_EQ(docs->NextID(), 5001);
    EXPECT_EQ(static_cast<int32_t>(ctx.data["ActDataType"][Key("Spectrum")]), -1);
    EXPECT_EQ(static_cast<int32_t>(ctx.data["ActDataType"][Key("Map")]), 5000);
}

// Several threads taking IDs at once without the store lock never get the same one.
TEST_F(DocumentsTest, ConcurrentIdsAreUnique) {
    std::vector<std::vector<int32_t>> taken(8);
    std::vector<std::thread> threads;
    for (auto& list : taken) {
        // Each thread appends to its own list, so only the counter is contended. 8 threads taking
        // 2000 IDs give 16000, and the set would come out smaller if any ID were given twice.
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) list.push_back(docs->TakeNewID());
        });
    }
    for (auto& t : threads) t.join();
    std::set<int32_t> all;
    for (const auto& list : taken) all.insert(list.begin(), list.end());
    EXPECT_EQ(all.size(), 16000u);
}

TEST_F(DocumentsTest, CodesNeedingAnIdRefuseSmallOnes) {
    int32_t out = 77;
    for (int32_t code : {int32_t(VQD_SHOW), int32_t(VQD_CLOSE), int32_t(VQD_SAVE),
                         int32_t(VQD_EXISTS), int32_t(VQD_MARK_SAVED), 40}) {
        EXPECT_EQ(op(code, 4096, &out), E_FAIL) << code;
        // A refused small ID leaves the output untouched, unlike an exhausted counter, which sets
        // it to -1.
        EXPECT_EQ(out, 77);
    }
    // No document was created in this test, yet 4097 is accepted: for this code the number's range
    // decides, not whether the document exists.
    EXPECT_EQ(op(40, 4097, &out), S_OK);
    EXPECT_EQ(out, 4097);
}

TEST_F(DocumentsTest, NewIdIfMissing) {
    const int32_t id = newData();
    int32_t out = 0;
    op(VQD_NEW_ID_IF_MISSING, id, &out);
    EXPECT_EQ(out, id);
    // Passing an ID that exists returns it without using up a new one, so the counter still stands
    // right after it.
    EXPECT_EQ(docs->NextID(), id + 1);
    op(VQD_NEW_ID_IF_MISSING, 0, &out);
    EXPECT_EQ(out, id + 1);
}

TEST_F(DocumentsTest, ResolveByPositionAndPastTheEnd) {
    const int32_t first = newData();
    newData();
    int32_t out = 0;
    CVQVar path;
    EXPECT_EQ(docs->DataOperation(VQD_RESOLVE, 0, &ctx, &path, &out, 0, nullptr, nullptr, nullptr),
              S_OK);
    EXPECT_EQ(out, first);
    EXPECT_EQ(path.m_nCount, 2);
    // Only positions 0 and 1 are filled. A failed lookup also empties the path left from the
    // previous call, so a caller cannot go on with the old one.
    EXPECT_EQ(docs->DataOperation(VQD_RESOLVE, 5, &ctx, &path, &out, 0, nullptr, nullptr, nullptr),
              E_FAIL);
    EXPECT_EQ(out, -1);
    EXPECT_EQ(path.m_nCount, 0);
}

TEST_F(DocumentsTest, FindFileIgnoresCase) {
    const int32_t id = newData();
    data(id)["File"] = u"c:\\a.k6s";
    int32_t out = 0;
    op(VQD_FIND_FILE, 0, &out, 0, u"C:\\A.K6S");
    EXPECT_EQ(out, id);
    // An empty or null name matches nothing and gives -1.
    op(VQD_FIND_FILE, 0, &out, 0, u"");
    EXPECT_EQ(out, -1);
    op(VQD_FIND_FILE, 0, &out, 0, nullptr);
    EXPECT_EQ(out, -1);
}

TEST_F(DocumentsTest, DuplicateAppendsSuffixToTitleAndFileName) {
    const int32_t id = newSpectrum(8, "run");
    data(id)["File"] = u"C:\\data\\run.k6s";
    int32_t copy = 0;
    // Without a suffix text the copy gets "A"; a caller's text such as "_b" below replaces it.
    op(VQD_DUPLICATE, id, &copy);
    EXPECT_EQ(ReadWideText(data(copy)["Title"]), u"runA");
    EXPECT_EQ(ReadWideText(data(copy)["File"]), u"C:\\data\\runA.k6s");
    EXPECT_EQ(testdocs::floatsOf(data(copy)["Matrix"]["Axis"][0]["Values"]),
              testdocs::floatsOf(data(id)["Matrix"]["Axis"][0]["Values"]));

    const int32_t bare = newSpectrum(4, "x");
    op(VQD_DUPLICATE, bare, &copy, 0, u"_b");
    EXPECT_EQ(ReadWideText(data(copy)["Title"]), u"x_b");
    // A source that has no "File" gives a copy without one, rather than a file name made of the
    // suffix alone.
    EXPECT_FALSE(data(copy)["File"].Exists());
}

// A folder written with '/' splits as one written with '\\': the suffix goes
// before the extension of the name, never into the folder.
TEST_F(DocumentsTest, DuplicateAppendsTheSuffixToTheNameOfASlashPath) {
    const int32_t id = newSpectrum(4, "run");
    data(id)["File"] = u"/home/u/v1.2/run.k6s";
    int32_t copy = 0;
    op(VQD_DUPLICATE, id, &copy, 0, u"_2");
    EXPECT_EQ(ReadWideText(data(copy)["File"]), u"/home/u/v1.2/run_2.k6s");
    // The only dot is now in the folder "v1.2". The extension is looked for in the last path part
    // alone, so the suffix goes to the very end.
    data(id)["File"] = u"/home/u/v1.2/noext";
    op(VQD_DUPLICATE, id, &copy);
    EXPECT_EQ(ReadWideText(data(copy)["File"]), u"/home/u/v1.2/noextA");
}

// Codes 22, 24 and 28, with operation words whose upper half is not 0.
TEST_F(DocumentsTest, ExistsDropBackupsAndMarkSavedIgnoreTheUpperHalfOfTheCode) {
    const int32_t id = newSpectrum(4);
    const int32_t gone = newData();
    data(gone).Remove(1);
    EXPECT_EQ(op(0x70000 | VQD_EXISTS, id), S_OK);
    EXPECT_EQ(op(0x70000 | VQD_EXISTS, gone), E_FAIL);

    ctx.data["BackUp"][id]["Index"] = 1;
    EXPECT_EQ(op(0x10000 | VQD_DROP_BACKUPS, id), S_OK);
    EXPECT_FALSE(ctx.data["BackUp"][id].Exists());

    ctx.data["Depends"][id]["G"][0] = gone;
    int32_t out = 0;
    EXPECT_EQ(op(0x20000 | VQD_MARK_SAVED, id, &out), S_OK);
    EXPECT_EQ(out, id);
    // Marking as saved also records the stamp of the document's "Depends" entry, so later changes
    // there can be told apart from changes to the data itself.
    EXPECT_EQ(static_cast<int32_t>(data(id)["Stamp"]["DependDirty"]),
              static_cast<int32_t>(ctx.data["Depends"][id].GetStamp()));
    // Readers call the data saved while its "FileDirty" equals its change stamp.
    EXPECT_EQ(static_cast<int32_t>(data(id)["Stamp"]["FileDirty"]), data(id).GetStamp());
    data(id)["Title"] = u"changed";
    EXPECT_NE(static_cast<int32_t>(data(id)["Stamp"]["FileDirty"]), data(id).GetStamp());
}

TEST_F(DocumentsTest, TidyClosesDependentsOfClosedOwnersButKeepsLinked) {
    const int32_t owner = newData(), dependent = newData();
    const int32_t linkOwner = newData(), linked = newData();
    ctx.data["Depends"][owner]["G"][0] = dependent;
    ctx.data["Links"][linkOwner]["Models"][0] = linked;
    ctx.data["BackUp"][owner]["Index"] = 1;
    data(owner).Remove(1);
    data(linkOwner).Remove(1);
    // Both owners are gone. A "Depends" entry takes its dependents down with it, whereas a "Links"
    // entry is dropped and the linked document stays open.
    docs->Tidy(0, ctx);
    EXPECT_FALSE(data(dependent).Exists());
    EXPECT_FALSE(ctx.data["Depends"][owner].Exists());
    EXPECT_TRUE(data(linked).Exists());
    EXPECT_FALSE(ctx.data["Links"][linkOwner].Exists());
    EXPECT_FALSE(ctx.data["BackUp"][owner].Exists());
}

TEST_F(DocumentsTest, TidyDropsMissingItemsOfLiveOwners) {
    const int32_t owner = newData(), gone = newData(), kept = newData();
    ctx.data["Depends"][owner]["G"][0] = gone;
    ctx.data["Depends"][owner]["G"][1] = kept;
    data(gone).Remove(1);
    docs->Tidy(0, ctx);
    EXPECT_EQ(ctx.data["Depends"][owner]["G"].GetSize(), 1);
    // The remaining item closes the gap: "kept" moves from index 1 to 0, so positions in a group
    // do not survive a Tidy.
    EXPECT_EQ(static_cast<int32_t>(ctx.data["Depends"][owner]["G"][0]), kept);
}

// Only the thread that entered the store lock leaves it, once per entry:
// a leave from another thread, or one more than the entries, does nothing.
TEST_F(DocumentsTest, OnlyTheThreadHoldingTheStoreLockLeavesIt) {
    // Probes the lock from outside: a Tidy on another thread closes the dependent only if the lock
    // is free. Each call makes a fresh pair, so leftovers of a postponed run do not affect the
    // answer.
    auto tidiedOnAnotherThread = [&] {
        const int32_t owner = newData(), dependent = newData();
        ctx.data["Depends"][owner]["G"][0] = dependent;
        data(owner).Remove(1);
        std::thread other([&] { docs->Tidy(0, ctx); });
        other.join();
        return !data(dependent).Exists();
    };
    auto leaveOnAnotherThread = [&] {
        std::thread stranger([&] {
            docs->Lock(1);
            docs->Lock(1);
        });
        stranger.join();
    };
    leaveOnAnotherThread();  // nobody holds it: nothing to leave
    docs->Lock(0);
    docs->Lock(0);
    leaveOnAnotherThread();
    EXPECT_FALSE(tidiedOnAnotherThread());
    docs->Lock(1);
    EXPECT_FALSE(tidiedOnAnotherThread());  // entered twice, left once
    docs->Lock(1);
    docs->Lock(1);  // one leave too many
    EXPECT_TRUE(tidiedOnAnotherThread());
    docs->Lock(0);  // the lock still works after the extra leaves
    EXPECT_FALSE(tidiedOnAnotherThread());
    docs->Lock(1);
    EXPECT_TRUE(tidiedOnAnotherThread());
}

TEST_F(DocumentsTest, TidyIsPostponedWhileTheStoreIsLocked) {
    const int32_t owner = newData(), dependent = newData();
    ctx.data["Depends"][owner]["G"][0] = dependent;
    data(owner).Remove(1);
    std::thread holder([&] {
        docs->Lock(0);
        docs->Tidy(0, ctx);
        docs->Lock(1);
    });
    holder.join();
    // Same thread: the recursive lock lets it in; another thread would postpone.
    EXPECT_FALSE(data(dependent).Exists());

    const int32_t owner2 = newData(), dependent2 = newData();
    ctx.data["Depends"][owner2]["G"][0] = dependent2;
    data(owner2).Remove(1);
    docs->Lock(0);
    std::thread other([&] { docs->Tidy(0, ctx); });
    // Joining before Lock(1) makes sure the attempt falls while this thread holds the lock.
    other.join();
    docs->Lock(1);
    // Leaving the lock does not run the postponed work; it waits for the next Tidy, which also
    // clears the pending flag.
    EXPECT_TRUE(data(dependent2).Exists());
    EXPECT_TRUE(docs->TidyPending());
    CVQDocumentService service(*docs);  // what the idle work asks
    EXPECT_TRUE(service.TidyPending());
    docs->Tidy(1, ctx);
    EXPECT_FALSE(data(dependent2).Exists());
    EXPECT_FALSE(docs->TidyPending());
    EXPECT_FALSE(service.TidyPending());
}

TEST_F(DocumentsTest, PurgeKeepsOnlyDataSomeoneHolds) {
    const int32_t shown = newSpectrum(16), temporary = newSpectrum(16), single = newData();
    const int32_t kept = newSpectrum(16), orphan = newSpectrum(16), child = newSpectrum(16);
    // This document gets a single coordinate, which makes the purge drop it even though an area
    // shows it. "Mode" 1 does the same to "temporary".
    testdocs::setFloats(data(single)["Matrix"]["Axis"][1]["Values"], {5.f});
    ctx.data["Areas"]["A1"]["Datas"][shown]["ID"] = shown;
    ctx.data["Areas"]["A1"]["Datas"][temporary]["ID"] = temporary;
    ctx.data["Areas"]["A1"]["Datas"][single]["ID"] = single;
    data(temporary)["Mode"] = 1;
    // Neither "kept" nor "child" is in an area: the first is held by its "Temp" mode 2, the second
    // by a parent that survives. "orphan" has no such hold and goes.
    data(kept)["Temp"]["Mode"] = 2;
    data(child)["Parent"] = shown;
    docs->PurgeUnused(ctx);
    EXPECT_TRUE(data(shown).Exists());
    EXPECT_FALSE(data(temporary).Exists());
    EXPECT_FALSE(data(single).Exists());
    EXPECT_TRUE(data(kept).Exists());
    EXPECT_FALSE(data(orphan).Exists());
    EXPECT_TRUE(data(child).Exists());
    EXPECT_EQ(static_cast<int32_t>(ctx.config["MaxDataID"]), docs->NextID() + 1);
}

// The purge looks at the first 5128 data documents only: those after them
// stay, held or not.
TEST_F(DocumentsTest, PurgeLooksAtTheFirst5128DataOnly) {
    const CVQVar datas = ctx.data["Datas"];
    std::vector<int32_t> ids;
    for (int32_t i = 0; i < 5130; ++i) {
        ids.push_back(newData());
        datas[ids.back()]["Mode"] = 1;
    }
    const int32_t last = ids[5129], beforeLast = ids[5128];
    // All 5130 are unheld with "Mode" 1. Indexes 0 to 5127 are examined and removed, which leaves
    // 5128 and 5129 to move up to positions 0 and 1.
    docs->PurgeUnused(ctx);
    ASSERT_EQ(datas.GetSize(), 2);
    EXPECT_EQ(datas[0].GetID(), beforeLast);
    EXPECT_EQ(datas[1].GetID(), last);
}

TEST_F(DocumentsTest, MatrixSizeOfAMap) {
    const int32_t id = newMap(10, 20, 1024);
    int32_t highest = 0, lengths[15] = {}, type = 0, from2 = 0, from3 = 0;
    EXPECT_EQ(docs->GetMatrixSize(data(id), &highest, lengths, 15, &type, &from2, &from3), 3);
    EXPECT_EQ(lengths[0], 1024);
    EXPECT_EQ(lengths[1], 10);
    EXPECT_EQ(lengths[2], 20);
    // from2 is the product of the lengths from the second on, 10 * 20 = 200 lines; from3 starts at
    // the third, giving 20.
    EXPECT_EQ(from2, 200);
    EXPECT_EQ(from3, 20);
    // The type is compared under the kind mask, since the returned word may carry other bits.
    EXPECT_EQ(type & VQ_KIND_MASK, VQ_FLOAT);
}

}  // namespace
