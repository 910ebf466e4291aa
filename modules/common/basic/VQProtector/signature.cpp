// Electronic signatures on save. A signature is a "Signed" history entry
// that records the SHA-256 digest of the whole document and names its
// signer, signed with the signer's Ed25519 key; the same digest goes to the
// audit row. Verification takes the key registered for that signer.
// Opening a file verifies it: changed values or a stripped signature are
// reported, and the data is marked as not matching its signature.

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/os/folders.h"
#include "platform/os/text.h"
#include "platform/ui/file_dialog.h"
#include "protector.h"
#include "sdk/module_request.h"
#include "sdk/module_utils.h"
#include "sdk/name_key.h"
#include "sdk/vq_data_codes.h"
#include "sdk/vq_panel.h"
#include "sdk/vq_widget_kinds.h"

namespace {

using Digest = std::array<unsigned char, crypto_hash_sha256_BYTES>;

std::string Hex(const unsigned char* bytes, size_t n) {
    std::string text(n * 2 + 1, '\0');
    sodium_bin2hex(text.data(), text.size(), bytes, n);
    text.pop_back();
    return text;
}

bool FromHex(const std::string& text, unsigned char* out, size_t n) {
    size_t length = 0;
    return sodium_hex2bin(out, n, text.c_str(), text.size(), nullptr, &length, nullptr) == 0 &&
           length == n;
}

// The system account's signing key, kept private to it in its configuration
// folder and made on first use; it signs where no application account with
// a key of its own is logged in.
bool InstallationKey(unsigned char* secret, unsigned char* pub) {
    if (sodium_init() < 0) return false;
    const std::filesystem::path folder = kestrola::os::configFolder() / "protector";
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    ::chmod(folder.c_str(), 0700);
    const std::filesystem::path file = folder / "signing.key";
    unsigned char seed[crypto_sign_SEEDBYTES];
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        const bool ok = ::read(fd, seed, sizeof seed) == static_cast<ssize_t>(sizeof seed);
        ::close(fd);
        if (!ok) return false;
    } else {
        randombytes_buf(seed, sizeof seed);
        fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) return false;
        const bool ok = ::write(fd, seed, sizeof seed) == static_cast<ssize_t>(sizeof seed);
        ::close(fd);
        if (!ok) return false;
    }
    crypto_sign_seed_keypair(pub, secret, seed);
    sodium_memzero(seed, sizeof seed);
    return true;
}

void HashBytes(crypto_hash_sha256_state& state, const void* bytes, size_t n) {
    crypto_hash_sha256_update(&state, static_cast<const unsigned char*>(bytes),
                              static_cast<unsigned long long>(n));
}

void HashWord(crypto_hash_sha256_state& state, uint32_t word) {
    HashBytes(state, &word, sizeof word);
}

// Bytes per element of a value block, by its kind.
size_t ElementSize(int32_t kind) {
    switch (kind) {
        case VQ_GRAY:
        case VQ_BYTES:
            return 1;
        case VQ_RGB:
            return 3;
        case VQ_DOUBLE:
        case VQ_PAIR:
            return 8;
        default:
            return 4;  // pixels, ints, floats
    }
}

// Where a node of the walk stands on the way to the newest signature entry.
struct WalkPlace {
    int32_t depth = 0;
    int32_t onRoute = 0;  // 1 "Tables", 2 "History", 3 the signature entry
};

// The fields of a document that are not its content: change stamps, caches
// and scratch values at any depth ("Stamp", "Temp"); at its top the signature
// state kept beside it, where it was read from, its title (an opened
// document is named after its file), and its links to other open documents
// (dropped when a file is opened); and the newest signature entry's own
// proof. Entries signed before the title was left out covered it: they are
// checked with it.
bool LeftOut(int32_t key, const WalkPlace& parent, bool withTitle) {
    static const int32_t kTitle = static_cast<int32_t>(GetHash("Title"));
    if (parent.depth == 0 && key == kTitle) return !withTitle;
    static const std::array<int32_t, 2> kAnywhere = {static_cast<int32_t>(GetHash("Stamp")),
                                                     static_cast<int32_t>(GetHash("Temp"))};
    static const std::array<int32_t, 5> kAtTop = {
        static_cast<int32_t>(GetHash("Sign")), static_cast<int32_t>(GetHash("File")),
        static_cast<int32_t>(GetHash("Parent")), static_cast<int32_t>(GetHash("BackFunc")),
        static_cast<int32_t>(GetHash("BackID"))};
    static const std::array<int32_t, 3> kProof = {static_cast<int32_t>(GetHash("Digest")),
                                                  static_cast<int32_t>(GetHash("Signature")),
                                                  static_cast<int32_t>(GetHash("Key"))};
    auto among = [key](const auto& keys) {
        return std::find(keys.begin(), keys.end(), key) != keys.end();
    };
    if (among(kAnywhere)) return true;
    if (parent.depth == 0) return among(kAtTop);
    return parent.onRoute == 3 && among(kProof);
}

