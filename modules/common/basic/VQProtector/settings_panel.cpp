// The protected-mode settings panel: accounts, electronic signatures,
// password options, the event log, the three policy sections, configuration
// files and the language; every change of a section is on record.

#include <algorithm>
#include <vector>

#include "passwords.h"
#include "platform/os/text.h"
#include "protector.h"
#include "sdk/name_key.h"
#include "sdk/vq_panel.h"
#include "sdk/vq_widget_kinds.h"

namespace {

// Draws the protected-mode settings panel anew on each pass and records which sections changed.
// Most widgets are bound straight to nodes of the settings tree, so edits land there without a
// command; buttons and policy boxes go through static adapters to the manager. BuildSafeplexPanel
// first lets GuardLogSettings accept or undo event-log changes, then writes the account sections
// and the policies into one scrolling frame. At the end it compares change stamps with those of
// the pass before and writes one audit row for a changed section. A value is read before its
// widget is drawn, so an edit affects the other widgets on the next pass.
int32_t OperCommand(void* object, int32_t operation, int32_t account, CVQStatus* ctx) {
    return static_cast<CVQManager*>(object)->Oper(operation, account, ctx);
}

int32_t LoadSaveCommand(void* object, int32_t save, int32_t source, CVQStatus* ctx) {
    return static_cast<CVQManager*>(object)->LoadSave(save, source, ctx);
}

int32_t ModifCommand(void* object, int32_t section, int32_t, CVQStatus* ctx) {
    return static_cast<CVQManager*>(object)->Modif(section, ctx);
}

int32_t SecurityCommand(void* object, int32_t mode, int32_t argument, CVQStatus* ctx) {
    return static_cast<CVQManager*>(object)->Security(mode, argument, ctx);
}

// An inverted check box on bit n shows the bit clear as ticked.
int32_t Inverted(int32_t bit) {
    // Inverted(2) is ~4, a mask with one clear bit, where an ordinary check box passes one set
    // bit.
    return ~(1 << bit);
}

constexpr const char* kLevelNames[] = {"Administrator", "Expert", "Operator (full)",
                                       "Operator (basic)"};
// One entry longer than kLevelNames: index 0 is the security administrator, marked by a bit in
// "Mode", and indexes 1 to 4 stand for the stored levels 0 to 3.
constexpr const char* kAccountLevels[] = {"Administrator(security)",
                                          "Administrator(configuration)", "Expert",
                                          "Operator (full)", "Operator (basic)"};
// An entry's position is its bit number in the stored options, so reordering the list would change
// the meaning of saved settings. The same holds for the next two lists.
constexpr const char* kSystemPolicies[] = {"Enforce data autosave",
                                           "Require reason for modification",
                                           "Require reason before measurement",
                                           "Do not allow saved files to be overwritten",
                                           "Enforce opening of Kestrola 6 data only",
                                           "Enforce saving of Kestrola 6 data only",
                                           "Disable text copy/paste functions for data",
                                           "Prevent printing or copying of unsaved data",
                                           "Disable open/save of workspace (.bin) files",
                                           "Disable file open via drag and drop",
                                           "Disable file open via double clicking",
                                           "Allow user to lock session",
                                           "Enforce data backup to be saved",
                                           "Delete spectrum RTD after stop"};
constexpr const char* kFunctions[] = {"Allow methods for", "Allow method creation and saving for",
                                      "Allow templates for", "Allow template saving for",
                                      "Allow visual basic scripting (VBS) for"};
constexpr const char* kFilePolicies[] = {"Enforce file open path for data",
                                         "Enforce file save path for data",
                                         "Enforce file open path for templates",
                                         "Enforce file save path for templates",
                                         "Enforce file open path for methods",
                                         "Enforce file save path for methods",
                                         "Enforce file open path for visual basic scripts",
                                         "Enforce file save path for visual basic scripts"};

int32_t MaxStamp(std::initializer_list<CVQVar> nodes) {
    // Starting at 1 keeps the result from being 0, which m_PanelStamps uses for "not seen yet".
    int32_t stamp = 1;
    for (const CVQVar& n : nodes) stamp = std::max(stamp, static_cast<int32_t>(n.GetStamp()));
    return stamp;
}

std::u16string Text(const CVQVar& node) {
    return node.GetWString().c_str();
}

bool Blank(const std::u16string& text) {
    // An empty text counts as blank too, since the search then finds nothing.
    return text.find_first_not_of(u" \t") == std::u16string::npos;
}

}  // namespace

