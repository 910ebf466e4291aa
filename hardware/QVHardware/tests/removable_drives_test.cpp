#include <gtest/gtest.h>

#include <fstream>

#include "hardware/QVHardware/removable_drives.h"
#include "hardware/QVHardware/tests/fake_drives.h"
#include "platform/os/tests/scratch_folder.h"

namespace {

// Labels and mount points come escaped from the system: "\x20" in a label
// link's name, "\040" in the mount table.
TEST(RemovableDrives, LabelsAndMountPointsAreReadUnescaped) {
    kestrola::os::testing::ScratchFolder scratch;
    FakeDrives drives{scratch / "system"};
    drives.Add("sdb", "sdb1", scratch / "stick", "MY\\x20STICK", true);
    std::ofstream(drives.root / "proc/self/mounts", std::ios::app)
        << "/dev/sdb1 /media/my\\040stick vfat rw 0 0\n";  // a second mount of the same volume
    const auto volumes = qvdrives::RemovableVolumes(drives.root);
    ASSERT_EQ(volumes.size(), 1u);
    EXPECT_EQ(volumes[0].label, "MY STICK");
    EXPECT_EQ(volumes[0].mount, scratch / "stick");
    std::ofstream(drives.root / "proc/self/mounts") << "/dev/sdb1 /media/my\\040stick vfat rw 0 0\n";
    ASSERT_EQ(qvdrives::RemovableVolumes(drives.root).size(), 1u);
    EXPECT_EQ(qvdrives::RemovableVolumes(drives.root)[0].mount, "/media/my stick");
    EXPECT_TRUE(qvdrives::RemovableVolumes(scratch / "no-system").empty());
}

}  // namespace