WalkPlace ChildPlace(int32_t key, const WalkPlace& parent, int32_t signedKey) {
    static const int32_t kTables = static_cast<int32_t>(GetHash("Tables"));
    static const int32_t kHistory = static_cast<int32_t>(GetHash("History"));
    WalkPlace child{parent.depth + 1, 0};
    if ((parent.depth == 0 && key == kTables) || (parent.onRoute == 1 && key == kHistory) ||
        (parent.onRoute == 2 && key == signedKey))
        child.onRoute = parent.onRoute + 1;
    return child;
}

// A canonical walk of the node: each child in the order of its key, with its
// key, its kind and its value, blocks read with their own element size.
void HashNode(crypto_hash_sha256_state& state, const CVQVar& node, const WalkPlace& place,
              int32_t signedKey, bool withTitle) {
    const int32_t kind = node.GetKind() & VQ_KIND_MASK;
    // The document's own number changes with every opening: its key is left out.
    if (place.depth > 0) HashWord(state, static_cast<uint32_t>(node.GetID()));
    HashWord(state, static_cast<uint32_t>(kind));
    if (kind == VQ_BRANCH) {
        std::vector<std::pair<int32_t, int32_t>> children;  // key, position
        for (int32_t i = 0, n = node.GetSize(); i < n; ++i) {
            const int32_t key = node[i].GetID();
            if (!LeftOut(key, place, withTitle)) children.push_back({key, i});
        }
        std::sort(children.begin(), children.end());
        HashWord(state, static_cast<uint32_t>(children.size()));
        for (const auto& [key, position] : children) {
            const CVQVar next = node[position];
            if (next.m_nCount == node.m_nCount + 1)
                HashNode(state, next, ChildPlace(key, place, signedKey), signedKey, withTitle);
        }
        return;
    }
    if (kind == VQ_TEXT) {
        const std::string text = node.GetString().c_str();
        HashWord(state, static_cast<uint32_t>(text.size()));
        HashBytes(state, text.data(), text.size());
        return;
    }
    if (kind == VQ_WTEXT) {
        const std::u16string text = node.GetWString().c_str();
        HashWord(state, static_cast<uint32_t>(text.size()));
        HashBytes(state, text.data(), text.size() * sizeof(char16_t));
        return;
    }
    void* block = nullptr;
    int32_t blockKind = 0;
    const int32_t count = node.Call(0, &block, 0, VQT_GET_BLOCK, &blockKind);
    if (block) {
        HashWord(state, static_cast<uint32_t>(count));
        HashBytes(state, block, static_cast<size_t>(count) * ElementSize(blockKind & VQ_KIND_MASK));
        node.Release(block, VQT_GET_BLOCK);
    } else if (kind == VQ_DOUBLE) {
        const double value = node.Get(0.0);
        HashBytes(state, &value, sizeof value);
    } else if (kind == VQ_PAIR) {
        const VQPoint pair = node.GetPoint();
        HashBytes(state, &pair, sizeof pair);
    } else {
        HashWord(state, static_cast<uint32_t>(static_cast<int32_t>(node)));
    }
}

// SHA-256 over the whole document as it is saved, but the signature's proof.
Digest DataDigest(const CVQVar& data, const CVQVar& signedEntry, bool withTitle = false) {
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    HashNode(state, data, WalkPlace{}, signedEntry.GetID(), withTitle);
    Digest digest{};
    crypto_hash_sha256_final(&state, digest.data());
    return digest;
}

