// Outside part files of sub-tree files written with the part option.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "app/core/tree/tests/tree_test_support.h"
#include "app/core/tree/tree_files.h"
#include "app/core/tree/tree_paging.h"
#include "app/core/tree/tree_storage.h"
#include "platform/os/text.h"

namespace fs = std::filesystem;

namespace {

constexpr int32_t kBig = 200000;

float first(int32_t k) {
    return float(k % 10007);
}
float second(int32_t k) {
    return -float(k % 7919);
}

class TreeParts : public TreeTest {
protected:
    void SetUp() override {
        TreeTest::SetUp();
        folder = fs::temp_directory_path() /
                 ("kestrola-parts-" + std::to_string(getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
        main = (folder / "user.bin").string();
    }
    void TearDown() override {
        TreeTest::TearDown();  // the pages go before their files
        VQTreeStorage::Instance().WaitForAllBackground();
        fs::remove_all(folder);
    }

    // A float block of count elements, paged (its tail in a page file) or whole in memory.
    void Floats(const CVQVar& path, int32_t count, float (*value)(int32_t), bool paged) {
        const int32_t code = paged ? VQT_NEW_BLOCK_PAGED : VQT_NEW_BLOCK;
        float* block = nullptr;
        ASSERT_EQ(path.Call(VQ_FLOAT, &block, count, code), count);
        const int32_t inMemory = paged ? std::min(count, 65536) : count;
        for (int32_t k = 0; k < inMemory; ++k) block[k] = value(k);
        if (count > inMemory) {
            std::vector<float> tail(size_t(count - inMemory));
            for (int32_t k = inMemory; k < count; ++k) tail[size_t(k - inMemory)] = value(k);
            VQPagingStore::Instance().WriteTail(Header(path), inMemory, count - inMemory,
                                                tail.data());
        }
        path.Release(block, code);
    }

    VQBlockHeader* Header(const CVQVar& path) {
        VQResolution where;
        return tree->Resolve(path, false, 0, where) ? BlockHeaderOf(*where.pNode) : nullptr;
    }

    // Written to a twin first, as the settings files are, then renamed.
    void Write(const CVQVar& path, int32_t mode = VQ_FILE_MODE_PARTS) {
        const std::string twin = main + ".new";
        FILE* f = std::fopen(twin.c_str(), "wb");
        ASSERT_TRUE(f);
        const std::u16string name = kestrola::os::utf8ToUtf16(main);
        path.m_pTree->TreeCall(&path, VQT_WRITE_FILE, f, &mode,
                               const_cast<char16_t*>(name.c_str()));
        std::fclose(f);
        fs::rename(twin, main);
    }

    void Read(const CVQVar& path) {
        FILE* f = std::fopen(main.c_str(), "rb");
        ASSERT_TRUE(f);
        std::fseek(f, long(VQ_FILE_PATH_SIZE), SEEK_SET);
        int32_t mode = 0;
        const std::u16string name = kestrola::os::utf8ToUtf16(main);
        path.m_pTree->TreeCall(&path, VQT_READ_FILE, f, &mode, const_cast<char16_t*>(name.c_str()));
        std::fclose(f);
    }

    std::string Part(int n) const { return main + std::to_string(n); }
    std::vector<uint8_t> Counters() const {
        std::ifstream in(main + "_r", std::ios::binary);
        return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
    }
    static ino_t Inode(const std::string& file) {
        struct stat st {};
        return stat(file.c_str(), &st) == 0 ? st.st_ino : 0;
    }

    fs::path folder;
    std::string main;
};

TEST_F(TreeParts, LargeFloatArraysGoToPartFilesBesideTheMainFile) {
    CVQVar s = root["s"];
    Floats(s["paged"], kBig, first, true);
    Floats(s["whole"], 100000, second, false);
    Floats(s["small"], 65536, first, false);  // not more than one page: stays in the main file
    s["n"] = 3;
    Write(s);
    EXPECT_EQ(fs::file_size(Part(0)), 4u * kBig);
    EXPECT_EQ(fs::file_size(Part(1)), 4u * 100000);
    EXPECT_FALSE(fs::exists(Part(2)));
    EXPECT_FALSE(fs::exists(main + ".new0"));  // named after the main file, not the twin
    // records of the parts carry bit 14 and no elements follow them
    EXPECT_EQ(fs::file_size(main), VQ_FILE_PATH_SIZE + 24 + 4 * 24 + 4 * 65536u);
    std::ifstream in(main, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
    const size_t children = VQ_FILE_PATH_SIZE + 24;
    EXPECT_EQ(bytes[children + 1], (VQ_BLOCK_FLAG | VQ_PART_FLAG) >> 8);
    EXPECT_EQ(bytes[children + 24 + 1], (VQ_BLOCK_FLAG | VQ_PART_FLAG) >> 8);
    EXPECT_EQ(bytes[children + 48 + 1], VQ_BLOCK_FLAG >> 8);
    // the paged block's page moved into its part
    EXPECT_EQ(VQPagingStore::Instance().BorrowedFile(Header(s["paged"])),
              CanonicalFileName(Part(0)));

    Read(root["t"]);
    EXPECT_EQ(Corruptions(), 0);
    EXPECT_TRUE(VQPagingStore::Instance().IsPaged(Header(root["t"]["paged"])));
    EXPECT_EQ(VQPagingStore::Instance().BorrowedFile(Header(root["t"]["whole"])),
              CanonicalFileName(Part(1)));
    const std::vector<float> paged = AllFloats(root["t"]["paged"]),
                             whole = AllFloats(root["t"]["whole"]);
    ASSERT_EQ(paged.size(), size_t(kBig));
    ASSERT_EQ(whole.size(), 100000u);
    for (int32_t k = 0; k < kBig; k += 331) ASSERT_EQ(paged[size_t(k)], first(k)) << k;
    for (int32_t k = 0; k < 100000; k += 331) ASSERT_EQ(whole[size_t(k)], second(k)) << k;
    EXPECT_EQ(AllFloats(root["t"]["small"])[65535], first(65535));
    EXPECT_EQ(int32_t(root["t"]["n"]), 3);
}

// A block read from its part is not copied again; what changed in memory is written.
TEST_F(TreeParts, ABlockKeepsThePartItLivesIn) {
    Floats(root["s"]["a"], kBig, first, true);
    Write(root["s"]);
    Read(root["t"]);
    const ino_t before = Inode(Part(0));
    float* block = nullptr;
    ASSERT_EQ(root["t"]["a"].Call(0, &block, 0, VQT_EDIT_BLOCK_PAGED), kBig);
    block[5] = 42.0f;
    root["t"]["a"].Release(block, VQT_EDIT_BLOCK_PAGED);
    Write(root["t"]);
    EXPECT_EQ(Inode(Part(0)), before);
    Read(root["u"]);
    const std::vector<float> back = AllFloats(root["u"]["a"]);
    EXPECT_EQ(back[5], 42.0f);
    EXPECT_EQ(back[kBig - 1], first(kBig - 1));
}

// A part another page still reads from is replaced, not overwritten.
TEST_F(TreeParts, ReplacingAPartLeavesItsReadersAlone) {
    Floats(root["s"]["a"], kBig, first, true);
    Write(root["s"]);
    Read(root["read"]);
    root["s"].Remove(0);
    Floats(root["s"]["b"], kBig, second, false);
    Write(root["s"]);
    EXPECT_EQ(VQPagingStore::Instance().BorrowedFile(Header(root["read"]["a"])), "");
    EXPECT_EQ(AllFloats(root["read"]["a"])[150001], first(150001));
    Read(root["again"]);
    EXPECT_EQ(AllFloats(root["again"]["b"])[150001], second(150001));
}

TEST_F(TreeParts, PartsUnusedBySixWritesAreDeleted) {
    for (int i = 0; i < 3; ++i) Floats(root["s"][4096 + i], 70000, first, false);
    Write(root["s"]);
    ASSERT_TRUE(fs::exists(Part(2)));
    root["s"][4097].Remove(2);  // one part left
    for (uint8_t write = 1; write <= 6; ++write) {
        Write(root["s"]);
        const std::vector<uint8_t> counters = Counters();
        ASSERT_EQ(counters.size(), 256u);
        if (write <= 5) {
            EXPECT_TRUE(fs::exists(Part(1)) && fs::exists(Part(2))) << int(write);
            EXPECT_EQ(counters[1], write);
            EXPECT_EQ(counters[2], write);
        } else {
            EXPECT_FALSE(fs::exists(Part(1)) || fs::exists(Part(2)));
            EXPECT_EQ(counters[1], 0);
            EXPECT_EQ(counters[2], 0);
        }
        EXPECT_EQ(counters[0], 0);
    }
    EXPECT_TRUE(fs::exists(Part(0)));
}

TEST_F(TreeParts, AMissingPartIsDamage) {
    Floats(root["s"]["a"], kBig, first, true);
    Write(root["s"]);
    fs::remove(Part(0));
    root["t"]["keep"] = 1;
    Read(root["t"]);
    EXPECT_EQ(Corruptions(), 1);
    EXPECT_EQ(int32_t(root["t"]["keep"]), 1);
    EXPECT_FALSE(root["t"]["a"].Exists());
}

TEST_F(TreeParts, WithoutThePartOptionEverythingStaysInTheFile) {
    Floats(root["s"]["a"], kBig, first, true);
    Write(root["s"], 2);  // the observer's bit alone
    EXPECT_FALSE(fs::exists(Part(0)));
    EXPECT_EQ(fs::file_size(main), VQ_FILE_PATH_SIZE + 24 + 24 + 4u * kBig);
    Read(root["t"]);
    EXPECT_EQ(AllFloats(root["t"]["a"])[kBig - 1], first(kBig - 1));
}

}  // namespace