namespace {

// The settings panel's patterns on the kit's panel writer, with its commands.
struct CVQPanelDecl : CVQPanelWriter {
    CVQPanelDecl(IVQWidger& widger, CVQManager* manager, CVQStatus* ctx)
        : CVQPanelWriter(&widger, ctx, ProtectorKey(), manager), m(manager) {}
    CVQManager* m;
    // Leaves the frame open: the caller adds the content and must call Close once. Columns works
    // the same way, while Combo closes its own group.
    void Section(const char* title) {
        Add(VQW_KIND_FRAME, title);
        Open();
    }
    // A group of columns, opened.
    void Columns(int32_t columns, uint32_t flags = 3) {
        Add(VQW_KIND_GRID, nullptr, nullptr, flags, columns);
        Open();
    }
    void Centred(const char* text) { Add(VQW_KIND_SMALL_LABEL, text); }
    // A text field width half-characters wide (0: natural width).
    void Field(const CVQVar& node, uint32_t flags, double width, bool wide = true) {
        // With wide false the node is edited as a whole number instead of UTF-16 text.
        Add(VQW_KIND_EDIT, nullptr, &node, flags | VQWF_NATURAL_HEIGHT | (wide ? VQW_WIDE_TEXT : 0),
            wide ? VQ_WTEXT : VQ_INT);
        if (width > 0) Size(width);
    }
    void Check(const char* text, const CVQVar& node, int32_t mask, uint32_t flags = 0,
               const char* tip = nullptr) {
        Add(VQW_KIND_CHECK, text, &node, flags, mask, 0, nullptr, tip);
    }
    // A drop-down list: its entries are the labels of the group after it.
    void Combo(const CVQVar& node, std::initializer_list<const char*> entries, uint32_t flags,
               double width = 0) {
        Add(VQW_KIND_COMBO, nullptr, &node, flags | VQWF_NATURAL_HEIGHT, -1);
        if (width > 0) Size(width);
        Open();
        for (const char* entry : entries) Label(entry);
        Close();
    }
    void Modif(int32_t section) {
        // Binds the widget added last, so this call has to follow its check box directly. Security
        // below works the same way.
        BindTo(m, ModifCommand, section, 0, ProtectorCommand("Modif", std::to_string(section), "").c_str());
    }
    // Mode 0 chooses the folder of row argument, 1 the audit database.
    void Security(int32_t mode, int32_t argument) {
        // The command text names the row only as "i"; the actual row number travels as the bound
        // argument.
        const std::string command = mode == 0 ? ProtectorCommand("Security", "VQI_CFR_OPER_GET_FOLDER", "i")
                                              : ProtectorCommand("Security", "VQI_CFR_OPER_GET_DB", "");
        BindTo(m, SecurityCommand, mode, argument, command.c_str());
    }
};

}  // namespace

int32_t CVQManager::Modif(int32_t section, CVQStatus*) {
    // Stored one higher, so that 0 can mean "nothing changed". BuildSafeplexPanel reads it at the
    // end of its pass and sets it back to 0.
    m_nModifiedSection = section + 1;
    return 0;
}