// What the signature covers: the digest and the entry's own words, and who
// signed (entries of earlier versions name no signer).
std::string SignedText(const Digest& digest, const CVQVar& entry) {
    std::string text = Hex(digest.data(), digest.size()) + "\n" +
                       entry["User"].GetString().c_str() + "\n" +
                       entry["Value"].GetString().c_str() + "\n" +
                       kestrola::os::utf16ToUtf8(entry["Reason"].GetWString().c_str());
    if (entry["Signer"].Exists())
        text += "\n" + kestrola::os::utf16ToUtf8(entry["Signer"].GetWString().c_str()) + "\n" +
                std::to_string(static_cast<int32_t>(entry["SignerKind"]));
    return text;
}

constexpr int32_t kApplicationSigner = 1, kSystemSigner = 2;

// The public keys registered for a signer: its key and the ones before it.
bool KeyRegistered(const CVQVar& settings, const CVQVar& entry, const unsigned char* key) {
    const std::u16string signer = entry["Signer"].GetWString().c_str();
    const int32_t kind = entry["SignerKind"];
    const CVQVar account =
        settings[kind == kSystemSigner ? "Users" : "UsersW"][GetHashW(signer.c_str())];
    if (signer.empty() || !account.Exists()) return false;
    const std::string wanted = Hex(key, crypto_sign_PUBLICKEYBYTES);
    if (wanted == account["SignKey"].GetString().c_str()) return true;
    const CVQVar earlier = account["OldSignKey"];
    for (int32_t i = 0, n = earlier.GetSize(); i < n; ++i)
        if (wanted == earlier[i].GetString().c_str()) return true;
    return false;
}

// A signed file's ".Signed" suffix is no part of the data's names: the title
// and the name part of the file are cut before it (when it follows their
// first character), the folder and the extension kept.
void RestoreSignedNames(const CVQVar& data) {
    constexpr size_t npos = std::u16string::npos;
    const std::u16string title = data["Title"].GetWString().c_str();
    const size_t cut = title.find(u".Signed", 1);
    if (cut != npos) data["Title"] = title.substr(0, cut).c_str();
    const std::u16string file = data["File"].GetWString().c_str();
    const size_t slash = file.find_last_of(u"/\\");
    const size_t nameAt = slash == npos ? 0 : slash + 1;
    const size_t dot = file.rfind(u'.');
    const size_t nameEnd = dot == npos || dot < nameAt ? file.size() : dot;
    const std::u16string name = file.substr(nameAt, nameEnd - nameAt);
    const size_t at = name.find(u".Signed", 1);
    if (at != npos)
        data["File"] = (file.substr(0, nameAt) + name.substr(0, at) + file.substr(nameEnd)).c_str();
}

// The meanings the program level may sign with, by their numbers, in order
// up to the first empty one: the signing bar's list.
std::vector<int32_t> OfferedMeanings(const CVQVar& settings, int32_t programLevel) {
    std::vector<int32_t> offered;
    for (int32_t i = 0; i < 5; ++i) {
        const CVQVar meaning = settings["Sign"][i];
        const std::u16string text = meaning["Means"].GetWString().c_str();
        if (text.find_first_not_of(u" \t") == std::u16string::npos) break;
        if ((static_cast<int32_t>(meaning["Levels"]) >> programLevel) & 1) offered.push_back(i);
    }
    return offered;
}

// The meaning chosen in the bar's list: the one offered at its position;
// -1 when that position offers none (no meaning granted to the level, or a
// position kept from another list), which signs nothing.
int32_t ChosenMeaning(const CVQVar& settings, int32_t programLevel, int32_t position) {
    const std::vector<int32_t> offered = OfferedMeanings(settings, programLevel);
    return position >= 0 && position < static_cast<int32_t>(offered.size())
               ? offered[static_cast<size_t>(position)]
               : -1;
}

void TellNoMeaning(CVQStatus* ctx) {
    ProtectorRoot()->ShowMessage(u"No meaning of the signature is chosen among those of your level.",
                                 ctx, u"Safeplex", 0, 0, 0, VQB_WIDE, 0);
}

int32_t SignCommand(void* object, int32_t, int32_t, CVQStatus* ctx) {
    return static_cast<CVQManager*>(object)->Sign(ctx);
}

CVQVar DataOf(CVQStatus* ctx, int32_t* idOut) {
    const int32_t id = ActiveDataId(ctx);
    if (idOut) *idOut = id;
    return (*ctx->m_pCurrVars)["Datas"][id];
}

