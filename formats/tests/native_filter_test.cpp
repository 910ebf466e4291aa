// The native files: round trips with tables and compression, damaged files.

#include <cstring>
#include <fstream>

#include "formats/ZMBFileManager/native_filter.h"
#include "formats/common/lzh_codec.h"
#include "platform/os/testing/read_only_folder.h"
#include "zmb_test_host.h"

namespace {

class NativeTest : public ::testing::Test {
protected:
    IZMBDataMatrix* Map(int32_t rows, int32_t points) {
        auto* m = host.Make<IZMBDataMatrix>("DataMatrix", "SpIm");
        const int32_t sizes[] = {rows, points};
        m->Allocate(2, sizes, ZMB_FLOAT, -1);
        for (int32_t i = 0; i < rows * points; ++i) {
            const float v = static_cast<float>((i * 37) % 1000) / 8.0f;
            m->SetValue(static_cast<uint32_t>(i), &v, ZMB_FLOAT);
        }
        m->SetAxis(1, nullptr, 0, "Raman shift", "Spectr", "1/cm", 0, 8);
        return m;
    }
    std::vector<uint8_t> Bytes(const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }
    void Write(const std::filesystem::path& p, const std::vector<uint8_t>& b) {
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), b.size());
    }

    ZMBTestHost host;
    CZMBNativeFilter* filter = host.Make<CZMBNativeFilter>("FileFilter.Native");
};

TEST_F(NativeTest, MapWithTablesRoundTripsCompressedAndPlain) {
    IZMBDataMatrix* m = Map(30, 64);
    IZMBTable* acq = ZMBTableOf(&host, m, "Acq", true);
    ZMBSetCellText(acq, "Laser", "Value", "632.8");
    ZMBSetCellText(acq, "Laser", "Unit", "nm");
    for (const bool compressed : {true, false}) {
        const char* save = nullptr;
        IZMBObject* objects[] = {m};
        filter->GetStrings(nullptr, &save, nullptr, objects, 1, compressed ? 2 : 1, compressed ? 2 : 1);
        const auto file = ScratchFile(compressed ? "map.zmc" : "map.zmb");
        ASSERT_EQ(filter->Save(file.c_str(), objects, 1), S_OK);
        const std::vector<uint8_t> bytes = Bytes(file);
        uint32_t flags = 0;
        std::memcpy(&flags, &bytes[10], 4);
        EXPECT_EQ(flags, compressed ? 3u : 1u);

        IZMBObject** out = nullptr;
        int32_t count = 0, reserved = 0;
        auto* reader = host.Make<CZMBNativeFilter>("FileFilter.Native");
        ASSERT_EQ(reader->Load(file.c_str(), &reserved, &out, &count), S_OK);
        ASSERT_EQ(count, 1);
        auto* back = static_cast<IZMBDataMatrix*>(out[0]);
        for (uint32_t i = 0; i < 30 * 64; i += 17) {
            float a = 0, b = 0;
            m->GetValue(i, &a, ZMB_FLOAT);
            back->GetValue(i, &b, ZMB_FLOAT);
            EXPECT_EQ(a, b) << i;
        }
        IZMBTable* table = ZMBTableOf(&host, back, "Acq", false);
        ASSERT_TRUE(table);
        EXPECT_EQ(ZMBCellText(table, "Laser", "Value"), "632.8");
        EXPECT_EQ(ZMBCellText(table, "Laser", "Unit"), "nm");
        int32_t* counters = nullptr;
        back->GetInfo(&counters, nullptr, nullptr, nullptr, nullptr);
        EXPECT_EQ(counters[0] | counters[1], 0);
    }
}

