#include "analyses/calibration/global_envelope.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numeric>
#include <string>

#include "neutralsim/errors.h"

namespace neutralsim {

namespace {
void check_curves(std::span<const std::vector<double>> curves, double alpha) {
    if (curves.size() < 2)
        throw ParameterError("curves: the observed curve and at least one drawn under the null are needed", "curves",
                             std::to_string(curves.size()));
    const std::size_t points = curves[0].size();
    if (points == 0) throw ParameterError("curves: a curve needs at least one point", "curves", "0");
    for (std::size_t i = 1; i < curves.size(); ++i)
        if (curves[i].size() != points)
            throw ParameterError("curves: curve " + std::to_string(i + 1) + " has " +
                                     std::to_string(curves[i].size()) + " points, the observed one " +
                                     std::to_string(points),
                                 "curves", std::to_string(curves[i].size()));
    if (!(alpha > 0.0 && alpha < 1.0))
        throw ParameterError("alpha: expected a number above 0 and below 1, got " + std::to_string(alpha), "alpha",
                             std::to_string(alpha));
}

// The pointwise ranks of every curve, sorted increasingly: rank_vectors[i] is curve i's.
std::vector<std::vector<int32_t>> sorted_rank_vectors(std::span<const std::vector<double>> curves) {
    const std::size_t s = curves.size(), points = curves[0].size();
    std::vector<std::vector<int32_t>> ranks(s, std::vector<int32_t>(points));
    std::vector<std::size_t> order(s);
    for (std::size_t r = 0; r < points; ++r) {
        std::iota(order.begin(), order.end(), std::size_t{0});
        std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return curves[a][r] < curves[b][r]; });
        // A block of equal values [first, last): each counts the whole block from either
        // side, #{<=} = last and #{>=} = s - first.
        for (std::size_t first = 0; first < s;) {
            std::size_t last = first + 1;
            while (last < s && curves[order[last]][r] == curves[order[first]][r]) ++last;
            const auto extreme = static_cast<int32_t>(std::min(last, s - first));
            for (std::size_t k = first; k < last; ++k) ranks[order[k]][r] = extreme;
            first = last;
        }
    }
    for (std::vector<int32_t>& vector : ranks) std::sort(vector.begin(), vector.end());
    return ranks;
}
}  // namespace

GlobalEnvelope extreme_rank_envelope(std::span<const std::vector<double>> curves, double alpha) {
    check_curves(curves, alpha);
    const std::size_t s = curves.size(), points = curves[0].size();
    const std::vector<std::vector<int32_t>> ranks = sorted_rank_vectors(curves);

    // Curves from the most extreme (lexicographically smallest rank vector) to the least.
    std::vector<std::size_t> order(s);
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return ranks[a] < ranks[b]; });
    // at_least_as_extreme[i] = s e_i: the curves whose vector is <= curve i's.
    std::vector<std::size_t> at_least_as_extreme(s);
    for (std::size_t first = 0; first < s;) {
        std::size_t last = first + 1;
        while (last < s && ranks[order[last]] == ranks[order[first]]) ++last;
        for (std::size_t k = first; k < last; ++k) at_least_as_extreme[order[k]] = last;
        first = last;
    }

    GlobalEnvelope envelope;
    envelope.alpha = alpha;
    envelope.p_value = static_cast<double>(at_least_as_extreme[0]) / static_cast<double>(s);
    // e_alpha: the largest measure with at most alpha s curves strictly below it. Curves
    // strictly below a block are those before it in `order`, so walk the blocks while
    // their start stays within alpha s.
    const double allowed = alpha * static_cast<double>(s);
    std::size_t kept_from = 0;  // the first position in `order` of the block at e_alpha
    for (std::size_t first = 0; first < s;) {
        if (static_cast<double>(first) > allowed) break;
        kept_from = first;
        first = at_least_as_extreme[order[first]];
    }
    envelope.curves_outside = static_cast<int32_t>(kept_from);
    envelope.lower.assign(points, 0.0);
    envelope.upper.assign(points, 0.0);
    for (std::size_t r = 0; r < points; ++r) {
        double low = curves[order[kept_from]][r], high = low;
        for (std::size_t k = kept_from + 1; k < s; ++k) {
            low = std::min(low, curves[order[k]][r]);
            high = std::max(high, curves[order[k]][r]);
        }
        envelope.lower[r] = low;
        envelope.upper[r] = high;
    }
    return envelope;
}

}  // namespace neutralsim
