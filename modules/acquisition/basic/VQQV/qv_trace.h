#pragma once
// The service trace of VQQV: timed, indented lines in "Debug/qvccd.txt" of
// the user's data folder (the folder is not made; without it nothing is
// written). Level 0 is off, 1 appends each line at once with times in
// milliseconds, 2 or more keeps the lines in a 16 KB store written in whole
// blocks, with times in microseconds. An entry writes "<name>(" when opened
// and "<name>)" when it goes; the lines between are indented two spaces
// further. The indent and the store are shared by every thread, under a lock.
// Times come from the process clock and stay exact however long the trace
// waits between lines.

#include <cstdint>
#include <filesystem>
#include <string>

namespace vqqv {

class CVQDebugEntry {
public:
    // A null name at level 2 or more writes three empty lines and empties the store.
    CVQDebugEntry(int32_t level, const char* name, int32_t a = 0, int32_t b = 0);
    ~CVQDebugEntry();
    CVQDebugEntry(const CVQDebugEntry&) = delete;
    CVQDebugEntry& operator=(const CVQDebugEntry&) = delete;
    // One line at the entry's level; a null text at level 2 or more empties the store.
    void Write(const char* text, int32_t a = 0, int32_t b = 0) const;

private:
    int32_t m_nLevel;
    std::string m_Name;
};

// One line at `level` inside whatever entry is open (nothing at level 0).
void TraceLine(int32_t level, const char* text, int32_t a = 0, int32_t b = 0);

// Where the trace goes, and a way for tests to read it back.
std::filesystem::path TraceFile();

}  // namespace vqqv
