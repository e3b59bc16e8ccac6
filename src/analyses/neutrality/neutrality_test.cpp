#include "analyses/neutrality/neutrality_test.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>
#include <string>

#include "core/text.h"
#include "core/poll_clock.h"

namespace neutralsim {

namespace {
int32_t at_rank(std::span<const int32_t> curve, std::size_t r) { return r < curve.size() ? curve[r] : 0; }

void require_simulated(std::size_t count) {
    if (count == 0) throw ParameterError("no simulated communities to compare with", "null");
}

int32_t count_of(std::span<const int32_t> curve, int32_t abundance) {
    return static_cast<int32_t>(std::count(curve.begin(), curve.end(), abundance));
}
}  // namespace

const char* envelope_side_name(EnvelopeSide side) {
    switch (side) {
        case EnvelopeSide::below: return "below";
        case EnvelopeSide::above: return "above";
        default: return "inside";
    }
}

std::vector<int32_t> ranked_curve(std::span<const int32_t> abundances) {
    std::vector<int32_t> ranked;
    for (const int32_t n : abundances)
        if (n > 0) ranked.push_back(n);
    std::sort(ranked.begin(), ranked.end(), std::greater<>());
    return ranked;
}

std::size_t longest_curve(std::span<const int32_t> observed, std::span<const std::vector<int32_t>> simulated) {
    std::size_t ranks = observed.size();
    for (const std::vector<int32_t>& curve : simulated) ranks = std::max(ranks, curve.size());
    return ranks;
}

double sorted_quantile(std::span<const double> sorted, double p) {
    const double h = static_cast<double>(sorted.size() - 1) * p;
    const auto below = static_cast<std::size_t>(std::floor(h));
    if (below + 1 >= sorted.size()) return sorted[sorted.size() - 1];
    return sorted[below] + (h - static_cast<double>(below)) * (sorted[below + 1] - sorted[below]);
}

std::vector<RankQuantiles> rank_quantiles(std::span<const std::vector<int32_t>> simulated,
                                          std::span<const double> probs, std::size_t ranks) {
    require_simulated(simulated.size());
    std::vector<RankQuantiles> rows;
    rows.reserve(ranks);
    std::vector<double> column(simulated.size());
    for (std::size_t r = 0; r < ranks; ++r) {
        double sum = 0.0;
        for (std::size_t i = 0; i < simulated.size(); ++i) {
            column[i] = at_rank(simulated[i], r);
            sum += column[i];
        }
        std::sort(column.begin(), column.end());
        RankQuantiles row{static_cast<int32_t>(r + 1), {}, sum / static_cast<double>(simulated.size())};
        row.quantiles.reserve(probs.size());
        for (const double p : probs) row.quantiles.push_back(sorted_quantile(column, p));
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<EnvelopeRow> rank_envelope(std::span<const int32_t> observed,
                                       std::span<const std::vector<int32_t>> simulated) {
    constexpr double probs[] = {envelope_lower_p, envelope_upper_p};
    const std::vector<RankQuantiles> quantiles = rank_quantiles(simulated, probs, longest_curve(observed, simulated));
    std::vector<EnvelopeRow> rows;
    rows.reserve(quantiles.size());
    for (const RankQuantiles& q : quantiles) {
        EnvelopeRow row;
        row.rank = q.rank;
        row.observed = at_rank(observed, static_cast<std::size_t>(q.rank - 1));
        row.lower = q.quantiles[0];
        row.upper = q.quantiles[1];
        row.mean = q.mean;
        row.side = row.observed < row.lower   ? EnvelopeSide::below
                   : row.observed > row.upper ? EnvelopeSide::above
                                              : EnvelopeSide::inside;
        rows.push_back(row);
    }
    return rows;
}

CurveDeviation curve_deviation(std::span<const int32_t> observed, std::span<const std::vector<int32_t>> simulated) {
    require_simulated(simulated.size());
    const std::size_t ranks = longest_curve(observed, simulated);
    // The mean curve of log(1 + x) over all N + 1 curves, observed included.
    std::vector<double> mean(ranks, 0.0);
    auto add_logs = [&](std::span<const int32_t> curve) {
        for (std::size_t r = 0; r < curve.size(); ++r) mean[r] += std::log1p(static_cast<double>(curve[r]));
    };
    add_logs(observed);
    for (const std::vector<int32_t>& curve : simulated) add_logs(curve);
    const auto curves = static_cast<double>(simulated.size() + 1);
    for (double& value : mean) value /= curves;
    // tail[k]: the part of T from ranks k, k + 1, ... where a curve holds no species.
    std::vector<double> tail(ranks + 1, 0.0);
    for (std::size_t r = ranks; r-- > 0;) tail[r] = tail[r + 1] + mean[r] * mean[r];
    // The same operations for every curve, so identical curves tie exactly.
    auto statistic = [&](std::span<const int32_t> curve) {
        double sum = 0.0;
        for (std::size_t r = 0; r < curve.size(); ++r) {
            const double difference = std::log1p(static_cast<double>(curve[r])) - mean[r];
            sum += difference * difference;
        }
        return sum + tail[curve.size()];
    };
    CurveDeviation result{};
    result.observed = statistic(observed);
    int64_t as_large = 0;
    double sum = 0.0;
    for (const std::vector<int32_t>& curve : simulated) {
        const double t = statistic(curve);
        sum += t;
        as_large += t >= result.observed;
    }
    result.simulated_mean = sum / static_cast<double>(simulated.size());
    result.p_value = static_cast<double>(1 + as_large) / curves;
    return result;
}

CountComparison compare_count(int32_t observed, std::span<const int32_t> simulated) {
    require_simulated(simulated.size());
    const auto n = static_cast<double>(simulated.size());
    std::vector<double> sorted(simulated.begin(), simulated.end());
    std::sort(sorted.begin(), sorted.end());
    CountComparison result{};
    result.observed = observed;
    double sum = 0.0;
    for (const double x : sorted) sum += x;
    result.mean = sum / n;
    double squares = 0.0;
    for (const double x : sorted) squares += (x - result.mean) * (x - result.mean);
    result.sd = simulated.size() > 1 ? std::sqrt(squares / (n - 1.0)) : 0.0;
    result.lower = sorted_quantile(sorted, envelope_lower_p);
    result.upper = sorted_quantile(sorted, envelope_upper_p);
    int64_t at_most = 0, at_least = 0;
    for (const int32_t x : simulated) {
        at_most += x <= observed;
        at_least += x >= observed;
    }
    result.p_value = std::min(1.0, 2.0 * static_cast<double>(1 + std::min(at_most, at_least)) / (n + 1.0));
    return result;
}

int32_t observed_individuals(std::span<const int32_t> abundances) {
    int64_t total = 0;
    for (std::size_t i = 0; i < abundances.size(); ++i) {
        if (abundances[i] < 0)
            throw DataError("abundances: value " + std::to_string(i + 1) + " (" + std::to_string(abundances[i]) +
                                ") is negative",
                            "abundances", std::to_string(i + 1));
        total += abundances[i];
    }
    if (total == 0) throw DataError("abundances: no individuals; at least one species must be present", "abundances");
    if (total > equilibrium_max_individuals)
        throw DataError("abundances: " + std::to_string(total) + " individuals in all, more than " +
                            std::to_string(equilibrium_max_individuals),
                        "abundances");
    return static_cast<int32_t>(total);
}

namespace {
// The observed curve of J individuals against the simulated curves: the whole test
// once the null communities are at hand.
NeutralityTest compare_with_null(int32_t J, const std::vector<int32_t>& observed,
                                 std::span<const std::vector<int32_t>> simulated) {
    NeutralityTest test;
    test.J = J;
    test.species = static_cast<int32_t>(observed.size());
    test.sims = static_cast<int32_t>(simulated.size());
    test.envelope = rank_envelope(observed, simulated);
    for (const EnvelopeRow& row : test.envelope) {
        test.ranks_below += row.side == EnvelopeSide::below;
        test.ranks_above += row.side == EnvelopeSide::above;
    }
    test.deviation = curve_deviation(observed, simulated);
    std::vector<int32_t> richness, singletons;
    for (const std::vector<int32_t>& curve : simulated) {
        richness.push_back(static_cast<int32_t>(curve.size()));
        singletons.push_back(count_of(curve, 1));
    }
    test.richness = compare_count(test.species, richness);
    test.singletons = compare_count(count_of(observed, 1), singletons);
    return test;
}
}  // namespace

NeutralityTest neutrality_test(std::span<const int32_t> abundances, const EquilibriumModel& model,
                               const NeutralityTestOptions& options, const Observers& observers) {
    const int32_t J = observed_individuals(abundances);
    if (J != model.J)
        throw DataError("abundances: " + std::to_string(J) + " individuals, but the null model draws " +
                            std::to_string(model.J),
                        "abundances");
    if (options.sims < 1)
        throw parameter_fault("sims", "sims", whole_number_range(1, INT32_MAX), std::to_string(options.sims));

    std::vector<std::vector<int32_t>> simulated;
    simulated.reserve(static_cast<std::size_t>(options.sims));
    EquilibriumSampler sampler(model, options.seed);
    PollClock clock(observers.poll_seconds, static_cast<bool>(observers.poll));
    for (int32_t i = 0; i < options.sims; ++i) {
        simulated.push_back(ranked_abundances(sampler.next()));
        const int64_t done = i + 1;
        if (!clock.due(done)) continue;
        clock.look(done);
        if (!observers.poll(JobStatus{done, options.sims, i + 1, options.sims})) throw Cancelled();
    }
    return compare_with_null(J, ranked_curve(abundances), simulated);
}

NeutralityTest neutrality_test_against(std::span<const int32_t> abundances,
                                       std::span<const std::vector<int32_t>> simulated) {
    const int32_t J = observed_individuals(abundances);
    require_simulated(simulated.size());
    for (std::size_t i = 0; i < simulated.size(); ++i) {
        int64_t total = 0;
        for (const int32_t n : simulated[i]) total += n;
        if (total != J)
            throw DataError("abundances: " + std::to_string(J) + " individuals, but null community " +
                                std::to_string(i + 1) + " holds " + std::to_string(total),
                            "abundances", std::to_string(i + 1));
    }
    return compare_with_null(J, ranked_curve(abundances), simulated);
}

NeutralityTest neutrality_test(std::span<const int32_t> abundances, double theta, double m,
                               const NeutralityTestOptions& options, const Observers& observers) {
    return neutrality_test(abundances, equilibrium_with_theta(observed_individuals(abundances), m, theta), options,
                           observers);
}

}  // namespace neutralsim