TEST_F(NativeTest, SaveKindFollowsDimensionsAndType) {
    struct Case {
        int32_t dims;
        const char* extension;
    };
    for (const Case& c : {Case{1, ".zmb"}, Case{2, ".zmv"}, Case{3, ".zmc"}}) {
        const char* extension = nullptr;
        filter->GetStrings(nullptr, nullptr, &extension, nullptr, 0, c.dims, c.dims);
        EXPECT_STREQ(extension, c.extension);
    }
    IZMBDataMatrix* floats = Map(2, 2);
    IZMBObject* objects[] = {floats};
    const char* extension = nullptr;
    filter->GetStrings(nullptr, nullptr, &extension, objects, 1, 2, 2);
    EXPECT_STREQ(extension, ".zmc");
}

// The flags written follow the kind of the last save filter asked for, with
// the default mode words: a spectrum plain, a float map compressed; a filter
// never asked for one writes every file plain. A record without children
// ends in a child count of 0.
TEST_F(NativeTest, FlagsFollowTheKindOfTheLastSaveFilter) {
    IZMBDataMatrix* m = Map(3, 8);
    IZMBObject* objects[] = {m};
    struct Case {
        int32_t dims;  // 0: no save filter asked for
        uint32_t flags;
    };
    for (const Case c : {Case{0, 1}, Case{1, 1}, Case{3, 3}, Case{2, 1}}) {
        SCOPED_TRACE(c.dims);
        auto* writer = host.Make<CZMBNativeFilter>("FileFilter.Native");
        const char* save = nullptr;
        if (c.dims) writer->GetStrings(nullptr, &save, nullptr, nullptr, 0, 0, c.dims);
        const auto file = ScratchFile("flags.zm");
        ASSERT_EQ(writer->Save(file.c_str(), objects, 1), S_OK);
        const std::vector<uint8_t> bytes = Bytes(file);
        ASSERT_GE(bytes.size(), 24u);
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 10), "ZMBNextGen");
        uint32_t flags = 0, records = 0, children = 1;
        std::memcpy(&flags, &bytes[10], 4);
        EXPECT_EQ(flags, c.flags);
        if (flags & 2) continue;
        std::memcpy(&records, &bytes[14], 4);
        EXPECT_EQ(records, 1u);
        std::memcpy(&children, &bytes[bytes.size() - 4], 4);
        EXPECT_EQ(children, 0u);
        // "DataMatrix", "SpIm" and no description, then the size: itself and
        // the matrix's own data, up to the child count.
        const size_t sizeAt = 18 + 11 + 5 + 1;
        uint32_t size = 0;
        std::memcpy(&size, &bytes[sizeAt], 4);
        EXPECT_EQ(size, bytes.size() - 4 - sizeAt);
        IZMBObject** out = nullptr;
        int32_t count = 0, reserved = 0;
        ASSERT_EQ(writer->Load(file.c_str(), &reserved, &out, &count), S_OK);
        EXPECT_EQ(count, 1);
    }
}

// A file that cannot be read or written is told as an input/output error
// (a failed save answers a failure code that says why)
// of that file; a save that fails keeps the earlier file; a wrong signature
// is refused without a message.
TEST_F(NativeTest, InputOutputErrorsAreToldAndKeepTheEarlierFile) {
    IZMBDataMatrix* m = Map(2, 4);
    IZMBObject* objects[] = {m};
    IZMBObject** out = nullptr;
    int32_t count = 0, reserved = 0;
    host.TakeMessages();
    const auto missing = ScratchFile("none.zmb");
    EXPECT_EQ(filter->Load(missing.c_str(), &reserved, &out, &count), E_FAIL);
    EXPECT_EQ(host.TakeMessages(), std::vector<std::string>{"Input/Output error for file <" + missing.string() + ">"});

    const auto nowhere = ScratchFile("no folder") / "map.zmb";
    EXPECT_TRUE(FAILED(filter->Save(nowhere.c_str(), objects, 1)));
    EXPECT_EQ(host.TakeMessages(), std::vector<std::string>{"Input/Output error for file <" + nowhere.string() + ">"});

    const auto locked = ScratchFile("locked");
    std::filesystem::create_directories(locked);
    const auto earlier = locked / "map.zmb";
    Write(earlier, {'e', 'a', 'r', 'l', 'i', 'e', 'r'});
    {
        kestrola::testing::ReadOnlyFolder readOnly(locked);
        ASSERT_TRUE(readOnly.holds());
        EXPECT_TRUE(FAILED(filter->Save(earlier.c_str(), objects, 1)));
    }
    EXPECT_EQ(Bytes(earlier), (std::vector<uint8_t>{'e', 'a', 'r', 'l', 'i', 'e', 'r'}));
    EXPECT_EQ(host.TakeMessages(), std::vector<std::string>{"Input/Output error for file <" + earlier.string() + ">"});

    const auto wrong = ScratchFile("wrong.zmb");
    Write(wrong, std::vector<uint8_t>(40, 'Z'));
    EXPECT_EQ(filter->Load(wrong.c_str(), &reserved, &out, &count), E_FAIL);
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(host.TakeMessages().empty());
}

