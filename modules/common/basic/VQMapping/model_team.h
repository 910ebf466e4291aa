#pragma once
// The thread team of the models' parallel steps. Between steps and after
// the job its threads look for the next step for some microseconds, then
// sleep until woken; the team has as many threads as the cores the process
// may run on, unless set otherwise.

#include <cstdint>
#include <functional>

namespace CVQTeam {

// Threads of a team: the set size, or the cores of the process's affinity
// mask when none is set.
int32_t Size();
// 0 goes back to the cores of the affinity mask.
void SetSize(int32_t threads);

// Runs work(k, team) for k = 0 .. team - 1 on team threads, the caller being
// thread 0, and returns when every one has finished. An exception of any
// thread is thrown again here, after all have finished. A step asked for
// from inside a step, or while another caller's step runs, runs on the
// calling thread alone.
void Run(int32_t team, const std::function<void(int32_t k, int32_t team)>& work);
// The same with items work(k, items), k = 0 .. items - 1, shared by at most
// threads threads: items that do not depend on the team's size give the
// same results on any number of threads, and short items let the threads
// that run take over from one the system holds back.
void RunItems(int32_t items, int32_t threads,
              const std::function<void(int32_t k, int32_t items)>& work);

// The stretch of count items of thread k in a team: whole stretches, the
// first count % team threads one item longer.
struct Stretch {
    int32_t from, to;
};
inline Stretch StretchOf(int32_t count, int32_t k, int32_t team) {
    const int32_t q = count / team, r = count % team;
    const int32_t from = q * k + (k < r ? k : r);
    return {from, from + q + (k < r ? 1 : 0)};
}

}  // namespace CVQTeam
