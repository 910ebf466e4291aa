// Stands in for an outside program that a link module starts with a file:
// appends one line to the file KESTROLA_LINK_RECORD names, holding its
// arguments separated by tabs and, last, the size in bytes of the first file
// named among them ("-" or quotes around the name allowed; -1 when none
// exists). Ends at once with 0.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
    const char* record = std::getenv("KESTROLA_LINK_RECORD");
    if (!record || !*record) return 0;
    std::string line;
    long long size = -1;
    for (int i = 1; i < argc; ++i) {
        line += argv[i];
        line += '\t';
        std::string name = argv[i];
        if (!name.empty() && name[0] == '-') name.erase(0, 1);
        std::error_code error;
        if (size < 0 && std::filesystem::is_regular_file(name, error))
            size = static_cast<long long>(std::filesystem::file_size(name, error));
    }
    line += std::to_string(size);
    if (std::FILE* out = std::fopen(record, "a")) {
        std::fprintf(out, "%s\n", line.c_str());
        std::fclose(out);
    }
    return 0;
}