// Writes the accounts, signatures, password and event-log sections into the group the caller has
// open, and closes every group it opens. Missing settings get their defaults along the way.
int32_t CVQManager::BuildAccountsPanel(IVQWidger* widger, CVQStatus* ctx) {
    CVQPanelWriter p(widger, ctx, ProtectorKey(), this);
    CVQPanelDecl d(*widger, this, ctx);
    // 0 removes account i, 1 adds the typed one, 2 resets the password of
    // account i, 3 (VQI_CFR_USER_USE) enables or disables account i.
    auto oper = [&](int32_t operation, int32_t account) {
        const std::string command =
            operation == 1 ? ProtectorCommand("Oper", "1", "")
            : operation == 3 ? ProtectorCommand("Oper", "VQI_CFR_USER_USE", "i")
                             : ProtectorCommand("Oper", std::to_string(operation), "i");
        // p and d write to the same widget, so this binds the command to whatever d added last.
        p.BindTo(this, OperCommand, operation, account, command.c_str());
    };
    const CVQVar settings = Settings(ctx);
    const CVQVar locals = Locals(ctx);
    // "UserMode" normalised: log-in off clears the others it governs.
    const CVQVar userModeNode = settings["UserMode"];
    userModeNode.SetDefault(0x21);
    int32_t userMode = userModeNode;
    // The order of the three steps matters. 0x21 becomes 0x31, because 0x20 brings 0x10 with it;
    // 0x20 alone becomes 0, because without bit 1 it is dropped before it can set 0x10.
    if ((userMode & 0x20) && !(userMode & 1)) userMode &= ~0x20;
    if (userMode & 0x20) userMode |= 0x10;
    if (!(userMode & 1)) userMode &= ~0x10;
    // Written only on a difference, as this node's stamp decides whether a change of "User
    // accounts" is reported.
    if (userMode != static_cast<int32_t>(userModeNode)) userModeNode = userMode;
    const bool systemGroups = (userMode & 0x100) != 0;
    // Application accounts need both bits, log-in (1) and 0x10; with either missing the list shows
    // Windows names.
    const bool app = (userMode & 0x11) == 0x11;

    // Level names in the language of the interface, renewed a few passes
    // after a language change.
    const int32_t language = (*ctx->m_pCurrVars)["Info"]["Lang"];
    const int32_t passesBefore = m_nLanguagePasses;
    if (language != m_nLanguageKey) ++m_nLanguagePasses;
    // The first pass fills the names at once, as the key is still -1. After a language change four
    // passes go by and the fifth renews them.
    if ((language != m_nLanguageKey && passesBefore > 3) || m_nLanguageKey == -1) {
        m_nLanguagePasses = 0;
        m_nLanguageKey = language;
        const CVQVar names = locals["Temp"]["User"];
        for (int32_t i = 0; i < 10; ++i) {
            const std::string english = std::string(kAccountLevels[i % 5]) + (i >= 5 ? " *" : "");
            char16_t buffer[200] = {};
            ProtectorRoot()->RootCall(VQR_TRANSLATE, ctx, 200, 0, const_cast<char*>(english.c_str()),
                                      buffer, nullptr, nullptr);
            // The buffer starts zeroed, so an empty one means that no translation came back and
            // the English name is used.
            names[i] = buffer[0] ? buffer : kestrola::os::cp1252ToUtf16(english).c_str();
        }
    }

    d.Section("User accounts");
    if (systemGroups) {
        d.Columns(2);
        d.Centred("User level");
        d.Centred("Windows group");
        for (int32_t i = 0; i < 5; ++i) {
            const CVQVar group = settings["Groups"][i];
            // An emptied field gets its default back on the next pass, for example "KR6 Expert"
            // for row 2.
            if (Text(group).empty())
                group = kestrola::os::cp1252ToUtf16(std::string("KR6 ") + kAccountLevels[i]).c_str();
            d.Label(kAccountLevels[i]);
            d.Field(group, VQWF_STRETCH_X, 0);
        }
        d.Close();
    } else {
        // Six columns: enabled, name, level, locked, remove, reset.
        d.Columns(6);
        const CVQVar list = AccountList(ctx);
        d.Centred("");
        d.Centred(app ? "Application username" : "Windows username");
        d.Centred("User level");
        for (int i = 0; i < 3; ++i) d.Centred("");
        // Rows in ascending order of their names, letter case ignored.
        std::vector<std::pair<std::u16string, int32_t>> rows;
        for (int32_t i = 0, n = list.GetSize(); i < n; ++i) {
            std::u16string name = Text(list[i]["Name"]);
            // Only A to Z are folded; other letters sort by their code units. The account key is
            // kept beside the name, because the rows are drawn in sorted order but looked up by
            // key.
            for (char16_t& ch : name)
                if (ch >= u'A' && ch <= u'Z') ch = static_cast<char16_t>(ch - u'A' + u'a');
            rows.emplace_back(name, list[i].GetID());
        }
        std::sort(rows.begin(), rows.end());
        for (const auto& [sortName, key] : rows) {
            const CVQVar account = list[key];
            // m_nCurrentUserKey holds the system account's key until an application user logs in,
            // so the key alone does not tell whose row this is. The user's own row can be neither
            // disabled nor removed.
            const bool own =
                key == m_nCurrentUserKey && (app ? !m_bNoUserLoggedIn : m_bNoUserLoggedIn);
            const CVQVar mode = account["Mode"];
            const bool disabled = (static_cast<int32_t>(mode) & 1) != 0;
            const uint32_t rowState = disabled ? VQWF_DISABLED : 0;
            // Ticked means enabled, since the box shows bit 0 of "Mode" inverted.
            d.Check(nullptr, mode, Inverted(0), own ? VQWF_DISABLED : 0, "Disable user");
            oper(3, key);
            d.Field(account["Name"], VQWF_STRETCH_X | VQWF_DISABLED, 0);
            // In 64 bits: a stored level at the top of the range still names the last level.
            const int64_t level = static_cast<int32_t>(account["Level"]);
            // A stored level of 2 gives choice 3, "Operator (full)". Bit 2 of "Mode" gives choice
            // 0 whatever the level is.
            const auto choice = static_cast<int32_t>(
                std::clamp<int64_t>((static_cast<int32_t>(mode) & 2) ? 0 : level + 1, 0, 4));
            const CVQVar levelName = locals["Temp"]["User"][choice];
            d.Field(levelName, VQWF_STRETCH_X | VQWF_DISABLED | rowState, 0);
            if (protector::IsLocked(account)) {
                d.Label("Locked");
                p.Property(VQWP_COLOURS, 0x2424FF, 0xF0DCC8);
            } else {
                // Both branches add exactly one cell; a missing one would shift all later cells of
                // the six-column grid. The empty label in place of the reset button has the same
                // purpose.
                d.Centred("");
            }
            d.Add(VQW_KIND_IMAGE, nullptr, nullptr, (own || disabled) ? VQWF_DISABLED : 0, 0, 0,
                  "Cut", "Remove user");
            oper(0, key);
            // Only application accounts have a password that this module can reset.
            if (app) {
                d.Add(VQW_KIND_IMAGE, nullptr, nullptr, rowState, 0, 0, "Init",
                      "Reset user password");
                oper(2, key);
            } else {
                d.Label("");
            }
        }
        const CVQVar newName = locals["Name"];
        const CVQVar newLevel = locals["Level"];
        // New accounts start at entry 4, "Operator (basic)", the lowest level.
        newLevel.SetDefault(4);
        d.Centred("");  // under the enabled boxes
        d.Field(newName, VQWF_STRETCH_X, 0);
        const bool empty = list.GetSize() == 0;
        const CVQVar fixedLevel = locals["Temp"]["Level"];
        // While the list is empty the level cannot be chosen: the box is disabled and bound to a
        // node of its own, which leaves the default for later accounts alone.
        d.Combo(empty ? fixedLevel : newLevel,
                {kAccountLevels[0], kAccountLevels[1], kAccountLevels[2], kAccountLevels[3],
                 kAccountLevels[4]},
                empty ? VQWF_DISABLED : 0);
        d.Centred("");
        const std::u16string typed = Text(newName);
        // A name that is empty or starts with a space cannot be added.
        d.Add(VQW_KIND_IMAGE, nullptr, nullptr,
              typed.empty() || typed[0] == u' ' ? VQWF_DISABLED : 0, 0, 0, "Add", "Add user");
        oper(1, 0);
        d.Centred("");
        d.Close();
    }
    // The two buttons share one bit of "UserMode": the first stands for 0x100 clear, the second
    // for 0x100 set.
    d.Add(VQW_KIND_RADIO, "Use application credentials/groups", &userModeNode, 0, 0x100, 0);
    d.Add(VQW_KIND_RADIO, "Use Windows credentials/groups", &userModeNode, 0, 0x100, 0x100);
    d.Close();

    // Electronic signatures.
    const CVQVar signMode = settings["SignMode"];
    const int32_t sign = signMode;
    // Bit 1 is the main switch; while it is clear, everything else in this section is disabled.
    const uint32_t signOff = (sign & 1) ? 0 : VQWF_DISABLED;
    d.Section("Electronic signatures");
    d.Columns(5);
    d.Centred("Meaning");
    for (const char* level : kLevelNames) d.Centred(level);
    static constexpr const char16_t* kMeanings[] = {u"Created", u"Modified", u"Approved"};
    // Bit n admits level n: 0xF lets all four levels sign as "Created", 0x3 the first two as
    // "Modified", 0x1 only administrators as "Approved".
    static constexpr int32_t kMasks[] = {0xF, 0x3, 0x1};
    for (int32_t i = 0; i < 3; ++i) {
        const CVQVar row = settings["Sign"][i];
        // Only the first three meanings have defaults, so clearing one of them brings its default
        // back on the next pass; the last two may stay empty.
        if (Text(row["Means"]).empty()) row["Means"] = kMeanings[i];
        row["Levels"].SetDefault(kMasks[i]);
    }
    bool above = true;
    for (int32_t i = 0; i < 5; ++i) {
        const CVQVar row = settings["Sign"][i];
        // A row opens for typing only when the one above has text, so the meanings fill from the
        // top. With just the three defaults, the fourth row is open and the fifth is disabled.
        d.Field(row["Means"], signOff | (above ? 0 : VQWF_DISABLED), 0);
        const bool blank = Blank(Text(row["Means"]));
        for (int32_t level = 0; level < 4; ++level)
            d.Check(nullptr, row["Levels"], 1 << level, signOff | (blank ? VQWF_DISABLED : 0),
                    kLevelNames[level]);
        above = !Text(row["Means"]).empty();
    }
    d.Close();
    d.Check("Enable electronic signatures", signMode, 1);
    d.Check("Require electronic signature on save", signMode, 2, signOff);
    // Asking for a username and password makes sense only with log-in on, hence the extra test of
    // bit 1.
    d.Check("Require username and password", signMode, 4,
            signOff | ((userMode & 1) ? 0 : VQWF_DISABLED));
    d.Check("Save signed data as read-only", signMode, 0x10, signOff);
    d.Close();

    // Password options.
    const CVQVar enter = settings["Enter"];
    const CVQVar type = enter["Type"];
    const int32_t typeBits = type;
    const uint32_t noLogin = (userMode & 1) ? 0 : VQWF_DISABLED;
    d.Section("Password options");
    d.Columns(4);
    // One option line: bit is its switch in "Type", node the name of its number under "Enter", and
    // systemRule marks the rules that are disabled when Windows groups are in use.
    struct Row {
        const char* text;
        int32_t bit;
        const char* node;
        int32_t def;
        const char* unit;
        bool systemRule;
    };
    static constexpr Row kRows[] = {
        {"Lock out after failed login", 4, "Attempt", 3, "attempts", false},
        {"Password history", 2, "Recent", 3, "passwords", true},
        {"Minimum password length", 0, "Length", 8, "characters", true},
        {"Password expiry", 3, "Delay", 30, "days", true},
        {"Lock a session after", 6, "Lock", 30, "minutes", false},
    };
    for (const Row& r : kRows) {
        const uint32_t row = noLogin | (r.systemRule && systemGroups ? VQWF_DISABLED : 0);
        // The number can be edited only while the row is available and its switch is on.
        const uint32_t value = row | ((typeBits & (1 << r.bit)) ? 0 : VQWF_DISABLED);
        const CVQVar node = enter[r.node];
        node.SetDefault(r.def);
        d.Check(r.text, type, 1 << r.bit, row);
        d.Field(node, value, 5, false);
        d.Add(VQW_KIND_SPINNER, nullptr, &node, value);
        d.Label(r.unit, row);
    }
    d.Close();
    const uint32_t alpha = noLogin | (systemGroups ? VQWF_DISABLED : 0);
    d.Columns(3, 0);
    // This is bit 1 of "Type", which the table above leaves free.
    d.Check("Alphanumeric password", type, 2, alpha);
    const uint32_t rule = alpha | ((typeBits & 2) ? 0 : VQWF_DISABLED);
    // The answer is stored reversed: "Yes" is 0x20 clear and "No" is 0x20 set.
    d.Add(VQW_KIND_RADIO, "Yes", &type, rule, 0x20, 0);
    d.Add(VQW_KIND_RADIO, "No", &type, rule, 0x20, 0x20);
    d.Close();
    d.Close();

    // Event log.
    const CVQVar log = settings["Log"];
    if (Text(log["Table"]).empty()) log["Table"] = u"KREventLog";
    log["Time"].SetDefault(30);
    const int32_t logMode = log["Mode"];
    // Without a data source the log cannot be switched on, and its name and purge settings are
    // disabled as well.
    const bool noSource = Text(log["Connect"]).empty();
    const uint32_t logOff = (noSource || !(logMode & 1)) ? VQWF_DISABLED : 0;
    d.Section("Event log");
    d.Columns(3, 1);
    d.Label("Database");
    d.Field(log["Name"], VQWF_DISABLED, 30);
    d.Add(VQW_KIND_BUTTON, "...");
    d.Security(1, 0);
    d.Label("Log name", logOff);
    d.Field(log["Table"], logOff, 0);
    d.Label("");
    d.Close();
    d.Check("Save events in log file", log["Mode"], 1, noSource ? VQWF_DISABLED : 0);
    d.Columns(3, 0);
    d.Check("Clear entries from", log["Mode"], 2, logOff);
    d.Field(log["Time"], logOff | ((logMode & 2) ? 0 : VQWF_DISABLED), 5, false);
    d.Label("days or earlier", logOff);
    d.Close();
    d.Label("Modification to settings requires restart of application");
    d.Close();
    return 0;
}

