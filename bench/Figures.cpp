/*
 * Turns lists of samples into the percentiles and text the sections print, keeping no state.
 */
#include "bench/Figures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace bench {

double percentile(std::vector<double> samples, double fraction) {
    if (samples.empty()) return 0;
    std::sort(samples.begin(), samples.end());
    const auto rank =
        static_cast<std::size_t>(std::ceil(fraction * static_cast<double>(samples.size())));
    // Five samples at 0.5 give rank 3, the middle one at index 2. The clamp makes fraction 0 the
    // smallest sample.
    return samples[std::clamp<std::size_t>(rank, 1, samples.size()) - 1];
}

std::string fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string againstCommand(double ms, double commandMs, const std::string& commandName) {
    return fixed(ms, 2) + " ms = " + fixed(commandMs > 0 ? ms / commandMs : 0, 2) + " × " +
           commandName + " " + fixed(commandMs, 2) + " ms";
}

} // namespace bench
