// Saving and opening native data files, through the tree storage: bodies are
// written with VQT_WRITE_STORE (paged tails of large maps go from their page
// files straight into the file) and read with VQT_READ_STORE (the values of a
// large map keep their tail in the data file and are read from it line by
// line when needed).
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <thread>
#include <utility>
#include <vector>

#include "app/core/tree/tree_state.h"
#include "app/core/tree/tree_storage.h"
#include "app/core/worker_pool.h"
#include "app/data/data_stream_codec.h"
#include "app/data/documents.h"
#include "app/data/native_file_format.h"
#include "app/data/tree_values.h"
#include "platform/os/file_name_parts.h"
#include "platform/os/files.h"
#include "platform/os/log.h"
#include "platform/os/text.h"

namespace fs = std::filesystem;

namespace {

constexpr int kMaxItemsPerData = 256;
constexpr int kMaxDependentDepth = 64;

VQTreeStorage& storage() {
    return VQTreeStorage::Instance();
}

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
    run.threads = std::clamp(CVQWorkerPool::UsableProcessors(), 1u, 4u);
    run.progress = [&context, &host](int32_t done, int32_t total, const char* text) {
        host.Progress(context, done, total, text);
    };
    return run;
}

// A file of the storage, closed when the object goes.
class StorageFile {
public:
    explicit StorageFile(VQStorageFile* file = nullptr) : file_(file) {}
    ~StorageFile() { storage().Close(file_); }
    StorageFile(const StorageFile&) = delete;
    StorageFile& operator=(const StorageFile&) = delete;
    VQStorageFile* get() const { return file_; }
    explicit operator bool() const { return file_ != nullptr; }
    void Close() { storage().Close(std::exchange(file_, nullptr)); }

private:
    VQStorageFile* file_;
};

// Where a record is written. A new file is made beside the target and renamed
// over it once complete, so a failed save leaves the last good copy; an
// appended record goes to the end of the target and is cut off again when the
// save fails, so the records before it stay readable.
class RecordTarget {
public:
    HRESULT Open(const fs::path& target, bool append) {
        append_ = append;
        if (append) {
            std::error_code ec;
            if (!fs::is_regular_file(target, ec)) return E_FAIL;
            // Marked as one of the storage's own: appending (or cutting back)
            // changes no byte that pages of open documents may read here.
            file_ = storage().OpenFile(target.string(), VQS_READ | VQS_WRITE | VQS_OWN);
            if (!file_) return E_FAIL;
            oldLength_ = storage().GetLength(file_);
            storage().Seek(file_, 0, 2);
            return S_OK;
        }
        if (!writer_.open(target)) return E_FAIL;
        file_ = storage().Open(writer_.temporaryPath().string(), "r+");
        return file_ ? S_OK : E_FAIL;
    }
    VQStorageFile* file() const { return file_; }

    // Puts the record in place (good) or takes it away; E_NOTIMPL unless it
    // stands in the file.
    HRESULT Finish(bool good) {
        if (append_) {
            const int fd = file_ ? file_->fd : -1;
            const bool kept = good && fd >= 0 && ::fsync(fd) == 0;
            // When even the cut fails the file keeps the broken tail: nothing
            // more can be done.
            if (!kept && fd >= 0) (void)!::ftruncate(fd, oldLength_);
            storage().Close(std::exchange(file_, nullptr));
            return kept ? S_OK : E_NOTIMPL;
        }
        storage().Close(std::exchange(file_, nullptr));
        if (!good) {
            writer_.abandon();
            return E_NOTIMPL;
        }
        return writer_.commit() ? S_OK : E_NOTIMPL;
    }
    ~RecordTarget() {
        if (file_) Finish(false);
    }

private:
    bool append_ = false;
    kestrola::os::AtomicFileWriter writer_;
    VQStorageFile* file_ = nullptr;
    int64_t oldLength_ = 0;
};

// The branches of the current-data root that a native file fills.
constexpr const char* kStoredBranches[] = {"Datas", "BackUp", "Depends"};

bool isStoredBranch(int32_t key) {
    return key == NameKey("Datas") || key == NameKey("BackUp") || key == NameKey("Depends");
}

