/*
 * Saves documents from the shared tree in ctx.data to files, opens them again and compares the
 * result with what was there before. A document lives in three branches keyed by its ID: "Datas"
 * for the data, "Depends" for its dependents and "BackUp" for its history copies, so an open must
 * fill, and a failed open must leave, all three together. Many tests rewrite bytes at fixed
 * offsets: the signature at 0, the flags at 12, the event block's length at 16 and the first item
 * at 20. Saving and opening rename and restamp data, so digests compared across them skip those
 * nodes. Tests that limit file size or need a fresh program image work in a forked child.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <random>
#include <vector>

#include "app/core/messages/user_prompt.h"
#include "app/core/tree/tree_storage.h"
#include "app/data/native_file_format.h"
#include "app/data/tests/document_test_support.h"
#include "platform/os/file_name_parts.h"
#include "platform/os/testing/child_test.h"

namespace {

using testdocs::DocumentsTest;
using testdocs::Key;
namespace fs = std::filesystem;

// Nodes that saving and opening rewrite on purpose.
const std::vector<int32_t> kRenewed = {Key("File"), Key("Title"), Key("Stamp"), Key("Parent")};

// A file that cannot be opened gives an empty vector rather than an error, so comparisons with
// known bytes fail on their own when the file is gone.
std::vector<uint8_t> readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Replaces the whole file. The stream is closed on return, so the open that follows in a test sees
// all the bytes.
void writeBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Adds file access to the document fixture, which supplies the tree (ctx), the documents object
// (docs), the command call (op) and names in the test folder (file).
class NativeFileTest : public DocumentsTest {
protected:
    // The program's names are UTF-16, while the file system calls here take UTF-8 paths; every
    // direct look at the disk goes through this conversion.
    fs::path native(const std::u16string& name) const {
        return fs::path(kestrola::os::utf16ToUtf8(name));
    }

    // The open command answers S_OK even when nothing could be opened, for example for a missing
    // file. The failure shows only in the returned ID, which is then -1, so callers must check the
    // ID.
    int32_t open(const std::u16string& name) {
        int32_t id = -1;
        EXPECT_EQ(op(VQD_OPEN, 0, &id, 0, name.c_str()), S_OK);
        return id;
    }

    void addHistory(int32_t id, const char* name) {
        op(VQD_HISTORY_ADD, id, nullptr, 0, name, "p=1");
    }
};

TEST_F(NativeFileTest, RecordLayout) {
    const int32_t id = newSpectrum(32);
    const auto name = file("one.k6s");
    // All eight low flag bits are asked for, to see which of them reach the file.
    ASSERT_EQ(op(VQD_SAVE, id, nullptr, 0xFF, name.c_str()), S_OK);
    const auto bytes = readBytes(native(name));
    // The smallest record is the 20-byte header plus a closing path record; a file larger than
    // that holds at least something in between. The check also keeps the fixed offsets below
    // inside the vector.
    ASSERT_GT(bytes.size(), 20u + kPathRecordSize);
    // The text is read up to its first zero, so this also needs byte 9, just after the nine
    // characters, to be zero.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data())), "Kestrola6");
    EXPECT_EQ(bytes[9] | bytes[10] | bytes[11], 0);
    // 0x2d is bits 0, 2, 3 and 5. Of the 0xFF passed in, bits 1, 4, 6 and 7 steer the save itself
    // and are left out.
    EXPECT_EQ(bytes[12], 0x2d);  // only the file's flag bits are stored
    // These four bytes hold the length of the event block, which is zero when no host announces
    // one.
    EXPECT_EQ(bytes[16] | bytes[17] | bytes[18] | bytes[19], 0);
    // A path record of zeros closes the file; tests that cut a file short subtract its size first
    // to reach the last item's bytes.
    for (size_t i = bytes.size() - kPathRecordSize; i < bytes.size(); ++i) ASSERT_EQ(bytes[i], 0);
}

TEST_F(NativeFileTest, RoundTripPlainAndCompressed) {
    const int32_t id = newMap(4, 3, 64);
    addHistory(id, "Smooth");
    op(VQD_BACKUP, id, nullptr, 0, "Filter");
    // Taken once before both saves. This works because each save changes only the nodes in
    // kRenewed, which the digest leaves out.
    const std::string before = testdocs::digest(data(id), kRenewed);
    for (int32_t flags : {0, VQ_SAVE_COMPRESSED}) {
        const auto name = file(flags ? "packed.k6m" : "plain.k6m");
        ASSERT_EQ(op(VQD_SAVE, id, nullptr, flags, name.c_str()), S_OK);
        const int32_t back = open(name);
        // An opened document gets a new, higher ID even though the saved one is still open, so the
        // two can be compared side by side.
        ASSERT_GT(back, id);
        EXPECT_EQ(testdocs::digest(data(back), kRenewed), before);
        EXPECT_EQ(ReadWideText(data(back)["File"]), name);
        EXPECT_EQ(ReadWideText(data(back)["Title"]), flags ? u"packed" : u"plain");
        // The backup taken above travels in the same file and is filed under the new ID.
        EXPECT_TRUE(ctx.data["BackUp"][back]["Copy"][0].Exists());
        // Data counts as unchanged while "FileDirty" equals its current stamp. Opening must set
        // the two equal, or a freshly opened document would look modified.
        EXPECT_EQ(static_cast<int32_t>(data(back)["Stamp"]["FileDirty"]), data(back).GetStamp());
    }
}

TEST_F(NativeFileTest, SaveMarksTheDataSavedAndNamesIt) {
    const int32_t id = newSpectrum(16, "old");
    const auto name = file("named.k6s");
    ASSERT_EQ(op(VQD_SAVE, id, nullptr, 0, name.c_str()), S_OK);
    EXPECT_EQ(ReadWideText(data(id)["File"]), name);
    EXPECT_EQ(ReadWideText(data(id)["Title"]), u"named");
    EXPECT_EQ(static_cast<int32_t>(data(id)["Stamp"]["FileDirty"]), data(id).GetStamp());

    // Both nodes get values no save would choose, so a save that touched either of them would
    // show.
    data(id)["File"] = u"before";
    data(id)["Title"] = u"kept";
    ASSERT_EQ(op(VQD_SAVE, id, nullptr, VQ_SAVE_KEEP_NAMES, file("second.k6s").c_str()), S_OK);
    EXPECT_EQ(ReadWideText(data(id)["File"]), u"before");
    EXPECT_EQ(ReadWideText(data(id)["Title"]), u"kept");

    // Flag 0x10: the written copy keeps its old "File".
    ASSERT_EQ(op(VQD_SAVE, id, nullptr, VQ_SAVE_KEEP_FILE | VQ_SAVE_KEEP_NAMES,
                 file("third.k6s").c_str()),
              S_OK);
    int32_t back = open(file("third.k6s"));
    ASSERT_GT(back, 0);
    int64_t position = 0;
    std::u16string storedTitle;
    // Called directly, OpenData also hands back the title stored in the record. Position 0 is the
    // first record. The title is "kept", not "third", because the save was told to keep names.
    docs->OpenData(&back, file("third.k6s").c_str(), ctx, &position, &storedTitle);
    EXPECT_EQ(storedTitle, u"kept");
}

TEST_F(NativeFileTest, OpeningRenewsIdsOfDependents) {
    const int32_t parent = newSpectrum(8, "parent");
    const int32_t a = newSpectrum(8, "a"), b = newSpectrum(8, "b");
    const int32_t a1 = newSpectrum(8, "a1"), b1 = newSpectrum(8, "b1");
    // Builds a tree of two levels: parent has a and b, a has a1, b has b1. That makes five
    // documents in one record.
    ctx.data["Depends"][parent]["Fits"][0] = a;
    ctx.data["Depends"][parent]["Fits"][1] = b;
    ctx.data["Depends"][a]["Fits"][0] = a1;
    ctx.data["Depends"][b]["Fits"][0] = b1;
    // A link to a document outside the file. It must not survive the open, since 4200 would mean
    // nothing, or something else, in the tree it is opened into.
    data(parent)["Parent"] = 4200;
    for (int32_t flags : {0, VQ_SAVE_COMPRESSED}) {
        const auto name = file(flags ? "family1.k6s" : "family0.k6s");
        ASSERT_EQ(op(VQD_SAVE, parent, nullptr, flags, name.c_str()), S_OK);
        // NextID only tells the coming ID without using it up: the open below receives exactly
        // this number.
        const int32_t next = docs->NextID();
        const int32_t back = open(name);
        ASSERT_EQ(back, next);
        // One ID for each of the five documents: the parent and its four descendants.
        EXPECT_EQ(docs->NextID(), next + 5);
        EXPECT_FALSE(data(back)["Parent"].Exists());
        const CVQVar fits = ctx.data["Depends"][back]["Fits"];
        ASSERT_EQ(fits.GetSize(), 2);
        for (int k = 0; k < 2; ++k) {
            const int32_t dep = fits[k];
            // Dependents are numbered after their parent, and the "Fits" entries are rewritten
            // from the saved IDs to the new ones.
            EXPECT_GT(dep, back);
            EXPECT_EQ(static_cast<int32_t>(data(dep)["Parent"]), back);
            EXPECT_EQ(ReadWideText(data(dep)["Title"]), k == 0 ? u"a" : u"b");
            // The same renewal must reach the second level: the grandchild's parent is the new ID
            // of a or b, not the saved one.
            const int32_t grandchild = ctx.data["Depends"][dep]["Fits"][0];
            EXPECT_EQ(static_cast<int32_t>(data(grandchild)["Parent"]), dep);
            EXPECT_EQ(ReadWideText(data(grandchild)["Title"]), k == 0 ? u"a1" : u"b1");
        }
    }
}

// A dependent that lists its own parent used to recurse without end.
TEST_F(NativeFileTest, DependencyLoopIsWrittenOnce) {
    const int32_t a = newSpectrum(8, "a"), b = newSpectrum(8, "b");
    // a lists b and b lists a. Saving a must stop when it meets a again.
    ctx.data["Depends"][a]["G"][0] = b;
    ctx.data["Depends"][b]["G"][0] = a;
    const auto name = file("loop.k6s");
    ASSERT_EQ(op(VQD_SAVE, a, nullptr, 0, name.c_str()), S_OK);
    const int32_t back = open(name);
    ASSERT_GT(back, 0);
    const int32_t dep = ctx.data["Depends"][back]["G"][0];
    EXPECT_EQ(ReadWideText(data(dep)["Title"]), u"b");
}

TEST_F(NativeFileTest, AppendedRecordsOpenInOrderWithTheirTitles) {
    // The trailing 0 names no data and adds no record: four places are offered and three records
    // come back.
    int32_t ids[4] = {newSpectrum(8, "first"), newSpectrum(8, "second"), newMap(2, 2, 8), 0};
    data(ids[2])["Title"] = u"third";
    // The count stays 0 although three IDs are listed, and all three are still written, so a save
    // goes by the entries and the list's size, not by this count.
    int32_t filled = 0;
    VQIdList list{ids, 4, &filled};
    const auto name = file("three.k6m");
    for (int32_t flags : {0, VQ_SAVE_COMPRESSED}) {
        // Each save names the data after the file; give them their own titles again.
        data(ids[0])["Title"] = u"first";
        data(ids[1])["Title"] = u"second";
        data(ids[2])["Title"] = u"third";
        ASSERT_EQ(op(VQD_SAVE_MANY, ids[0], nullptr, flags, name.c_str(), nullptr, &list), S_OK);
        int32_t out[8] = {};
        int32_t got = 0;
        VQIdList opened{out, 8, &got};
        int32_t first = -1;
        ASSERT_EQ(op(VQD_OPEN_ALL, 0, &first, 0, name.c_str(), nullptr, &opened), S_OK);
        ASSERT_EQ(got, 3);
        // The single ID result is the first record's, also when a list is given.
        EXPECT_EQ(first, out[0]);
        // Records are numbered in file order, so rising IDs show that the order was kept.
        EXPECT_LT(out[0], out[1]);
        EXPECT_LT(out[1], out[2]);
        EXPECT_EQ(ReadWideText(data(out[0])["Title"]), u"first");
        EXPECT_EQ(ReadWideText(data(out[1])["Title"]), u"second");
        EXPECT_EQ(ReadWideText(data(out[2])["Title"]), u"third");
    }
}

// A collective save writes up to 1000 documents into one file; opening it
// gives every one of them back, not only the first 255.
TEST_F(NativeFileTest, AFileOfManyDocumentsOpensWhole) {
    // Above 255, so a record count or index held in one byte would wrap or stop early.
    constexpr int32_t kCount = 300;
    std::vector<int32_t> ids;
    for (int32_t i = 0; i < kCount; ++i) ids.push_back(newSpectrum(4, "s"));
    int32_t filled = 0;
    VQIdList list{ids.data(), kCount, &filled};
    const auto name = file("many.k6s");
    ASSERT_EQ(op(VQD_SAVE_MANY, ids[0], nullptr, 0, name.c_str(), nullptr, &list), S_OK);
    // Eight places more than needed, so a file that opened into too many documents would show in
    // the count instead of being cut off by the list.
    std::vector<int32_t> out(kCount + 8, 0);
    int32_t got = 0;
    VQIdList opened{out.data(), kCount + 8, &got};
    int32_t first = -1;
    ASSERT_EQ(op(VQD_OPEN_ALL, 0, &first, 0, name.c_str(), nullptr, &opened), S_OK);
    ASSERT_EQ(got, kCount);
    EXPECT_EQ(first, out[0]);
    EXPECT_TRUE(data(out[kCount - 1]).Exists());
    // A list shorter than the file takes the first IDs; every document is still opened.
    const int32_t before = ctx.data["Datas"].GetSize();
    // The list's size limits only the IDs reported: the count stops at 10 while the tree grows by
    // all 300.
    got = 0;
    VQIdList shorter{out.data(), 10, &got};
    ASSERT_EQ(op(VQD_OPEN_ALL, 0, &first, 0, name.c_str(), nullptr, &shorter), S_OK);
    EXPECT_EQ(got, 10);
    EXPECT_EQ(ctx.data["Datas"].GetSize(), before + kCount);
}

// A collective save writes the listed data whatever data ID comes with the
// call (0 included), skipping IDs that name no data; with no list, or no
// listed data that exists, it fails and writes no file.
TEST_F(NativeFileTest, ACollectiveSaveWritesTheListedDataWhateverTheDataId) {
    // 999999 names no data, so of the three IDs before the 0 only two lead to a record.
    int32_t ids[4] = {newSpectrum(8, "first"), 999999, newSpectrum(8, "second"), 0};
    int32_t filled = 3;
    VQIdList list{ids, 4, &filled};
    const auto name = file("listed.k6s");
    ASSERT_EQ(op(VQD_SAVE_MANY, 0, nullptr, VQ_SAVE_KEEP_NAMES, name.c_str(), nullptr, &list),
              S_OK);
    int32_t out[8] = {};
    int32_t got = 0;
    VQIdList opened{out, 8, &got};
    int32_t first = -1;
    ASSERT_EQ(op(VQD_OPEN_ALL, 0, &first, 0, name.c_str(), nullptr, &opened), S_OK);
    EXPECT_EQ(got, 2);

    struct Case {
        const char* what;
        VQIdList* list;
    };
    int32_t missing[2] = {999999, 0};
    // A save accepts a list without a place for the count; the null here must not be what makes
    // the call fail, since the other saves pass it too.
    VQIdList none{missing, 2, nullptr};
    for (const Case& c : {Case{"no list", nullptr}, Case{"no listed data", &none}}) {
        SCOPED_TRACE(c.what);
        const auto target = file("nothing.k6s");
        EXPECT_EQ(op(VQD_SAVE_MANY, 0, nullptr, 0, target.c_str(), nullptr, c.list), E_FAIL);
        // Checked as well as the error code, because an empty file left on disk would later be
        // taken for a data file.
        EXPECT_FALSE(fs::exists(native(target)));
    }
}

TEST_F(NativeFileTest, NumberedNamesContinueASeries) {
    const int32_t id = newSpectrum(4);
    const auto base = file("run");
    // One byte is enough: only the names on disk decide the next number, not what the files hold.
    writeBytes(native(base + u"_01.k6s"), {1});
    writeBytes(native(base + u"_02.k6s"), {1});
    EXPECT_EQ(docs->MakeNumberedName(data(id), base), base + u"_03.k6s");
    fs::remove(native(base + u"_01.k6s"));
    fs::remove(native(base + u"_02.k6s"));
    // With only run_02.k6m there, a spectrum gets run_02.k6s. The series goes on from the numbers
    // found, so it does not fall back to 01, but a number is taken only for the same extension.
    writeBytes(native(base + u"_02.k6m"), {1});
    EXPECT_EQ(docs->MakeNumberedName(data(id), base), base + u"_02.k6s");
    // The type picks the extension, here .k6i, and run_02.k6i is still free.
    data(id)["Type"] = "Band";
    EXPECT_EQ(docs->MakeNumberedName(data(id), base), base + u"_02.k6i");
    ASSERT_EQ(op(VQD_SAVE_NUMBERED, id, nullptr, 0, base.c_str()), S_OK);
    EXPECT_TRUE(fs::exists(native(base + u"_02.k6i")));
    // The save has just used number 02 for this extension, so the next is 03.
    EXPECT_EQ(docs->MakeNumberedName(data(id), base), base + u"_03.k6i");
}

// A data file is named as every file of the program is: what no file name may
// hold becomes "_"; the data names the file it was saved to.
TEST_F(NativeFileTest, SavedNamesAreCleanedAsFileNames) {
    const struct {
        const char* given;
        const char* saved;
        int32_t code;
    } cases[] = {
        {"run*1?.k6s", "run_1_.k6s", VQD_SAVE},
        {"a<b>c|d\"e.k6s", "a_b_c_d_e.k6s", VQD_SAVE},
        {"tab\there.k6s", "tab_here.k6s", VQD_SAVE},
        {"a:b:c.k6s", "a:b_c.k6s", VQD_SAVE},  // only the first colon stays
        {"sub//deep.k6s", "sub/deep.k6s", VQD_SAVE},
        {"ser?ies", "ser_ies_01.k6s", VQD_SAVE_NUMBERED},
    };
    for (const auto& c : cases) {
        const int32_t id = newSpectrum(8);
        data(id)["Type"] = "Spectrum";
        ASSERT_EQ(op(c.code, id, nullptr, 0, file(c.given).c_str()), S_OK) << c.given;
        const auto saved = file(c.saved);
        EXPECT_TRUE(fs::exists(native(saved))) << c.given;
        // The data must hold the cleaned name, the one on disk, or a later save to "File" would
        // refer to a name that does not exist.
        EXPECT_EQ(ReadWideText(data(id)["File"]), saved) << c.given;
        EXPECT_EQ(ReadWideText(data(id)["Title"]), SplitFileName(saved).name) << c.given;
    }
    // The name as given must not exist beside the cleaned one.
    EXPECT_FALSE(fs::exists(native(file("run*1?.k6s"))));
}

TEST_F(NativeFileTest, UnknownFlagsOrSignatureReadNothing) {
    const int32_t id = newSpectrum(8);
    const auto name = file("flags.k6s");
    ASSERT_EQ(op(VQD_SAVE, id, nullptr, 0, name.c_str()), S_OK);
    auto bytes = readBytes(native(name));
    // Bit 1 is not among the stored flag bits 0x2d, so a file that carries it cannot be read by
    // the known rules.
    bytes[12] = 0x2;
    writeBytes(native(name), bytes);
    const int32_t count = ctx.data["Datas"].GetSize();
    EXPECT_EQ(open(name), -1);
    // The flags are put right first, so that the wrong signature alone causes the second refusal.
    bytes[12] = 0;
    bytes[0] = 'X';
    writeBytes(native(name), bytes);
    EXPECT_EQ(open(name), -1);
    EXPECT_EQ(ctx.data["Datas"].GetSize(), count);
    // Starts at 0 so that the -1 must come from the command itself.
    int32_t out = 0;
    EXPECT_EQ(op(VQD_OPEN, 0, &out, 0, file("missing.k6s").c_str()), S_OK);
    EXPECT_EQ(out, -1);
    // The same missing file gives E_FAIL here, while the command above turned it into S_OK with ID
    // -1.
    EXPECT_EQ(docs->OpenData(&out, file("missing.k6s").c_str(), ctx, nullptr, nullptr), E_FAIL);
}

TEST_F(NativeFileTest, SaveWithoutNameFails) {
    const int32_t id = newSpectrum(4);
    EXPECT_EQ(op(VQD_SAVE, id, nullptr, 0, u""), E_FAIL);
    EXPECT_EQ(op(VQD_SAVE, id, nullptr, 0, nullptr), E_FAIL);
}

// A failing save used to truncate and then delete the old file.
TEST_F(NativeFileTest, FailedSaveKeepsTheLastGoodCopy) {
    const int32_t id = newSpectrum(64, "good");
    const auto name = file("keep.k6s");
    ASSERT_EQ(op(VQD_SAVE, id, nullptr, 0, name.c_str()), S_OK);
    const auto good = readBytes(native(name));
    // The values change after the good save, so if the failing save did reach the file, its bytes
    // would differ from the good ones.
    testdocs::setFloats(data(id)["Matrix"]["Axis"][0]["Values"], testdocs::ramp(64, 9, 9));
    // Makes one commit fail: the new contents are written but do not take the old file's place.
    kestrola::os::injectAtomicCommitFailuresForTests(1);
    EXPECT_TRUE(FAILED(op(VQD_SAVE, id, nullptr, 0, name.c_str())));
    EXPECT_EQ(readBytes(native(name)), good);
    EXPECT_EQ(ReadWideText(data(id)["File"]), name);

    // A stop word that is not zero cancels the save, which must then leave the file as carefully
    // as a disk error does.
    std::atomic<uint32_t> stop{1};
    ctx.stopWord = &stop;
    EXPECT_EQ(op(VQD_SAVE, id, nullptr, VQ_SAVE_COMPRESSED, name.c_str()), E_FAIL);
    EXPECT_EQ(readBytes(native(name)), good);
    // The word is a local of this test, so the context must not keep pointing to it.
    ctx.stopWord = nullptr;
}

// Appending one record more than the disk takes cuts the file back, so the
// records before it still open.
TEST_F(NativeFileTest, FailedAppendCutsTheFileBack) {
    const int32_t big = newMap(16, 16, 256);
    const int32_t small = newSpectrum(2000);
    const auto name = file("append.k6m");
    ASSERT_EQ(op(VQD_SAVE, big, nullptr, 0, name.c_str()), S_OK);
    const auto before = readBytes(native(name));
    // The size limit cannot be taken back once lowered for good, so it is set in a child and the
    // test process goes on without it.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Going past the limit would kill the process by signal. Ignored, the signal turns into a
        // failed write, which the save has to handle.
        std::signal(SIGXFSZ, SIG_IGN);
        // The old file plus 1000 bytes fits, but the appended spectrum has 2000 values of four
        // bytes, 8000 in all, so the append breaks off midway.
        rlimit limit{before.size() + 1000, before.size() + 1000};
        setrlimit(RLIMIT_FSIZE, &limit);
        // The last argument asks for appending to the existing file. SaveData is called directly
        // to see its own code, E_NOTIMPL, for a write that failed.
        const HRESULT hr = docs->SaveData(small, data(small), VQD_SAVE, 0, name.c_str(), ctx, true);
        // _exit skips destructors and exit handlers, so the child does not clean up the folder the
        // parent still uses.
        _exit(hr == E_NOTIMPL ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // Equal bytes mean that not even the part of the record that fitted was left behind.
    EXPECT_EQ(readBytes(native(name)), before);
    EXPECT_GT(open(name), 0);
}

// A save of several data that fails for one of them (here the first, which
// the disk cannot take) goes on with the others and reports the failure.
TEST_F(NativeFileTest, SavingSeveralGoesOnAfterAFailureAndReportsIt) {
    const int32_t big = newMap(16, 16, 256, false);
    const int32_t a = newSpectrum(64, "a"), b = newSpectrum(64, "b");
    const auto name = file("several.k6m");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        // The map's matrix alone is 16 x 16 x 256 x 4 = 262144 bytes, over the limit, while the
        // two spectra of 64 values fit easily.
        rlimit limit{100000, 100000};  // the map needs 256 KB
        setrlimit(RLIMIT_FSIZE, &limit);
        int32_t ids[] = {big, a, b};
        VQIdList list{ids, 3, nullptr};
        const HRESULT hr = op(VQD_SAVE_MANY, big, nullptr, 0, name.c_str(), nullptr, &list);
        _exit(FAILED(hr) ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The child's tree is gone with it, but the file remains, so the parent opens that to see what
    // was written.
    int32_t out[4] = {};
    int32_t got = 0;
    VQIdList opened{out, 4, &got};
    ASSERT_EQ(op(VQD_OPEN_ALL, 0, nullptr, 0, name.c_str(), nullptr, &opened), S_OK);
    // The first record in the file is now a's: the failed map left no part of itself in front of
    // it.
    ASSERT_EQ(got, 2);
    EXPECT_EQ(ReadWideText(data(out[0])["Title"]), u"a");
    EXPECT_EQ(ReadWideText(data(out[1])["Title"]), u"b");
}

// Damage in a dependent's items: the open fails and leaves the tree as it was,
// without an empty "Depends" (or "BackUp") branch of its own making.
TEST_F(NativeFileTest, FailedOpenInADependentLeavesNoBranchBehind) {
    const int32_t parent = newSpectrum(16, "parent");
    const int32_t dependent = newSpectrum(2000, "dependent");
    ctx.data["Depends"][parent]["Fits"][0] = dependent;
    op(VQD_BACKUP, parent, nullptr, 0, "Smooth");
    const auto name = file("family.k6s");
    ASSERT_EQ(op(VQD_SAVE, parent, nullptr, 0, name.c_str()), S_OK);
    auto bytes = readBytes(native(name));
    // The dependent's 2000 values take 8000 bytes at the end of the items, so a cut of 3000 before
    // the closing record ends inside them, after the parent and its backup were already read.
    bytes.resize(bytes.size() - kPathRecordSize - 3000);  // inside the dependent's values
    writeBytes(native(name), bytes);
    // Both branches are taken out before the digest, so any that exists after the open was made by
    // it and not cleared away.
    ctx.data["Depends"].Remove(1);
    ctx.data["BackUp"].Remove(1);
    const std::string before = testdocs::digest(ctx.data);
    int32_t out = 0;
    EXPECT_EQ(docs->OpenData(&out, name.c_str(), ctx, nullptr, nullptr), E_FAIL);
    EXPECT_EQ(out, -1);
    EXPECT_FALSE(ctx.data["Depends"].Exists());
    EXPECT_FALSE(ctx.data["BackUp"].Exists());
    EXPECT_EQ(testdocs::digest(ctx.data), before);
}

TEST_F(NativeFileTest, CraftedPathsCannotReachOtherBranches) {
    const int32_t id = newSpectrum(8);
    const auto name = file("crafted.k6s");
    ASSERT_EQ(op(VQD_SAVE, id, nullptr, 0, name.c_str()), S_OK);
    auto bytes = readBytes(native(name));
    // The first item's path record follows the 20-byte header: aim it at "Setup".
    const uint32_t setup = GetHash("Setup");
    // A path record starts with the hash of the branch name, low byte first. Changing these four
    // bytes sends the item to another branch without touching its contents.
    for (int i = 0; i < 4; ++i) bytes[20 + i] = uint8_t(setup >> (8 * i));
    writeBytes(native(name), bytes);
    // Gives the open something to overwrite: were the path followed, the 7 would change.
    ctx.data["Setup"][id] = 7;
    const int32_t count = ctx.data["Datas"].GetSize();
    EXPECT_EQ(open(name), -1);
    EXPECT_EQ(static_cast<int32_t>(ctx.data["Setup"][id]), 7);
    EXPECT_EQ(ctx.data["Datas"].GetSize(), count);

    // A deeper path into "Datas" is refused as well.
    bytes = readBytes(native(name));
    const uint32_t datas = GetHash("Datas");
    // This puts the first four bytes back to the branch the data belongs in, so the path is
    // refused only for its depth, set in the byte changed next.
    for (int i = 0; i < 4; ++i) bytes[20 + i] = uint8_t(datas >> (8 * i));
    bytes[20 + 48] = 3;
    writeBytes(native(name), bytes);
    EXPECT_EQ(open(name), -1);
    EXPECT_EQ(ctx.data["Datas"].GetSize(), count);
}

// Random damage: an error that leaves the open documents as they were, or a
// document; never a crash.
TEST_F(NativeFileTest, DamagedFilesNeverCrashOrLeaveHalfDocuments) {
    const int32_t id = newMap(3, 3, 40);
    const int32_t dep = newSpectrum(40);
    ctx.data["Depends"][id]["G"][0] = dep;
    addHistory(id, "Step");
    std::mt19937 rng(5);
    for (int32_t flags : {0, VQ_SAVE_COMPRESSED}) {
        const auto name = file("damaged.k6m");
        ASSERT_EQ(op(VQD_SAVE, id, nullptr, flags, name.c_str()), S_OK);
        const auto good = readBytes(native(name));
        for (int round = 0; round < 150; ++round) {
            auto bad = good;
            if (round % 3 == 0) {
                // Every third round cuts the file, to a length from the bare 20-byte header up to
                // one byte less than whole. The header is left out because its checks have their
                // own tests.
                bad.resize(20 + rng() % (bad.size() - 20));
            } else {
                // The other rounds change one to five bytes. The value mixed in is 1 to 255, so
                // each hit does change its byte.
                for (int h = 0; h < 1 + round % 5; ++h)
                    bad[20 + rng() % (bad.size() - 20)] ^= uint8_t(1 + rng() % 255);
            }
            writeBytes(native(name), bad);
            const std::string datasBefore = testdocs::digest(ctx.data["Datas"]);
            const int32_t back = open(name);
            if (back < 0) {
                EXPECT_EQ(testdocs::digest(ctx.data["Datas"]), datasBefore);
                // The ID handed out last belongs to the failed open; its dependents must be gone
                // as well as its data.
                EXPECT_FALSE(ctx.data["Depends"][docs->NextID() - 1].Exists());
            } else {
                // A damaged file may still open, for instance when only values changed. It is
                // closed so that documents do not pile up over the 300 rounds.
                op(VQD_CLOSE, back);
            }
        }
    }
}

TEST_F(NativeFileTest, TruncatedFileIsReportedAsCorrupted) {
    const int32_t id = newSpectrum(300);
    const auto name = file("cut.k6s");
    for (int32_t flags : {0, VQ_SAVE_COMPRESSED}) {
        ASSERT_EQ(op(VQD_SAVE, id, nullptr, flags, name.c_str()), S_OK);
        auto bytes = readBytes(native(name));
        // Ten bytes more than the closing record, so the last item is cut short.
        bytes.resize(bytes.size() - kPathRecordSize - 10);
        writeBytes(native(name), bytes);
        const int32_t count = ctx.data["Datas"].GetSize();
        // The prompt's log is shared by all tests in the process; emptied here, it holds just this
        // open's message, which the count of one depends on.
        VQHeadlessPrompt().ClearLog();
        int32_t out = 0;
        EXPECT_EQ(docs->OpenData(&out, name.c_str(), ctx, nullptr, nullptr), E_FAIL);
        EXPECT_EQ(out, -1);
        EXPECT_EQ(ctx.data["Datas"].GetSize(), count);
        const auto asked = VQHeadlessPrompt().Asked();
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].text, u"Cannot open <" + name + u">: the file structure was corrupted.");
        EXPECT_EQ(asked[0].title, u"Error");
    }
}

TEST_F(NativeFileTest, SpectrumFlagTurnsTypeIntoSpectrum) {
    const int32_t id = newMap(2, 2, 8);
    // Mode 5 comes back as 1: the bit with value 4 is cleared and the bit with value 1 stays.
    data(id)["Mode"] = 4 | 1;
    data(id)["BackFunc"] = 5;
    data(id)["BackID"] = 6;
    const auto name = file("as.k6s");
    ASSERT_EQ(op(VQD_SAVE, id, nullptr, VQ_SAVE_AS_SPECTRUM | VQ_SAVE_NO_BACKUPS, name.c_str()),
              S_OK);
    const int32_t back = open(name);
    // The type is stored as the key of its word, so it is compared as a number.
    EXPECT_EQ(static_cast<int32_t>(data(back)["Type"]), Key("Spectrum"));
    EXPECT_EQ(static_cast<int32_t>(data(back)["Mode"]), 1);
    EXPECT_FALSE(data(back)["BackFunc"].Exists());
    EXPECT_FALSE(data(back)["BackID"].Exists());
}

// The full-size case runs in a fresh process: the parent saves a 10 x 20 x
// 1024 map with dependents and history, compressed and as a multi-record
// file; a child program opens both and writes a digest the parent compares.
constexpr const char* kChildFileVar = "KESTROLA_DATA_CHILD_FILE";

// Describes a document without naming any ID, because another process numbers its documents
// differently. The IDs in "Depends" are followed and what they lead to is digested, in group
// order, instead of the numbers themselves. It goes one level down, and the backups are taken
// whole.
std::string describeFamily(CVQDocuments&, const VQDataContext& ctx, int32_t id) {
    std::string out = testdocs::digest(ctx.data["Datas"][id], kRenewed);
    const CVQVar depends = ctx.data["Depends"][id];
    for (int32_t g = 0; g < depends.GetSize(); ++g) {
        for (int32_t k = 0; k < depends[g].GetSize(); ++k) {
            const int32_t dep = depends[g][k];
            out += "|dep:" + testdocs::digest(ctx.data["Datas"][dep], kRenewed);
        }
    }
    return out + "|backups:" + testdocs::digest(ctx.data["BackUp"][id]);
}

// Registered only in the child FreshProcessOpensTheSameValues starts.
KESTROLA_CHILD_TEST_F(NativeFileTest, ChildOpensFilesOfAnotherProcess, kChildFileVar) {
    const char* request = std::getenv(kChildFileVar);
    // The parent reads this file line by line, so the order here (count, then ID, digest and
    // parent line for each document, then "--") must match its reads, and a digest must stay on
    // one line.
    std::ofstream out(std::string(request) + ".out");
    for (const char* suffix : {".k6i", ".many.k6i"}) {
        const auto name = kestrola::os::utf8ToUtf16(std::string(request) + suffix);
        int32_t ids[4] = {};
        int32_t got = 0;
        VQIdList list{ids, 4, &got};
        int32_t first = -1;
        // The result is not checked here: a failed open writes a count of 0, which the parent then
        // reports.
        op(VQD_OPEN_ALL, 0, &first, 0, name.c_str(), nullptr, &list);
        out << got;
        for (int i = 0; i < got; ++i) {
            out << "\n" << ids[i] << "\n" << describeFamily(*docs, ctx, ids[i]);
            out << "\nparent:" << (ctx.data["Datas"][ids[i]]["Parent"].Exists() ? 1 : 0);
        }
        out << "\n--\n";
    }
}

TEST_F(NativeFileTest, FreshProcessOpensTheSameValues) {
    const int32_t map = newMap(10, 20, 1024);
    data(map)["Type"] = "Map";
    const int32_t profile = newSpectrum(1024, "profile");
    const int32_t fit = newSpectrum(1024, "fit");
    ctx.data["Depends"][map]["Profiles"][0] = profile;
    ctx.data["Depends"][map]["Fits"][0] = fit;
    op(VQD_BACKUP, map, nullptr, 0, "Normalise");
    // Changed after the backup, so the file holds two different sets of values and a mix-up of
    // copy and current data would alter the digest.
    testdocs::setFloats(data(map)["Matrix"]["Axis"][1]["Values"], testdocs::ramp(1024, 200, 0.5f));
    addHistory(map, "Calibrate");
    const int32_t second = newSpectrum(1024, "single");

    // A path without extension: the child gets only this and adds the same two suffixes itself.
    const std::string base = (folder / "family").string();
    const auto packed = kestrola::os::utf8ToUtf16(base + ".k6i");
    const auto many = kestrola::os::utf8ToUtf16(base + ".many.k6i");
    ASSERT_EQ(op(VQD_SAVE, map, nullptr, VQ_SAVE_COMPRESSED, packed.c_str()), S_OK);
    int32_t ids[3] = {map, second, 0};
    VQIdList list{ids, 3, nullptr};
    ASSERT_EQ(op(VQD_SAVE_MANY, map, nullptr, VQ_SAVE_COMPRESSED, many.c_str(), nullptr, &list),
              S_OK);
    // The matrix alone is 819200 bytes uncompressed, and the file also holds the dependents and
    // the backup, so staying below that shows that packing took place.
    EXPECT_LT(fs::file_size(native(packed)), size_t(10 * 20 * 1024 * 4));

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Set only in the child, before the program is replaced, so the new image inherits it and
        // registers the test that the filter names.
        setenv(kChildFileVar, base.c_str(), 1);
        const char* argv[] = {"/proc/self/exe",
                              "--gtest_filter=NativeFileTest.ChildOpensFilesOfAnotherProcess",
                              nullptr};
        // Starting the same program anew drops all memory copied by the fork; whatever the child
        // test knows must come from the files.
        execv("/proc/self/exe", const_cast<char**>(argv));
        // Reached only if the program could not be started; 127 then fails the exit check in the
        // parent.
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);

    std::ifstream in(base + ".out");
    std::string line;
    // Taken after the saves, which is fine since the names and stamps they rewrite are not part of
    // it.
    const std::string mapDigest = describeFamily(*docs, ctx, map);
    const std::string secondDigest = describeFamily(*docs, ctx, second);
    // Compressed single record: the map and its two dependents.
    std::getline(in, line);
    EXPECT_EQ(line, "1");
    std::getline(in, line);
    EXPECT_EQ(std::stoi(line), 4097);  // the child's own first ID
    std::getline(in, line);
    EXPECT_EQ(line, mapDigest);
    std::getline(in, line);
    EXPECT_EQ(line, "parent:0");
    std::getline(in, line);
    EXPECT_EQ(line, "--");
    // Multi-record file: the map family, then the single spectrum.
    std::getline(in, line);
    EXPECT_EQ(line, "2");
    for (const std::string* expected : {&mapDigest, &secondDigest}) {
        std::getline(in, line);
        // The child has already used 4097 and the IDs after it for the first file, so these must
        // be higher.
        EXPECT_GT(std::stoi(line), 4097);
        std::getline(in, line);
        EXPECT_EQ(line, *expected);
        std::getline(in, line);
        EXPECT_EQ(line, "parent:0");
    }
}

}  // namespace

// A header the program cannot read is said to the user, naming the file; no
// document is made from it.
TEST_F(NativeFileTest, UnreadableHeadersAreSaidToTheUser) {
    const int32_t id = newSpectrum(8);
    const auto name = file("header.k6s");
    ASSERT_EQ(op(VQD_SAVE, id, nullptr, 0, name.c_str()), S_OK);
    const auto good = readBytes(native(name));
    // Each case changes one byte. The flags are four bytes from offset 12, low byte first: 0x02 at
    // 12 reads as 0x2, and 0x80 at 15, the highest byte, as 0x80000000.
    const struct {
        size_t at;
        uint8_t value;
        std::u16string why;
    } cases[] = {
        {12, 0x02, u"it was written with options this program does not know (flags 0x2)"},
        {15, 0x80, u"it was written with options this program does not know (flags 0x80000000)"},
        {0, 'X', u"it is not a data file of this program (its first bytes are not the data "
                 u"file signature)"},
    };
    for (const auto& c : cases) {
        // Starts again from the good file, so that one case's damage does not hide the next one's
        // message.
        auto bytes = good;
        bytes[c.at] = c.value;
        writeBytes(native(name), bytes);
        const int32_t count = ctx.data["Datas"].GetSize();
        VQHeadlessPrompt().ClearLog();
        int32_t out = 0;
        docs->OpenData(&out, name.c_str(), ctx, nullptr, nullptr);
        EXPECT_EQ(out, -1);
        EXPECT_EQ(ctx.data["Datas"].GetSize(), count);
        const auto asked = VQHeadlessPrompt().Asked();
        ASSERT_EQ(asked.size(), 1u) << c.at;
        EXPECT_EQ(asked[0].text, u"Cannot open <" + name + u">: " + c.why + u".");
    }
}

// A dependent listed but gone when the data was saved has no items in the
// file: the items that follow belong to the next dependent and go there.
TEST_F(NativeFileTest, ADependentThatWasGoneKeepsTheOthersInTheirPlaces) {
    const int32_t parent = newSpectrum(8, "parent");
    const int32_t b = newSpectrum(8, "b"), c = newSpectrum(8, "c");
    ctx.data["Depends"][parent]["Fits"][0] = 987654;  // closed long ago
    ctx.data["Depends"][parent]["Fits"][1] = b;
    ctx.data["Depends"][parent]["Fits"][2] = c;
    for (int32_t flags : {0, VQ_SAVE_COMPRESSED}) {
        const auto name = file(flags ? "gone1.k6s" : "gone0.k6s");
        ASSERT_EQ(op(VQD_SAVE, parent, nullptr, flags, name.c_str()), S_OK);
        const int32_t back = open(name);
        ASSERT_GT(back, 0);
        const CVQVar fits = ctx.data["Depends"][back]["Fits"];
        // The missing dependent keeps its place in the list. Were it dropped, b and c would move
        // up and the places would no longer match those saved.
        ASSERT_EQ(fits.GetSize(), 3);
        // Its new ID leads to nothing; in particular it has not been given b's items.
        EXPECT_FALSE(data(fits[0]).Exists());
        EXPECT_EQ(ReadWideText(data(fits[1])["Title"]), u"b");
        EXPECT_EQ(ReadWideText(data(fits[2])["Title"]), u"c");
    }
}

// The handler of the save events may put a block of its own after the header;
// readers skip it. A block of another length than it announced would make the
// file unreadable: the save fails and the earlier file stays.
TEST_F(NativeFileTest, TheEventBlockIsSkippedAndMustHaveItsAnnouncedLength) {
    // A host that announces one block length and writes another when told to, so the save's check
    // can be driven from the test. openedFlags starts at -1, which no stored flags here equal, to
    // show whether the opened event came.
    struct BlockWriter : IVQDocumentHost {
        int32_t announce = 0, write = 0;
        int32_t openedFlags = -1;
        void SaveEvent(const VQDataContext&, int32_t event, int32_t, VQStorageFile* file,
                       int32_t* blockLength) override {
            // The length is asked for in one event and the bytes in a later one: it has to be
            // known first because it stands in the header, ahead of the block.
            if (event == VQEV_SAVE_EVENTS) *blockLength = announce;
            if (event == VQEV_SAVE_EVENT_BLOCK) {
                std::vector<char> bytes(size_t(write), 'B');
                VQTreeStorage::Instance().ReadWrite(true, bytes.data(), 1, write, file);
            }
        }
        void OpenedEvent(const VQDataContext&, int32_t, int32_t* flags) override {
            openedFlags = *flags;
        }
    } host;
    const int32_t id = newSpectrum(16, "blocked");
    const auto name = file("blocked.k6s");
    docs->SetHost(&host);
    host.announce = host.write = 7;
    ASSERT_EQ(op(VQD_SAVE, id, nullptr, VQ_SAVE_SIGNED | VQ_SAVE_COMPRESSED, name.c_str()), S_OK);
    const auto good = readBytes(native(name));
    // The length is in the header at 16 and the block starts right after the header at 20, so here
    // the first item begins at 27 instead of 20.
    EXPECT_EQ(good[16], 7);
    EXPECT_EQ(good[20], 'B');
    const int32_t back = open(name);
    ASSERT_GT(back, 0);
    EXPECT_EQ(ReadWideText(data(back)["Title"]), u"blocked");
    // The host is given the flags as stored in the file, not the 0 passed to the open command.
    EXPECT_EQ(host.openedFlags, VQ_SAVE_SIGNED | VQ_SAVE_COMPRESSED);

    // Too few bytes, too many bytes and a negative length: each must fail the save, and the good
    // file must outlast all three.
    for (const auto& [announce, write] : {std::pair{7, 3}, std::pair{2, 5}, std::pair{-4, 0}}) {
        host.announce = announce;
        host.write = write;
        EXPECT_EQ(op(VQD_SAVE, id, nullptr, 0, name.c_str()), E_NOTIMPL) << announce << write;
        EXPECT_EQ(readBytes(native(name)), good);
    }
    // The host is a local object, so it is taken off before it goes out of scope.
    docs->SetHost(nullptr);
}

// Dependents nest as deep as an open reads them back (65 data in a chain);
// a deeper chain is refused by the save, which keeps the earlier file,
// instead of leaving out the deepest and writing a file that cannot open.
TEST_F(NativeFileTest, AChainOfDependentsDeeperThanAnOpenReadsIsRefusedBySaving) {
    for (const int length : {65, 66}) {
        SCOPED_TRACE(length);
        std::vector<int32_t> chain;
        for (int i = 0; i < length; ++i) chain.push_back(newSpectrum(4, "link"));
        // Each document lists the next one, so 65 documents make 64 links and the last has no
        // dependents.
        for (int i = 0; i + 1 < length; ++i) ctx.data["Depends"][chain[i]]["G"][0] = chain[i + 1];
        const auto name = file("chain.k6s");
        // A recognisable old file: after the refused save it must be there unchanged, and the
        // accepted save must replace it.
        writeBytes(native(name), {1, 2, 3});
        const HRESULT saved = op(VQD_SAVE, chain[0], nullptr, 0, name.c_str());
        if (length == 66) {
            EXPECT_EQ(saved, E_FAIL);
            EXPECT_EQ(readBytes(native(name)), (std::vector<uint8_t>{1, 2, 3}));
            continue;
        }
        ASSERT_EQ(saved, S_OK);
        int32_t at = open(name);
        ASSERT_GT(at, 0);
        // Walks the 64 links from the opened root to the deepest document; a missing level would
        // end the walk at an ID without a title.
        for (int i = 1; i < length; ++i) at = ctx.data["Depends"][at]["G"][0];
        EXPECT_EQ(ReadWideText(data(at)["Title"]), u"link");
    }
}

// A record whose items hold no "Datas" entry of its own opens nothing: its
// backups, dependents and their documents are not left in the tree.
TEST_F(NativeFileTest, ARecordWithoutItsDataLeavesNoDependentsBehind) {
    const int32_t parent = newSpectrum(8, "parent");
    const int32_t dependent = newSpectrum(8, "dependent");
    ctx.data["Depends"][parent]["Fits"][0] = dependent;
    op(VQD_BACKUP, parent, nullptr, 0, "Smooth");
    const auto name = file("headless.k6s");
    ASSERT_EQ(op(VQD_SAVE, parent, nullptr, 0, name.c_str()), S_OK);
    auto bytes = readBytes(native(name));
    // The first item, the data itself, is read as a backup.
    const uint32_t backUp = GetHash("BackUp");
    // The item's contents stay valid; only its branch changes, so everything in the record can be
    // read and yet no document results.
    for (int i = 0; i < 4; ++i) bytes[20 + i] = uint8_t(backUp >> (8 * i));
    writeBytes(native(name), bytes);
    const std::string before = testdocs::digest(ctx.data);
    int32_t out = 0;
    // Nothing was damaged as far as reading goes, so the result is S_OK, unlike for a cut file.
    // The ID of -1 is what tells that no document came out.
    EXPECT_EQ(docs->OpenData(&out, name.c_str(), ctx, nullptr, nullptr), S_OK);
    EXPECT_EQ(out, -1);
    EXPECT_EQ(testdocs::digest(ctx.data), before);
}

// The first document of a file of several keeps its stored title also when a
// module gave it as a narrow text.
TEST_F(NativeFileTest, ANarrowStoredTitleOfTheFirstDocumentIsKept) {
    int32_t ids[3] = {newSpectrum(8), newSpectrum(8, "second"), 0};
    int32_t filled = 2;
    VQIdList list{ids, 3, &filled};
    // A narrow text with the byte 0xB5, which must come back as the single character U+00B5.
    data(ids[0])["Title"] = "Topo \xB5m";
    const auto name = file("narrow.k6s");
    // Without keeping names, the save would put the file's name in place of the stored titles.
    ASSERT_EQ(op(VQD_SAVE_MANY, 0, nullptr, VQ_SAVE_KEEP_NAMES, name.c_str(), nullptr, &list),
              S_OK);
    int32_t out[4] = {};
    int32_t got = 0;
    VQIdList opened{out, 4, &got};
    int32_t first = -1;
    ASSERT_EQ(op(VQD_OPEN_ALL, 0, &first, 0, name.c_str(), nullptr, &opened), S_OK);
    ASSERT_EQ(got, 2);
    EXPECT_EQ(ReadWideText(data(first)["Title"]), u"Topo \u00B5m");
    EXPECT_EQ(ReadWideText(data(out[1])["Title"]), u"second");
}

namespace {

// Opening with showing: code 16 shows the data as the active one; code 19
// shows every record as the active one as it is read and then the first
// once more, so the first record ends active; for both 18 and 19, each
// dependent whose "Mode" has bit 4 is shown.
TEST_F(NativeFileTest, OpeningWithShowingShowsEachRecordAndTheMarkedDependents) {
    CVQVar areas = ctx.data["Areas"];
    // An area that can show spectra; what is shown is entered in its "Datas" list.
    areas["A1"]["Type"] = "Spectrum";
    const int32_t first = newSpectrum(4, "first"), second = newSpectrum(4, "second");
    const int32_t shown = newSpectrum(4, "shown"), hidden = newSpectrum(4, "hidden");
    // 0x10 is bit 4, the mark for showing a dependent. The other dependent stays without it as the
    // counterexample.
    data(shown)["Mode"] = 0x10;
    ctx.data["Depends"][second]["Fits"][0] = shown;
    ctx.data["Depends"][second]["Fits"][1] = hidden;
    int32_t ids[2] = {first, second};
    int32_t filled = 2;
    VQIdList list{ids, 2, &filled};
    const auto name = file("shown.k6s");
    ASSERT_EQ(op(VQD_SAVE_MANY, 0, nullptr, VQ_SAVE_KEEP_NAMES, name.c_str(), nullptr, &list),
              S_OK);
    auto listed = [&](int32_t id) { return areas["A1"]["Datas"][id].Exists() != 0; };
    // "ActData" is a place in the area's list, not a data ID. The entry at that place carries the
    // ID, through which the title is found.
    auto titleOfActive = [&] {
        const int32_t active = areas["A1"]["ActData"];
        return ReadWideText(data(areas["A1"]["Datas"][active].GetID())["Title"]);
    };

    for (const int32_t code : {VQD_OPEN_ALL, VQD_OPEN_ALL_SHOW}) {
        SCOPED_TRACE(code);
        // Empties the area, so that documents shown in the previous pass cannot pass for ones
        // shown now.
        areas["A1"]["Datas"].Remove(1);
        int32_t out[4] = {};
        int32_t got = 0;
        VQIdList opened{out, 4, &got};
        int32_t back = -1;
        ASSERT_EQ(op(code, 0, &back, 0, name.c_str(), nullptr, &opened), S_OK);
        ASSERT_EQ(got, 2);
        const CVQVar fits = ctx.data["Depends"][out[1]]["Fits"];
        // Plain opening does not show the records themselves, yet the marked dependent below is
        // shown with either code.
        EXPECT_EQ(listed(out[0]), code == VQD_OPEN_ALL_SHOW);
        EXPECT_EQ(listed(out[1]), code == VQD_OPEN_ALL_SHOW);
        EXPECT_TRUE(listed(fits[0]));
        EXPECT_FALSE(listed(fits[1]));
        if (code == VQD_OPEN_ALL_SHOW) {
            // The second record was read and shown last, so "first" is active only because the
            // first is shown once more at the end.
            EXPECT_EQ(titleOfActive(), u"first");
        }
    }

    areas["A1"]["Datas"].Remove(1);
    const auto single = file("single.k6s");
    // This save does not keep names, so the data is renamed after the file and the active title
    // expected below is "single", not "first".
    ASSERT_EQ(op(VQD_SAVE, first, nullptr, 0, single.c_str()), S_OK);
    int32_t back = -1;
    ASSERT_EQ(op(VQD_OPEN_SHOW, 0, &back, 0, single.c_str()), S_OK);
    ASSERT_GT(back, VQ_FIRST_KEY);
    EXPECT_TRUE(listed(back));
    EXPECT_EQ(titleOfActive(), u"single");
}

}  // namespace
