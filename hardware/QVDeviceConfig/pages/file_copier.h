#pragma once
// CFileCopier: copies the contents of one folder into another, for the CCD
// table-file page. Files are overwritten (a read-only target is made
// writable first); sub-folders are created and copied in turn while the
// depth budget allows: unlimited, except when the destination lies inside
// the source, where the budget is the destination's depth below the source,
// so the copy never descends into its own output for ever.
//
// Symbolic links are not followed or copied. Each file is written to a
// temporary name beside its target and renamed over it, so a failed copy
// never leaves a half-written table file; files copied before a failure
// stay. Qt-free.

#include <cstdint>
#include <filesystem>
#include <string>

class CFileCopier {
public:
    // True when everything was copied; false with LastError() and
    // LastErrorCode() telling the first failure.
    bool CopyFolder(const std::filesystem::path& source, const std::filesystem::path& destination);

    const std::string& LastError() const { return m_Error; }
    int32_t LastErrorCode() const { return m_ErrorCode; }

private:
    void CopyContents(const std::filesystem::path& source, const std::filesystem::path& destination);
    void CopyFile(const std::filesystem::path& source, const std::filesystem::path& target);

    std::string m_Error;
    int32_t m_ErrorCode = 0;
    int32_t m_Budget = -1;
};
