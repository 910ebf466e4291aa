// The AFM link's wire: a fast-map line of 512 spectra × 1,024 points fetched
// as raw floats over loopback, beside a plain socket send of the same bytes;
// and the start of a fast-map line beside plain loopback counterparts, each
// pair compared by the medians of the same span ("median_us"):
// - BM_LineStart (request to "OK n", one request each) beside
//   BM_RawRequestReply (a thread that reads a line and answers "5 OK n");
// - BM_LineReadyToReply (the sequencer's line-ready to the "OK n" at the
//   client) beside BM_RawReplyToWaitingClient (a send to a client blocked in
//   its read, to the client having it). That reference waits 500 µs before
//   each send so the client is surely in its read: the wait is no part of
//   the span, so its iteration time is the span alone (manual time).
// A condition-variable ping-pong between two threads is the floor of a
// thread hand-over.

#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "modules/acquisition/basic/VQVEVIrezuv/tests/afm_world.h"

using kestrola::afm_testing::AfmClient;
using kestrola::afm_testing::AfmWorld;

namespace {

constexpr int kSpectra = 512;
constexpr int kPoints = 1024;
constexpr size_t kLineBytes = 4u * kSpectra * kPoints + 2;

bool WaitThreadStop(AfmWorld& w) {
    for (int i = 0; i < 2000; ++i) {
        if (static_cast<int32_t>(w.Link()["KESTOThreadStop"]) == 1) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

void PrepareFastMap(AfmWorld& w, AfmClient& client, int columns, int rows, int points) {
    w.StandIn()["KestoPoints"] = points;
    w.Load();
    const int32_t det = static_cast<int32_t>(w.world->Root().MoveMotor("Detector", w.Ctx(), 0, nullptr, nullptr));
    w.Config()["Hardware"]["Devices"][det]["SuppMode"] = 1;
    w.Connect(client);
    client.Ask("1 SetPointGrid 0 0 1 1 " + std::to_string(columns) + " " + std::to_string(rows) +
               " 0 BACKANDFORTH um");
    client.Ask("2 PrepareKESTO");
}

void BM_GetKestoDataBinary(benchmark::State& state) {
    AfmWorld w;
    AfmClient client;
    PrepareFastMap(w, client, kSpectra, 1, kPoints);
    if (client.Ask("3 StartKESTOLine") != "3 OK 1" || !WaitThreadStop(w)) {
        state.SkipWithError("the fast map did not run");
        return;
    }
    for (auto _ : state) {
        client.Request("4 GetKESTOData 1 binary");
        const std::string bytes = client.Bytes(kLineBytes);
        if (bytes.size() != kLineBytes) state.SkipWithError("short line");
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kLineBytes));
}
BENCHMARK(BM_GetKestoDataBinary)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same bytes, one send per spectrum as the link sends them, from a
// thread that answers a one-line request.
void BM_RawSocketSend(benchmark::State& state) {
    kestrola::os::TcpListener listener;
    listener.listen("127.0.0.1", 0, 1);
    const uint16_t port = listener.port();
    std::thread server([&] {
        kestrola::os::TcpSocket peer;
        if (listener.accept(&peer, 10000) != 0) return;
        const int one = 1;
        ::setsockopt(peer.fd(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        const std::vector<float> spectrum(kPoints, 1.5f);
        char request[64];
        for (;;) {
            size_t got = 0;
            if (peer.receive(request, sizeof request, &got, -1) != 0 || got == 0) return;
            for (int s = 0; s < kSpectra; ++s) peer.sendAll(spectrum.data(), spectrum.size() * 4, 10000);
            peer.sendAll("\r\n", 2, 10000);
        }
    });
    AfmClient client;
    client.Connect(port);
    for (auto _ : state) {
        client.Request("4 GetKESTOData 1 binary");
        const std::string bytes = client.Bytes(kLineBytes);
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kLineBytes));
    client.Close();
    server.join();
}
BENCHMARK(BM_RawSocketSend)->Unit(benchmark::kMillisecond)->UseRealTime();

int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void SetMedian(benchmark::State& state, std::vector<double>& spans) {
    if (spans.empty()) return;
    std::nth_element(spans.begin(), spans.begin() + spans.size() / 2, spans.end());
    state.counters["median_us"] = spans[spans.size() / 2] / 1000.0;
}

// Each iteration starts the next line and times the request's round trip;
// the median of the spans is reported.
void TimeLineStarts(benchmark::State& state, AfmClient& client) {
    int line = 0;
    std::vector<double> spans;
    for (auto _ : state) {
        const int64_t start = NowNs();
        const std::string reply = client.Ask("5 StartKESTOLine");
        spans.push_back(static_cast<double>(NowNs() - start));
        if (reply != "5 OK " + std::to_string(++line)) state.SkipWithError(reply.c_str());
    }
    SetMedian(state, spans);
}

void BM_LineStart(benchmark::State& state) {
    AfmWorld w;
    AfmClient client;
    PrepareFastMap(w, client, 1, 1000000, 1);
    TimeLineStarts(state, client);
    client.Ask("6 CancelKESTO");
    WaitThreadStop(w);
}
BENCHMARK(BM_LineStart)->Unit(benchmark::kMicrosecond)->UseRealTime();

// BM_LineStart's reference: the same request and a reply like "5 OK 12" over
// loopback, answered by a thread blocked in its read of the request.
void BM_RawRequestReply(benchmark::State& state) {
    kestrola::os::TcpListener listener;
    listener.listen("127.0.0.1", 0, 1);
    std::thread server([&] {
        kestrola::os::TcpSocket peer;
        if (listener.accept(&peer, 10000) != 0) return;
        const int one = 1;
        ::setsockopt(peer.fd(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        std::string pending;
        char request[256];
        for (int n = 1;;) {
            size_t got = 0;
            if (peer.receive(request, sizeof request, &got, -1) != 0 || got == 0) return;
            pending.append(request, got);
            for (size_t end; (end = pending.find("\r\n")) != std::string::npos; ++n) {
                pending.erase(0, end + 2);
                const std::string reply = "5 OK " + std::to_string(n) + "\r\n";
                peer.sendAll(reply.data(), reply.size(), 10000);
            }
        }
    });
    AfmClient client;
    client.Connect(listener.port());
    TimeLineStarts(state, client);
    client.Close();
    server.join();
}
BENCHMARK(BM_RawRequestReply)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The span of the goal: the request waits in the link, the sequencer reports
// the line ready 2 ms later; from that report (the start of its call into the
// link) to the "OK n" at the client.
void BM_LineReadyToReply(benchmark::State& state) {
    AfmWorld w;
    AfmClient client;
    PrepareFastMap(w, client, 1, 1000000, 1);
    client.Ask("5 StartKESTOLine");
    w.StandIn()["KestoLinePauseMs"] = 2;
    client.Ask("5 StartKESTOLine");  // the next line-ready now comes 2 ms after its release
    double total = 0;
    std::vector<double> spans;
    spans.reserve(static_cast<size_t>(state.max_iterations));
    for (auto _ : state) {
        const std::string reply = client.Ask("5 StartKESTOLine");
        const double now = static_cast<double>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
                .count());
        // The sequencer notes the moment of its report once its call returned.
        const int32_t line = std::atoi(reply.c_str() + std::min<size_t>(reply.size(), 5));
        for (int i = 0; i < 1000000 && static_cast<int32_t>(w.StandIn()["LineReadyLine"]) != line; ++i)
            std::this_thread::yield();
        if (line <= 0 || static_cast<int32_t>(w.StandIn()["LineReadyLine"]) != line)
            state.SkipWithError("the line-ready was not noted");
        const double span = now - w.StandIn()["LineReadyNs"].Get(now);
        total += span;
        spans.push_back(span);
        state.SetIterationTime(span / 1e9);  // the span, without the 2 ms before the report
    }
    state.counters["ready_to_reply_us"] = state.iterations() ? total / state.iterations() / 1000.0 : 0;
    // The median as well: on a full machine a few preempted lines move the mean.
    SetMedian(state, spans);
    w.StandIn()["KestoLinePauseMs"] = 0;
    client.Ask("6 CancelKESTO");
    WaitThreadStop(w);
}
BENCHMARK(BM_LineReadyToReply)
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime()
    ->Iterations(300);

// The whole process's CPU time while the link waits for a line that the
// sequencer reports 1 s later: the share of one core.
double ProcessCpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void BM_LineOneSecondAway(benchmark::State& state) {
    AfmWorld w;
    AfmClient client;
    PrepareFastMap(w, client, 1, 1000, 1);
    w.StandIn()["KestoLinePauseMs"] = 1000;
    int line = 0;
    double cpu = 0, wall = 0;
    for (auto _ : state) {
        const double before = ProcessCpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        const std::string reply = client.Ask("5 StartKESTOLine");
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        cpu += ProcessCpuSeconds() - before;
        if (reply != "5 OK " + std::to_string(++line)) state.SkipWithError(reply.c_str());
    }
    state.counters["core_share"] = wall > 0 ? cpu / wall : 0;
    w.StandIn()["KestoLinePauseMs"] = 0;
    client.Ask("6 CancelKESTO");
    WaitThreadStop(w);
}
// The first line comes at once (its pause is set after the map is ready).
BENCHMARK(BM_LineOneSecondAway)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The machine's floor under the span: a thread that sends a line like
// "5 OK 12" CR LF over loopback to a client blocked in its read, from the
// send to the client having it (medians of the sends and of the spans).
void BM_RawReplyToWaitingClient(benchmark::State& state) {
    kestrola::os::TcpListener listener;
    listener.listen("127.0.0.1", 0, 1);
    AfmClient client;
    kestrola::os::TcpSocket peer;
    std::thread accept([&] { listener.accept(&peer, 10000); });
    client.Connect(listener.port());
    accept.join();
    const int one = 1;
    ::setsockopt(peer.fd(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::mutex lock;
    std::condition_variable changed;
    int asked = 0;
    bool done = false;
    std::atomic<int64_t> sentNs{0};
    std::thread sender([&] {
        for (int n = 1;; ++n) {
            {
                std::unique_lock guard(lock);
                changed.wait(guard, [&] { return asked >= n || done; });
                if (done) return;
            }
            // The client is in its read by now (it asked, then read).
            std::this_thread::sleep_for(std::chrono::microseconds(500));
            sentNs = std::chrono::steady_clock::now().time_since_epoch().count();
            peer.sendAll("5 OK 12\r\n", 9, 10000);
        }
    });
    std::vector<double> spans;
    for (auto _ : state) {
        {
            std::lock_guard guard(lock);
            ++asked;
        }
        changed.notify_all();
        client.Line();
        const double span = static_cast<double>(
            std::chrono::steady_clock::now().time_since_epoch().count() - sentNs.load());
        spans.push_back(span);
        state.SetIterationTime(span / 1e9);  // the span, without the wait before the send
    }
    {
        std::lock_guard guard(lock);
        done = true;
    }
    changed.notify_all();
    sender.join();
    SetMedian(state, spans);
}
BENCHMARK(BM_RawReplyToWaitingClient)
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime()
    ->Iterations(300);

void BM_ConditionPingPong(benchmark::State& state) {
    std::mutex lock;
    std::condition_variable changed;
    int turn = 0;
    bool done = false;
    std::thread peer([&] {
        std::unique_lock guard(lock);
        while (!done) {
            changed.wait(guard, [&] { return turn == 1 || done; });
            turn = 0;
            changed.notify_all();
        }
    });
    for (auto _ : state) {
        std::unique_lock guard(lock);
        turn = 1;
        changed.notify_all();
        changed.wait(guard, [&] { return turn == 0; });
    }
    {
        std::lock_guard guard(lock);
        done = true;
    }
    changed.notify_all();
    peer.join();
}
BENCHMARK(BM_ConditionPingPong)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
