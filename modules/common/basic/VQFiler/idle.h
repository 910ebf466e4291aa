#pragma once
// The module's idle handler: on its first call after loading it notices a
// program moved to another machine or disk and points the file dialogs at
// the sample folder.

#include <cstdint>
#include <string>

#include "sdk/vq_status.h"

// The identity of this machine and of the file system that holds the data
// folder (0 when neither can be read).
int32_t SystemVolumeId(const std::u16string& dataFolder);

int32_t FilerIdle(CVQStatus* ctx);
// Arms the first-call check again (the module was loaded anew).
void ResetFirstIdle();
