// Benchmark of both programs' simulation work, and of the equilibrium sampler's, against
// the cost of their random draws.
//
// Each workload runs on the same seed: once with a counting stream to learn how many
// draws it consumes (untimed, so counting never slows the measured code), then timed
// with the programs' own stream, alternating with two floors of the same number of
// draws, each in a tight loop that uses every bit of every value (their exclusive or):
// - floor: the programs' stream as the hot loops draw it (a cursor on chunks where the
//   AVX2 kernel runs, the stream's own step otherwise);
// - textbook: the stream as published, one call per draw with Schrage's divisions and
//   the state in static storage (bench/textbook_ran2.h), which must give the same bits.
// Each time is the best of seven, in processor time of the thread. One line per workload:
//   name=... draws=... seconds=... floor_seconds=... textbook_seconds=... ratio=...
//   textbook_ratio=... <parameters>
// ratio is seconds / floor_seconds: the work between the draws; textbook_ratio is
// seconds / textbook_seconds. The first line, name=generator, times 10^8 draws alone:
// the cursor (seconds), the textbook stream, and Ran2's own step (plain_seconds).
//
//   bench                  the fixed table of workloads
//   bench --reference      the same table with the straightforward algorithms (a full
//                          copy of the community into parents, a scan of all J slots
//                          for vacancies, a linear species search; the urn clearing
//                          all of its table every run, working out p and the
//                          percentages anew and sorting with qsort), for comparison;
//                          the equilibrium workloads have none and are left out
//   bench --observers      the commsim workloads with every hook of the engine on (a
//                          poll every 5 ms, a snapshot every 1000 cycles and a
//                          per-run hook, each doing almost nothing): what the hooks
//                          cost; without this flag no hook is set, as in the programs
//   bench --only NAME      one workload (generator: the generator line alone)
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "stream/ran2_batch.h"
#include "models/commsim/simulation.h"
#include "models/metagen/urn.h"
#include "models/equilibrium.h"
#include "reference_dynamics.h"
#include "reference_urn.h"
#include "scripted_draw.h"
#include "textbook_ran2.h"

using namespace neutralsim;