// Which stored branches existed before an open, so that a failed open can take
// away the ones it made.
class StoredBranches {
public:
    explicit StoredBranches(const CVQVar& root) {
        for (size_t i = 0; i < std::size(kStoredBranches); ++i)
            existed_[i] = root[kStoredBranches[i]].Exists() != 0;
    }
    void RemoveMadeSince(const CVQVar& root) const {
        for (size_t i = 0; i < std::size(kStoredBranches); ++i) {
            const CVQVar branch = root[kStoredBranches[i]];
            if (!existed_[i] && branch.Exists() && branch.GetSize() == 0) branch.Remove(1);
        }
    }

private:
    bool existed_[std::size(kStoredBranches)] = {};
};

// After the items of an uncompressed body comes the closing path.
bool closingPathFollows(VQStorageFile* file) {
    PathRecord record;
    return ReadPathRecord(file, record) && IsClosingPath(record);
}

// A decoded body ends after its items, with at most the codec's 3 padding bytes.
bool onlyPaddingLeft(VQStorageFile* file) {
    return storage().GetLength(file) - storage().Tell(file) < 4;
}

// A data's title as a wide text, also where a module stored it narrow.
std::u16string titleOf(const CVQVar& data) {
    const CVQVar title = data["Title"];
    if ((title.GetKind() & VQ_KIND_MASK) == VQ_TEXT)
        return kestrola::os::cp1252ToUtf16(ReadNarrowText(title));
    return ReadWideText(title);
}

// Why a read of one data document's items ended.
enum class ItemsEnd { closingPath, endOfFile, nextData, damaged };

}  // namespace

bool CVQDocuments::RunQueuedCopies(const VQDataContext& context) {
    std::atomic<int32_t> stop{context.stopped() ? 1 : 0};
    int32_t shown = -1;
    return storage().ProcessCopies(&stop, [&](int32_t percent, const char* text) {
        if (context.stopped()) stop = 1;
        if (percent == shown) return;
        shown = percent;
        host_->Progress(context, percent, 100, text);
    });
}

bool CVQDocuments::WriteItem(const CVQVar& node, VQStorageFile* file,
                             const VQDataContext& context) {
    const int32_t errors = TreeCounters().nWriteErrors.load();
    node.Call(0, nullptr, 0, VQT_WRITE_STORE, file);
    return RunQueuedCopies(context) && TreeCounters().nWriteErrors.load() == errors;
}