// An object that cannot write itself fails the save, is told as an
// input/output error and leaves the earlier file as it was.
class CZMBUnwritable : public IZMBObject {
public:
    HRESULT Serialize(CZMBArchive&) override { return E_FAIL; }
};

HRESULT CreateUnwritable(IZMBObject** out, const char* className, IZMBRoot*) {
    if (!out || std::strcmp(className, "Unwritable") != 0) return E_FAIL;
    *out = new CZMBUnwritable;
    return S_OK;
}

TEST_F(NativeTest, AnObjectThatCannotWriteItselfFailsTheSaveAndKeepsTheEarlierFile) {
    host.AddCreator(CreateUnwritable);
    IZMBDataMatrix* m = Map(2, 4);
    auto* broken = host.Make<IZMBObject>("Unwritable", "Broken");
    const auto file = ScratchFile("earlier.zmb");
    Write(file, {'e', 'a', 'r', 'l', 'i', 'e', 'r'});
    host.TakeMessages();
    for (const int32_t dims : {1, 3}) {  // plain and compressed
        SCOPED_TRACE(dims);
        const char* save = nullptr;
        filter->GetStrings(nullptr, &save, nullptr, nullptr, 0, 0, dims);
        IZMBObject* alone[] = {broken};
        IZMBObject* second[] = {m, broken};
        EXPECT_EQ(filter->Save(file.c_str(), alone, 1), E_FAIL);
        EXPECT_EQ(filter->Save(file.c_str(), second, 2), E_FAIL);
        EXPECT_EQ(Bytes(file), (std::vector<uint8_t>{'e', 'a', 'r', 'l', 'i', 'e', 'r'}));
        EXPECT_EQ(
            host.TakeMessages(),
            (std::vector<std::string>(2, "Input/Output error for file <" + file.string() + ">")));
    }
    // As the child of a matrix too.
    auto* child = host.Make<IZMBObject>("Unwritable", "Child", m);
    ASSERT_NE(child, nullptr);
    IZMBObject* parent[] = {m};
    EXPECT_EQ(filter->Save(file.c_str(), parent, 1), E_FAIL);
    EXPECT_EQ(Bytes(file), (std::vector<uint8_t>{'e', 'a', 'r', 'l', 'i', 'e', 'r'}));
}

