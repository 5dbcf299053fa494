#pragma once

// A console reporter that keeps each row's processor time per iteration (the median when
// the row was repeated) and its "ratio" counter, and prints ratios between rows.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace krel::bench {

// A row's name without the repetitions it was run with.
inline std::string RowName(const benchmark::BenchmarkReporter::Run& r) {
    std::string name = r.run_name.str();
    const auto at = name.find("/repeats:");
    return at == std::string::npos ? name : name.substr(0, at);
}

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            // With repetitions the medians stand for the rows.
            const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
            if (median) {
                medians.insert(RowName(r));
            }
            if (!r.error_occurred &&
                (median || (r.run_type == Run::RT_Iteration && !medians.count(RowName(r))))) {
                times[RowName(r)] = r.GetAdjustedCPUTime();
                const auto it = r.counters.find("ratio");
                if (it != r.counters.end()) {
                    paired[RowName(r)] = it->second.value;
                }
            }
        }
    }
    // speed: theirs' time over ours (above 1 is faster); else ours over theirs.
    void Ratio(const std::string& what, const std::string& ours, const std::string& theirs,
               bool speed, const char* goal) const {
        auto a = times.find(ours);
        auto b = times.find(theirs);
        if (a == times.end() || b == times.end() || a->second <= 0 || b->second <= 0) {
            Print(what, nullptr, goal);
            return;
        }
        const double r = speed ? b->second / a->second : a->second / b->second;
        Print(what, &r, goal);
    }
    // A row's own "ratio" counter: as counted with speed, else inverted.
    void InTurnRatio(const std::string& what, const std::string& row, bool speed,
                     const char* goal) const {
        const auto it = paired.find(row);
        if (it == paired.end() || it->second <= 0) {
            Print(what, nullptr, goal);
            return;
        }
        const double r = speed ? it->second : 1.0 / it->second;
        Print(what, &r, goal);
    }

private:
    static void Print(const std::string& what, const double* value, const char* goal) {
        if (value == nullptr) {
            std::printf("  %-62s n/a\n", what.c_str());
        } else {
            std::printf("  %-62s %6.2f  (%s)\n", what.c_str(), *value, goal);
        }
    }
    std::map<std::string, double> times;
    std::map<std::string, double> paired;
    std::set<std::string> medians;
};

} // namespace krel::bench
