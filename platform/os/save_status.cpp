/*
 * Maps the errno of a failed write to an HRESULT, and such a code back to a short phrase for the
 * user. Several errno values share one code, so the way back is coarser than the way in: EROFS
 * becomes E_ACCESSDENIED, which then reads "permission denied".
 */
#include "platform/os/save_status.h"

#include <cerrno>

namespace kestrola::os {

namespace {

constexpr int32_t kErrorDirectory = 267;  // ERROR_DIRECTORY: the name is a folder

}  // namespace

HRESULT saveFailureCodeOfErrno(int err) {
    switch (err) {
        case 0:
            return S_OK;
        case EACCES:
        case EPERM:
        case EROFS:
        case ETXTBSY:
            return E_ACCESSDENIED;
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
            return HRESULT_FROM_WIN32(ERROR_DISK_FULL);
        case ENOENT:
        case ENOTDIR:
            return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
        case EISDIR:
            return HRESULT_FROM_WIN32(kErrorDirectory);
        default:
            return E_FAIL;
    }
}

HRESULT saveFailureCode(const IoStatus& status) {
    return saveFailureCodeOfErrno(status.error);
}

// Codes without a phrase of their own, E_FAIL and S_OK among them, give an empty string, so the
// caller has to word that case itself.
std::string saveFailureReason(HRESULT code) {
    if (code == E_ACCESSDENIED || code == STG_E_ACCESSDENIED) return "permission denied";
    if (code == HRESULT_FROM_WIN32(ERROR_DISK_FULL)) return "disk full";
    if (code == HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND)) return "the folder does not exist";
    if (code == HRESULT_FROM_WIN32(kErrorDirectory)) return "a folder has that name";
    return {};
}

}  // namespace kestrola::os
