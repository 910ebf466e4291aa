// Saving and opening native data files.
#include <algorithm>
#include <filesystem>
#include <thread>
#include <vector>

#include "app/core/tree/tree_state.h"
#include "app/data/data_stream_codec.h"
#include "app/data/documents.h"
#include "app/data/file_name_parts.h"
#include "app/data/native_file_format.h"
#include "app/data/temp_stream.h"
#include "app/data/tree_values.h"
#include "platform/os/files.h"
#include "platform/os/text.h"

namespace fs = std::filesystem;

namespace {

constexpr int kMaxItemsPerData = 256;
constexpr int kMaxOpenAll = 255;
constexpr int kMaxDependentDepth = 64;
constexpr size_t kCopyBlock = 1 << 20;

fs::path nativePath(const std::u16string& name) {
    return fs::path(kestrola::os::utf16ToUtf8(name));
}

std::u16string namePart(const std::u16string& fileName) {
    return SplitFileName(fileName).name;
}

CodecRun codecRun(const VQDataContext& context, IVQDocumentHost& host) {
    CodecRun run;
    run.stopWord = context.stopWord;
    run.stopMask = context.stopMask;
    run.threads = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
    run.progress = [&context, &host](int32_t done, int32_t total, const char* text) {
        host.Progress(context, done, total, text);
    };
    return run;
}

// Copies everything of `from` (from its start) into a sink, a block at a time.
template <typename Sink>
bool copyStream(std::FILE* from, Sink sink) {
    if (std::fflush(from) != 0 || std::fseek(from, 0, SEEK_SET) != 0) return false;
    std::vector<char> buffer(kCopyBlock);
    for (;;) {
        const size_t n = std::fread(buffer.data(), 1, buffer.size(), from);
        if (n > 0 && !sink(buffer.data(), n)) return false;
        if (n < buffer.size()) return std::ferror(from) == 0;
    }
}

// The finished record replaces the target in one rename: the last good copy
// survives any failure before that.
HRESULT replaceTarget(const fs::path& target, std::FILE* record) {
    kestrola::os::AtomicFileWriter writer;
    if (!writer.open(target)) return E_FAIL;
    const bool copied = copyStream(record, [&](const char* data, size_t n) {
        return writer.write(std::string_view(data, n)).ok();
    });
    if (!copied) return E_NOTIMPL;
    return writer.commit() ? S_OK : E_NOTIMPL;
}

// Appends the record; a failure cuts the file back to its old length so the
// records before it stay readable.
HRESULT appendToTarget(const fs::path& target, std::FILE* record) {
    kestrola::os::File file;
    if (!file.open(target, kestrola::os::OpenMode::readWrite)) return E_FAIL;
    uint64_t oldLength = 0;
    if (!file.size(oldLength)) return E_FAIL;
    uint64_t at = oldLength;
    const bool copied = copyStream(record, [&](const char* data, size_t n) {
        if (!file.writeAt(at, data, n)) return false;
        at += n;
        return true;
    });
    if (!copied || !file.sync()) {
        file.truncate(oldLength);
        return E_NOTIMPL;
    }
    return S_OK;
}

bool isStoredBranch(int32_t key) {
    return key == NameKey("Datas") || key == NameKey("BackUp") || key == NameKey("Depends");
}

// After the items of an uncompressed body comes the closing path.
bool closingPathFollows(std::FILE* file) {
    PathRecord record;
    return ReadPathRecord(file, record) && IsClosingPath(record);
}

// A decoded body ends after its items, with at most the codec's 3 padding bytes.
bool onlyPaddingLeft(std::FILE* file) {
    uint8_t rest[4];
    return std::fread(rest, 1, sizeof rest, file) < sizeof rest;
}

// Why a read of one data document's items ended.
enum class ItemsEnd { closingPath, endOfFile, nextData, damaged };

}  // namespace

HRESULT CVQDocuments::WriteDataTree(int32_t dataId, std::FILE* file, int32_t flags,
                                    const VQDataContext& context, std::vector<int32_t>& chain) {
    if (static_cast<int>(chain.size()) > kMaxDependentDepth) return S_OK;
    chain.push_back(dataId);
    const CVQVar root = context.data;
    root["Datas"][dataId].Call(0, nullptr, 0, VQT_WRITE_FILE, file);
    if (!(flags & VQ_SAVE_NO_BACKUPS))
        root["BackUp"][dataId].Call(0, nullptr, 0, VQT_WRITE_FILE, file);
    const CVQVar depends = root["Depends"][dataId];
    depends.Call(0, nullptr, 0, VQT_WRITE_FILE, file);
    if (std::ferror(file)) return E_NOTIMPL;
    const int32_t groups = depends.GetSize();
    for (int32_t g = 0; g < groups; ++g) {
        const CVQVar group = depends[g];
        const int32_t count = group.GetSize();
        for (int32_t k = 0; k < count; ++k) {
            const int32_t dependent = group[k];
            // A data that depends on itself, directly or through others, would
            // be written without end.
            if (std::find(chain.begin(), chain.end(), dependent) != chain.end()) continue;
            const HRESULT hr = WriteDataTree(dependent, file, flags, context, chain);
            if (FAILED(hr)) return hr;
        }
    }
    chain.pop_back();
    return S_OK;
}

