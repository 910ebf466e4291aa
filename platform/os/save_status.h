#pragma once
// How a failed save travels as a status code through module calls, and the
// few words that tell the user why: a writer turns the errno of its IoStatus
// into one of these codes, whoever shows the failure turns it back into words.

#include <string>

#include "platform/os/files.h"
#include "platform/os/win_constants.h"

namespace kestrola::os {

// S_OK when the status is good; E_ACCESSDENIED for a folder or file the user
// may not write; the Win32 disk-full, path-not-found and directory codes; else E_FAIL.
HRESULT saveFailureCode(const IoStatus& status);

// "permission denied", "disk full", "the folder does not exist", "a folder has
// that name"; empty for a code that carries no reason.
std::string saveFailureReason(HRESULT code);

// The code of a save that failed with the system error err.
HRESULT saveFailureCodeOfErrno(int err);

}  // namespace kestrola::os