TEST_F(NativeTest, DamagedFilesAreRefused) {
    IZMBDataMatrix* m = Map(40, 100);
    IZMBObject* objects[] = {m};
    const char* save = nullptr;
    filter->GetStrings(nullptr, &save, nullptr, objects, 1, 2, 2);
    const auto file = ScratchFile("good.zmc");
    ASSERT_EQ(filter->Save(file.c_str(), objects, 1), S_OK);
    const std::vector<uint8_t> good = Bytes(file);
    const auto damaged = ScratchFile("damaged.zmc");
    auto load = [&](const std::vector<uint8_t>& b) {
        Write(damaged, b);
        IZMBObject** out = nullptr;
        int32_t count = 0, reserved = 0;
        const size_t rows = host.RowCount();
        const HRESULT hr = filter->Load(damaged.c_str(), &reserved, &out, &count);
        host.TrimObjects(rows);
        return std::make_pair(hr, count);
    };
    // Truncated at every length: refused (the block announces more than is there).
    for (size_t cut = 0; cut < good.size(); cut += std::max<size_t>(1, good.size() / 300)) {
        const auto [hr, count] = load(std::vector<uint8_t>(good.begin(), good.begin() + cut));
        EXPECT_EQ(hr, E_FAIL) << cut;
        EXPECT_EQ(count, 0) << cut;
    }
    std::vector<uint8_t> wrong = good;
    wrong[0] = 'X';
    EXPECT_EQ(load(wrong).first, E_FAIL);
    // An expanded size the block cannot hold is refused before anything is allocated.
    std::vector<uint8_t> huge = good;
    const uint32_t n = 0xFFFFFFF0u;
    std::memcpy(&huge[16], &n, 4);
    EXPECT_EQ(load(huge).first, E_FAIL);
    // Bit flips: an error or whole objects, never a crash.
    for (size_t i = 0; i < 1700; ++i) {
        std::vector<uint8_t> flipped = good;
        flipped[(i * 7919) % flipped.size()] ^= static_cast<uint8_t>(1u << (i % 8));
        load(flipped);
    }
}

// Files whose flags lack bit 0 carry no instance name or description in
// their records; a compressed body keeps the first 16 bytes as they are and
// holds, from byte 16, the expanded length, the block length and the block.
TEST_F(NativeTest, RecordsWithoutNamesAndTheCompressedLayoutAreRead) {
    IZMBDataMatrix* m = Map(5, 12);
    IZMBObject* objects[] = {m};
    const auto file = ScratchFile("layout.zmc");
    filter->m_aMode[1] = 1;
    ASSERT_EQ(filter->Save(file.c_str(), objects, 1), S_OK);
    const std::vector<uint8_t> plain = Bytes(file);

    // "DataMatrix", then "SpIm" and the empty description, taken out.
    std::vector<uint8_t> unnamed = plain;
    ASSERT_EQ(unnamed[18 + 11], 4);
    unnamed.erase(unnamed.begin() + 18 + 11, unnamed.begin() + 18 + 11 + 5 + 1);
    unnamed[10] = 0;
    Write(file, unnamed);
    IZMBObject** out = nullptr;
    int32_t count = 0, reserved = 0;
    ASSERT_EQ(filter->Load(file.c_str(), &reserved, &out, &count), S_OK);
    ASSERT_EQ(count, 1);
    float value = 0;
    static_cast<IZMBDataMatrix*>(out[0])->GetValue(59, &value, ZMB_FLOAT);
    float expected = 0;
    m->GetValue(59, &expected, ZMB_FLOAT);
    EXPECT_EQ(value, expected);

    filter->m_aMode[1] = 3;
    ASSERT_EQ(filter->Save(file.c_str(), objects, 1), S_OK);
    const std::vector<uint8_t> packed = Bytes(file);
    ASSERT_GT(packed.size(), 24u);
    EXPECT_TRUE(std::equal(plain.begin(), plain.begin() + 10, packed.begin()));
    EXPECT_EQ(packed[10], 3);
    EXPECT_TRUE(std::equal(plain.begin() + 14, plain.begin() + 16, packed.begin() + 14));
    uint32_t n = 0, blockLength = 0;
    std::memcpy(&n, &packed[16], 4);
    std::memcpy(&blockLength, &packed[20], 4);
    EXPECT_EQ(n, plain.size() - 16);
    EXPECT_EQ(blockLength, packed.size() - 24);
    std::vector<uint8_t> body(n);
    ASSERT_EQ(LZHDecodeInto(1, static_cast<int32_t>(n), kLzhCoding60, 0, 0, packed.data() + 20,
                            packed.size() - 20, body.data()),
              0);
    EXPECT_TRUE(std::equal(body.begin(), body.end(), plain.begin() + 16));
}