HRESULT CVQDocuments::WriteRecord(int32_t dataId, const CVQVar& /*data*/, int32_t flags,
                                  const std::u16string& /*fileName*/, std::FILE* record,
                                  const VQDataContext& context) {
    bool ok = WriteSignature(record) && WriteInt32(record, flags & VQ_FILE_FLAG_MASK);
    int32_t blockLength = 0;
    host_->SaveEvent(context, VQEV_SAVE_EVENTS, flags, record, &blockLength);
    ok = ok && WriteInt32(record, blockLength);
    host_->SaveEvent(context, VQEV_SAVE_EVENT_BLOCK, flags, record, &blockLength);
    if (!ok) return E_NOTIMPL;
    HRESULT hr;
    if (flags & VQ_SAVE_COMPRESSED) {
        TempStream body;
        if (!body) return E_FAIL;
        std::vector<int32_t> chain;
        hr = WriteDataTree(dataId, body.get(), flags, context, chain);
        if (SUCCEEDED(hr)) {
            std::fflush(body.get());
            std::fseek(body.get(), 0, SEEK_SET);
            StdioStreamFile in(body.get()), out(record);
            hr = EncodeDataStream(in, out, codecRun(context, *host_));
        }
    } else {
        std::vector<int32_t> chain;
        hr = WriteDataTree(dataId, record, flags, context, chain);
    }
    if (FAILED(hr)) return hr;
    if (!WriteClosingPath(record) || std::fflush(record) != 0 || std::ferror(record)) {
        return E_NOTIMPL;
    }
    return S_OK;
}

HRESULT CVQDocuments::SaveData(int32_t dataId, const CVQVar& data, int32_t code, int32_t flags,
                               const char16_t* fileName, const VQDataContext& context,
                               bool append) {
    if (!fileName || !*fileName) return E_FAIL;
    std::u16string name = fileName;
    if (code == VQD_SAVE_NUMBERED) name = MakeNumberedName(data, name);
    const fs::path target = nativePath(name);
    std::error_code ec;
    if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);
    if (append && !fs::exists(target, ec)) return E_FAIL;
    TempStream record;
    if (!record) return E_FAIL;

    int32_t word = 0;
    const char* title = (flags & VQ_SAVE_SIGNED) ? "Sign Data" : "Save Data";
    host_->Announce(context, dataId, &word, title, name.c_str(), "Start");
    const std::u16string oldFile = ReadWideText(data["File"]);
    const bool hadFile = data["File"].Exists();
    if (!(flags & VQ_SAVE_KEEP_FILE)) data["File"] = name.c_str();

    HRESULT hr = WriteRecord(dataId, data, flags, name, record.get(), context);
    host_->ResetProgress(context);
    if (SUCCEEDED(hr) && context.stopped()) hr = E_FAIL;
    if (SUCCEEDED(hr))
        hr = append ? appendToTarget(target, record.get()) : replaceTarget(target, record.get());
    if (FAILED(hr) || (flags & VQ_SAVE_KEEP_NAMES)) {
        // Nothing reached the file, or the caller keeps the names: the data
        // names the file it had.
        if (!(flags & VQ_SAVE_KEEP_FILE)) {
            if (hadFile) {
                data["File"].Set(oldFile.c_str(), 1);
            } else {
                data["File"].Remove(1);
            }
        }
    }
    if (SUCCEEDED(hr)) {
        if (!(flags & VQ_SAVE_KEEP_NAMES)) {
            data["File"] = name.c_str();
            data["Title"] = namePart(name).c_str();
        }
        MarkSaved(data, dataId, context);
    }
    if (word != -1)
        host_->Announce(context, dataId, &word, title, name.c_str(),
                        context.stopped() ? "Stop" : "OK");
    return hr;
}

HRESULT CVQDocuments::SaveDataMany(const VQIdList* ids, int32_t code, int32_t flags,
                                   const char16_t* fileName, const VQDataContext& context) {
    if (!ids || !ids->ids) return S_OK;
    bool first = true;
    for (int32_t i = 0; i < ids->size && ids->ids[i] != 0; ++i) {
        const int32_t id = ids->ids[i];
        const CVQVar data = DataNode(context.data, id);
        if (id <= VQ_FIRST_KEY || !data.Exists()) continue;
        const HRESULT hr = SaveData(id, data, code, flags, fileName, context, !first);
        if (first && FAILED(hr)) return S_OK;  // nothing to append to
        first = false;
    }
    return S_OK;
}

