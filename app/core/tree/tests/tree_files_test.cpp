#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "app/core/tree/tests/tree_test_support.h"
#include "app/core/tree/tree_files.h"

namespace {

// A description of a sub-tree: every record, every value and which nodes share a block.
struct Digest {
    std::string text;
    std::set<const void*> blocks;
    int shared = 0;
};

void describe(const VQNodeRecord& node, Digest& d, int depth) {
    char line[128];
    std::snprintf(line, sizeof line, "%d:%08x k%x s%d|", depth, unsigned(node.nKey),
                  unsigned(node.nKind), node.nStamp);
    d.text += line;
    if (!node.HasBlock()) {
        d.text.append(reinterpret_cast<const char*>(node.v.aRaw), 8);
        return;
    }
    if (!d.blocks.insert(node.v.block.pElements).second) ++d.shared;
    if (node.IsBranch()) {
        for (int32_t i = 0; i < node.ChildCount(); ++i) describe(node.Children()[i], d, depth + 1);
        return;
    }
    d.text.append(reinterpret_cast<const char*>(node.v.block.pElements),
                  size_t(node.Count()) * GetKindSize(node.nKind));
}

std::string digestOf(CVQTree& tree, const CVQVar& path) {
    VQResolution where;
    if (!tree.Resolve(path, false, 0, where)) return "missing";
    Digest d;
    describe(*where.pNode, d, 0);
    return d.text + "#shared" + std::to_string(d.shared);
}

class TreeFiles : public TreeTest {
protected:
    void SetUp() override {
        TreeTest::SetUp();
        char name[] = "/tmp/kestrola-tree-XXXXXX";
        const int fd = mkstemp(name);
        ASSERT_GE(fd, 0);
        close(fd);
        file = name;
    }
    void TearDown() override {
        std::remove(file.c_str());
        TreeTest::TearDown();
    }

    void WriteFile(const CVQVar& path) {
        FILE* f = std::fopen(file.c_str(), "wb");
        ASSERT_TRUE(f);
        path.Call(0, nullptr, 0, VQT_WRITE_FILE, f);
        std::fclose(f);
    }

    void ReadFile(const CVQVar& path) {
        FILE* f = std::fopen(file.c_str(), "rb");
        ASSERT_TRUE(f);
        std::fseek(f, long(VQ_FILE_PATH_SIZE), SEEK_SET);
        path.Call(0, nullptr, 0, VQT_READ_FILE, f);
        std::fclose(f);
    }

    std::vector<uint8_t> FileBytes() {
        std::vector<uint8_t> bytes;
        FILE* f = std::fopen(file.c_str(), "rb");
        int c;
        while ((c = std::fgetc(f)) != EOF) bytes.push_back(uint8_t(c));
        std::fclose(f);
        return bytes;
    }

