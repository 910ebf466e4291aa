#pragma once
// The assembled program without windows, made once per fuzz process, for
// targets whose reader is a module service reached through the root: the
// input is written to a file of the world's scratch folder and read there.
// The world ends when the process does.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "sdk/vq_root.h"
#include "sdk/vq_status.h"
#include "sdk/vq_tree.h"

namespace kestrola::fuzzing {

IVQRoot& Root();
CVQStatus* Gui();
// The data tree of the main thread's context.
CVQVar Data();
// The input as the file `name` of the scratch folder; its full name.
std::u16string WriteInput(const uint8_t* data, size_t size, const char* name);
// The world's scratch folder: user/ is the user's data folder, temp/ the temp folder.
const std::filesystem::path& ScratchFolder();
// The full name of the file `name` of the scratch folder.
std::u16string ScratchFile(const char* name);
// The whole file, empty when it cannot be read.
std::string ReadBack(const std::u16string& fileName);
// Closes the data (nothing is asked) so one input's data do not pile up.
void CloseData(int32_t id);
// Ends the worker pool before the world ends (a module's own threads that
// count themselves off with the runner end after it).
void EndWorkers();
// A property of the target that does not hold: says which and stops.
void Require(bool holds, const char* what);

}  // namespace kestrola::fuzzing
