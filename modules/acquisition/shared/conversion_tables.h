#pragma once
// Conversion tables: text files of x, y pairs that expressions call as
// one-argument functions by the file's name, mapping a value by linear
// interpolation inside the table and linear extrapolation outside it.
//
// A line holds one pair, the numbers separated by a comma, a semicolon, an
// equals sign or blanks (tried in that order); a line without two numbers
// (a header, a comment, an empty line) is skipped and anything after the
// second number, or past the line's 63rd character, is ignored. Numbers are read the same whatever the locale;
// a line with a number that is not finite ("nan", "inf") is skipped too.

#include <cstdint>
#include <filesystem>
#include <istream>
#include <string>
#include <vector>

// Appends the full path of every file below folder, descending into
// sub-folders; entries whose name begins with a dot are skipped, and a
// folder reached again through a link is not walked twice. With an
// extension (without the dot, case ignored) only files that carry it.
void ListFiles(const std::filesystem::path& folder, const std::string& extension,
               std::vector<std::filesystem::path>& list);

// One table: pairs sorted by ascending x, no two with the same x, at least two.
class CVQConversionTable {
public:
    struct Pair {
        float x, y;
    };
    // S_OK with the pairs of the stream; E_FAIL (table empty) when it holds
    // no usable table: no pair, a single pair with a 0, or one x only.
    int32_t Read(std::istream& in);
    float Lookup(float x) const;
    const std::vector<Pair>& Pairs() const { return m_Pairs; }

private:
    std::vector<Pair> m_Pairs;
};

// The tables of a folder, in the order expressions match their names:
// longer paths first, so "pmtx" is tried before "pmt".
class CVQConversionTables {
public:
    // Replaces the tables by those below folder; a file that cannot be read
    // or holds no table is skipped, so its name stays unknown.
    void Load(const std::filesystem::path& folder);
    // Adds one table under a name (the tests' and the benchmarks' tables).
    int32_t Add(const std::string& name, std::istream& in);
    void Clear() {
        m_Tables.clear();
        m_Names.clear();
    }

    int32_t Count() const { return static_cast<int32_t>(m_Tables.size()); }
    const std::string& Name(int32_t j) const { return m_Names[static_cast<size_t>(j)]; }
    const CVQConversionTable* Table(int32_t j) const {
        return j >= 0 && j < Count() ? &m_Tables[static_cast<size_t>(j)] : nullptr;
    }

private:
    std::vector<CVQConversionTable> m_Tables;
    std::vector<std::string> m_Names;
};
