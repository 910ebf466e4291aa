#include "platform/os/testing/child_processes.h"

#include <sys/wait.h>
#include <unistd.h>

#include <vector>

namespace kestrola::testing {

int runInChildProcesses(int count, const std::function<bool(int index)>& body) {
    int failed = 0;
    std::vector<pid_t> children;
    for (int i = 0; i < count; ++i) {
        const pid_t pid = ::fork();
        if (pid < 0) {
            ++failed;
            continue;
        }
        if (pid == 0) ::_exit(body(i) ? 0 : 1);
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            ++failed;
    }
    return failed;
}

}  // namespace kestrola::testing