const char* SignedExtension(const CVQVar& data, CVQStatus* ctx) {
    CVQVar path = data;
    int32_t highest = 0;
    const int32_t size =
        ProtectorRoot()->GetMatrixSize(&path, &highest, nullptr, nullptr, nullptr, nullptr);
    const int32_t type = data["Type"];
    (void)ctx;
    if (size == 1) return "k6ss";
    if ((data["Matrix"]["Axis"][0]["Values"].GetKind() & 0xFF) == 2 ||
        (data["Matrix"]["Axis"][0]["Values"].GetKind() & 0xFF) == 3)
        return "k6vs";
    if (type == static_cast<int32_t>(GetHash("Gradient"))) return "k6gss";
    if (type == static_cast<int32_t>(GetHash("SpIm"))) return "k6ms";
    return "k6is";
}

}  // namespace

int32_t CVQManager::ChooseSignedFile(CVQStatus* ctx) {
    m_SigningPath.clear();
    int32_t id = 0;
    const CVQVar data = DataOf(ctx, &id);
    if (!id || !data.Exists()) return 0;
    std::u16string name = data["File"].GetWString().c_str();
    if (name.empty()) name = data["Title"].GetWString().c_str();
    if (name.empty()) name = u"Data";
    std::filesystem::path chosen = kestrola::os::utf16ToUtf8(name);
    const std::u16string folder = Locals(ctx)["Path"].GetWString().c_str();
    if (!folder.empty() && !chosen.has_parent_path())
        chosen = std::filesystem::path(kestrola::os::utf16ToUtf8(folder)) / chosen;
    const std::string extension = SignedExtension(data, ctx);
    chosen.replace_extension(extension);
    // The user picks the file in the save dialog, which starts where the
    // enforced folder allows; off the GUI thread no dialog can ask, and no
    // file is chosen.
    if (ProtectorRoot()->RootCall(VQR_IS_GUI_THREAD, ctx, 0, 0, nullptr, nullptr, nullptr,
                                  nullptr) != 1)
        return E_FAIL;
    kestrola::ui::FileDialogRequest request;
    request.save = true;
    request.overwritePrompt = true;
    const std::string kind = extension == "k6gss" ? "Grainseek" : "Kestrola";
    request.filter =
        kestrola::os::utf8ToUtf16(kind + " (*." + extension + ")|*." + extension + "||");
    request.defaultExtension = kestrola::os::utf8ToUtf16(extension);
    request.initialFolder =
        VQAnnounceFileDialog(ProtectorRoot(), ctx, VQEV_DIALOG_DATA_SAVE,
                             kestrola::os::utf8ToUtf16(chosen.parent_path().string()));
    request.initialFile = kestrola::os::utf8ToUtf16(chosen.stem().string());
    const std::optional<std::u16string> answer = kestrola::ui::RunFileDialog(request);
    if (!answer || answer->empty()) return E_FAIL;
    std::u16string path = *answer;
    if (std::filesystem::path(kestrola::os::utf16ToUtf8(path)).extension().empty())
        path += u"." + request.defaultExtension;
    // The whole chosen path goes to the check and is signed into: a path cut
    // to a buffer's length would name another file.
    std::u16string buffer = path;
    buffer.resize(std::max<size_t>(path.size() + 1, 1024), u'\0');
    int32_t result = 1;
    ProtectorRoot()->RootCall(VQR_OPERATION_EVENT, ctx, VQEV_FILE_CHOSEN, VQEV_DIALOG_DATA_SAVE,
                              &result, buffer.data(), nullptr, nullptr);
    if (result != 1) return E_FAIL;
    buffer.back() = u'\0';
    m_SigningPath = buffer.c_str();
    Locals(ctx)["Path"] =
        kestrola::os::utf8ToUtf16(
            std::filesystem::path(kestrola::os::utf16ToUtf8(m_SigningPath)).parent_path().string())
            .c_str();
    return 0;
}

