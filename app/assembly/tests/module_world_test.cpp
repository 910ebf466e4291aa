// The world module tests load their modules into: general call 55 runs every
// line of a map on the pool's workers, as in the program.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "app/assembly/module_world.h"
#include "app/core/tree/tree_state.h"
#include "app/data/tree_values.h"
#include "platform/os/folders.h"
#include "platform/os/ini_file.h"
#include "platform/os/text.h"
#include "sdk/module_utils_parallel.h"
#include "sdk/vq_data_codes.h"

namespace {

// Runs one callback over a small map through VQRunParallel and checks that the work went to the
// pool's workers. The fixture points the user data folder at a scratch folder, and the test builds
// a module world there with its own root and status. Visit changes the line it is given, then
// notes the line's index and its thread's name in Visits, which the workers share under its lock.
// The test compares those notes and the changed values with what one pass per line must leave.
struct Visits {
    std::mutex lock;
    std::multiset<int32_t> lines;
    std::set<std::string> threads;
};

int32_t Visit(void* object, float* line, int32_t points, int32_t* index, CVQStatus*) {
    auto* visits = static_cast<Visits*>(object);
    // The line is changed outside the lock: each call has a line to itself, and only the notes in
    // Visits are shared.
    for (int32_t i = 0; i < points; ++i) line[i] += 1.0f;
    std::lock_guard guard(visits->lock);
    visits->lines.insert(*index);
    visits->threads.insert(VQThreadName());
    return 0;
}

class ModuleWorld : public ::testing::Test {
protected:
    ModuleWorld() {
        ResetTreeStateForTests();
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder / "user");
        std::filesystem::create_directories(folder / "temp");
        kestrola::os::setUserDataFolderForTests(folder / "user");
        kestrola::os::clearIniCacheForTests();
    }
    ~ModuleWorld() override {
        kestrola::os::resetFolderMapForTests();
        kestrola::os::clearIniCacheForTests();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    static std::u16string Wide(const std::filesystem::path& path) {
        return kestrola::os::utf8ToUtf16(path.string() + "/");
    }
    // The process ID and test name keep tests running side by side out of each other's folder. As
    // a member it is set before the constructor body uses it.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() /
        ("kestrola-world-" + std::to_string(::getpid()) + "-" +
         ::testing::UnitTest::GetInstance()->current_test_info()->name());
};

TEST_F(ModuleWorld, ParallelCallRunsEveryLineOnTheWorkers) {
    CVQModuleWorld world(Wide(folder), Wide(folder / "temp"), 4);
    IVQRoot& root = world.Root();
    CVQStatus* gui = world.Gui();
    int32_t id = -1;
    ASSERT_EQ(root.DataOperation(VQD_NEW_ID, 0, gui, nullptr, &id, 0, nullptr, nullptr, nullptr),
              S_OK);
    const CVQVar data = (*gui->m_pCurrVars)["Datas"][id];
    const int32_t points = 8, lines = 37;
    {
        BlockAccess x(data["Matrix"]["Axis"][1]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, points);
        BlockAccess y(data["Matrix"]["Axis"][0]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, points * lines);
        for (int32_t i = 0; i < points; ++i) x.floats()[i] = static_cast<float>(i);
        // Each value starts as its index, so value 9 must end as 10: a line passed twice would
        // give 11, a skipped one 9.
        for (int32_t i = 0; i < points * lines; ++i) y.floats()[i] = static_cast<float>(i);
    }
    Visits visits;
    EXPECT_EQ(VQRunParallel(&root, gui, VQT_EDIT_BLOCK_PAGED2,
                            VQParallelJob{&data, points, Visit, &visits}),
              S_OK);
    // A multiset keeps repeats, so a line visited twice fails the comparison.
    std::multiset<int32_t> want;
    for (int32_t r = 0; r < lines; ++r) want.insert(r);
    EXPECT_EQ(visits.lines, want);
    for (const std::string& name : visits.threads) EXPECT_EQ(name.rfind("CallR", 0), 0u) << name;
    BlockAccess y(data["Matrix"]["Axis"][0]["Values"], VQT_GET_BLOCK);
    ASSERT_EQ(y.count(), points * lines);
    for (int32_t i = 0; i < points * lines; ++i)
        ASSERT_EQ(y.floats()[i], static_cast<float>(i) + 1.0f) << i;
    EXPECT_TRUE(world.EndWorkers());
}

}  // namespace