namespace {
// The processor time of this thread: on a shared machine the time other processes
// hold the processor does not count (the caches they disturb still do).
double thread_seconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

enum class Kind { commsim, metagen, equilibrium };

struct Workload {
    const char* name;
    Kind kind;
    // commsim: J, D, m, icycles on a metacommunity drawn by the urn with meta_theta and
    // meta_J; metagen: theta, J, nruns; equilibrium: nruns communities of J with m and
    // theta, drawn by the equilibrium sampler's loop.
    int32_t J;
    int32_t D;
    float m;
    int32_t icycles;
    float meta_theta;
    int32_t meta_J;
    float theta;
    int32_t nruns;
};

const Workload workloads[] = {
    {"commsim_D1_J1e4", Kind::commsim, 10000, 1, 0.1f, 3000000, 50.0f, 10000, 0, 0},
    {"commsim_D10_J1e3", Kind::commsim, 1000, 10, 0.1f, 1000000, 50.0f, 10000, 0, 0},
    {"commsim_D10_J1e5", Kind::commsim, 100000, 10, 0.1f, 1000000, 50.0f, 10000, 0, 0},
    {"commsim_D10_J1e6", Kind::commsim, 999999, 10, 0.1f, 1000000, 50.0f, 10000, 0, 0},
    {"commsim_D10_J1e7", Kind::commsim, 10000000, 10, 0.1f, 1000000, 50.0f, 10000, 0, 0},
    {"commsim_fill_J1e7", Kind::commsim, 10000000, 10, 0.1f, 0, 50.0f, 10000, 0, 0},
    {"commsim_Dhalf_J1e4", Kind::commsim, 10000, 5000, 0.5f, 200, 50.0f, 10000, 0, 0},
    {"commsim_m0.9_species", Kind::commsim, 10000, 10, 0.9f, 300000, 1000.0f, 100000, 0, 0},
    {"metagen_theta50_J1e5", Kind::metagen, 100000, 0, 0, 0, 0, 0, 50.0f, 5},
    {"metagen_J10_runs1e5", Kind::metagen, 10, 0, 0, 0, 0, 0, 5.0f, 100000},
    {"metagen_theta50_J1e7", Kind::metagen, 10000000, 0, 0, 0, 0, 0, 50.0f, 1},
    {"equilibrium_J100_theta50", Kind::equilibrium, 100, 0, 0.1f, 0, 0, 0, 50.0f, 20000},
    {"equilibrium_J1e5_theta50", Kind::equilibrium, 100000, 0, 0.1f, 0, 0, 0, 50.0f, 10},
};

// A metacommunity as metagen writes it: the mean rank curve of one urn sample.
Metacommunity urn_metacommunity(float theta, int32_t J) {
    UrnTables tables;
    urn_prepare(tables, J, theta);
    Ran2 draw(-17);
    urn_run(tables, draw);
    Metacommunity meta;
    meta.values = urn_rank_means(tables, 1);
    for (const float value : meta.values) meta.total = meta.total + value;
    return meta;
}

// A hot loop's hold on a stream, as the engine takes it: the cursor chosen for this
// processor on the programs' stream, the counting stream itself.
template <class Work>
[[gnu::always_inline]] inline void with_cursor(Ran2& stream, Work&& work) {
    draw_with_hot_cursor(stream, work);
}
template <class Work>
[[gnu::always_inline]] inline void with_cursor(CountingRan2& stream, Work&& work) {
    work(stream);
}

// Hooks that do almost nothing, for --observers.
Observers busy_observers() {
    static double seen = 0;
    Observers observers;
    observers.run_end = [](int32_t, std::span<const float> abundance) { seen = seen + abundance[0]; };
    observers.every_cycles = 1000;
    observers.cycles = [](int32_t, int32_t, std::span<const float> abundance) { seen = seen + abundance[0]; };
    observers.poll = [](const JobStatus& status) { return status.work_done >= 0; };
    return observers;
}

// The programs' own loop of one simulation.
template <class Draw>
void run_commsim(const CommsimParameters& parameters, const SpeciesSampler& sampler, Community& community,
                 const Observers& observers, Draw& stream) {
    JobEvents events(parameters, observers);
    with_cursor(stream, [&](auto& draw) __attribute__((always_inline)) {
        simulate_run(0, parameters, sampler, community, draw, events);
    });
    events.run_ended(0, community.abundance);
}

template <class Draw>
void run_commsim_reference(const Workload& w, ReferenceCommunity& community, Draw& draw) {
    reference_fill(community, draw);
    for (int32_t cycle = 0; cycle < w.icycles; ++cycle) reference_cycle(community, draw);
}

template <class Draw>
void run_metagen(const Workload& w, UrnTables& tables, bool reference, Draw& draw) {
    if (reference) {
        for (int32_t run = 0; run < w.nruns; ++run) {
            std::fill(tables.abundance.begin(), tables.abundance.end(), 0.0f);
            reference_urn_run(tables, w.theta, draw);
        }
        return;
    }
    with_cursor(draw, [&](auto& local) __attribute__((always_inline)) {
        for (int32_t run = 0; run < w.nruns; ++run) urn_run(tables, local);
    });
}

// The equilibrium sampler's loop: communities drawn one after another through one
// cursor.
template <class Draw>
void run_equilibrium(const Workload& w, const EquilibriumModel& model, EquilibriumCommunity& community,
                     Draw& stream) {
    with_cursor(stream, [&](auto& draw) __attribute__((always_inline)) {
        for (int32_t i = 0; i < w.nruns; ++i) draw_equilibrium(model, community, draw);
    });
}

uint32_t bits_of(float value) {
    uint32_t pattern;
    std::memcpy(&pattern, &value, 4);
    return pattern;
}

constexpr int32_t bench_seed = -20261211;
constexpr int repetitions = 7;

// The floors: `draws` values of each stream from bench_seed, every bit used.
uint32_t cursor_floor(long long draws) {
    Ran2 stream(bench_seed);
    uint32_t all = 0;
    draw_with_hot_cursor(stream, [&](auto& draw) __attribute__((always_inline)) {
        for (long long i = 0; i < draws; ++i) all ^= bits_of(draw());
    });
    return all;
}

uint32_t textbook_floor(long long draws) {
    int32_t word = bench_seed;
    uint32_t all = 0;
    for (long long i = 0; i < draws; ++i) all ^= bits_of(textbook::ran2(&word));
    return all;
}

uint32_t plain_floor(long long draws) {
    Ran2 draw(bench_seed);
    uint32_t all = 0;
    for (long long i = 0; i < draws; ++i) all ^= bits_of(draw());
    return all;
}

// The best time of `repetitions` calls of each function, taken in turns.
template <class... Timed>
std::vector<double> best_times(Timed&&... timed) {
    std::vector<double> best(sizeof...(Timed), 1e300);
    for (int repetition = 0; repetition < repetitions; ++repetition) {
        std::size_t i = 0;
        auto time = [&](auto& function) {
            const double start = thread_seconds();
            function();
            best[i] = std::min(best[i], thread_seconds() - start);
            ++i;
        };
        (time(timed), ...);
    }
    return best;
}

// The two floors must agree bit for bit: a textbook stream that drew other values
// would be no floor of this one.
void check_floors(uint32_t cursor_bits, uint32_t textbook_bits) {
    if (cursor_bits == textbook_bits) return;
    std::printf("bench: the textbook stream's values differ from the programs' stream\n");
    std::exit(1);
}

void measure_generator() {
    constexpr long long draws = 100000000;
    uint32_t cursor_bits = 0, textbook_bits = 0, plain_bits = 0;
    const std::vector<double> best = best_times([&] { cursor_bits = cursor_floor(draws); },
                                                [&] { textbook_bits = textbook_floor(draws); },
                                                [&] { plain_bits = plain_floor(draws); });
    check_floors(cursor_bits, textbook_bits);
    check_floors(plain_bits, textbook_bits);
    std::printf("name=generator draws=%lld seconds=%.3f textbook_seconds=%.3f plain_seconds=%.3f "
                "ns_per_draw=%.2f textbook_ns_per_draw=%.2f plain_ns_per_draw=%.2f\n",
                draws, best[0], best[1], best[2], best[0] / draws * 1e9, best[1] / draws * 1e9,
                best[2] / draws * 1e9);
    std::fflush(stdout);
}

// Times one workload; `work(draw)` runs its simulation work (the set-up is done
// before, untimed).
template <class Work>
void measure(const Workload& w, Work&& work) {
    CountingRan2 counting(bench_seed);
    work(counting);
    const long long draws = counting.draws;

    // The machine may be shared: each time is the best of several repetitions.
    uint32_t cursor_bits = 0, textbook_bits = 0;
    const std::vector<double> best = best_times(
        [&] {
            Ran2 draw(bench_seed);
            work(draw);
        },
        [&] { cursor_bits = cursor_floor(draws); }, [&] { textbook_bits = textbook_floor(draws); });
    check_floors(cursor_bits, textbook_bits);
    const double seconds = best[0], floor_seconds = best[1], textbook_seconds = best[2];

    std::printf("name=%s draws=%lld seconds=%.3f floor_seconds=%.3f textbook_seconds=%.3f ratio=%.2f "
                "textbook_ratio=%.2f",
                w.name, draws, seconds, floor_seconds, textbook_seconds, seconds / floor_seconds,
                seconds / textbook_seconds);
    if (w.kind == Kind::metagen)
        std::printf(" theta=%g J=%d nruns=%d\n", static_cast<double>(w.theta), w.J, w.nruns);
    else if (w.kind == Kind::equilibrium)
        std::printf(" J=%d m=%g theta=%g communities=%d\n", w.J, static_cast<double>(w.m),
                    static_cast<double>(w.theta), w.nruns);
    else
        std::printf(" J=%d D=%d m=%g icycles=%d meta_theta=%g meta_J=%d\n", w.J, w.D,
                    static_cast<double>(w.m), w.icycles, static_cast<double>(w.meta_theta), w.meta_J);
    std::fflush(stdout);
}
}  // namespace

