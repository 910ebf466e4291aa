#include "platform/os/testing/read_only_folder.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <string>

namespace kestrola::testing {

namespace {

struct Capabilities {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
};

bool readCapabilities(Capabilities& caps) {
    return ::syscall(SYS_capget, &caps.header, caps.data) == 0;
}

bool writeCapabilities(Capabilities& caps) {
    return ::syscall(SYS_capset, &caps.header, caps.data) == 0;
}

// Sets or clears CAP_DAC_OVERRIDE in this thread's effective set; false when
// it was not there to clear, or could not be changed.
bool setOverride(bool on) {
    Capabilities caps;
    if (!readCapabilities(caps)) return false;
    const uint32_t bit = CAP_TO_MASK(CAP_DAC_OVERRIDE);
    __u32& effective = caps.data[CAP_TO_INDEX(CAP_DAC_OVERRIDE)].effective;
    if (!on && (effective & bit) == 0) return false;
    effective = on ? effective | bit : effective & ~bit;
    return writeCapabilities(caps);
}

}  // namespace

ReadOnlyFolder::ReadOnlyFolder(std::filesystem::path folder) : folder_(std::move(folder)) {
    ::chmod(folder_.c_str(), 0555);
    overrideDropped_ = setOverride(false);
}

ReadOnlyFolder::~ReadOnlyFolder() {
    if (overrideDropped_) setOverride(true);
    ::chmod(folder_.c_str(), 0755);
}

bool ReadOnlyFolder::holds() const {
    const std::filesystem::path probe = folder_ / ".read-only-probe";
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return true;
    ::close(fd);
    ::unlink(probe.c_str());
    return false;
}

}  // namespace kestrola::testing
