// A macro library's text read into the macro list and its categories.

#include <gtest/gtest.h>

#include "app/core/tree/tree_object.h"
#include "modules/common/basic/VQScripter/macro_library.h"
#include "modules/common/basic/VQScripter/script_file.h"

namespace {

// Lines before the first header are no macro: they made one with no name and
// no category, which the category list did not hold.
TEST(MacroLibraryText, LinesBeforeTheFirstHeaderMakeNoMacro) {
    CVQTree tree;
    const CVQVar params = tree.Root()["VQScript"];
    ReadMacroLibrary(params, u"x = 1\r\n<!Home;Motors;Goes home\r\ny = 0\r\n");
    const CVQVar list = params["MACRO_LIST"];
    ASSERT_EQ(list.GetSize(), 1);
    EXPECT_STREQ(list[0]["Name"].GetString().c_str(), "Home");
    EXPECT_STREQ(list[0]["Category"].GetString().c_str(), "Motors");
    EXPECT_EQ(NodeText(list[0]["TEXT"]), u"y = 0\r\n");
    EXPECT_EQ(params["MACRO_CATEGORIES"].GetSize(), 2);
}

}  // namespace