#if !defined(__SANITIZE_ADDRESS__)
// A file larger than the memory there is, or a compressed body that expands
// beyond it, fails the load instead of ending the program.
TEST_F(NativeTest, FilesLargerThanTheMemoryFailTheLoad) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto big = ScratchFile("big.zmc");
    std::vector<uint8_t> head(18, 0);
    std::memcpy(head.data(), "ZMBNextGen", 10);
    head[10] = 1;
    head[14] = 1;
    Write(big, head);
    std::filesystem::resize_file(big, 1ull << 30);  // a hole
    // 16 MB of coded bytes that announce 700,000,000 expanded ones.
    const auto packed = ScratchFile("packed.zmc");
    std::vector<uint8_t> body(24 + (16u << 20), 0);
    std::memcpy(body.data(), "ZMBNextGen", 10);
    body[10] = 3;
    const uint32_t n = 700'000'000, length = 16u << 20;
    std::memcpy(&body[16], &n, 4);
    std::memcpy(&body[20], &length, 4);
    Write(packed, body);
    body.clear();
    body.shrink_to_fit();
    for (const auto& file : {big, packed}) {
        SCOPED_TRACE(file.filename().string());
        EXPECT_EXIT(ExitOfCheckWithLittleMemory([&] {
                        IZMBObject** out = nullptr;
                        int32_t count = 0, reserved = 0;
                        return filter->Load(file.c_str(), &reserved, &out, &count) == E_FAIL &&
                               count == 0;
                    }),
                    testing::ExitedWithCode(1), "");
    }
    std::filesystem::remove(big);
    std::filesystem::remove(packed);
}
#endif

#if !defined(__SANITIZE_ADDRESS__)
// A save whose file cannot be built in the memory there is, plain or
// compressed, fails and is told, instead of ending the program or writing
// a body without its block.
TEST_F(NativeTest, ASaveLargerThanTheMemoryFailsAndIsTold) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // 24 MB of values that do not compress.
    IZMBDataMatrix* m = host.Make<IZMBDataMatrix>("DataMatrix", "SpIm");
    const int32_t sizes[] = {6, 1 << 20};
    ASSERT_EQ(m->Allocate(2, sizes, ZMB_FLOAT, -1), S_OK);
    std::vector<uint8_t> noise(size_t{24} << 20);
    uint32_t state = 12345;
    for (uint8_t& b : noise) {
        state = state * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(state >> 24);
    }
    const auto file = ScratchFile("large.zmc");
    IZMBObject* objects[] = {m};
    for (const int32_t mode : {1, 3}) {
        SCOPED_TRACE(mode);
        filter->m_aMode[1] = mode;
        EXPECT_EXIT(ExitOfCheckWithLittleMemory(
                        [&] {
                            return filter->Save(file.c_str(), objects, 1) == E_FAIL &&
                                   host.TakeMessages().size() == 1 &&
                                   !std::filesystem::exists(file);
                        },
                        8u << 20),
                    testing::ExitedWithCode(1), "");
    }
    // The body coded apart: no block, no file body.
    EXPECT_EXIT(
        ExitOfCheckWithLittleMemory([&] { return ZMBCompressNative(noise).empty(); }, 8u << 20),
        testing::ExitedWithCode(1), "");
}
#endif

