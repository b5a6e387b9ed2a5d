/*
 * RateCollector passes each batch of runs on to the console reporter and records each run's
 * bytes_per_second counter under its benchmark name. printComparisons then looks up two names per
 * row, divides their rates and flags each row whose ratio falls below that row's target.
 */
#include "BenchTable.h"

#include <cstdio>

namespace Bench {

void RateCollector::ReportRuns(const std::vector<Run>& runs) {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
        auto it = run.counters.find("bytes_per_second");
        // Runs without the counter are not recorded, and a later run with the same name overwrites
        // the earlier rate.
        if (it != run.counters.end())
            m_rates[run.benchmark_name()] = it->second.value;
    }
}

double RateCollector::megabytesPerSecond(const std::string& name) const {
    auto it = m_rates.find(name);
    return it == m_rates.end() ? 0.0 : it->second / 1e6;
}

int printComparisons(const RateCollector& rates, const std::vector<Comparison>& rows) {
    int missed = 0;
    std::printf("\n%-34s %10s  %-30s %10s %7s %7s\n", "ours", "MB/s", "reference", "MB/s", "ratio",
                "target");
    for (const auto& row : rows) {
        double ours = rates.megabytesPerSecond(row.ours);
        double ref = rates.megabytesPerSecond(row.reference);
        // A missing or zero reference gives a ratio of 0, so that row is missed unless its target
        // is 0.
        double ratio = ref > 0 ? ours / ref : 0;
        bool met = ratio >= row.target;
        missed += met ? 0 : 1;
        std::printf("%-34s %10.1f  %-30s %10.1f %7.2f %6.2f%s\n", row.ours.c_str(), ours,
                    row.reference.c_str(), ref, ratio, row.target, met ? "" : "  MISSED");
    }
    return missed;
}

} // namespace Bench