int main(int argc, char** argv) {
    bool reference = false, with_observers = false;
    const char* only = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--reference") == 0) {
            reference = true;
        } else if (std::strcmp(argv[i], "--observers") == 0) {
            with_observers = true;
        } else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc) {
            only = argv[++i];
        } else {
            std::printf("usage: bench [--reference | --observers] [--only NAME]\n");
            return 1;
        }
    }
    if (!reference && !with_observers && (only == nullptr || std::strcmp(only, "generator") == 0))
        measure_generator();
    for (Workload w : workloads) {
        if (only != nullptr && std::strcmp(only, w.name) != 0) continue;
        // The straightforward cycle costs O(J): fewer cycles keep it to seconds. The
        // ratio stays comparable, since the floor is the same number of draws.
        if (reference && w.kind == Kind::commsim) w.icycles = std::min<int64_t>(w.icycles, 200000000 / w.J);
        if (with_observers && w.kind != Kind::commsim) continue;
        if (w.kind == Kind::equilibrium) {
            if (reference) continue;  // no straightforward version
            const EquilibriumModel model = equilibrium_with_theta(w.J, w.m, w.theta);
            EquilibriumCommunity community = make_equilibrium_community(model);
            measure(w, [&](auto& draw) { run_equilibrium(w, model, community, draw); });
            continue;
        }
        if (w.kind == Kind::metagen) {
            // The tables are set up once, outside the timing; the runs' draws do not
            // depend on what earlier repetitions left in the sums.
            UrnTables tables;
            urn_prepare(tables, w.J, w.theta);
            measure(w, [&](auto& draw) { run_metagen(w, tables, reference, draw); });
            continue;
        }
        const SpeciesSampler sampler = make_species_sampler(urn_metacommunity(w.meta_theta, w.meta_J));
        if (reference) {
            ReferenceCommunity community;
            community.J = w.J;
            community.D = w.D;
            community.m = w.m;
            community.meta_cumulative = sampler.meta_cumulative;
            community.last_drawable_species = sampler.last_drawable_species;
            measure(w, [&](auto& draw) { run_commsim_reference(w, community, draw); });
        } else {
            // Set up once, outside the timing: each simulation starts with its own fill.
            const CommsimParameters parameters{1, w.icycles, w.J, w.D, w.m};
            Community community = make_community(w.J, w.D, sampler.nspecies);
            const Observers observers = with_observers ? busy_observers() : Observers{};
            measure(w, [&](auto& draw) { run_commsim(parameters, sampler, community, observers, draw); });
        }
    }
    return 0;
}