    void PutFileBytes(const std::vector<uint8_t>& bytes) {
        FILE* f = std::fopen(file.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }

    std::string file;
};

TEST_F(TreeFiles, ReadInAnotherProcessGivesTheSameTree) {
    BuildSampleTree(root["Params"]["sample"]);
    WriteFile(root["Params"]["sample"]);
    // what the reader must produce: the same tree with "Temp" emptied
    CVQVar expected = root["expected"];
    expected.CopyFrom(root["Params"]["sample"]);
    expected["Temp"].Remove(0);
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(pipeFds[0]);
        CVQTree fresh;
        CVQVar target = fresh.Root()["read"];
        ReadFile(target);
        const std::string d = digestOf(fresh, target);
        const ssize_t put = write(pipeFds[1], d.data(), d.size());
        _exit(put == ssize_t(d.size()) ? 0 : 1);
    }
    close(pipeFds[1]);
    std::string fromChild;
    char buffer[4096];
    ssize_t n;
    while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0) fromChild.append(buffer, size_t(n));
    close(pipeFds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // stamps differ where the copy and the removal renewed them: compare without them
    auto withoutStamps = [](std::string s) {
        std::string out;
        for (size_t i = 0; i < s.size();) {
            const size_t at = s.find(" s", i);
            if (at == std::string::npos) {
                out += s.substr(i);
                break;
            }
            out += s.substr(i, at - i);
            i = s.find('|', at);
        }
        return out;
    };
    // the roots' keys differ ("read", "expected"): compare below them
    auto belowRoot = [](const std::string& s) { return s.substr(s.find('|')); };
    const std::string here = digestOf(*tree, expected);
    EXPECT_EQ(belowRoot(withoutStamps(fromChild)), belowRoot(withoutStamps(here)));
    EXPECT_NE(fromChild.find("#shared9"), std::string::npos);  // "copy" and its eight blocks
}

TEST_F(TreeFiles, SharedBlockIsWrittenOnceAndStaysShared) {
    float* data = nullptr;
    root["s"]["a"].Call(VQ_FLOAT, &data, 1000, VQT_NEW_BLOCK);
    root["s"]["a"].Release(data, VQT_NEW_BLOCK);
    root["s"]["b"].CopyFrom(root["s"]["a"]);
    WriteFile(root["s"]);
    // path, root record, branch block (2 records), one float block
    EXPECT_EQ(FileBytes().size(), VQ_FILE_PATH_SIZE + 24 + 2 * 24 + 4000);
    ReadFile(root["t"]);
    VQResolution a, b;
    ASSERT_TRUE(tree->Resolve(root["t"]["a"], false, 0, a));
    ASSERT_TRUE(tree->Resolve(root["t"]["b"], false, 0, b));
    EXPECT_EQ(a.pNode->v.block.pElements, b.pNode->v.block.pElements);
    EXPECT_EQ(BlockHeaderOf(*a.pNode)->nShare, 1);
}

TEST_F(TreeFiles, TempComesBackEmptyWithItsKey) {
    root["s"]["Temp"]["x"] = 1;
    WriteFile(root["s"]);
    ReadFile(root["t"]);
    EXPECT_TRUE(root["t"]["Temp"].Exists());
    EXPECT_EQ(root["t"]["Temp"].GetKind(), 0);
    EXPECT_EQ(Corruptions(), 0);
}

TEST_F(TreeFiles, RecordsAreLittleEndianFieldByField) {
    root["s"]["v"] = 0x01020304;
    WriteFile(root["s"]);
    const std::vector<uint8_t> bytes = FileBytes();
    ASSERT_EQ(bytes.size(), 56u + 24 + 24);
    EXPECT_EQ(bytes[48], 1);  // one component
    const uint8_t* child = &bytes[56 + 24];
    EXPECT_EQ(child[0], VQ_INT);
    const uint32_t key = GetHash("v");
    EXPECT_EQ(std::memcmp(child + 8, &key, 4), 0);
    const uint8_t value[] = {4, 3, 2, 1};
    EXPECT_EQ(std::memcmp(child + 16, value, 4), 0);
    const uint8_t* rootRecord = &bytes[56];
    EXPECT_EQ(rootRecord[20], 1);  // child count
    EXPECT_EQ(rootRecord[16], 1);  // block identity: the first counter value, not an address
}

// Damaged files: each leaves the target exactly as it was.
TEST_F(TreeFiles, DamagedFilesChangeNothing) {
    BuildSampleTree(root["s"]);
    WriteFile(root["s"]);
    const std::vector<uint8_t> good = FileBytes();
    root["target"]["keep"] = 17;
    const std::string before = digestOf(*tree, root["target"]);
    const size_t rootRecord = VQ_FILE_PATH_SIZE;
    const size_t firstChild = rootRecord + 24;
    struct Damage {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<Damage> cases;
    cases.push_back(
        {"empty", std::vector<uint8_t>(good.begin(), good.begin() + long(VQ_FILE_PATH_SIZE))});
    cases.push_back({"truncated", std::vector<uint8_t>(good.begin(), good.end() - 3)});
    auto bad = good;
    bad[firstChild] = 12;  // kind byte beyond the table
    cases.push_back({"kind 12", bad});
    bad = good;
    bad[rootRecord + 20] = 0xFF;  // child count beyond the file
    bad[rootRecord + 21] = 0xFF;
    cases.push_back({"count", bad});
    for (const Damage& c : cases) {
        PutFileBytes(c.bytes);
        const int32_t corrupt = Corruptions();
        ReadFile(root["target"]);
        EXPECT_EQ(digestOf(*tree, root["target"]), before) << c.what;
        EXPECT_EQ(Corruptions(), corrupt + 1) << c.what;
    }
}

TEST_F(TreeFiles, ReusedIdentityWithAnotherSizeIsDamage) {
    uint8_t* data = nullptr;
    root["s"]["a"].Call(VQ_BYTES, &data, 4, VQT_NEW_BLOCK);
    root["s"]["a"].Release(data, VQT_NEW_BLOCK);
    root["s"]["b"].CopyFrom(root["s"]["a"]);
    WriteFile(root["s"]);
    auto bytes = FileBytes();
    const size_t second = VQ_FILE_PATH_SIZE + 24 + 24;
    bytes[second + 20] = 3;  // the shared block's count in its second record
    PutFileBytes(bytes);
    ReadFile(root["t"]);
    EXPECT_FALSE(root["t"].Exists());
    EXPECT_EQ(Corruptions(), 1);
}

TEST_F(TreeFiles, NestingBeyondSixtyFourLevelsIsDamage) {
    // written by hand: 70 branches, each holding the next
    std::vector<uint8_t> bytes(VQ_FILE_PATH_SIZE, 0);
    auto record = [&](int32_t kind, int32_t key, uint32_t id, int32_t count) {
        const int32_t fields[6] = {kind, 0, key, 0, int32_t(id), count};
        for (int32_t f : fields)
            for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(uint32_t(f) >> (8 * i)));
    };
    for (uint32_t level = 0; level < 70; ++level)
        record(VQ_BRANCH | VQ_BLOCK_FLAG, 5000, level + 1, 1);
    record(VQ_INT, 5000, 0, 0);
    PutFileBytes(bytes);
    ReadFile(root["t"]);
    EXPECT_FALSE(root["t"].Exists());
    EXPECT_EQ(Corruptions(), 1);
}

TEST_F(TreeFiles, BranchSharingItsAncestorIsDamage) {
    std::vector<uint8_t> bytes(VQ_FILE_PATH_SIZE, 0);
    auto record = [&](int32_t kind, int32_t key, uint32_t id, int32_t count) {
        const int32_t fields[6] = {kind, 0, key, 0, int32_t(id), count};
        for (int32_t f : fields)
            for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(uint32_t(f) >> (8 * i)));
    };
    record(VQ_BRANCH | VQ_BLOCK_FLAG, 5000, 1, 1);
    record(VQ_BRANCH | VQ_BLOCK_FLAG, 5001, 1, 1);  // its child names the same block: a cycle
    PutFileBytes(bytes);
    ReadFile(root["t"]);
    EXPECT_FALSE(root["t"].Exists());
    EXPECT_EQ(Corruptions(), 1);
}