HRESULT CVQDocuments::WriteDataTree(int32_t dataId, VQStorageFile* file, int32_t flags,
                                    const VQDataContext& context, std::vector<int32_t>& chain) {
    // An open reads dependents this deep and no deeper: a deeper chain would
    // lose its last data or make a file that cannot open.
    if (static_cast<int>(chain.size()) > kMaxDependentDepth) return E_FAIL;
    chain.push_back(dataId);
    const CVQVar root = context.data;
    auto failed = [&] { return context.stopped() ? E_FAIL : E_NOTIMPL; };
    if (!WriteItem(root["Datas"][dataId], file, context)) return failed();
    if (!(flags & VQ_SAVE_NO_BACKUPS) && !WriteItem(root["BackUp"][dataId], file, context))
        return failed();
    const CVQVar depends = root["Depends"][dataId];
    if (!WriteItem(depends, file, context)) return failed();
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

HRESULT CVQDocuments::WriteRecord(int32_t dataId, int32_t flags, VQStorageFile* file,
                                  const VQDataContext& context) {
    bool ok = WriteSignature(file) && WriteInt32(file, flags & VQ_FILE_FLAG_MASK);
    int32_t blockLength = 0;
    host_->SaveEvent(context, VQEV_SAVE_EVENTS, flags, file, &blockLength);
    ok = ok && blockLength >= 0 && WriteInt32(file, blockLength);
    const int32_t announced = blockLength;
    const int64_t blockStart = storage().Tell(file);
    host_->SaveEvent(context, VQEV_SAVE_EVENT_BLOCK, flags, file, &blockLength);
    // A reader skips exactly the announced length: a block of any other
    // length would leave the file unreadable.
    ok = ok && storage().Tell(file) - blockStart == announced;
    if (!ok) return E_NOTIMPL;
    HRESULT hr;
    std::vector<int32_t> chain;
    if (flags & VQ_SAVE_COMPRESSED) {
        StorageFile body(storage().OpenTemp(VQS_READ | VQS_WRITE | VQS_DELETE_ON_CLOSE));
        if (!body) return E_FAIL;
        hr = WriteDataTree(dataId, body.get(), flags, context, chain);
        if (SUCCEEDED(hr)) {
            storage().Seek(body.get(), 0, 0);
            StorageStreamFile in(body.get()), out(file);
            hr = EncodeDataStream(in, out, codecRun(context, *host_));
        }
    } else {
        hr = WriteDataTree(dataId, file, flags, context, chain);
    }
    if (FAILED(hr)) return hr;
    return WriteClosingPath(file) ? S_OK : E_NOTIMPL;
}

HRESULT CVQDocuments::SaveData(int32_t dataId, const CVQVar& data, int32_t code, int32_t flags,
                               const char16_t* fileName, const VQDataContext& context,
                               bool append) {
    if (!fileName || !*fileName) return E_FAIL;
    std::u16string name = CleanFileName(fileName);
    if (code == VQD_SAVE_NUMBERED) name = MakeNumberedName(data, name);
    const fs::path target = nativePath(name);
    std::error_code ec;
    if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);
    // Saves take turns: a short write is told by the process-wide write-error
    // count, which must be this save's alone.
    std::lock_guard<std::recursive_mutex> turn(saveMutex_);
    RecordTarget record;
    if (FAILED(record.Open(target, append))) return E_FAIL;

    int32_t word = 0;
    const char* title = (flags & VQ_SAVE_SIGNED) ? "Sign Data" : "Save Data";
    host_->Announce(context, dataId, &word, title, name.c_str(), "Start");
    const std::u16string oldFile = ReadWideText(data["File"]);
    const bool hadFile = data["File"].Exists();
    if (!(flags & VQ_SAVE_KEEP_FILE)) data["File"] = name.c_str();

    const int32_t errors = TreeCounters().nWriteErrors.load();
    HRESULT hr = WriteRecord(dataId, flags, record.file(), context);
    host_->ResetProgress(context);
    if (SUCCEEDED(hr) && TreeCounters().nWriteErrors.load() != errors) hr = E_NOTIMPL;
    if (SUCCEEDED(hr) && context.stopped()) hr = E_FAIL;
    const HRESULT placed = record.Finish(SUCCEEDED(hr));
    if (SUCCEEDED(hr)) hr = placed;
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
    if (!ids || !ids->ids) return E_FAIL;
    // One data that cannot be saved does not keep the others out of the file;
    // the first failure is the result. Until one record stands, the next save
    // makes the file anew.
    bool written = false;
    HRESULT result = S_OK;
    for (int32_t i = 0; i < ids->size && ids->ids[i] != 0; ++i) {
        const int32_t id = ids->ids[i];
        const CVQVar data = DataNode(context.data, id);
        if (id <= VQ_FIRST_KEY || !data.Exists()) continue;
        const HRESULT hr = SaveData(id, data, code, flags, fileName, context, written);
        if (SUCCEEDED(hr)) {
            written = true;
        } else if (SUCCEEDED(result)) {
            result = hr;
        }
        if (context.stopped()) break;
    }
    // No listed data to write: the file was never made.
    if (!written && SUCCEEDED(result) && !context.stopped()) return E_FAIL;
    return result;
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

// Why a data file cannot be opened for reading, in words.
std::u16string CVQDocuments::OpenFailureReason(const std::u16string& name) {
    std::error_code ec;
    const fs::path path = nativePath(name);
    if (!fs::exists(path, ec)) return u"no such file";
    if (fs::is_directory(path, ec)) return u"it is a folder, not a file";
    if (::access(path.c_str(), R_OK) != 0)
        return kestrola::os::utf8ToUtf16(std::strerror(errno));
    return u"the file cannot be read";
}

// A failed open is said in words, naming the file, to the user and in the log.
void CVQDocuments::ReportOpenFailure(const VQDataContext& context, const std::u16string& name,
                                     const std::u16string& why) {
    const std::u16string text = u"Cannot open <" + name + u">: " + why + u".";
    kestrola::os::log(kestrola::os::LogLevel::warning, "documents",
                      kestrola::os::utf16ToUtf8(text));
    host_->ReportError(context, text);
}

// Reads the items of one data document (and then its dependents) into new IDs.
// Only the stored branches "Datas", "BackUp" and "Depends" are accepted, so a
// file cannot write anywhere else in the tree. Each item is read apart and
// attached whole; the values of a large map stay in the file read from.
HRESULT CVQDocuments::ReadDataTree(int32_t newId, int32_t storedId, VQStorageFile* file,
                                   const VQDataContext& context, std::vector<int32_t>& created,
                                   int depth) {
    if (depth > kMaxDependentDepth) return E_FAIL;
    created.push_back(newId);
    int items = 0;
    ItemsEnd end = ItemsEnd::endOfFile;
    for (; items < kMaxItemsPerData; ++items) {
        const int64_t at = storage().Tell(file);
        PathRecord record;
        if (!ReadPathRecord(file, record)) {
            storage().Seek(file, at, 0);
            end = ItemsEnd::endOfFile;
            break;
        }
        if (record.count < 1 || record.count > 11) {
            storage().Seek(file, at, 0);
            end = IsClosingPath(record) ? ItemsEnd::closingPath : ItemsEnd::damaged;
            break;
        }
        if (record.count != 2 || !isStoredBranch(record.components[0]) ||
            record.components[1] <= VQ_FIRST_KEY) {
            end = ItemsEnd::damaged;
            break;
        }
        // Items of another ID belong to the next data: a dependent that was
        // gone (or written further up) when the file was saved has none.
        if ((items > 0 || storedId != 0) && record.components[1] != storedId) {
            storage().Seek(file, at, 0);
            end = ItemsEnd::nextData;
            break;
        }
        storedId = record.components[1];
        const CVQVar target = context.data[record.components[0]][newId];
        const int32_t corruptBefore = TreeCounters().nReadCorruption.load();
        target.Call(0, nullptr, 0, VQT_READ_STORE, file);
        if (TreeCounters().nReadCorruption.load() != corruptBefore) {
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
            const int32_t writtenId = group[k];
            const int32_t dependentId = TakeNewID();
            if (dependentId < 0) return E_FAIL;
            group[k] = dependentId;
            const HRESULT hr =
                ReadDataTree(dependentId, writtenId > VQ_FIRST_KEY ? writtenId : 0, file, context,
                             created, depth + 1);
            if (FAILED(hr)) return hr;
            const CVQVar dependent = DataNode(context.data, dependentId);
            if (dependent.Exists()) dependent["Parent"] = newId;
        }
    }
    return S_OK;
}

// The compressed body is decoded into a named file of the storage and read
// from there: the values of a large map keep their tail in it (the file goes
// with its last reader). The data file is left just behind the closing path.
HRESULT CVQDocuments::ReadCompressedBody(int32_t newId, VQStorageFile* file,
                                         const VQDataContext& context,
                                         std::vector<int32_t>& created, bool& damaged) {
    StorageFile body(storage().OpenTemp(VQS_READ | VQS_WRITE | VQS_DELETE_ON_CLOSE));
    if (!body) return E_FAIL;
    StorageStreamFile in(file), out(body.get());
    const HRESULT decoded = DecodeDataStream(in, out, codecRun(context, *host_));
    storage().Seek(body.get(), 0, 0);
    if (context.stopped()) return E_FAIL;
    if (FAILED(decoded) || FAILED(ReadDataTree(newId, 0, body.get(), context, created, 0)) ||
        !onlyPaddingLeft(body.get())) {
        damaged = true;
        return S_OK;
    }
    storage().Seek(file, kPathRecordSize - 4, 1);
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
    StorageFile file(storage().OpenFile(nativePath(name).string(), VQS_READ));
    const int64_t start = position ? *position : 0;
    if (!file) {
        id = -1;
        ReportOpenFailure(context, name, OpenFailureReason(name));
        return E_FAIL;
    }
    if (position) storage().Seek(file.get(), start, 0);
    const int32_t newId = TakeNewID();
    id = newId;
    if (newId < 0) {
        file.Close();
        ReportOpenFailure(context, name, u"no data ID is left for it");
        return E_FAIL;
    }
    const StoredBranches branchesBefore(context.data);
    std::vector<int32_t> created;
    HRESULT hr = S_OK;
    bool damaged = false;
    bool unknownFlags = false;
    int32_t flags = 0;
    const bool signedFile = ReadSignature(file.get());
    if (signedFile) {
        int32_t word = 0;
        host_->Announce(context, newId, &word, "Open Data", name.c_str(), "Start");
        int32_t blockLength = 0;
        if (!ReadInt32(file.get(), flags)) {
            damaged = true;
        } else if ((flags & ~VQ_FILE_FLAG_MASK) != 0) {
            // Unknown flag bits: nothing of this file is read.
            unknownFlags = true;
        } else if (!ReadInt32(file.get(), blockLength) || blockLength < 0 ||
                   storage().GetLength(file.get()) - storage().Tell(file.get()) < blockLength) {
            damaged = true;
        } else {
            storage().Seek(file.get(), blockLength, 1);
            if (flags & VQ_SAVE_COMPRESSED) {
                hr = ReadCompressedBody(newId, file.get(), context, created, damaged);
            } else if (FAILED(ReadDataTree(newId, 0, file.get(), context, created, 0)) ||
                       !closingPathFollows(file.get())) {
                damaged = true;
            }
        }
        if (word != -1) {
            host_->Announce(context, newId, &word, "Open Data", name.c_str(),
                            context.stopped() ? "Stop" : "OK");
        }
    }
    // Only the first document of a file must begin with the signature: at a
    // later position its absence marks the end of the file's documents.
    const bool notOurs = start == 0 && !signedFile;
    const int64_t length = storage().GetLength(file.get());
    if (position) *position = storage().Tell(file.get());
    file.Close();
    if (notOurs) {
        id = -1;
        ReportOpenFailure(context, name,
                          length == 0 ? u"the file is empty"
                                      : u"it is not a data file of this program (its first "
                                        u"bytes are not the data file signature)");
        return E_FAIL;
    }
    if (unknownFlags) {
        id = -1;
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%x", static_cast<unsigned>(flags));
        ReportOpenFailure(context, name,
                          u"it was written with options this program does not know (flags " +
                              kestrola::os::utf8ToUtf16(hex) + u")");
        return E_FAIL;
    }

    // Leave the open documents as they were: drop everything this read made.
    auto dropRead = [&] {
        for (int32_t made : created) {
            for (const char* branch : kStoredBranches) context.data[branch][made].Remove(1);
        }
        branchesBefore.RemoveMadeSince(context.data);
        id = -1;
    };
    if (damaged || FAILED(hr)) {
        dropRead();
        if (damaged) {
            ReportOpenFailure(context, name, u"the file structure was corrupted");
            return E_FAIL;
        }
        return hr;
    }
    const CVQVar data = DataNode(context.data, newId);
    if (!data.Exists()) {
        // No data of its own: its backups and dependents open nothing either.
        dropRead();
        return S_OK;
    }
    if (title) *title = titleOf(data);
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
    // Every document of the file is read (a collective save writes up to
    // 1000 into one file): the walk ends at the file's end, or where a read
    // moved no further.
    for (;;) {
        int32_t id = -1;
        const int64_t before = position;
        OpenData(&id, fileName, context, &position, read == 0 ? &firstTitle : nullptr);
        if (id < 1) break;
        if (read++ == 0) first = id;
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
        if (position <= before) break;
    }
    if (read > 1 && first > 0) {
        const CVQVar data = DataNode(context.data, first);
        data["Title"] = firstTitle.c_str();
        data["Stamp"]["FileDirty"] = data.GetStamp();
    }
    if (outFirstId) *outFirstId = first;
    return S_OK;
}
