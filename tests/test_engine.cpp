// The engine's public interface: the same numbers as the programs for the same answers,
// parameter faults with the programs' messages, independence of jobs in one process,
// the observers and cancellation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "neutralsim/errors.h"
#include "neutralsim/metacommunity.h"
#include "reader_outcomes.h"
#include "models/commsim/totals.h"
#include "models/job_state.h"
#include "neutralsim/commsim.h"
#include "neutralsim/metagen.h"
#include "text_stream.h"

using namespace neutralsim;


namespace {
const std::string e2e = std::string(NEUTRAL_SOURCE_DIR) + "/tests/e2e/";

std::vector<std::string> words_of(const std::string& path) {
    std::istringstream in(contents_of(path));
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

std::vector<float> metacommunity_of(const std::string& path) {
    std::FILE* in = std::fopen(path.c_str(), "r");
    EXPECT_NE(in, nullptr) << path;
    Metacommunity meta;
    std::string fault;
    EXPECT_TRUE(try_read_metacommunity(in, meta, fault)) << fault;
    std::fclose(in);
    return meta.values;
}

// The answers of an end-to-end case of commsim, as the engine takes them.
struct CommsimCase {
    CommsimParameters parameters;
    int32_t seed;
    std::string meta_name, out_name;
};

CommsimCase commsim_case(const std::string& name) {
    const std::vector<std::string> w = words_of(e2e + "commsim/" + name + "/answers");
    return {{std::stoi(w[0]), std::stoi(w[1]), std::stoi(w[2]), std::stoi(w[3]), std::stof(w[4])},
            std::stoi(w[5]), w[6], w[7]};
}

ReportTables run_case(const CommsimCase& c, const std::vector<float>& meta, const Observers& observers = {}) {
    LocalSimulations job(c.parameters, meta, {.seed = c.seed});
    return job.run(observers);
}

void expect_same_rows(const std::vector<TableRow>& a, const std::vector<TableRow>& b) {
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].x, b[i].x);
        EXPECT_EQ(a[i].mean, b[i].mean) << "row " << a[i].x;
        // a not-a-number variance equals nothing, not even itself
        if (!std::isnan(a[i].var) || !std::isnan(b[i].var)) {
            EXPECT_EQ(a[i].var, b[i].var) << "row " << a[i].x;
        }
    }
}

void expect_same_tables(const ReportTables& a, const ReportTables& b) {
    expect_same_rows(a.rank_rows, b.rank_rows);
    expect_same_rows(a.class_rows, b.class_rows);
    expect_same_rows(a.octave_rows, b.octave_rows);
}
}  // namespace

// For the answers of the programs' end-to-end cases, the engine's numbers written as
// the programs write them are the programs' files, byte for byte.
TEST(Engine, LocalSimulationsGiveTheProgramsReports) {
    for (const char* name : {"basic", "basic-seed-minus-7", "basic-meta-times-4", "one-run", "all-die-all-immigrants",
                             "no-deaths-no-cycles", "one-species", "zero-weight-and-crlf", "no-runs"}) {
        const CommsimCase c = commsim_case(name);
        const std::string dir = e2e + "commsim/" + name;
        const ReportTables tables = run_case(c, metacommunity_of(dir + "/given/" + c.meta_name));
        const std::string report = written_by(
            [&](std::FILE* out) { return write_report(out, c.parameters, tables, c.meta_name.c_str()); });
        EXPECT_EQ(report, contents_of(dir + "/expected/" + c.out_name)) << name;
    }
}

TEST(Engine, MetacommunityDrawsGiveTheProgramsFiles) {
    for (const char* name : {"typical-seed-12345", "typical-seed-minus-12345", "theta-zero", "one-individual",
                             "two-individuals-seed-minus-1", "theta-minus-half-as-zero", "no-runs"}) {
        const std::string dir = e2e + "metagen/" + name;
        const std::vector<std::string> w = words_of(dir + "/answers");
        MetacommunityDraw job({std::stof(w[0]), std::stoi(w[1]), std::stoi(w[2])}, {.seed = std::stoi(w[3])});
        const std::vector<float> values = job.run();
        const std::string file = written_by([&](std::FILE* out) {
            return write_metacommunity(out, static_cast<int32_t>(values.size()), values.data());
        });
        EXPECT_EQ(file, contents_of(dir + "/expected/" + w[4])) << name;
    }
}

