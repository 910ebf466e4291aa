// The host object table and the legacy instrument text filter.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "formats/ZMBFileManager/native_filter.h"
#include "formats/ZMBOrvelleFile/orvelle_filter.h"
#include "formats/common/zmb_filter_support.h"
#include "platform/os/files.h"
#include "zmb_test_host.h"

namespace {

// The host refuses every connection here, yet the three init calls must still return S_OK, so
// connecting cannot depend on the host's answer. The recorded rows are compared as one list, which
// fixes the order inside a library as well as its parent and flag: a class added, dropped or moved
// needs the list changed with it.
TEST(ZMBLibraries, EachLibraryConnectsItsClassesInItsOrderAndMakesOnlyItsOwn) {
    struct Recorder : ZMBTestHost {
        HRESULT Connect(const char* parent, const char* className, int32_t, int32_t flag, int32_t) override {
            // A row is the parent, the class and the second integer, parted by blanks: parent
            // "FileManager", class "FileFilter.Native" and flag -1 give "FileManager
            // FileFilter.Native -1". The other two integers are not recorded, so the test says
            // nothing about them.
            made.push_back(std::string(parent) + " " + className + " " + std::to_string(flag));
            return E_FAIL;  // the libraries go on whatever the host answers
        }
        std::vector<std::string> made;
    } host;
    EXPECT_EQ(ZMBInitFileManagerLibrary(&host), S_OK);
    EXPECT_EQ(ZMBInitRQXLibrary(&host), S_OK);
    EXPECT_EQ(ZMBInitOrvelleLibrary(&host), S_OK);
    EXPECT_EQ(host.made, std::vector<std::string>({"MainWindow Commander.File 0", "FileManager FileFilter.Native -1",
                                                   "FileManager FileFilter.RQX 0", "FileManager FileFilter.Orvelle 0",
                                                   "FileManager FileFilter.Grams 0", "FileManager FileFilter.XTIFF 0",
                                                   "FileManager FileFilter.TIFF 0", "FileManager FileFilter.Text 0",
                                                   "FileManager FileFilter.Image 0"}));

    // The host's address serves as a recognisable non-null mark. It is compared but never used as
    // an object, so any write by a refusing creator, even of null, shows up as a difference.
    IZMBObject* const untouched = reinterpret_cast<IZMBObject*>(&host);
    // The trailing blank in the first name matters: a creator that compared just the beginning of
    // the name would accept it.
    for (const char* name : {"FileFilter.Orvelle ", "FileFilter.Native", "FileManager", "DataMatrix"}) {
        IZMBObject* out = untouched;
        EXPECT_EQ(ZMBCreateOrvelleObject(&out, name, &host), E_FAIL) << name;
        EXPECT_EQ(out, untouched) << name;
    }
    IZMBObject* grams = nullptr;
    ASSERT_EQ(ZMBCreateOrvelleObject(&grams, "filefilter.grams", &host), S_OK);
    const char* extension = nullptr;
    // The extension tells which of the library's filters was made. The nulls show that a caller
    // may ask for one text and leave out the others.
    static_cast<IZMBFileFilter*>(grams)->GetStrings(nullptr, nullptr, &extension, nullptr, 1, 1, 1);
    EXPECT_STREQ(extension, ".spc");
    // The object came straight from the creator function and not through the host's CreateObject,
    // so the test releases it itself.
    grams->Release();
}

// Every library answers only its own class names, in any case and nothing
// more: parent names and the other libraries' classes are refused with the
// out pointer as it was.
TEST(ZMBLibraries, EveryCreatorRefusesNamesOfOthersAndLeavesTheOutPointer) {
    ZMBTestHost host;
    // One row per library. The own name is written in unusual case on purpose, so that one
    // successful creation also shows that case is ignored.
    struct Creator {
        const char* library;
        ZMBObjectCreatorFn create;
        const char* own;
        const char* other;  // a class of another library
    } creators[] = {
        {"ZMBDataMatrix", ZMBCreateDataMatrixObject, "dAtAmAtRiX", "FileFilter.Native"},
        {"ZMBFileManager", ZMBCreateFileManagerObject, "COMMANDER.FILE", "DataMatrix"},
        {"ZMBRQX", ZMBCreateRQXObject, "filefilter.rqx", "DataMatrix"},
        {"ZMBOrvelleFile", ZMBCreateOrvelleObject, "FILEFILTER.IMAGE", "FileFilter.RQX"},
    };
    IZMBObject* const untouched = reinterpret_cast<IZMBObject*>(&host);
    for (const Creator& c : creators) {
        SCOPED_TRACE(c.library);
        // These names are refused by all four libraries, the one that makes "DataMatrix" included,
        // since its name here ends in a blank. The last entry changes with the row and is a real
        // class that belongs elsewhere.
        for (const char* name :
             {"FileManager", "MainWindow", "Commander.Data", "DataMatrix ", "", c.other}) {
            IZMBObject* out = untouched;
            EXPECT_EQ(c.create(&out, name, &host), E_FAIL) << name;
            EXPECT_EQ(out, untouched) << name;
        }
        IZMBObject* out = nullptr;
        // A null name is refused like an unknown one. The out pointer starts as null here, so the
        // non-null check after the next call proves that the creation filled it.
        EXPECT_EQ(c.create(&out, nullptr, &host), E_FAIL);
        ASSERT_EQ(c.create(&out, c.own, &host), S_OK);
        ASSERT_NE(out, nullptr);
        // Both change counters start at zero, so any later count comes from changes made after
        // creation.
        EXPECT_EQ(out->m_nChanges, 0);
        EXPECT_EQ(out->m_nShapeChanges, 0);
        EXPECT_EQ(ZMBRelease(out), S_OK);
    }
    // Releasing null succeeds, so cleanup code can pass a pointer that was never filled.
    EXPECT_EQ(ZMBRelease(nullptr), S_OK);
}

// The slot of a virtual operation in its class's table of operations.
template <class F>
ptrdiff_t SlotOf(F f) {
    // In the Itanium C++ ABI a pointer to a member function is two words. For a virtual one the
    // first word carries the byte offset in the table instead of an address, so this helper must
    // be given virtual functions only.
    struct {
        uintptr_t ptr;
        ptrdiff_t adjust;
    } rep;
    // Where member pointers have another size, the build stops here instead of computing slots
    // from a wrong layout.
    static_assert(sizeof(f) == sizeof(rep));
    // The language has no cast from a member pointer to integers, so the bytes are copied out.
    std::memcpy(&rep, &f, sizeof rep);
#if defined(__aarch64__) || defined(__arm__)
    // On ARM the mark for "virtual" sits in the adjustment word, so the first word is the plain
    // offset: 48 / 8 = slot 6 with 8-byte pointers.
    return static_cast<ptrdiff_t>(rep.ptr / sizeof(void*));
#else
    // Elsewhere the first word is the offset plus one, the odd value marking a virtual function.
    // Slot 6 with 8-byte pointers is stored as 49, and (49 - 1) / 8 gives 6; without the
    // subtraction the code would rest on the division rounding it away.
    return static_cast<ptrdiff_t>((rep.ptr - 1) / sizeof(void*));
#endif
}

// Every object answers the eight common operations in slots 0 to 7, the
// reserved ones included; each kind's own operations follow them (after the
// destructor's entries) in their order.
TEST(ZMBLibraries, EveryKindKeepsTheCommonOperationsInSlotsZeroToSevenThenItsOwn) {
    // Listed in slot order, so the index in this array is the expected slot. A virtual function
    // inserted, removed or moved among these shifts the numbers, and code built against the
    // earlier table would then call the wrong operation.
    const ptrdiff_t common[] = {
        SlotOf(&IZMBObject::Release),     SlotOf(&IZMBObject::Serialize),
        SlotOf(&IZMBObject::Reserved2),   SlotOf(&IZMBObject::Reserved3),
        SlotOf(&IZMBObject::ShowOptions), SlotOf(&IZMBObject::Reserved5),
        SlotOf(&IZMBObject::GetInfo),     SlotOf(&IZMBObject::Reserved7),
    };
    for (ptrdiff_t i = 0; i < 8; ++i) EXPECT_EQ(common[i], i);
    // Two entries of the destructor (complete and deleting) follow slot 7.
    constexpr ptrdiff_t first = 10;
    // Slots 0 to 7 and the two destructor entries 8 and 9 come first, so GetStrings is 10, Load 11
    // and Save 12.
    const ptrdiff_t filter[] = {SlotOf(&IZMBFileFilter::GetStrings), SlotOf(&IZMBFileFilter::Load),
                                SlotOf(&IZMBFileFilter::Save)};
    // The numbers in the reserved names leave out the destructor's two entries, so they are two
    // below the slot measured here: Reserved8 is in slot 10 and Reserved16 in slot 18.
    const ptrdiff_t commander[] = {
        SlotOf(&IZMBCommander::Reserved8),   SlotOf(&IZMBCommander::Reserved9),
        SlotOf(&IZMBCommander::Reserved10),  SlotOf(&IZMBCommander::Reserved11),
        SlotOf(&IZMBCommander::Reserved12),  SlotOf(&IZMBCommander::Reserved13),
        SlotOf(&IZMBCommander::OnCommand),   SlotOf(&IZMBCommander::OnUpdateCommand),
        SlotOf(&IZMBCommander::Reserved16),  SlotOf(&IZMBCommander::SetParameter),
    };
    for (ptrdiff_t i = 0; i < 3; ++i) EXPECT_EQ(filter[i], first + i);
    for (ptrdiff_t i = 0; i < 10; ++i) EXPECT_EQ(commander[i], first + i);
    EXPECT_EQ(SlotOf(&IZMBDataMatrix::Allocate), first);
    // Command must be in slot 10 + 17 = 27, which leaves sixteen entries between it and Allocate.
    // Adding or removing a virtual function between the two breaks this line.
    EXPECT_EQ(SlotOf(&IZMBDataMatrix::Command), first + 17);

    // The reserved operations and the defaults answer as every class does
    // unless it overrides them.
    ZMBTestHost host;
    // Held as the base type, so the calls below go through the common slots and reach whatever the
    // matrix class answers there.
    IZMBObject* matrix = host.Make<IZMBObject>("DataMatrix");
    ASSERT_NE(matrix, nullptr);
    EXPECT_EQ(matrix->Reserved2(), S_OK);
    EXPECT_EQ(matrix->Reserved3(), S_OK);
    EXPECT_EQ(matrix->Reserved5(1, 2, 3), S_OK);
    EXPECT_EQ(matrix->Reserved7(), S_OK);
    EXPECT_EQ(matrix->ShowOptions(0, 0, 0), S_OK);
}

TEST(ZMBHost, IdentifiersCountOnAndNamesIgnoreCase) {
    ZMBTestHost host;
    int32_t id = 0;
    IZMBObject* a = host.Make<IZMBObject>("DataMatrix");
    IZMBObject* b = host.Make<IZMBObject>("DATAMATRIX");
    // Search conditions such as the identifier are passed by address, so that null can mean "any".
    // With the rest null, the identifier alone decides, and the second object made has number 2.
    const int32_t two = 2;
    IZMBObject* found = nullptr;
    ASSERT_EQ(host.FindObject(nullptr, nullptr, &two, &found, nullptr, nullptr), S_OK);
    EXPECT_EQ(found, b);
    // The numbering must not start over after trimming: the next object gets 3, not 1. A number
    // kept from before therefore cannot come to mean a newer object.
    host.TrimObjects(0);
    IZMBObject* c = host.Make<IZMBObject>("datamatrix");
    const int32_t three = 3;
    EXPECT_EQ(host.FindObject(nullptr, nullptr, &three, &found, nullptr, nullptr), S_OK);
    EXPECT_EQ(found, c);
    (void)a;
    (void)id;
    IZMBObject* none = reinterpret_cast<IZMBObject*>(0x1);
    EXPECT_EQ(host.CreateObject("DataMatrix ", nullptr, &none, nullptr, nullptr, nullptr, nullptr,
                                nullptr),
              E_FAIL);
    // "FileManager" serves as a parent name when libraries connect, but no creator makes it, so
    // asking for it fails, here with a null out as well.
    EXPECT_EQ(host.CreateObject("FileManager", nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr, nullptr),
              E_FAIL);
    // No description was given when the object was made, and the row answers with an empty text
    // instead of null, so callers can compare it directly.
    const char* description = nullptr;
    ASSERT_EQ(host.GetObjectInfo(c, nullptr, nullptr, nullptr, nullptr, &description, nullptr,
                                 nullptr),
              S_OK);
    EXPECT_STREQ(description, "");
}

// A row gives back what it was made with: the creator as its class (empty
// for a creator the table does not hold), the identifier out untouched; an
// object the table does not hold fails with nothing written.
TEST(ZMBHost, ObjectInfoGivesTheRowAndNothingForAnUnknownObject) {
    ZMBTestHost host;
    IZMBObject* maker = host.Make<IZMBObject>("FileFilter.Native");
    IZMBObject* parent = host.Make<IZMBObject>("DataMatrix");
    IZMBObject* made = nullptr;
    // The arguments are class, instance, out, parent, one left null here, description, file and
    // creator. The creator is passed as an object, but the row gives back its class name,
    // "FileFilter.Native".
    ASSERT_EQ(host.CreateObject("Table", "Acq", &made, parent, nullptr, "acquisition", "/d/a.ngs", maker), S_OK);
    ZMBTestHost other;
    // This object lives in the other host's table. The first host still accepts it as a creator,
    // and the creation succeeds; the difference appears when the row is read.
    IZMBObject* stranger = other.Make<IZMBObject>("DataMatrix");
    IZMBObject* orphan = nullptr;
    ASSERT_EQ(host.CreateObject("Table", nullptr, &orphan, nullptr, nullptr, nullptr, nullptr, stranger), S_OK);

    int32_t identifier = -7;
    const char *className = nullptr, *instance = nullptr, *description = nullptr, *file = nullptr,
               *creator = nullptr;
    IZMBObject* up = nullptr;
    ASSERT_EQ(host.GetObjectInfo(made, &identifier, &className, &instance, &up, &description, &file, &creator),
              S_OK);
    EXPECT_EQ(identifier, -7);
    EXPECT_STREQ(className, "Table");
    EXPECT_STREQ(instance, "Acq");
    EXPECT_EQ(up, parent);
    EXPECT_STREQ(description, "acquisition");
    EXPECT_STREQ(file, "/d/a.ngs");
    EXPECT_STREQ(creator, "FileFilter.Native");
    // Instance and file were null at creation and come back as empty texts. Outs passed as null
    // are skipped, so a caller asks for just the columns it needs.
    ASSERT_EQ(host.GetObjectInfo(orphan, nullptr, nullptr, &instance, nullptr, nullptr, &file, &creator), S_OK);
    EXPECT_STREQ(instance, "");
    EXPECT_STREQ(file, "");
    EXPECT_STREQ(creator, "") << "a creator the table does not hold has no class";

    // The outs hold known pointers before the failing call, and the comparisons below are of
    // addresses, so even a write of an equal text or of null would be noticed.
    const char* const untouched = "x";
    className = untouched;
    up = maker;
    EXPECT_EQ(host.GetObjectInfo(stranger, nullptr, &className, nullptr, &up, nullptr, nullptr, nullptr), E_FAIL);
    EXPECT_EQ(className, untouched);
    EXPECT_EQ(up, maker);
    // The class "Table" exists in this host but no instance is named "Nothing", so both conditions
    // must match. A failed search also leaves its out alone.
    IZMBObject* found = maker;
    EXPECT_EQ(host.FindObject("Table", "Nothing", nullptr, &found, nullptr, nullptr), E_FAIL);
    EXPECT_EQ(found, maker);
}

// The texts handed out point into the row itself: objects created after
// the call (a reader making its tables) leave them where they were.
TEST(ZMBHost, ObjectInfoTextsStayWhileTheRowExists) {
    ZMBTestHost host;
    IZMBObject* first = nullptr;
    ASSERT_EQ(host.CreateObject("DataMatrix", "SpIm", &first, nullptr, nullptr, "cube", "/d/c.rpl", nullptr), S_OK);
    const char *className = nullptr, *instance = nullptr, *description = nullptr, *file = nullptr;
    ASSERT_EQ(host.GetObjectInfo(first, nullptr, &className, &instance, nullptr, &description, &file, nullptr), S_OK);
    // Two hundred more rows push the table to grow. If growing moved the rows together with their
    // texts, the addresses taken before would no longer match. The null out also shows that an
    // object can be made without handing it back.
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(host.CreateObject("Table", "Acq", nullptr, first, nullptr, "t", nullptr, first), S_OK);
    const char *className2 = nullptr, *instance2 = nullptr, *description2 = nullptr, *file2 = nullptr;
    ASSERT_EQ(host.GetObjectInfo(first, nullptr, &className2, &instance2, nullptr, &description2, &file2, nullptr),
              S_OK);
    // For character pointers EXPECT_EQ compares addresses, which is the point here: equal text in
    // a new place would still leave the earlier pointer dangling. The text itself is checked once
    // at the end.
    EXPECT_EQ(className, className2);
    EXPECT_EQ(instance, instance2);
    EXPECT_EQ(description, description2);
    EXPECT_EQ(file, file2);
    EXPECT_STREQ(description, "cube");
}

TEST(ZMBHost, GetInfoGivesTheCountersAndOnlyWhatIsAsked) {
    ZMBTestHost host;
    IZMBObject* m = host.Make<IZMBObject>("DataMatrix");
    int32_t* counters = nullptr;
    int32_t a = 7;
    ASSERT_EQ(m->GetInfo(&counters, nullptr, &a, nullptr, nullptr), S_OK);
    // The caller gets the address of the object's own counter, not a copy, so it can keep the
    // pointer and watch the count change while the object lives.
    EXPECT_EQ(counters, &m->m_nChanges);
    EXPECT_EQ(a, 7);  // written only with the module out
    // The module starts as a value no real module has, so a call that wrote nothing would be seen.
    // With the module asked for, the number beside it is written too and goes from 7 to 0.
    void* module = reinterpret_cast<void*>(1);
    m->GetInfo(nullptr, &module, &a, nullptr, nullptr);
    EXPECT_NE(module, reinterpret_cast<void*>(1));
    EXPECT_EQ(a, 0);
}

TEST(ZMBHost, ChildrenByIndexAndFiltersCreatedOncePerRequest) {
    ZMBTestHost host;
    IZMBObject* parent = host.Make<IZMBObject>("DataMatrix");
    IZMBObject* children[3];
    for (IZMBObject*& child : children) child = host.Make<IZMBObject>("Table", "t", parent);
    // With a parent given, the index counts among that parent's children from zero, in the order
    // they were made, so 2 means the third child.
    const int32_t index = 2;
    IZMBObject* found = nullptr;
    ASSERT_EQ(host.FindObject(nullptr, nullptr, nullptr, &found, parent, &index), S_OK);
    EXPECT_EQ(found, children[2]);
    IZMBObject *first = nullptr, *second = nullptr;
    // Asking twice for the same class must give the same object. GetObject reuses what the host
    // already holds, unlike CreateObject, which makes a new row at every success.
    host.GetObject("FileFilter.Native", nullptr, &first, nullptr, nullptr);
    host.GetObject("FileFilter.Native", nullptr, &second, nullptr, nullptr);
    EXPECT_EQ(first, second);

    // A host built with false cannot make a "Table" but still makes a "DataMatrix", so the first
    // refusal comes from the class and not from a host that makes nothing.
    ZMBTestHost bare(false);
    EXPECT_EQ(bare.CreateObject("Table", "Acq", &found, nullptr, nullptr, nullptr, nullptr, nullptr),
              E_FAIL);
    EXPECT_EQ(bare.CreateObject("DataMatrix", nullptr, &found, nullptr, nullptr, nullptr, nullptr,
                                nullptr),
              S_OK);
}

// A host without creators loads the libraries again at every creation until
// one loads; once it has creators it never loads again. The creators are
// asked in load order and the first that knows the class makes the object.
TEST(ZMBHost, CreationLoadsTheLibrariesUntilOneLoadedAndAsksTheCreatorsInOrder) {
    // The first load adds no creator and the second adds two, so the load counter tells exactly
    // when the host tried again.
    struct Loading : CZMBHost {
        void LoadCreators() override {
            if (++loads == 2) {
                AddCreator(ZMBCreateTableObject);
                AddCreator(ZMBCreateDataMatrixObject);
            }
        }
        int32_t loads = 0;
    } host;
    IZMBObject* made = nullptr;
    EXPECT_EQ(host.CreateObject("Table", nullptr, &made, nullptr, nullptr, nullptr, nullptr, nullptr), E_FAIL);
    EXPECT_EQ(made, nullptr);
    EXPECT_EQ(host.loads, 1);
    // A failed creation must leave no row behind. It uses up no identifier either: the matrix made
    // next is found under number 1.
    EXPECT_EQ(host.RowCount(), 0u);
    ASSERT_EQ(host.CreateObject("DataMatrix", nullptr, &made, nullptr, nullptr, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(host.loads, 2);
    const int32_t one = 1;
    IZMBObject* found = nullptr;
    ASSERT_EQ(host.FindObject("datamatrix", nullptr, &one, &found, nullptr, nullptr), S_OK);
    EXPECT_EQ(found, made);
    // The host has creators by now, so an unknown class simply fails. The counter staying at 2
    // further down shows that this refusal did not start another load.
    EXPECT_EQ(host.CreateObject("FileFilter.Native", nullptr, &made, nullptr, nullptr, nullptr, nullptr, nullptr),
              E_FAIL);
    EXPECT_EQ(host.CreateObject("Table", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), S_OK)
        << "a null out takes the host's own place";
    EXPECT_EQ(host.loads, 2);
    // Two of the four requests succeeded, the matrix and the table, and the two failed ones added
    // nothing.
    EXPECT_EQ(host.RowCount(), 2u);
}

// The libraries' temporary folder is the user's private one (mode 0700),
// never the shared folder, and stays the same text for the host's life.
TEST(ZMBHost, TheTemporaryFolderIsTheUsersPrivateOne) {
    ZMBTestHost host;
    const char* folder = nullptr;
    ASSERT_EQ(host.GetTempFolder(&folder), S_OK);
    ASSERT_NE(folder, nullptr);
    // The text ends with a slash, so a file name can be appended to it directly.
    EXPECT_EQ(std::string(folder), kestrola::os::privateTempFolder().string() + "/");
    struct stat st {};
    ASSERT_EQ(::stat(folder, &st), 0);
    // The mask drops the file type bits of st_mode and keeps the permissions; 0700 means that only
    // the owner may list, enter or write the folder.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    const char* again = nullptr;
    host.GetTempFolder(&again);
    // The address is compared, not the text, so a pointer kept from the first call stays good
    // after later calls.
    EXPECT_EQ(again, folder);
}

// An object kept out of the table (the options a save dialog edits) is
// never found by a request, and its options reach a filter made later.
TEST(ZMBHost, UnlistedFiltersHandTheirOptionsOn) {
    ZMBTestHost host;
    // The cast down relies on the class name asked for: this name must give a CZMBNativeFilter.
    // The object gets no row, so it belongs to the caller, who releases it at the end.
    auto* kept = static_cast<CZMBNativeFilter*>(host.CreateUnlisted("FileFilter.Native"));
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(host.CreateUnlisted("FileFilter.Nothing"), nullptr);
    kept->m_aMode[0] = 1;
    kept->m_aMode[1] = 3;
    IZMBObject* found = nullptr;
    EXPECT_EQ(host.FindObject("FileFilter.Native", nullptr, nullptr, &found, nullptr, nullptr), E_FAIL);
    auto* made = host.Make<CZMBNativeFilter>("FileFilter.Native");
    // The source comes first and the target second. Both modes must arrive in an object that was
    // made after the options had been set.
    host.CopyProperties(kept, made);
    EXPECT_EQ(made->m_aMode[0], 1);
    EXPECT_EQ(made->m_aMode[1], 3);
    host.CopyProperties(nullptr, made);  // nothing kept yet: unchanged
    EXPECT_EQ(made->m_aMode[1], 3);
    ZMBRelease(kept);
}

// Whole files, small ones read and large ones mapped: the same bytes;
// folders and missing files refused.
TEST(ZMBReadFile, SmallAndLargeFilesComeWholeAndOthersFail) {
    // The sizes are an empty file, one of 1000 bytes and one of 3 MiB (3145728 bytes), to reach
    // both ways of reading and the case with no bytes at all.
    for (const size_t size : {size_t{0}, size_t{1000}, size_t{3} << 20}) {
        const auto path = ScratchFile("whole_" + std::to_string(size) + ".bin");
        std::vector<char> written(size);
        // 7 * i alone repeats every 256 bytes, which would make all 4096-byte pages alike. Adding
        // i / 4096 shifts each page by one: byte 0 is 0 and byte 4096 is 1. A page read into its
        // neighbour's place is therefore noticed.
        for (size_t i = 0; i < size; ++i) written[i] = static_cast<char>(i * 7 + i / 4096);
        std::ofstream(path, std::ios::binary).write(written.data(), static_cast<std::streamsize>(size));
        CZMBFileBytes bytes;
        ASSERT_TRUE(ZMBReadFile(path.c_str(), bytes)) << size;
        ASSERT_EQ(bytes.size, size);
        // The empty file is settled by its size alone, so memcmp is not called with a pointer that
        // may be null.
        EXPECT_TRUE(size == 0 || std::memcmp(bytes.Data(), written.data(), size) == 0) << size;
        // The last argument is the largest size accepted: the 1000-byte file must be refused at a
        // limit of 999. An empty file has no smaller limit to try, so its result is not judged.
        EXPECT_FALSE(ZMBReadFile(path.c_str(), bytes, size > 0 ? size - 1 : 0) && size > 0) << size;
    }
    CZMBFileBytes bytes;
    EXPECT_FALSE(ZMBReadFile(ScratchFile("absent.bin").c_str(), bytes));
    // POSIX lets a folder be opened for reading like a file, so a successful open is not enough to
    // accept a path.
    const auto folder = ScratchFile("a_folder");
    std::filesystem::create_directories(folder);
    EXPECT_FALSE(ZMBReadFile(folder.c_str(), bytes));
}

// Shared by the tests below: a host, one filter made by it, and a helper that turns file text into
// a spectrum.
class OrvelleTest : public ::testing::Test {
protected:
    // Writes the text to a scratch file, loads it and checks the result code. The matrix is
    // returned only if the load handed out exactly one object; otherwise the answer is null, which
    // the failure tests rely on.
    IZMBDataMatrix* Read(const std::string& text, HRESULT expected = S_OK) {
        const auto file = ScratchFile("spectrum.ms0");
        // The temporary stream is closed at the end of this statement, so the whole text is in the
        // file before Load opens it.
        std::ofstream(file) << text;
        IZMBObject** out = nullptr;
        int32_t count = 0;
        // Cleared before every load, so a value seen afterwards was written by that load.
        reserved = 0;
        EXPECT_EQ(filter->Load(file.c_str(), &reserved, &out, &count), expected);
        return count == 1 ? static_cast<IZMBDataMatrix*>(out[0]) : nullptr;
    }
    // Must stay declared before the filter: members are initialised in this order, and the filter
    // is made by the host.
    ZMBTestHost host;
    CZMBOrvelleFilter* filter = host.Make<CZMBOrvelleFilter>("FileFilter.Orvelle");
    int32_t reserved = 0;
};

TEST_F(OrvelleTest, EvenlySpacedVersionTwoFile) {
    std::string text = "\"Version 2.00\"\n\"Multi-standard\"\n\"1\"\n\"3\"\n\"Shift\"\n\"Counts\"\n"
                       "\"\"\n\"cm-1\"\n\"Cnt\"\n\"\"\n\"100.00\"\n\"200.00\"\n\"1\"\n\"3\"\n\"0\"\n\"0\"\n"
                       "1\n2\n3\n";
    // Parameters have no names in the file and are known by position alone. The seventh is the
    // laser; the other 18 stay empty.
    for (int i = 0; i < 19; ++i) text += i == 6 ? "\"514.5\"\n" : "\"\"\n";
    IZMBDataMatrix* m = Read(text);
    ASSERT_TRUE(m);
    std::vector<float> x(3);
    for (int32_t i = 0; i < 3; ++i) m->GetAxisValue(0, i, &x[i], 0, 8);
    EXPECT_EQ(x, std::vector<float>({100, 150, 200}));
    const char* unit = nullptr;
    m->GetAxis(0, nullptr, nullptr, nullptr, nullptr, &unit, 0, nullptr);
    // The file says "cm-1", but the axis carries the spelling "1/cm" in memory.
    EXPECT_STREQ(unit, "1/cm");
    IZMBTable* acq = ZMBTableOf(&host, m, "Acq", false);
    EXPECT_EQ(ZMBCellText(acq, "Laser", "Value"), "514.5");
    // The file holds just the number, so the unit is supplied by the reader.
    EXPECT_EQ(ZMBCellText(acq, "Laser", "Unit"), "nm");

    // Written back and read again, with the spectral values of version 3.00.
    const auto file = ScratchFile("again.ms0");
    IZMBObject* objects[] = {m};
    ASSERT_EQ(filter->Save(file.c_str(), objects, 1), S_OK);
    IZMBObject** out = nullptr;
    int32_t count = 0;
    // A new filter reads the file back, so nothing left over from the first load can help it.
    auto* reader = host.Make<CZMBOrvelleFilter>("FileFilter.Orvelle");
    ASSERT_EQ(reader->Load(file.c_str(), &reserved, &out, &count), S_OK);
    auto* back = static_cast<IZMBDataMatrix*>(out[0]);
    float v = 0;
    back->GetValue(2, &v, ZMB_FLOAT);
    EXPECT_EQ(v, 3);
    EXPECT_EQ(ZMBCellText(ZMBTableOf(&host, back, "Acq", false), "Laser", "Value"), "514.5");
}

TEST_F(OrvelleTest, FileWithoutVersionLineFails) {
    EXPECT_FALSE(Read("Hello\n1\n2\n", E_FAIL));
    // The helper had set this to 0, so the 1 was written by the failing load itself.
    EXPECT_EQ(reserved, 1);
    // A file cut inside its points fails too and hands out nothing.
    EXPECT_FALSE(Read("\"Version 3.00\"\n\"\"\n\"\"\n\"100\"\n", E_FAIL));
}

// A point takes at least one line of the file: a count the rest of the file
// cannot hold is refused before any spectrum is made for it.
TEST_F(OrvelleTest, APointCountTheFileCannotHoldIsRefusedBeforeASpectrumIsMade) {
    // Lines 2 to 16 around the count of line 4.
    const std::string before = "\"Multi-standard\"\n\"1\"\n\"";
    // Together with the version line and the count, these pieces give the full 16 header lines, so
    // the point count is what makes the file unacceptable.
    const std::string after = "\"\n\"Shift\"\n\"Counts\"\n\"\"\n\"cm-1\"\n\"Cnt\"\n\"\"\n\"100.00\"\n"
                              "\"200.00\"\n\"1\"\n\"3\"\n\"0\"\n\"0\"\n";
    struct Case {
        const char* version;
        const char* points;
        const char* lines;
    };
    // No parameter lines follow the points, so the lines given are all the file has left. The last
    // case misses by one: 4 points against 3 lines.
    for (const Case& c : {Case{"Version 3.00", "50000000", "1\n2\n"}, Case{"Version 2.00", "7", "1\n2\n3\n"},
                          Case{"Version 3.00", "4", "1\n2\n3\n"}}) {
        SCOPED_TRACE(std::string(c.version) + " " + c.points);
        const std::string text = std::string("\"") + c.version + "\"\n" + before + c.points + after;
        // The row count is taken just before the load and must be the same after it, so no object
        // may stay in the host's table for a refused file.
        const size_t objects = host.RowCount();
        EXPECT_FALSE(Read(text + c.lines, E_FAIL));
        EXPECT_EQ(host.RowCount(), objects);
    }
}

TEST_F(OrvelleTest, TheSpectralUnitAndMissingParametersComeBackAsWritten) {
    // The unit set on the axis, its text in the file, and the unit after reading back.
    struct Case {
        const char* unit;
        const char* written;
        const char* back;
    };
    // "1/cm" and "CM-1" both become "cm-1" in the file and return as "1/cm", case being ignored.
    // "eV" pins the remaining branch: a unit that is neither is written as "nm".
    for (const Case& c : {Case{"nm", "nm", "nm"}, Case{"1/cm", "cm-1", "1/cm"}, Case{"CM-1", "cm-1", "1/cm"},
                          Case{"eV", "nm", "nm"}}) {
        SCOPED_TRACE(c.unit);
        auto* m = host.Make<IZMBDataMatrix>("DataMatrix", "Spectrum");
        const int32_t points = 4;
        m->Allocate(1, &points, ZMB_FLOAT, -1);
        // The last step is 15 instead of 10, so the points are not evenly spaced and the spectral
        // values have to be stored one by one.
        const float x[] = {10, 20, 30, 45};
        m->SetAxis(0, x, points, "Shift", "Spectr", c.unit, 0, 8);
        for (uint32_t i = 0; i < 4; ++i) {
            const float v = 1.5f * static_cast<float>(i);
            m->SetValue(i, &v, ZMB_FLOAT);
        }
        ZMBSetCellText(ZMBTableOf(&host, m, "Param", true), "Operator", "Value", "Ann");
        const auto file = ScratchFile("unit.ms0");
        IZMBObject* objects[] = {m};
        ASSERT_EQ(filter->Save(file.c_str(), objects, 1), S_OK);
        std::ifstream in(file);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        // 16 header lines, two lines for each of the 4 points and 19 parameters make 43 lines.
        ASSERT_EQ(lines.size(), 16u + 2 * 4 + 19);
        EXPECT_EQ(lines[7], std::string("\"") + c.written + "\"");
        // A point is written as its spectral value followed by its intensity, so point 3 starts at
        // index 16 + 2 * 3 = 22. The number has two decimals and is padded to eight characters.
        EXPECT_EQ(lines[16 + 6], "   45.00");
        EXPECT_EQ(lines[24], "\"Ann\"");
        // Parameters without a value are still written, as empty quotes. Leaving one out would
        // move all later ones to a wrong position.
        for (size_t i = 25; i < lines.size(); ++i) EXPECT_EQ(lines[i], "\"\"") << i;
        auto* reader = host.Make<CZMBOrvelleFilter>("FileFilter.Orvelle");
        IZMBObject** out = nullptr;
        int32_t count = 0;
        ASSERT_EQ(reader->Load(file.c_str(), &reserved, &out, &count), S_OK);
        auto* back = static_cast<IZMBDataMatrix*>(out[0]);
        const char* unit = nullptr;
        back->GetAxis(0, nullptr, nullptr, nullptr, nullptr, &unit, 0, nullptr);
        EXPECT_STREQ(unit, c.back);
        float last = 0;
        back->GetAxisValue(0, 3, &last, 0, 8);
        EXPECT_EQ(last, 45);
        EXPECT_EQ(ZMBCellText(ZMBTableOf(&host, back, "Param", false), "Operator", "Value"), "Ann");
        // A parameter never set reads back as empty text, not as zero or a default wavelength.
        EXPECT_EQ(ZMBCellText(ZMBTableOf(&host, back, "Acq", false), "Laser", "Value"), "");
    }
}

// Regression: a field was read as at most 79 characters, so a remark or an
// image file path longer than that came back cut from a file of our own.
TEST_F(OrvelleTest, ALongParameterComesBackWhole) {
    auto* m = host.Make<IZMBDataMatrix>("DataMatrix", "Spectrum");
    const int32_t points = 2;
    m->Allocate(1, &points, ZMB_FLOAT, -1);
    // The remark has 150 characters and the image path 6 + 300 + 9 = 315, both well past the
    // former limit.
    const std::string remark(150, 'r');
    const std::string image = "/data/" + std::string(300, 'i') + "/view.jpg";
    ZMBSetCellText(ZMBTableOf(&host, m, "Param", true), "Remark", "Value", remark);
    ZMBSetCellText(ZMBTableOf(&host, m, "Param", true), "Image file", "Value", image);
    // A short value goes with the long ones: if the rest of a long line were taken for the next
    // field, the parameters after it would slip out of place.
    ZMBSetCellText(ZMBTableOf(&host, m, "Acq", true), "Hole", "Value", "300");
    const auto file = ScratchFile("long.ms0");
    IZMBObject* objects[] = {m};
    ASSERT_EQ(filter->Save(file.c_str(), objects, 1), S_OK);
    auto* reader = host.Make<CZMBOrvelleFilter>("FileFilter.Orvelle");
    IZMBObject** out = nullptr;
    int32_t count = 0;
    ASSERT_EQ(reader->Load(file.c_str(), &reserved, &out, &count), S_OK);
    auto* back = static_cast<IZMBDataMatrix*>(out[0]);
    IZMBTable* param = ZMBTableOf(&host, back, "Param", false);
    EXPECT_EQ(ZMBCellText(param, "Remark", "Value"), remark);
    EXPECT_EQ(ZMBCellText(ZMBTableOf(&host, back, "Acq", false), "Hole", "Value"), "300");
    EXPECT_EQ(ZMBCellText(param, "Image file", "Value"), image);
}

// The format holds a single spectrum, so a matrix of two dimensions, here 2 by 3, cannot be saved.
// Save has to find this out before it opens the target for writing, because opening would already
// empty the file.
TEST_F(OrvelleTest, AMapIsRefusedAndTheFileItWouldReplaceStays) {
    auto* map = host.Make<IZMBDataMatrix>("DataMatrix", "Map");
    const int32_t sizes[] = {2, 3};
    map->Allocate(2, sizes, ZMB_FLOAT, -1);
    const auto file = ScratchFile("kept.ms0");
    std::ofstream(file) << "earlier spectrum\n";
    IZMBObject* objects[] = {map};
    EXPECT_EQ(filter->Save(file.c_str(), objects, 1), E_FAIL);
    std::ifstream in(file);
    std::string line;
    // The earlier text is still there, so the refusal neither emptied nor replaced the file.
    std::getline(in, line);
    EXPECT_EQ(line, "earlier spectrum");
}

}  // namespace