// Compares the event-log settings in the tree with the last accepted ones. A difference is first
// undone, then put on record, and applied again only if the user may make it.
void CVQManager::GuardLogSettings(CVQStatus* ctx) {
    const CVQVar log = Settings(ctx)["Log"];
    VQLogSettings now;
    now.known = true;
    now.mode = log["Mode"];
    now.connect = Text(log["Connect"]);
    now.table = Text(log["Table"]);
    now.name = Text(log["Name"]);
    now.days = log["Time"].Get(30.0);
    VQLogSettings& was = m_AcceptedLog;
    // The first call has nothing to compare with and takes the settings as they are.
    if (!was.known) {
        was = now;
        return;
    }
    // Mode 1 to 0 counts as off and 0 to 1 as on; 3 to 1 leaves logging alone and counts as a
    // purge change. One edit can set several of these and then writes a row for each.
    const bool off = (was.mode & 1) && !(now.mode & 1);
    const bool on = !(was.mode & 1) && (now.mode & 1);
    const bool source = was.connect != now.connect || was.table != now.table;
    const bool purge = (was.mode & 2) != (now.mode & 2) || was.days != now.days;
    if (!off && !on && !source && !purge) return;
    auto put = [&log](const VQLogSettings& v) {
        log["Mode"] = v.mode;
        log["Connect"] = v.connect.c_str();
        log["Table"] = v.table.c_str();
        log["Name"] = v.name.c_str();
        log["Time"] = v.days;
    };
    // The rows go to the trail the settings named until now.
    put(was);
    // Without protected mode anyone may change the log; with it, only a security administrator.
    const bool allowed = !m_bProtected || m_bSecurityAdmin;
    const char* state = allowed ? "OK" : "FAIL";
    const std::string refused = allowed ? "" : " (refused: not a security administrator)";
    if (off) Audit("Audit trail", "Switched off" + refused, state, ctx);
    if (on) Audit("Audit trail", "Switched on" + refused, state, ctx);
    if (source)
        Audit("Audit trail",
              "Data source changed from <" + kestrola::os::utf16ToCp1252(was.connect) + "> table <" +
                  kestrola::os::utf16ToCp1252(was.table) + "> to <" +
                  kestrola::os::utf16ToCp1252(now.connect) + "> table <" +
                  kestrola::os::utf16ToCp1252(now.table) + ">" + refused,
              state, ctx);
    if (purge)
        Audit("Audit trail",
              std::string((now.mode & 2) ? "Purge of entries older than " +
                                               std::to_string(static_cast<int64_t>(now.days)) +
                                               " days"
                                         : "No purge") +
                  refused,
              state, ctx);
    // A refused change ends here with the old values already back in the tree, so the next pass
    // finds no difference and writes no second row.
    if (!allowed) return;
    put(now);
    was = now;
}

