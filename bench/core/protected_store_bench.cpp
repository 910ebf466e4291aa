// A log-in of a protected installation: the password's hash check with the
// protected store read from its file first, beside the same with the store
// already in memory; and the look-up a policy check makes per operation
// event in settings taken from the store, beside settings read as before.

#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <fstream>

#include "app/core/settings/protected_store.h"
#include "app/core/tree/tree_object.h"
#include "platform/os/secret_hash.h"
#include "platform/os/testing/scratch_folder.h"
#include "sdk/name_key.h"

namespace {

constexpr int kAccounts = 50;

struct StoreOnDisk {
    StoreOnDisk() : scratch("kestrola-store-bench") {
        place = VQProtectedStorePlace(scratch.path(), (scratch.path() / "protected").string());
        std::filesystem::create_directories(place.folder);
        CVQTree tree;
        Fill(VQStoreNode(tree));
        kestrola::testing::ScratchFolder::write(place.file, VQStoreText(VQStoreNode(tree)));
        ::chmod(place.file.c_str(), 0644);
    }
    void Fill(const CVQVar& store) {
        const CVQVar rights = store["VQProtector"];
        rights["UserMode"] = 0x31;
        for (int32_t e = 0; e < 60; ++e) rights["Policy"][e]["Mode"] = e & 3;
        for (int i = 0; i < kAccounts; ++i) {
            const std::u16string name = u"User" + std::u16string(1, char16_t(u'A' + i % 26)) +
                                        std::u16string(1, char16_t(u'a' + i / 26));
            const CVQVar account = rights["UsersW"][GetHashW(name.c_str())];
            account["Name"] = name.c_str();
            account["Level"] = i & 3;
            account["Password"] = hash.c_str();
        }
    }
    kestrola::testing::ScratchFolder scratch;
    VQStorePlace place;
    std::string hash = kestrola::os::hashSecret(std::string_view("Bench-pass1"));
};

StoreOnDisk& Disk() {
    static StoreOnDisk disk;
    return disk;
}

void BM_LogInReadingTheStore(benchmark::State& state) {
    for (auto _ : state) {
        CVQTree tree;
        VQReadStoreFile(Disk().place.file, tree);
        const CVQVar account = VQStoreNode(tree)["VQProtector"]["UsersW"][GetHashW(u"UserCa")];
        benchmark::DoNotOptimize(
            kestrola::os::verifySecret(account["Password"].GetString().c_str(), "Bench-pass1"));
    }
}
BENCHMARK(BM_LogInReadingTheStore)->Unit(benchmark::kMillisecond);

void BM_LogInWithTheStoreInMemory(benchmark::State& state) {
    CVQTree tree;
    VQReadStoreFile(Disk().place.file, tree);
    for (auto _ : state) {
        const CVQVar account = VQStoreNode(tree)["VQProtector"]["UsersW"][GetHashW(u"UserCa")];
        benchmark::DoNotOptimize(
            kestrola::os::verifySecret(account["Password"].GetString().c_str(), "Bench-pass1"));
    }
}
BENCHMARK(BM_LogInWithTheStoreInMemory)->Unit(benchmark::kMillisecond);

// The policy look-up, in settings taken from the store (0) or built in place (1).
void BM_PolicyLookUp(benchmark::State& state) {
    CVQTree tree;
    const CVQVar setup = tree.Root()["Setup"];
    if (state.range(0) == 0) {
        CVQTree stored;
        VQReadStoreFile(Disk().place.file, stored);
        VQTakeGovernedFromStore(setup, VQStoreNode(stored));
    } else {
        Disk().Fill(setup);
    }
    int32_t event = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            static_cast<int32_t>(setup["VQProtector"]["Policy"][event]["Mode"]));
        event = (event + 1) % 60;
    }
}
BENCHMARK(BM_PolicyLookUp)->Arg(0)->Arg(1);

}  // namespace
