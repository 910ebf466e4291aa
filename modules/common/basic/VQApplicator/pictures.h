#pragma once
// Pictures of graph areas for the clipboard, the copy options' file export
// and the "GetMF" service of other modules.

#include <cstdint>
#include <filesystem>
#include <string>

#include "sdk/vq_status.h"
#include "sdk/vq_tree.h"

// What a picture file holds, from its extension; Unknown for any other name.
enum class VQPictureKind { Unknown, Svg, Pdf, Png, Jpeg, Bmp };
VQPictureKind PictureKindOf(const std::u16string& name);

// A "GetMF" file name inside the export folder: a plain file name only (no
// folder separators, no "..", not absolute). Empty when refused. A name
// asking for a Windows metafile gets the extension of what is written (".svg").
std::filesystem::path ExportTarget(const std::u16string& name, CVQStatus* ctx);

// The picture of an area written to target as kind: SVG and PDF as vector
// documents painted by the program unless the area goes through a bitmap
// (flags: the copy mode; extra: the extra options; sizes 0: from the flags).
// A bitmap file's encoding: the JPEG quality (-1 the codec's default) and
// the resolution written into the file (0 none).
struct VQPictureEncoding {
    int32_t quality = -1;
    int32_t dotsPerInch = 0;
};
int32_t WriteAreaPicture(const CVQVar& area, VQPictureKind kind, int32_t flags, int32_t extra,
                         int32_t sizeX, int32_t sizeY, const std::filesystem::path& target,
                         CVQStatus* ctx, const VQPictureEncoding& encoding = {});
// Where a module wants the picture written: a plain name goes into the
// export folder; with `folder`, an absolute folder the module gives, into
// that folder. The name written (a metafile request becomes ".svg") goes,
// as a full path, into `written` when it holds room for `writtenSize`
// characters and the terminator.
struct VQPictureTarget {
    const char16_t* folder = nullptr;
    char16_t* written = nullptr;
    int32_t writtenSize = 0;
};
// The "GetMF" service.
int32_t GetPictureForModule(int32_t areaID, CVQVar* area, int32_t* mode, const char16_t* name,
                            int32_t sizeX, int32_t sizeY, CVQStatus* ctx,
                            const VQPictureTarget& where = {});
// "Copy to file": the active area's picture in a file chosen in a save dialog
// (SVG, JPEG, BMP or PDF); E_FAIL when the dialog is cancelled.
int32_t SavePictureAsFile(CVQStatus* ctx);
// Copy formats 1 and 4.
int32_t CopyAreaPicture(const CVQVar& area, int32_t flags, int32_t extra, CVQStatus* ctx);