// Random damage never crashes and never half-applies.
TEST_F(TreeFiles, RandomCorruptionsNeverChangeTheTarget) {
    BuildSampleTree(root["s"]);
    WriteFile(root["s"]);
    const std::vector<uint8_t> good = FileBytes();
    root["target"]["keep"] = 17;
    std::string before = digestOf(*tree, root["target"]);
    std::mt19937 random(12345);
    for (int round = 0; round < 400; ++round) {
        auto bytes = good;
        const int flips = 1 + int(random() % 4);
        for (int i = 0; i < flips; ++i) {
            const size_t at = VQ_FILE_PATH_SIZE + random() % (bytes.size() - VQ_FILE_PATH_SIZE);
            bytes[at] = uint8_t(random());
        }
        if (random() % 4 == 0)
            bytes.resize(VQ_FILE_PATH_SIZE + random() % (bytes.size() - VQ_FILE_PATH_SIZE));
        PutFileBytes(bytes);
        const int32_t corrupt = Corruptions();
        ReadFile(root["target"]);
        if (Corruptions() != corrupt) {
            ASSERT_EQ(digestOf(*tree, root["target"]), before) << "round " << round;
        } else {
            // accepted: it must be a well-formed tree that can be walked and written again
            WriteFile(root["target"]);
            root["target"].Remove(0);
            root["target"]["keep"] = 17;
            before = digestOf(*tree, root["target"]);
        }
    }
}

}  // namespace

namespace {

TEST_F(TreeFiles, StampsOnReadGiveReadNodesCurrentStamps) {
    root["s"]["v"] = 1;
    WriteFile(root["s"]);
    TreeCounters().bStampsOnRead = true;
    TreeCounters().nStamp = 1000;
    ReadFile(root["t"]);
    TreeCounters().bStampsOnRead = false;
    const int32_t stamp = root["t"]["v"].Call(0, nullptr, 0, VQT_GET_STAMP, nullptr);
    EXPECT_GE(stamp, 1000);
    root["x"] = 1;  // later stamps are larger
    EXPECT_GT(root["x"].GetStamp(), stamp);
}

}  // namespace
