// A configuration exported by another installation is imported into the
// configuration browser: any bytes are refused, keeping the tree loaded
// before, or read without fault; every enumeration over the imported tree
// ends, and what the browser exports of it imports back as the same tree.

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "fuzz/scratch_folder.h"
#include "hardware/QVConfigBrowserComponent/browser.h"
#include "platform/os/files.h"
#include "platform/os/text.h"

namespace {

namespace fs = std::filesystem;
using kestrola::browser::CQVBrowser;
using kestrola::browser::CQVBrowserNode;
using kestrola::browser::NameAndId;
using kestrola::browser::NodeKind;
using kestrola::os::utf16ToUtf8;

// Unlike assert, this holds in builds with NDEBUG too, and the abort is what the fuzzer records as
// a crash for the input at hand.
void Require(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "fuzz property does not hold: %s\n", what);
    std::abort();
}

const fs::path& Folder() { return kestrola::fuzzing::ScratchFolder("kestrola-fuzz-browser"); }

// Stops on a failed write, since a load after it could read the file an earlier input left under
// the same name.
void Write(const fs::path& file, const std::string& bytes) {
    Require(kestrola::os::writeWholeFile(file, bytes).ok(), "the input was written");
}

// The tree as text: every node's name, kind and values, depth first; counts
// the device nodes.
void Dump(const CQVBrowserNode& node, std::string& out, size_t& devices, int depth = 0) {
    // The indent puts the depth into the text, so a node that moves to another level changes the
    // dump even when its name, kind and values stay. A node "A" of kind 3 at depth 2 gives two
    // spaces, then "A 3".
    out += std::string(static_cast<size_t>(depth), ' ') + utf16ToUtf8(node.Name()) + ' ' +
           std::to_string(static_cast<int>(node.Kind())) + '\n';
    // Adds to the caller's counter through the whole recursion, so the caller has to start it at
    // 0.
    if (node.Kind() == NodeKind::device) ++devices;
    for (const auto& [name, value] : node.Values())
        out += utf16ToUtf8(name) + '=' + utf16ToUtf8(kestrola::browser::VariantText(value)) + '\n';
    for (const auto& child : node.Children()) Dump(*child, out, devices, depth + 1);
}

// A browser without a root gives an empty text and a count of 0.
std::string Dump(const CQVBrowser& browser, size_t* devices = nullptr) {
    std::string out;
    size_t count = 0;
    if (browser.Root()) Dump(*browser.Root(), out, count);
    if (devices) *devices = count;
    return out;
}

// A First/Next walk that must end within `most` answers; calls `each` on
// every answer.
template <class First, class Next, class Each>
void Walk(size_t most, First&& first, Next&& next, Each&& each, const char* what) {
    size_t steps = 0;
    // An empty id ends the walk. The step is counted before the answer is used: with `most` 2, the
    // third answer aborts, and with 0 the first one does. A cursor that runs in a circle thus
    // fails here instead of hanging.
    for (NameAndId at = first(); !at.id.empty(); at = next()) {
        Require(++steps <= most, what);
        each(at);
    }
}

// Both bounds must come from a dump of the tree as it is now.
void Enumerate(CQVBrowser& browser, size_t devices, size_t nodes) {
    const auto nothing = [](const NameAndId&) {};
    // A name look-up inside the walk moves no cursor: the walk still ends.
    Walk(
        devices, [&] { return browser.GetFirstDevice(); }, [&] { return browser.GetNextDevice(); },
        [&](const NameAndId& d) { browser.GetDevIdFromDevName(d.name.c_str()); },
        "the device walk ends");
    // Goes by integer value, so a filter added after `laser` is walked only once this limit moves.
    for (int f = 0; f <= static_cast<int>(CQVBrowser::DeviceFilter::laser); ++f) {
        const auto filter = static_cast<CQVBrowser::DeviceFilter>(f);
        Walk(
            devices, [&] { return browser.GetFirstFiltered(filter); },
            [&] { return browser.GetNextFiltered(filter); }, nothing, "a filtered walk ends");
    }
    Walk(
        devices, [&] { return browser.GetFirstAccessory(-1); },
        [&] { return browser.GetNextAccessory(-1); }, nothing, "the accessory walk ends");
    Walk(
        nodes, [&] { return browser.GetFirstConfig(); }, [&] { return browser.GetNextConfig(); },
        [&](const NameAndId& config) {
            // Runs between two steps of the outer walk, so it must leave the configuration cursor
            // where it was.
            Walk(
                nodes, [&] { return browser.GetFirstDeviceByConfig(config.id.c_str()); },
                [&] { return browser.GetNextDeviceByConfig(config.id.c_str()); }, nothing,
                "a configuration's device walk ends");
        },
        "the configuration walk ends");
    // The answers are dropped: the calls only have to return.
    for (int32_t devClass = 0; devClass <= 9; ++devClass) browser.GetNextAvailableID(devClass, 3);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fs::path input = Folder() / "input.xml";
    const fs::path exported = Folder() / "exported.xml";
    Write(Folder() / "before.xml",
          "<TarvekUlmen><QVConfigBrowser><Components><Monos><Mono1 szUniqueId=\"Mono1\" "
          "szName=\"Mono\"/></Monos></Components></QVConfigBrowser></TarvekUlmen>");
    Write(input, std::string(reinterpret_cast<const char*>(data), size));

    CQVBrowser browser;
    Require(browser.LoadFromFile(Folder() / "before.xml"), "the tree before loads");
    const std::string before = Dump(browser);
    // Loads into the browser that already holds a tree, as only that can show whether a refusal
    // leaves it untouched.
    if (!browser.LoadFromFile(input)) {
        Require(Dump(browser) == before, "a refused file keeps the tree loaded before");
        return 0;
    }
    size_t devices = 0;
    const std::string imported = Dump(browser, &devices);
    // An upper bound, not the exact number: values take lines too. Two nodes with two values
    // between them give 4.
    const size_t nodes = static_cast<size_t>(std::count(imported.begin(), imported.end(), '\n'));
    // `imported` was taken before these walks, so a walk that changes the tree shows up in the
    // comparison below.
    Enumerate(browser, devices, nodes);

    Require(browser.WriteToFile(exported), "the imported tree is exported");
    // A fresh browser has only the exported file to read from, so anything the export loses is
    // missing here.
    CQVBrowser again;
    Require(again.LoadFromFile(exported), "the export imports");
    const std::string back = Dump(again);
    if (back != imported)
        std::fprintf(stderr, "imported:\n%s\nback:\n%s\n", imported.c_str(), back.c_str());
    Require(back == imported, "the export imports back as the same tree");
    return 0;
}
