#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

// Figures the timed benchmark programs print: the median of alternated rounds
// and the machine's load while they ran.
namespace BenchStats {

inline double Median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t mid = v.size() / 2;
    // An even count has two middles: their mean, not the upper one, which
    // would lean every ratio towards its larger side.
    return v.size() % 2 ? v[mid] : (v[mid - 1] + v[mid]) / 2;
}

// The one-minute load average, or -1 where it cannot be read.
inline double LoadAverage()
{
    double load = -1;
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &load) != 1)
            load = -1;
        std::fclose(f);
    }
    return load;
}

// The smallest (high false) or largest of the figures; 0 for none.
inline double Spread(const std::vector<double>& v, bool high)
{
    return v.empty() ? 0 : high ? *std::max_element(v.begin(), v.end()) : *std::min_element(v.begin(), v.end());
}

// Wall-clock seconds since t.
inline double Since(std::chrono::steady_clock::time_point t)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

} // namespace BenchStats
