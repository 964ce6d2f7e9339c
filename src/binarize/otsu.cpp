#include "binarize/binarize.h"

namespace pixwell {

// The threshold t that maximises the between-class variance of the values
// up to t and those above it, n0 * n1 * (mean1 - mean0)^2 (the total count
// squared times the usual normalised form). Counts and sums are exact
// integers; the score is taken in double steps as written. Thresholds with
// one class empty are skipped; of equal scores the smallest t wins (a gap of
// empty values gives equal scores to all its thresholds). A picture of one
// value has no split and takes the diffusion's midpoint, 128.
int32_t otsuThreshold(const uint64_t histogram[256]) {
    uint64_t total = 0;
    uint64_t totalSum = 0;
    for (int32_t value = 0; value < 256; ++value) {
        total += histogram[value];
        totalSum += histogram[value] * static_cast<uint64_t>(value);
    }
    int32_t best = -1;
    double bestScore = 0.0;
    uint64_t lowCount = 0;
    uint64_t lowSum = 0;
    for (int32_t threshold = 0; threshold < 255; ++threshold) {
        lowCount += histogram[threshold];
        lowSum += histogram[threshold] * static_cast<uint64_t>(threshold);
        if (lowCount == 0 || lowCount == total) {
            continue;
        }
        const double low = exactDouble(lowCount);
        const double high = exactDouble(total - lowCount);
        const double lowMean = exactDouble(lowSum) / low;
        const double highMean = exactDouble(totalSum - lowSum) / high;
        const double gap = highMean - lowMean;
        const double score = (low * high) * (gap * gap);
        if (best < 0 || score > bestScore) {
            best = threshold;
            bestScore = score;
        }
    }
    return best < 0 ? 128 : best;
}

}  // namespace pixwell