// A bad parameter is an exception carrying the line the program prints for the same
// answer (its end-to-end case), never an exit.
TEST(Engine, ParameterFaultsCarryTheProgramsMessages) {
    const std::vector<float> meta = {40, 30, 20, 10};
    for (const auto& [name, subject] : {std::pair{"size-zero", "J"}, {"size-above-limit", "J"},
                                        {"more-deaths-than-individuals", "D"}, {"all-die-without-immigrants", "D"},
                                        {"m-not-finite", "m"}}) {
        const std::string dir = e2e + "commsim/" + name;
        const std::string stdout_text = contents_of(dir + "/stdout");
        const std::string last_line = stdout_text.substr(stdout_text.rfind('\n', stdout_text.size() - 2) + 1);
        // The answers up to the refused one; the rest as in the case.
        const std::vector<std::string> w = words_of(dir + "/answers");
        CommsimParameters p{std::stoi(w[0]), std::stoi(w[1]), std::stoi(w[2]), std::stoi(w[3]), std::stof(w[4])};
        try {
            LocalSimulations job(p, meta, {.seed = 1});
            ADD_FAILURE() << name << ": accepted";
        } catch (const ParameterError& error) {
            EXPECT_EQ(std::string(error.what()) + "\n", last_line) << name;
            EXPECT_EQ(error.subject(), subject) << name;
        }
    }
    for (const auto& [name, subject] :
         {std::pair{"individuals-zero", "J"}, {"individuals-above-2-to-24", "J"}, {"theta-below-minus-1", "theta"}}) {
        const std::string dir = e2e + "metagen/" + name;
        const std::string stdout_text = contents_of(dir + "/stdout");
        const std::string last_line = stdout_text.substr(stdout_text.rfind('\n', stdout_text.size() - 2) + 1);
        const std::vector<std::string> w = words_of(dir + "/answers");
        try {
            MetacommunityDraw job({std::stof(w[0]), std::stoi(w[1]), 3}, {.seed = 5});
            ADD_FAILURE() << name << ": accepted";
        } catch (const ParameterError& error) {
            EXPECT_EQ(std::string(error.what()) + "\n", last_line) << name;
            EXPECT_EQ(error.subject(), subject) << name;
        }
    }
}

TEST(Engine, BadMetacommunitiesAreRefusedWithTheReadersWords) {
    const CommsimParameters p{2, 10, 20, 2, 0.1f};
    const struct {
        std::vector<float> values;
        const char* message;
    } cases[] = {
        {{}, "metacommunity has no values; it needs at least one species"},
        {{1, -1, 2}, "metacommunity has value 2 \"-1\", which is negative"},
        {{1, NAN}, "metacommunity has value 2 \"nan\", which is not finite"},
        {{INFINITY}, "metacommunity has value 1 \"inf\", which is not finite"},
        {{0, 0}, "metacommunity has values that add up to 0; at least one must be above 0"},
        {{3e38f, 3e38f}, "metacommunity has values whose total is too large for single precision (above 3.4e38)"},
    };
    for (const auto& c : cases) {
        try {
            LocalSimulations job(p, c.values, {.seed = 1});
            ADD_FAILURE() << c.message << ": accepted";
        } catch (const DataError& error) {
            EXPECT_STREQ(error.what(), c.message);
            EXPECT_EQ(error.subject(), "metacommunity");
        }
    }
}

// Jobs share nothing: one run inside another's hook, or two at once on two threads,
// give the totals each gives alone in a process of its own.
TEST(Engine, InterleavedJobsGiveTheirOwnResults) {
    const std::vector<float> meta = metacommunity_of(e2e + "commsim/basic/given/meta.txt");
    const CommsimCase a = commsim_case("basic"), b = commsim_case("basic-seed-minus-7");
    const ReportTables alone_a = run_case(a, meta), alone_b = run_case(b, meta);

    LocalSimulations outer(a.parameters, meta, {.seed = a.seed});
    ReportTables nested_b;
    Observers observers;
    observers.run_end = [&](int32_t run, std::span<const float>) {
        if (run == 1) nested_b = run_case(b, meta);  // between the outer job's runs
    };
    expect_same_tables(outer.run(observers), alone_a);
    expect_same_tables(nested_b, alone_b);

    ReportTables threaded_a, threaded_b;
    std::thread first([&] { threaded_a = run_case(a, meta); });
    std::thread second([&] { threaded_b = run_case(b, meta); });
    first.join();
    second.join();
    expect_same_tables(threaded_a, alone_a);
    expect_same_tables(threaded_b, alone_b);
}

