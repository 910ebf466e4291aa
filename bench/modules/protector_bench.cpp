// Audit rows per second: operation events of kind 32 written by the staged
// protected-mode module into a SQLite table through unixODBC and the SQLite
// ODBC driver, with a data source defined in a scratch folder. Goal: at least
// 1,000 rows/s, so treatment-heavy sessions never wait on the trail.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/assembly/module_world.h"
#include "app/core/tree/tree_state.h"
#include "platform/os/folders.h"
#include "platform/os/text.h"
#include "sdk/vq_codes.h"

namespace {

struct AuditWorld {
    explicit AuditWorld(const char16_t* source) {
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder / "temp");
        std::filesystem::create_directories(folder / "user");
        std::ofstream(folder / "odbcinst.ini")
            << "[SQLite3]\nDriver=/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so\n";
        // Three data sources on the same driver: its defaults (a rollback
        // journal, one synced transaction per row); the write-ahead journal an
        // installation sets in its data source (each row committed on its own,
        // kept by a crash of the program); and the same journal synced at every
        // commit, so a power failure loses no committed row either.
        std::ofstream(folder / "odbc.ini")
            << "[KestrolaBench]\nDriver=SQLite3\nDatabase=" << (folder / "audit.db").string()
            << "\n[KestrolaBenchWal]\nDriver=SQLite3\nJournalMode=WAL\nDatabase="
            << (folder / "audit-wal.db").string()
            << "\n[KestrolaBenchWalFull]\nDriver=SQLite3\nJournalMode=WAL\nSyncPragma=FULL\n"
               "Database="
            << (folder / "audit-wal-full.db").string() << "\n";
        ::setenv("ODBCSYSINI", folder.c_str(), 1);
        ::setenv("ODBCINI", (folder / "odbc.ini").c_str(), 1);
        kestrola::os::setUserDataFolderForTests(folder / "user");
        world = std::make_unique<CVQModuleWorld>(
            kestrola::os::utf8ToUtf16(KESTROLA_STAGE_DIR) + u"/",
            kestrola::os::utf8ToUtf16((folder / "temp").string()) + u"/");
        CVQStatus* gui = world->Gui();
        world->Root().Host().LoadModule("VQProtector", gui, 0, false);
        const CVQVar log = (*gui->m_pConfigVars)["Setup"][GetHash("VQProtector")]["Log"];
        log["Mode"] = 1;
        log["Connect"] = source;
        log["Table"] = u"KREventLog";
    }
    ~AuditWorld() {
        world.reset();
        kestrola::os::resetFolderMapForTests();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                         ("kestrola-protector-bench-" + std::to_string(::getpid()));
    std::unique_ptr<CVQModuleWorld> world;
};

void AuditInsert(benchmark::State& state, const char16_t* source) {
    ResetTreeStateForTests();
    AuditWorld audit(source);
    CVQRoot& root = audit.world->Root();
    CVQStatus* gui = audit.world->Gui();
    for (auto _ : state) {
        int32_t operation = 0;
        root.RootCall(VQR_OPERATION_EVENT, gui, 32, 0, &operation, const_cast<char*>("Treatment"),
                      const_cast<char*>("Smooth"), const_cast<char*>("OK"));
    }
    state.counters["rows/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
void BM_AuditInsert(benchmark::State& state) {
    AuditInsert(state, u"DSN=KestrolaBench");
}
void BM_AuditInsertWal(benchmark::State& state) {
    AuditInsert(state, u"DSN=KestrolaBenchWal");
}
void BM_AuditInsertWalFull(benchmark::State& state) {
    AuditInsert(state, u"DSN=KestrolaBenchWalFull");
}
BENCHMARK(BM_AuditInsert)->Unit(benchmark::kMicrosecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_AuditInsertWal)->Unit(benchmark::kMicrosecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_AuditInsertWalFull)->Unit(benchmark::kMicrosecond)->MinTime(2.0)->UseRealTime();

}  // namespace
