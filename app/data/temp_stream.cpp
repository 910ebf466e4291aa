/*
 * Creates the file, then wraps a duplicate of its descriptor in a stdio stream; a failed step
 * leaves the stream null, yet a recorded path is still removed.
 */
#include "app/data/temp_stream.h"

#include <unistd.h>

#include "platform/os/files.h"

TempStream::TempStream() {
    kestrola::os::File file;
    try {
        if (!kestrola::os::createTempFile("data-", ".tmp", file)) return;
    } catch (const std::exception&) {
        return;  // the private folder is not usable: the caller reports the failure
    }
    path_ = file.path();
    const int fd = dup(file.descriptor());
    if (fd >= 0) file_ = fdopen(fd, "w+b");
    // fdopen takes over the descriptor only on success.
    if (!file_ && fd >= 0) close(fd);
}

TempStream::~TempStream() {
    if (file_) std::fclose(file_);
    if (!path_.empty()) kestrola::os::removeTempFile(path_);
}
