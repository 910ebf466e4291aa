// Saves that cannot reach the disk: in every format the program writes, the
// earlier file stays whole through a kill, a full disk and a read-only
// folder, and the user is told which file and why.

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "filer_fixture.h"
#include "platform/os/testing/read_only_folder.h"

namespace {

namespace fs = std::filesystem;

// Each file a map can be saved as: data, the older native type, pictures.
constexpr const char* kFormats[] = {"map.k6m", "map.xml", "map.txt", "map.csv", "map.spc",
                                    "map.zmc", "map.tsf", "map.tif", "map.bmp"};

// A write past this size stands for the moment the disk fills up, or for
// the moment of the kill: every format writes far more for the large map.
constexpr rlim_t kWriteLimit = 64 * 1024;

std::string Bytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Temporary twins of the file left in its folder.
std::vector<std::string> TwinsOf(const fs::path& file) {
    std::vector<std::string> twins;
    const std::string head = "." + file.filename().string() + ".";
    for (const auto& entry : fs::directory_iterator(file.parent_path())) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(head, 0) == 0 && name.size() > 4 && name.ends_with(".tmp"))
            twins.push_back(name);
    }
    return twins;
}

void KillAtOnce(int) {
    ::kill(::getpid(), SIGKILL);
}

class SaveFailureTest : public FilerTest {
protected:
    // A map of columns x rows x pages, every value its own (so that no format
    // packs it small), on axes in µm.
    int32_t Map(int columns, int rows, int pages) {
        int32_t id = -1;
        module->DataOperation(VQD_NEW_ID, 0, gui, nullptr, &id, 0, nullptr, nullptr, nullptr);
        const CVQVar data = DataNode(id);
        data["Type"] = "Map";
        data["Title"] = u"map";
        std::vector<float> x, y, z, values;
        for (int i = 0; i < columns; ++i) x.push_back(static_cast<float>(i));
        for (int i = 0; i < rows; ++i) y.push_back(static_cast<float>(i));
        for (int i = 0; i < pages; ++i) z.push_back(static_cast<float>(i));
        uint32_t noise = 12345;
        for (int i = 0; i < columns * rows * pages; ++i) {
            noise = noise * 1103515245u + 12345u;
            values.push_back(static_cast<float>(noise >> 8) / 65536.0f);
        }
        SetFloats(data["Matrix"]["Axis"][1]["Values"], x);
        SetFloats(data["Matrix"]["Axis"][2]["Values"], y);
        if (pages > 1) SetFloats(data["Matrix"]["Axis"][3]["Values"], z);
        SetFloats(data["Matrix"]["Axis"][0]["Values"], values);
        return id;
    }
    int32_t LargeMap() { return Map(512, 128, 8); }

    int32_t Save(int32_t id, const fs::path& file) {
        const std::u16string name = Wide(file);
        int32_t save = id, size = 0;
        return LoadSave(0x1, &save, &name, &size);
    }
    // The earlier file: a small map saved in the format.
    std::string Earlier(const fs::path& file) {
        fs::create_directories(file.parent_path());
        EXPECT_EQ(Save(Map(16, 4, 2), file), S_OK) << file;
        return Bytes(file);
    }

    // Runs the save of the large map in a child process, which ends as body
    // says; returns the child's wait status.
    int SaveInChild(int32_t id, const fs::path& file, const std::function<void()>& prepare,
                    const std::function<int(int32_t)>& body) {
        const pid_t child = ::fork();
        if (child == 0) {
            prepare();
            _exit(body(Save(id, file)));
        }
        int status = 0;
        EXPECT_GT(child, 0);
        if (child > 0) ::waitpid(child, &status, 0);
        return status;
    }
    static void LimitFileSize() {
        const rlimit limit{kWriteLimit, kWriteLimit};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }

    std::vector<std::u16string> Told() const {
        std::vector<std::u16string> texts;
        for (const VQPromptRequest& asked : VQHeadlessPrompt().Asked()) texts.push_back(asked.text);
        return texts;
    }
    // Told exactly once, in these words, about this file (a long folder
    // is shortened in a message, the file's name is kept).
    bool ToldOnce(const std::u16string& before, const fs::path& file,
                  const std::u16string& after) const {
        const std::vector<std::u16string> told = Told();
        if (told.size() != 1) return false;
        const std::u16string tail = Wide(file.filename()) + u">" + after;
        return told[0].starts_with(before + u"<") && told[0].ends_with(u"/" + tail);
    }
};

// The process is killed (SIGKILL) while it writes the large map: the earlier
// file is whole, and the next save takes away what the killed one left.
TEST_F(SaveFailureTest, KillDuringASaveKeepsTheEarlierFileInEveryFormat) {
    const int32_t large = LargeMap();
    for (const char* format : kFormats) {
        SCOPED_TRACE(format);
        const fs::path file = folder / "kill" / format;
        const std::string earlier = Earlier(file);
        const int status = SaveInChild(
            large, file,
            [] {
                struct sigaction kill {};
                kill.sa_handler = KillAtOnce;
                ::sigaction(SIGXFSZ, &kill, nullptr);
                LimitFileSize();
            },
            [](int32_t) { return 0; });
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            << "the save ended before the kill: " << status;
        EXPECT_EQ(Bytes(file), earlier);

        EXPECT_EQ(Save(Map(16, 4, 2), file), S_OK);
        EXPECT_EQ(TwinsOf(file), std::vector<std::string>{});
    }
}

// A disk that fills up during the save: the earlier file stays, no temporary
// is left, and the user reads which file had no room.
TEST_F(SaveFailureTest, FullDiskKeepsTheEarlierFileAndSaysSoInEveryFormat) {
    const int32_t large = LargeMap();
    for (const char* format : kFormats) {
        SCOPED_TRACE(format);
        const fs::path file = folder / "full" / format;
        const std::string earlier = Earlier(file);
        const int status = SaveInChild(
            large, file,
            [] {
                ::signal(SIGXFSZ, SIG_IGN);
                LimitFileSize();
                VQHeadlessPrompt().ClearLog();
            },
            [&](int32_t saved) {
                if (SUCCEEDED(saved)) return 1;
                return ToldOnce(u"Not enough space for ", file, u" file.") ? 0 : 2;
            });
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 0) << "1: answered success, 2: not told";
        EXPECT_EQ(Bytes(file), earlier);
        EXPECT_EQ(TwinsOf(file), std::vector<std::string>{});
    }
}

// A folder the user may not write (the file in it still may be): the save
// fails, the earlier file stays, and the user reads why.
TEST_F(SaveFailureTest, ReadOnlyFolderKeepsTheEarlierFileAndSaysWhyInEveryFormat) {
    const int32_t id = Map(32, 8, 2);
    std::vector<const char*> formats(std::begin(kFormats), std::end(kFormats));
    formats.push_back("map.jpg");
    for (const char* format : formats) {
        SCOPED_TRACE(format);
        const fs::path file = folder / "locked" / format;
        const std::string earlier = Earlier(file);
        VQHeadlessPrompt().ClearLog();
        int32_t status = S_OK;
        {
            kestrola::testing::ReadOnlyFolder locked(file.parent_path());
            ASSERT_TRUE(locked.holds());
            status = Save(id, file);
        }
        EXPECT_TRUE(FAILED(status));
        if (fs::path(format).extension() == ".k6m")
            EXPECT_TRUE(ToldOnce(u"Can't create ", file, u" file."));
        else
            EXPECT_TRUE(ToldOnce(u"Cannot save ", file, u" file: permission denied."));
        EXPECT_EQ(Bytes(file), earlier);
        EXPECT_EQ(TwinsOf(file), std::vector<std::string>{});
    }
}

}  // namespace