TEST_F(NativeTest, RecordOfAnUnknownClassIsSkippedExactly) {
    // Two records: an unknown class with 8 bytes of its own, then a matrix.
    IZMBDataMatrix* m = Map(1, 4);
    IZMBObject* objects[] = {m};
    const auto file = ScratchFile("one.zmb");
    filter->Save(file.c_str(), objects, 1);
    std::vector<uint8_t> b = Bytes(file);
    const std::vector<uint8_t> unknown = {7, 'U', 'n', 'k', 'n', 'o', 'w', 'n', 0, 0,
                                          12, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0};
    b.insert(b.begin() + 18, unknown.begin(), unknown.end());
    b[14] = 2;
    Write(file, b);
    IZMBObject** out = nullptr;
    int32_t count = 0, reserved = 0;
    ASSERT_EQ(filter->Load(file.c_str(), &reserved, &out, &count), S_OK);
    EXPECT_EQ(count, 1);

    // The matrix as the only child of the unknown record: still read.
    std::vector<uint8_t> nested = b;
    nested[14] = 1;
    nested[18 + unknown.size() - 4] = 1;
    Write(file, nested);
    ASSERT_EQ(filter->Load(file.c_str(), &reserved, &out, &count), S_OK);
    ASSERT_EQ(count, 1);
    int32_t dims = 0;
    const int32_t* sizes = nullptr;
    static_cast<IZMBDataMatrix*>(out[0])->GetShape(&dims, &sizes, nullptr, nullptr, nullptr);
    EXPECT_EQ(std::vector<int32_t>(sizes, sizes + dims), std::vector<int32_t>({1, 4}));
}

// A list with an empty slot: the file counts the records it holds, so it
// reads back whole.
TEST_F(NativeTest, AnEmptySlotOfTheListIsNotCountedAsARecord) {
    IZMBDataMatrix* first = Map(1, 4);
    IZMBDataMatrix* second = Map(2, 3);
    IZMBObject* objects[] = {first, nullptr, second};
    const auto file = ScratchFile("gap.zmb");
    ASSERT_EQ(filter->Save(file.c_str(), objects, 3), S_OK);
    const std::vector<uint8_t> bytes = Bytes(file);
    uint32_t records = 0;
    std::memcpy(&records, &bytes[14], 4);
    EXPECT_EQ(records, 2u);
    IZMBObject** out = nullptr;
    int32_t count = 0, reserved = 0;
    ASSERT_EQ(filter->Load(file.c_str(), &reserved, &out, &count), S_OK);
    ASSERT_EQ(count, 2);
    int32_t dims = 0;
    const int32_t* sizes = nullptr;
    static_cast<IZMBDataMatrix*>(out[1])->GetShape(&dims, &sizes, nullptr, nullptr, nullptr);
    EXPECT_EQ(std::vector<int32_t>(sizes, sizes + dims), std::vector<int32_t>({2, 3}));
}

// "Compress data" stands for bit 1 of the mode word of the kind last asked
// for: a click while the kind is ".zmb" changes word [1] only, while it is
// ".zmc" word [0] only.
TEST(NativeOptions, CompressDataSetsTheBitOfTheCurrentKindsWordOnly) {
    struct PanelHost : ZMBTestHost {
        HRESULT ShowOptionPanel(IZMBObject*, intptr_t, const ZMBOptionBox* shown,
                                int32_t count) override {
            boxes.assign(shown, shown + count);
            return S_OK;
        }
        std::vector<ZMBOptionBox> boxes;
    };
    struct Case {
        int32_t dims;
        int32_t mode[2];  // after the click
    };
    for (const Case c : {Case{1, {3, 3}}, Case{3, {1, 1}}}) {
        SCOPED_TRACE(c.dims);
        PanelHost host;
        auto* filter = host.Make<CZMBNativeFilter>("FileFilter.Native");
        const char* save = nullptr;
        filter->GetStrings(nullptr, &save, nullptr, nullptr, 0, 0, c.dims);
        ASSERT_EQ(filter->ShowOptions(1, 0, 0), S_OK);
        ASSERT_EQ(host.boxes.size(), 1u);
        const ZMBOptionBox box = host.boxes[0];
        EXPECT_EQ(box.control, 5000);
        EXPECT_STREQ(box.text, "Compress data");
        EXPECT_EQ((std::vector<int32_t>{box.x, box.y, box.width, box.height}),
                  (std::vector<int32_t>{7, 7, 63, 10}));
        ASSERT_EQ(box.bit, 2u);
        *box.word ^= static_cast<int32_t>(box.bit);  // the click
        EXPECT_EQ(filter->m_aMode[0], c.mode[0]);
        EXPECT_EQ(filter->m_aMode[1], c.mode[1]);
    }
}

}  // namespace