int32_t CVQManager::Sign(CVQStatus* ctx) {
    if (m_bSigningBusy || !ctx) return 0;
    const bool gui = ProtectorRoot()->RootCall(VQR_IS_GUI_THREAD, ctx, 0, 0, nullptr, nullptr,
                                               nullptr, nullptr) == 1;
    // The GUI thread's pass chooses the file; the call thread's pass signs
    // into that one only, never into a name nobody chose (it could rewrite
    // a file of that name without asking).
    // A signature carries a meaning granted to the signer's level: without
    // one no file is chosen and nothing is signed.
    const auto meaningNow = [&] {
        return ChosenMeaning(Settings(ctx), m_nProgramLevel, Params(ctx)["Sign"][m_nProgramLevel]);
    };
    if (gui) {
        m_SigningPath.clear();
        if (meaningNow() < 0) {
            TellNoMeaning(ctx);
            return 0;
        }
        ChooseSignedFile(ctx);
        return 0;
    }
    if (m_SigningPath.empty()) return 0;
    // Whoever signs proves it again, whenever users log in: the name and
    // password of the logged-in user, in the verification dialog. Without
    // logins there is nobody to prove, and nobody could answer it.
    const int32_t userMode = Settings(ctx)["UserMode"].Get(0x21);
    if (userMode & 1) {
        m_bSignatureVerification = true;
        m_bVerificationPending = true;
        Params(ctx)["User"].Remove(1);
        ProtectorRoot()->RootCall(VQR_REFRESH, ctx, 0, 0, nullptr, nullptr, nullptr, nullptr);
        while (m_bVerificationPending && !m_bClosing && !ctx->IsStopped())
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        m_bSignatureVerification = false;
        if (m_bVerificationPending) {
            // Stopped or closing: nothing is signed.
            m_bVerificationPending = false;
            m_SigningPath.clear();
            return 0;
        }
    }
    int32_t id = 0;
    const CVQVar data = DataOf(ctx, &id);
    if (!id || !data.Exists() || meaningNow() < 0) {
        m_SigningPath.clear();
        return 0;
    }
    // An application account signs with its own key; otherwise the system
    // account's own key file signs, its public half registered with it.
    unsigned char secret[crypto_sign_SECRETKEYBYTES];
    unsigned char pub[crypto_sign_PUBLICKEYBYTES];
    const bool ownKey = m_SigningKey.Has();
    if (ownKey) {
        std::memcpy(secret, m_SigningKey.Secret(), sizeof secret);
        std::memcpy(pub, m_SigningKey.Public().data(), sizeof pub);
    } else if (InstallationKey(secret, pub)) {
        RegisterSystemKey(Hex(pub, sizeof pub), ctx);
    } else {
        ProtectorRoot()->ReportError(kSafeplex, 0, "The signing key cannot be read or made.", 0, 0,
                                     ctx, 0);
        return 0;
    }
    m_bSigningBusy = true;
    const CVQVar backup = Locals(ctx)["Temp"]["Backup"];
    const CVQVar history = data["Tables"]["History"];
    const CVQVar dataBackup = (*ctx->m_pCurrVars)["BackUp"][id];
    const bool hadHistory = history.Exists(), hadBackup = dataBackup.Exists(),
               hadSign = data["Sign"].Exists();
    if (hadHistory) backup["Table"].CopyFrom(history);
    if (hadBackup) backup["Datas"].CopyFrom(dataBackup);
    if (hadSign) backup["Sign"].CopyFrom(data["Sign"]);

    const int32_t meaning = meaningNow();
    const int32_t n = history.GetSize();
    const CVQVar entry = history[n];
    entry["Name"] = "Signed";
    std::string stamp;
    FormatTimeStamp(&stamp, true);
    entry["Value"] = stamp.c_str();
    const CVQVar user = (*ctx->m_pConfigVars)["Common"]["Temp"]["User"];
    entry["User"] = user["Name"].GetString().c_str();
    entry["Level"].Exchange(static_cast<int32_t>(user["Level"]), 1);
    entry["Reason"] = Settings(ctx)["Sign"][meaning]["Means"].GetWString().c_str();
    entry["LineMode"] = 4;
    entry["Signer"] = (ownKey ? m_LoginName : m_SystemAccount).c_str();
    entry["SignerKind"] = ownKey ? kApplicationSigner : kSystemSigner;
    const Digest digest = DataDigest(data, entry);
    const std::string text = SignedText(digest, entry);
    unsigned char signature[crypto_sign_BYTES];
    crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(text.data()),
                         text.size(), secret);
    sodium_memzero(secret, sizeof secret);
    entry["Digest"] = Hex(digest.data(), digest.size()).c_str();
    entry["Signature"] = Hex(signature, sizeof signature).c_str();
    entry["Key"] = Hex(pub, sizeof pub).c_str();
    dataBackup.Remove(1);
    data["Sign"]["Level"] = meaning + 1;
    data["Sign"]["Table"] = n + 1;

    const std::string target = kestrola::os::utf16ToUtf8(m_SigningPath);
    const bool readOnly = (static_cast<int32_t>(Settings(ctx)["SignMode"]) & 0x10) != 0;
    std::error_code ignored;
    if (readOnly && std::filesystem::exists(target))
        std::filesystem::permissions(target, std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::add, ignored);
    const int32_t saved = ProtectorRoot()->DataOperation(VQD_SAVE, id, ctx, nullptr, nullptr, 0x28,
                                                         m_SigningPath.c_str(), nullptr, nullptr);
    if (saved < 0) {
        if (hadHistory)
            history.CopyFrom(backup["Table"]);
        else
            history.Remove(1);
        if (hadBackup) dataBackup.CopyFrom(backup["Datas"]);
        if (hadSign)
            data["Sign"].CopyFrom(backup["Sign"]);
        else
            data["Sign"].Remove(1);
        if (!ctx->IsStopped()) {
            const std::u16string message =
                u"Cannot create or rewrite <" + m_SigningPath + u"> file.";
            ProtectorRoot()->ShowMessage(message.c_str(), ctx, u"Save as", 0, 0, 0, VQB_WIDE, 0);
        }
    } else {
        std::u16string title = data["Title"].GetWString().c_str();
        const size_t cut = title.find(u".Signed_", 1);
        if (cut != std::u16string::npos) data["Title"] = title.substr(0, cut).c_str();
        if (readOnly)
            std::filesystem::permissions(target,
                                         std::filesystem::perms::owner_write |
                                             std::filesystem::perms::group_write |
                                             std::filesystem::perms::others_write,
                                         std::filesystem::perm_options::remove, ignored);
        const std::string detail = "SHA-256 " + Hex(digest.data(), digest.size());
        ProtectorRoot()->RootCall(VQR_OPERATION_EVENT, ctx, VQEV_AUDIT_WITH_REASON, id, nullptr,
                                  const_cast<char*>("Signature"), const_cast<char*>(detail.c_str()),
                                  const_cast<char*>("OK"));
    }
    backup.Remove(1);
    m_SigningPath.clear();
    m_bSigningBusy = false;
    return 0;
}