int32_t CVQManager::BuildSafeplexPanel(IVQWidger* widger, CVQStatus* ctx) {
    CVQPanelWriter p(widger, ctx, ProtectorKey(), this);
    CVQPanelDecl d(*widger, this, ctx);
    const CVQVar settings = Settings(ctx);
    // Runs before any widget is drawn, so the panel shows the values that were accepted or put
    // back.
    GuardLogSettings(ctx);
    // The panel fills its place and scrolls inside it.
    d.Add(VQW_KIND_FRAME, "Safeplex", nullptr, VQWF_STRETCH_X | VQWF_STRETCH_Y);
    d.Open();
    const CVQVar scroll = (*ctx->m_pCurrVars)["Widgets"][ProtectorKey()]["SecScroll"];
    d.Add(VQW_KIND_SCROLL, nullptr, &scroll, 3, 3);
    d.Open();
    BuildAccountsPanel(widger, ctx);

    // System policies.
    const CVQVar options = settings["Options"];
    d.Section("System policies");
    for (int32_t bit = 0; bit < 14; ++bit) {
        // These policies hold for every level and share one number, with the table position as the
        // bit.
        d.Check(kSystemPolicies[bit], options[0][0], 1 << bit);
        d.Modif(0);
    }
    d.Close();

    // Functionality: a set bit withdraws the function from that level.
    d.Section("Functionality");
    d.Columns(5);
    d.Centred("");
    for (const char* level : kLevelNames) d.Centred(level);
    for (int32_t bit = 0; bit < 5; ++bit) {
        d.Label(kFunctions[bit]);
        for (int32_t level = 0; level < 4; ++level) {
            // Scripting has no setting for the two operator levels. The disabled box without a
            // node only fills the cell.
            if (bit == 4 && level >= 2) {
                d.Add(VQW_KIND_CHECK, nullptr, nullptr, VQWF_DISABLED);
                continue;
            }
            // A tick means allowed. Unticking "Allow template saving for" (bit 3) for Expert sets
            // 8 in options[1][1].
            d.Check(nullptr, options[level][1], Inverted(bit), 0, kLevelNames[level]);
            d.Modif(1);
        }
    }
    d.Close();
    d.Close();

    // File management.
    const int32_t files = options[0][2];
    d.Section("File management");
    d.Columns(3, 1);
    for (int32_t i = 0; i < 8; ++i) {
        const uint32_t off = (files & (1 << i)) ? 0 : VQWF_DISABLED;
        d.Check(kFilePolicies[i], options[0][2], 1 << i);
        d.Modif(2);
        // A typed path calls no command; the stamp of "File" below is what reveals it.
        d.Field(settings["File"][i], off, 40);
        d.Add(VQW_KIND_BUTTON, "...", nullptr, off);
        d.Security(0, i);
    }
    d.Close();
    d.Close();

    // Configuration files.
    d.Columns(4, 0);
    struct Button {
        const char* text;
        int32_t save, source;
    };
    // Sources 1 and 2 are the built-in defaults. For source 0 the command text has an empty second
    // argument, as in "Load..." and "Save...".
    for (const Button& b : {Button{"Default - full protection", 0, 1},
                            Button{"Default - full functionality", 0, 2},
                            Button{"Load...", 0, 0}, Button{"Save...", 1, 0}}) {
        d.Add(VQW_KIND_BUTTON, b.text);
        p.BindTo(this, LoadSaveCommand, b.save, b.source,
                 ProtectorCommand("LoadSave", std::to_string(b.save), b.source ? std::to_string(b.source) : "").c_str());
    }
    d.Close();

    // Language.
    const CVQVar language = (*ctx->m_pCurrVars)["Info"]["Lang"];
    d.Columns(2, 1);
    d.Label("Language");
    d.Combo(language, {"English", "French", "German", "Japanese", "Chinese", "Russian"}, 0,
            11.2);
    d.Close();
    // The list edits the running program's language; this copies it into the module's settings on
    // each pass.
    settings["Lang"] = static_cast<int32_t>(language);
    d.Close();  // scroll
    d.Close();  // "Safeplex"

    // Change reports: a section whose stamp moved since the last pass.
    auto report = [&](int32_t& seen, int32_t stamp, const char* title, int32_t code) {
        // A stamp seen as 5 and now 8 gives a row, unless this is the first pass, reports are held
        // back, or the last row was for the same section. Repeated edits of one section thus give
        // one row.
        if (seen != 0 && seen != stamp && m_bReportChanges && m_nLastLoggedSection != code) {
            Audit(title, "", "Modified", ctx);
            // Has to come after Audit, since every audit row clears this field.
            m_nLastLoggedSection = code;
        }
        // Updated even when no row was written, so a change that was held back is not reported
        // later.
        seen = stamp;
    };
    report(m_PanelStamps.accounts,
           MaxStamp({settings["UserMode"], settings["UsersW"], settings["Users"],
                     settings["Groups"]}),
           "User accounts", 5);
    report(m_PanelStamps.signatures, MaxStamp({settings["SignMode"], settings["Sign"]}),
           "Electronic signatures", 1);
    report(m_PanelStamps.passwords, MaxStamp({settings["Enter"]}), "Password options", 6);
    report(m_PanelStamps.log, MaxStamp({settings["Log"]}), "Event log set up", 2);
    const int32_t fileStamp = MaxStamp({settings["File"]});
    // A changed path counts as section 3, "File management", and replaces a section noted by Modif
    // in the same pass.
    if (m_PanelStamps.files != 0 && m_PanelStamps.files != fileStamp) m_nModifiedSection = 3;
    m_PanelStamps.files = fileStamp;
    if (m_nModifiedSection != 0) {
        static constexpr const char* kTitles[] = {"System policies", "Functionality",
                                                  "File management"};
        // Codes 11 to 13 stay clear of the codes 1, 2, 5 and 6 used above, so one section is not
        // mistaken for another.
        const int32_t code = m_nModifiedSection + 10;
        // The upper limit of 3 also keeps the index within kTitles.
        if (m_bReportChanges && m_nLastLoggedSection != code && m_nModifiedSection <= 3) {
            Audit(kTitles[m_nModifiedSection - 1], "", "Modified", ctx);
            m_nLastLoggedSection = code;
        }
        m_nModifiedSection = 0;
    }
    // Reports are held back for one pass at most: whoever clears this flag gets it set again here.
    m_bReportChanges = true;
    return 0;
}
