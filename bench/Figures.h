#pragma once

#include <string>
#include <vector>

namespace bench {

// The value below which `fraction` of the samples lie (nearest rank); 0 for no samples.
double percentile(std::vector<double> samples, double fraction);
inline double median(const std::vector<double>& samples) {
    return percentile(samples, 0.5);
}

// A number with `decimals` digits after the point.
std::string fixed(double value, int decimals);

// "3.9 ms = 1.12 × dd 3.5 ms": a time and its ratio to the bare command's.
std::string againstCommand(double ms, double commandMs, const std::string& commandName);

} // namespace bench