int32_t CVQManager::VerifySignature(int32_t id, uint32_t fileFlags, CVQStatus* ctx) {
    const CVQVar data = (*ctx->m_pCurrVars)["Datas"][id];
    if (!data.Exists()) return 0;
    const CVQVar history = data["Tables"]["History"];
    CVQVar last;
    bool found = false;
    for (int32_t i = history.GetSize() - 1; i >= 0 && !found; --i)
        if (std::string(history[i]["Name"].GetString().c_str()) == "Signed") {
            last = history[i];
            found = true;
        }
    const bool signedFile = (fileFlags & 0x20) != 0;
    if (!signedFile) {
        if (static_cast<int32_t>(data["Sign"]["Table"]) != 0) data["Sign"]["Table"].Exchange(-1, 1);
        // A signature entry in a file that no longer says it is signed was stripped.
        if (found && last["Digest"].Exists()) {
            data["Sign"]["Verified"] = 0;
            ProtectorRoot()->ReportError(kSafeplex, 0, "The file's signature has been removed.", 0,
                                         0, ctx, 0);
        }
        return 0;
    }
    bool valid = false;
    if (found) {
        unsigned char signature[crypto_sign_BYTES];
        unsigned char stored[crypto_sign_PUBLICKEYBYTES];
        // The key must be one registered for the signer the entry names; an
        // entry of an earlier version, naming none, verifies with this
        // account's own key as it did then.
        bool known = false;
        if (FromHex(last["Key"].GetString().c_str(), stored, sizeof stored)) {
            if (last["Signer"].Exists()) {
                known = KeyRegistered(Settings(ctx), last, stored);
            } else {
                unsigned char pub[crypto_sign_PUBLICKEYBYTES];
                unsigned char secret[crypto_sign_SECRETKEYBYTES];
                known = InstallationKey(secret, pub) && sodium_memcmp(stored, pub, sizeof pub) == 0;
                sodium_memzero(secret, sizeof secret);
            }
        }
        const bool readable =
            known && FromHex(last["Signature"].GetString().c_str(), signature, sizeof signature);
        for (const bool withTitle : {false, true}) {
            if (!readable || valid) break;
            const std::string text = SignedText(DataDigest(data, last, withTitle), last);
            valid = crypto_sign_verify_detached(signature,
                                                reinterpret_cast<const unsigned char*>(text.data()),
                                                text.size(), stored) == 0;
        }
    }
    RestoreSignedNames(data);
    data["Sign"]["Verified"] = valid ? 1 : 0;
    if (!valid) {
        data["Sign"]["Table"].Exchange(-1, 1);
        ProtectorRoot()->ReportError(kSafeplex, 0,
                                     found ? "The file's data do not match its signature."
                                           : "The file's signature has been removed.",
                                     0, 0, ctx, 0);
    }
    Audit("Signature", valid ? "Verified" : "Verification failed", valid ? "OK" : "FAIL", ctx);
    return 0;
}

