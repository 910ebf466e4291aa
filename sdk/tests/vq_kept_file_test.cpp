// Files the user keeps: written whole, and a failure told with the file and why.

#include "sdk/vq_kept_file.h"

#include <gtest/gtest.h>

#include "platform/os/save_status.h"
#include "platform/os/testing/read_only_folder.h"
#include "platform/os/testing/scratch_folder.h"
#include "recording_root.h"

namespace {

using kestrola::testing::ScratchFolder;

TEST(KeptFile, AFailedWriteKeepsTheEarlierFileAndTellsWhichAndWhy) {
    ScratchFolder dir;
    const std::filesystem::path file = dir / "table.txt";
    ScratchFolder::write(file, "earlier");
    CVQRecordingRoot root;
    {
        kestrola::testing::ReadOnlyFolder locked(dir.path());
        ASSERT_TRUE(locked.holds());
        EXPECT_EQ(kestrola::os::saveFailureReason(VQWriteKeptFile(&root, nullptr, file, "new")),
                  "permission denied");
    }
    EXPECT_EQ(ScratchFolder::read(file), "earlier");
    EXPECT_EQ(root.messages, std::vector<std::string>{
                                 file.string() + ":Cannot save <%s> file: permission denied."});

    root.messages.clear();
    EXPECT_EQ(VQWriteKeptFile(&root, nullptr, file, "new"), S_OK);
    EXPECT_EQ(ScratchFolder::read(file), "new");
    EXPECT_TRUE(root.messages.empty());
    VQTellSaveFailure(&root, nullptr, u"/full/disk.txt",
                      kestrola::os::saveFailureCodeOfErrno(ENOSPC));
    EXPECT_EQ(root.messages,
              std::vector<std::string>{"/full/disk.txt:Not enough space for <%s> file."});
}

}  // namespace
