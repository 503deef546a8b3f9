// Tasks taking and giving mutex semaphores: one task on one semaphore, and
// four tasks each on a semaphore of its own. Independent semaphores must not contend, so four tasks on four
// take about as long as one task on one (the ratio "four_locks_over_one").
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <vector>

#include "platform/vxworks.h"

namespace {

constexpr int kPairs = 100000;  // take and give, per task

struct Run {
  std::vector<SEM_ID> locks;
  std::atomic<int> ready{0};
  std::atomic<bool> go{false};
};

struct TaskArgs {
  Run* run;
  SEM_ID lock;
  SEM_ID done;  // binary gives do not add up: one per task
};

int Worker(_Vx_usr_arg_t a, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t,
           _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t) {
  auto* args = reinterpret_cast<TaskArgs*>(a);
  ++args->run->ready;
  while (!args->run->go.load()) {
  }
  for (int i = 0; i < kPairs; ++i) {
    semTake(args->lock, WAIT_FOREVER);
    semGive(args->lock);
  }
  semGive(args->done);
  return 0;
}

// Wall time of `tasks` tasks doing kPairs each on `locks` semaphores.
double TimeTasks(int tasks, int locks) {
  Run run;
  for (int i = 0; i < locks; ++i) run.locks.push_back(semMCreate(SEM_Q_PRIORITY));
  std::vector<TaskArgs> args(static_cast<size_t>(tasks));
  for (int t = 0; t < tasks; ++t) {
    args[static_cast<size_t>(t)] = {&run, run.locks[static_cast<size_t>(t % locks)],
                                    semBCreate(SEM_Q_FIFO, SEM_EMPTY)};
    taskSpawn(nullptr, 100, 0, 32768, Worker,
              reinterpret_cast<_Vx_usr_arg_t>(&args[static_cast<size_t>(t)]), 0, 0, 0, 0, 0, 0,
              0, 0, 0);
  }
  while (run.ready.load() < tasks) {
  }
  const uint64_t start = qoTimestamp64();
  run.go = true;
  for (const TaskArgs& a : args) semTake(a.done, WAIT_FOREVER);
  const uint64_t end = qoTimestamp64();
  for (SEM_ID s : run.locks) semDelete(s);
  for (const TaskArgs& a : args) semDelete(a.done);
  return static_cast<double>(end - start) / static_cast<double>(qoTimestampFreq());
}

void BM_Tasks(benchmark::State& state) {
  const int tasks = static_cast<int>(state.range(0));
  const int locks = static_cast<int>(state.range(1));
  for (auto _ : state) state.SetIterationTime(TimeTasks(tasks, locks));
  state.SetItemsProcessed(state.iterations() * tasks * kPairs);
}

BENCHMARK(BM_Tasks)
    ->ArgNames({"tasks", "locks"})
    ->Args({1, 1})
    ->Args({4, 4})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The same runs side by side, as one figure.
void BM_FourLocksOverOne(benchmark::State& state) {
  double one = 0;
  double four = 0;
  for (auto _ : state) {
    one += TimeTasks(1, 1);
    const double t = TimeTasks(4, 4);
    four += t;
    state.SetIterationTime(t);
  }
  state.counters["four_locks_over_one"] = four / one;
}
BENCHMARK(BM_FourLocksOverOne)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
