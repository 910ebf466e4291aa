#pragma once
// Files the user keeps (exports, models, tables, configurations), written as
// the native save writes data: whole over the earlier file through the one
// atomic writer of platform/os, so that a kill or a full disk leaves the
// earlier file; a save that fails is told to the user with the file and why.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "sdk/vq_root.h"
#include "sdk/vq_status.h"

// Shows "Cannot save <file> file: <why>." ("Not enough space for <file>
// file." for a full disk) for the failure's code (platform/os/save_status.h).
void VQTellSaveFailure(IVQRoot* root, CVQStatus* ctx, const std::u16string& file, int32_t code);

// Writes bytes over the file; S_OK, or the failure's code, already told to
// the user when root is given.
int32_t VQWriteKeptFile(IVQRoot* root, CVQStatus* ctx, const std::filesystem::path& file,
                        std::string_view bytes);