std::u16string CVQDocuments::MakeNumberedName(const CVQVar& data, const std::u16string& baseName) {
    const int32_t type = data["Type"];
    char16_t letter = u'm';
    if (type == NameKey("Spectrum")) {
        letter = u's';
    } else if (type == NameKey("Video")) {
        letter = u'v';
    } else if (type == NameKey("Map") || type == NameKey("Score") || type == NameKey("Band")) {
        letter = u'i';
    }
    auto numbered = [&](int n, char16_t l) {
        char ending[16];
        std::snprintf(ending, sizeof ending, "_%02i.k6%c", n, static_cast<char>(l));
        return baseName + kestrola::os::utf8ToUtf16(ending);
    };
    auto exists = [](const std::u16string& name) {
        std::error_code ec;
        return fs::exists(nativePath(name), ec);
    };
    for (int n = 1;; ++n) {
        if (exists(numbered(n, letter))) continue;
        bool followed = false;
        for (char16_t l : {u's', u'v', u'm', u'i'})
            followed = followed || exists(numbered(n + 1, l));
        if (!followed) return numbered(n, letter);
    }
}

// Reads the items of one data document (and then its dependents) into new IDs.
// Only the stored branches "Datas", "BackUp" and "Depends" are accepted, so a
// file cannot write anywhere else in the tree.
HRESULT CVQDocuments::ReadDataTree(int32_t newId, std::FILE* file, const VQDataContext& context,
                                   std::vector<int32_t>& created, int depth) {
    if (depth > kMaxDependentDepth) return E_FAIL;
    created.push_back(newId);
    int32_t storedId = 0;
    int items = 0;
    ItemsEnd end = ItemsEnd::endOfFile;
    for (; items < kMaxItemsPerData; ++items) {
        const off_t at = ftello(file);
        PathRecord record;
        if (!ReadPathRecord(file, record)) {
            std::clearerr(file);
            fseeko(file, at, SEEK_SET);
            end = ItemsEnd::endOfFile;
            break;
        }
        if (record.count < 1 || record.count > 11) {
            fseeko(file, at, SEEK_SET);
            end = IsClosingPath(record) ? ItemsEnd::closingPath : ItemsEnd::damaged;
            break;
        }
        if (record.count != 2 || !isStoredBranch(record.components[0]) ||
            record.components[1] <= VQ_FIRST_KEY) {
            end = ItemsEnd::damaged;
            break;
        }
        if (items > 0 && record.components[1] != storedId) {
            fseeko(file, at, SEEK_SET);
            end = ItemsEnd::nextData;
            break;
        }
        storedId = record.components[1];
        const CVQVar target = context.data[record.components[0]][newId];
        target.Remove(0);
        const int32_t corruptBefore = TreeCounters().nReadCorruption.load();
        target.Call(0, nullptr, 0, VQT_READ_FILE, file);
        if (std::ferror(file) || TreeCounters().nReadCorruption.load() != corruptBefore) {
            end = ItemsEnd::damaged;
            break;
        }
    }
    if (end == ItemsEnd::damaged) return E_FAIL;
    if (items == 0) return S_OK;

    const CVQVar depends = context.data["Depends"][newId];
    const int32_t groups = depends.GetSize();
    for (int32_t g = 0; g < groups; ++g) {
        const CVQVar group = depends[g];
        const int32_t count = group.GetSize();
        for (int32_t k = 0; k < count; ++k) {
            const int32_t dependentId = TakeNewID();
            group[k] = dependentId;
            const HRESULT hr = ReadDataTree(dependentId, file, context, created, depth + 1);
            if (FAILED(hr)) return hr;
            const CVQVar dependent = DataNode(context.data, dependentId);
            if (dependent.Exists()) dependent["Parent"] = newId;
        }
    }
    return S_OK;
}

