// The pictures of picture buttons are staged with the program: every image
// name the panels ask for finds its picture in the install tree's BITMAPS
// folder, at the size the layout was made for, on a background the button
// keys away.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/ui/gdi.h"
#include "platform/ui/image_file.h"

namespace ui = kestrola::ui;

namespace {

struct Asked {
    std::string name;
    int width = 0;
    int height = 0;
};

std::filesystem::path SourceRoot() {
    // The test data folder is app/gui/tests/data below the source root.
    std::filesystem::path root(KESTROLA_TEST_DATA_DIR);
    for (int up = 0; up < 4; ++up) root = root.parent_path();
    return root;
}

std::vector<Asked> AskedPictures() {
    std::ifstream list(SourceRoot() / "resources" / "BITMAPS" / "widget_pictures.txt");
    std::vector<Asked> asked;
    std::string line;
    while (std::getline(list, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        Asked a;
        std::string size;
        fields >> a.name >> size;
        const size_t x = size.find('x');
        if (a.name.empty() || x == std::string::npos) {
            ADD_FAILURE() << "unreadable line: " << line;
            continue;
        }
        a.width = std::stoi(size.substr(0, x));
        a.height = std::stoi(size.substr(x + 1));
        asked.push_back(a);
    }
    return asked;
}

}  // namespace

TEST(WidgetPictures, EveryAskedNameHasItsPictureInTheStagedTree) {
    const std::vector<Asked> asked = AskedPictures();
    // The names of the tool row, the file bar, the data list and the frame headers at least.
    ASSERT_GT(asked.size(), 100u);
    const std::filesystem::path folder = std::filesystem::path(KESTROLA_STAGE_DIR) / "BITMAPS";
    for (const Asked& a : asked) {
        SCOPED_TRACE(a.name);
        const std::filesystem::path file = folder / (a.name + ".png");
        ASSERT_TRUE(std::filesystem::is_regular_file(file));
        const HBITMAP bitmap = ui::LoadBitmapFile(file.string());
        ASSERT_NE(bitmap, 0u);
        SIZE size{};
        ASSERT_TRUE(ui::GetBitmapSize(bitmap, &size));
        EXPECT_EQ(size.cx, a.width);
        EXPECT_EQ(size.cy, a.height);
        // Loaded without its alpha, as the widget system loads it, the picture
        // shows on white with a white corner: the key colour of the button.
        HDC dc = ui::CreateCompatibleDC(0);
        HGDIOBJ old = ui::SelectObject(dc, bitmap);
        EXPECT_EQ(ui::GetPixel(dc, 0, 0) & 0xFFFFFF, 0xFFFFFFu);
        EXPECT_EQ(ui::GetPixel(dc, size.cx - 1, size.cy - 1) & 0xFFFFFF, 0xFFFFFFu);
        bool drawn = false;
        for (int j = 0; j < size.cy && !drawn; ++j)
            for (int i = 0; i < size.cx && !drawn; ++i)
                drawn = (ui::GetPixel(dc, i, j) & 0xFFFFFF) != 0xFFFFFF;
        EXPECT_TRUE(drawn) << "the picture is empty";
        ui::SelectObject(dc, old);
        ui::DeleteDC(dc);
        ui::DeleteObject(bitmap);
    }
}