void CVQManager::RegisterSystemKey(const std::string& publicHex, CVQStatus* ctx) {
    const CVQVar account = Settings(ctx)["Users"][GetHashW(m_SystemAccount.c_str())];
    const std::string current = account["SignKey"].GetString().c_str();
    if (current == publicHex) return;
    if (!current.empty()) {
        const CVQVar old = account["OldSignKey"];
        old[old.GetSize()] = current.c_str();
    }
    account["SignKey"] = publicHex.c_str();
    m_bSystemKeyPending = true;
    PersistGoverned(ctx);
}

int32_t CVQManager::BuildSignBar(IVQWidger* widger, CVQStatus* ctx) {
    CVQPanelWriter p(widger, ctx, ProtectorKey(), this);
    const int32_t mode = Settings(ctx)["SignMode"];
    if (!(mode & 1)) return 0;
    const CVQVar data = DataOf(ctx, nullptr);
    const int32_t level = data["Sign"]["Level"];
    const CVQVar choice = Params(ctx)["Sign"][m_nProgramLevel];
    const int32_t chosen = ChosenMeaning(Settings(ctx), m_nProgramLevel, choice);
    const uint32_t inactive = (chosen < level - 1 || m_bSigningBusy) ? VQWF_DISABLED : 0;
    // The signing widgets also wait for a meaning the level may sign with;
    // the list stays open to choose one.
    const uint32_t noMeaning = chosen < 0 ? VQWF_DISABLED : 0;
    // The meanings the current level may sign with, in order, up to the first empty one.
    std::vector<std::u16string> meanings;
    for (const int32_t i : OfferedMeanings(Settings(ctx), m_nProgramLevel))
        meanings.push_back(Settings(ctx)["Sign"][i]["Means"].GetWString().c_str());
    m_nMeaningsOffered = static_cast<int32_t>(meanings.size());
    // Each signing widget runs first on the GUI thread (the file) and then
    // on a call thread (the signature).
    constexpr uint32_t kBothThreads = 0xC0;
    const std::string sign = ProtectorCommand("Sign", "", "");
    const char* text = (mode & 2) ? "Sign and Save Data As" : "Sign Data As";
    if (mode & 2) {
        p.Add(VQW_KIND_IMAGE, nullptr, nullptr, inactive | noMeaning | kBothThreads, 0, 0, "SaveBig",
              "Sign and Save as data (CTRL+S)");
        p.BindTo(this, SignCommand, 0, 0, sign.c_str());
    }
    p.Add(VQW_KIND_BUTTON, text, nullptr, inactive | noMeaning | kBothThreads, 0, 0, nullptr,
          nullptr);
    p.BindTo(this, SignCommand, 0, 0, sign.c_str());
    // The same command as a procedure, found by the key of "PROC(Sign)".
    p.Add(VQW_KIND_LABEL, text, nullptr, inactive | noMeaning | kBothThreads);
    p.BindTo(this, SignCommand, 0, 0, "PROC(Sign)");
    p.Add(VQW_KIND_COMBO, nullptr, &choice, inactive | VQWF_NATURAL_HEIGHT, -1);
    p.NoCommand();
    p.Open();
    for (const std::u16string& meaning : meanings) p.AddWide(VQW_KIND_LABEL, meaning.c_str());
    p.Close();
    return 0;
}