HRESULT CVQDocuments::OpenData(int32_t* outId, const char16_t* fileName,
                               const VQDataContext& context, int64_t* position,
                               std::u16string* title) {
    int32_t unused = 0;
    int32_t& id = outId ? *outId : unused;
    if (!fileName || !*fileName) {
        id = -1;
        return E_FAIL;
    }
    const std::u16string name = fileName;
    std::FILE* file = std::fopen(nativePath(name).c_str(), "rb");
    if (!file) {
        id = -1;
        return E_FAIL;
    }
    const int64_t start = position ? *position : 0;
    if (position) fseeko(file, static_cast<off_t>(start), SEEK_SET);
    const int32_t newId = TakeNewID();
    id = newId;
    std::vector<int32_t> created;
    HRESULT hr = S_OK;
    bool damaged = false;
    int32_t flags = 0;
    if (ReadSignature(file)) {
        int32_t word = 0;
        host_->Announce(context, newId, &word, "Open Data", name.c_str(), "Start");
        int32_t blockLength = 0;
        if (!ReadInt32(file, flags) || (flags & ~VQ_FILE_FLAG_MASK) != 0) {
            // Unknown flag bits: nothing of this file is read.
        } else if (!ReadInt32(file, blockLength) || blockLength < 0 ||
                   fseeko(file, blockLength, SEEK_CUR) != 0) {
            damaged = true;
        } else if (flags & VQ_SAVE_COMPRESSED) {
            TempStream body;
            if (!body) {
                hr = E_FAIL;
            } else {
                StdioStreamFile in(file), out(body.get());
                const HRESULT decoded = DecodeDataStream(in, out, codecRun(context, *host_));
                std::fflush(body.get());
                std::fseek(body.get(), 0, SEEK_SET);
                if (context.stopped()) {
                    hr = E_FAIL;
                } else if (FAILED(decoded) ||
                           FAILED(ReadDataTree(newId, body.get(), context, created, 0)) ||
                           !onlyPaddingLeft(body.get())) {
                    damaged = true;
                } else {
                    fseeko(file, kPathRecordSize - 4, SEEK_CUR);
                }
            }
        } else if (FAILED(ReadDataTree(newId, file, context, created, 0)) ||
                   !closingPathFollows(file)) {
            damaged = true;
        }
        if (word != -1) {
            host_->Announce(context, newId, &word, "Open Data", name.c_str(),
                            context.stopped() ? "Stop" : "OK");
        }
    }
    if (position) *position = static_cast<int64_t>(ftello(file));
    std::fclose(file);

    if (damaged || FAILED(hr)) {
        // Leave the open documents as they were: drop everything this read made.
        for (int32_t made : created) {
            for (const char* branch : {"Datas", "BackUp", "Depends"})
                context.data[branch][made].Remove(1);
        }
        id = -1;
        if (damaged) {
            host_->ReportError(context, u"File structure was corrupted. " + name);
            return E_FAIL;
        }
        return hr;
    }
    const CVQVar data = DataNode(context.data, newId);
    if (!data.Exists()) {
        id = -1;
        return S_OK;
    }
    if (title) *title = ReadWideText(data["Title"]);
    data["File"] = name.c_str();
    if (start == 0) data["Title"] = namePart(name).c_str();
    if (flags & VQ_SAVE_AS_SPECTRUM) {
        data["Type"] = "Spectrum";
        if (static_cast<int32_t>(data["Mode"]) & 4) data["Mode"] &= ~4;
    }
    if (flags & VQ_SAVE_NO_BACKUPS) {
        data["BackFunc"].Remove(1);
        data["BackID"].Remove(1);
    }
    host_->OpenedEvent(context, newId, &flags);
    data["Parent"].Remove(1);
    MarkSaved(data, newId, context);
    return S_OK;
}

HRESULT CVQDocuments::OpenAllData(int32_t* outFirstId, const char16_t* fileName, int32_t code,
                                  VQIdList* ids, const VQDataContext& context) {
    int32_t first = -1;
    int64_t position = 0;
    std::u16string firstTitle;
    int read = 0;
    for (; read < kMaxOpenAll; ++read) {
        int32_t id = -1;
        OpenData(&id, fileName, context, &position, read == 0 ? &firstTitle : nullptr);
        if (id < 1) break;
        if (read == 0) first = id;
        if (ids && ids->ids && ids->filled && *ids->filled < ids->size)
            ids->ids[(*ids->filled)++] = id;
        if (code == VQD_OPEN_ALL_SHOW)
            ShowData(DataNode(context.data, id), id, VQD_SHOW_ACTIVE, 0, context);
        const CVQVar depends = context.data["Depends"][id];
        for (int32_t g = 0; g < depends.GetSize(); ++g) {
            const CVQVar group = depends[g];
            for (int32_t k = 0; k < group.GetSize(); ++k) {
                const int32_t dependent = group[k];
                const CVQVar dep = DataNode(context.data, dependent);
                if (static_cast<int32_t>(dep["Mode"]) & 0x10)
                    ShowData(dep, dependent, VQD_SHOW, 0, context);
            }
        }
    }
    if (code == VQD_OPEN_ALL_SHOW && first > 0) {
        ShowData(DataNode(context.data, first), first, VQD_SHOW_ACTIVE, 0, context);
    }
    if (read > 1 && first > 0) {
        const CVQVar data = DataNode(context.data, first);
        data["Title"] = firstTitle.c_str();
        data["Stamp"]["FileDirty"] = data.GetStamp();
    }
    if (outFirstId) *outFirstId = first;
    return S_OK;
}
