// Collects Google Benchmark results and prints throughput ratios against reference lines.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace Bench {

// A console reporter that also remembers bytes per second by benchmark name.
class RateCollector final : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override;
    // MB/s (10^6 bytes) of a benchmark, or 0 if it did not run.
    double megabytesPerSecond(const std::string& name) const;

private:
    std::map<std::string, double> m_rates;
};

struct Comparison {
    std::string ours;
    std::string reference;
    double target; // minimum ratio ours / reference
};

// Prints one line per comparison; returns the number of targets missed.
int printComparisons(const RateCollector& rates, const std::vector<Comparison>& rows);

} // namespace Bench
