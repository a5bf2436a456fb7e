#pragma once

#include <algorithm>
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
    return v[v.size() / 2];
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

} // namespace BenchStats
