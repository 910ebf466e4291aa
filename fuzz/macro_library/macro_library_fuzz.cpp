// Macro library files (".vbm") come from users and other sites: any file is
// read into the macro list without fault, and every category the list names
// stands once in the category list (text before the first header is a macro
// of its own with no name and no category).

#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "app/core/tree/tree_object.h"
#include "modules/common/basic/VQScripter/macro_library.h"
#include "modules/common/basic/VQScripter/script_file.h"
#include "sdk/name_key.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    CVQTree tree;
    const CVQVar params = tree.Root()[static_cast<int32_t>(GetHash("VQScript"))];
    ReadMacroLibrary(params, DecodeScriptBytes(bytes));
    const CVQVar categories = params["MACRO_CATEGORIES"];
    std::set<std::string> seen;
    for (int32_t k = 0; k < categories.GetSize(); ++k)
        if (!seen.insert(categories[k].GetString().c_str()).second) std::abort();
    const CVQVar list = params["MACRO_LIST"];
    for (int32_t i = 0; i < list.GetSize(); ++i)
        if (list[i]["Category"].Exists() && !seen.count(list[i]["Category"].GetString().c_str()))
            std::abort();
    return 0;
}