// The per-run hook sees exactly the abundances the statistics tallied: tallied again
// from what the hook saw, they give the job's totals. The snapshots come after the
// fill and every k cycles, the last one being the final community. No hook changes a
// result.
TEST(Engine, ObserversSeeWhatTheStatisticsSee) {
    const std::vector<float> meta = metacommunity_of(e2e + "commsim/basic/given/meta.txt");
    const CommsimCase c = commsim_case("basic");  // 3 runs of 200 cycles, J = 50
    const int32_t every = 40;

    LocalSimulations job(c.parameters, meta, {.seed = c.seed});
    std::vector<std::vector<float>> finals, last_snapshots(c.parameters.nruns);
    std::vector<std::pair<int32_t, int32_t>> snapshot_times;
    int64_t polls = 0, last_work = 0;
    Observers observers;
    observers.run_end = [&](int32_t, std::span<const float> abundance) {
        finals.emplace_back(abundance.begin(), abundance.end());
    };
    observers.every_cycles = every;
    observers.cycles = [&](int32_t run, int32_t cycle, std::span<const float> abundance) {
        snapshot_times.emplace_back(run, cycle);
        last_snapshots[run].assign(abundance.begin(), abundance.end());
        float individuals = 0;
        for (const float n : abundance) individuals += n;
        EXPECT_EQ(individuals, c.parameters.J) << "a snapshot inside a cycle";
    };
    observers.poll_seconds = 0.0;  // poll at every chance
    observers.poll = [&](const JobStatus& status) {
        EXPECT_GT(status.work_done, last_work);
        EXPECT_LE(status.work_done, status.total_work);
        last_work = status.work_done;
        ++polls;
        return true;
    };
    job.run(observers);

    Community community = make_community(c.parameters.J, c.parameters.D, job.nspecies());
    RunTallies tallies = make_run_tallies(job.nspecies(), c.parameters.J);
    RunTotals<float> totals = make_run_totals<float>(job.nspecies(), c.parameters.J);
    const RunTotals<float>& job_totals = JobInternals::state(job).totals;
    ASSERT_EQ(finals.size(), 3u);
    for (const std::vector<float>& abundance : finals) {
        community.abundance = abundance;
        add_run_statistics(community, tallies, totals);
    }
    EXPECT_EQ(totals.rank_sum, job_totals.rank_sum);
    EXPECT_EQ(totals.class_sumsq, job_totals.class_sumsq);
    EXPECT_EQ(totals.octave_sum, job_totals.octave_sum);

    std::vector<std::pair<int32_t, int32_t>> expected_times;
    for (int32_t run = 0; run < 3; ++run)
        for (int32_t cycle = 0; cycle <= 200; cycle += every) expected_times.emplace_back(run, cycle);
    EXPECT_EQ(snapshot_times, expected_times);
    for (int32_t run = 0; run < 3; ++run) EXPECT_EQ(last_snapshots[run], finals[run]);
    EXPECT_GT(polls, 100);
    EXPECT_EQ(last_work, 3 * 201);

    expect_same_tables(job.tables(), run_case(c, meta));
}

// A poll that says stop ends the job with Cancelled, between cycles; the job then
// has no result and cannot run again.
TEST(Engine, CancellationStopsTheJobAndLeavesNoResult) {
    const std::vector<float> meta = {5, 4, 3, 2, 1};
    LocalSimulations job({1000, 1000000, 1000, 10, 0.1f}, meta, {.seed = 3});
    int64_t polls = 0;
    Observers observers;
    observers.poll = [&](const JobStatus&) { return ++polls < 5; };
    EXPECT_THROW(job.run(observers), Cancelled);
    EXPECT_EQ(polls, 5);
    EXPECT_THROW(job.tables(), std::logic_error);
    EXPECT_THROW(job.run(), std::logic_error);

    MetacommunityDraw draw({50.0f, 1 << 22, 1000}, {.seed = 3});
    EXPECT_THROW(draw.run(observers), Cancelled);
    EXPECT_THROW(draw.values(), std::logic_error);
}

// Double sums: the same rows as the single sums, with means within single precision.
TEST(Engine, DoubleSumsAgreeWithSingleSumsOnShortJobs) {
    const std::vector<float> meta = metacommunity_of(e2e + "commsim/basic/given/meta.txt");
    const CommsimCase c = commsim_case("basic");
    LocalSimulations single(c.parameters, meta, {.seed = c.seed}),
        wide(c.parameters, meta, {.seed = c.seed, .double_sums = true});
    const ReportTables a = single.run(), b = wide.run();
    EXPECT_TRUE(wide.options().double_sums);
    EXPECT_TRUE(JobInternals::state(wide).totals.rank_sum.empty());
    for (const auto& [single_rows, wide_rows] : {std::pair{a.rank_rows, b.rank_rows}, std::pair{a.class_rows, b.class_rows},
                                                 std::pair{a.octave_rows, b.octave_rows}}) {
        ASSERT_EQ(single_rows.size(), wide_rows.size());
        for (std::size_t i = 0; i < single_rows.size(); ++i) {
            EXPECT_EQ(single_rows[i].x, wide_rows[i].x);
            EXPECT_NEAR(single_rows[i].mean, wide_rows[i].mean, 1e-6 * wide_rows[i].mean);
        }
    }
    EXPECT_TRUE(JobInternals::state(single).stream == JobInternals::state(wide).stream);  // the same draws
}
