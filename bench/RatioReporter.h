// The console output of a benchmark run, keeping the real time of each benchmark (the median
// when repeated) so that the run can end with ratios between rows measured side by side.
#pragma once

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}

    void ReportRuns(const std::vector<Run> &runs) override {
        // With --benchmark_repetitions the median of the repetitions is used.
        for (const Run &run : runs) {
            if (run.error_occurred)
                continue;
            if (run.run_type == Run::RT_Iteration && !medians_.count(run.run_name.str()))
                times_[run.run_name.str()] = run.GetAdjustedRealTime();
            else if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                medians_[run.run_name.str()] = times_[run.run_name.str()] =
                    run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // The real time of a benchmark in its unit (the median when repeated); 0 when it did not run.
    double time(const char *name) const {
        auto found = times_.find(name);
        return found == times_.end() ? 0 : found->second;
    }

    // Prints measured / reference and whether it is within the target.
    void printRatio(const char *measured, const char *reference, double target = 1.5) const {
        auto m = times_.find(measured);
        auto r = times_.find(reference);
        if (m == times_.end() || r == times_.end() || r->second <= 0)
            return;
        double ratio = m->second / r->second;
        std::printf("%s / %s = %.2f (target at most %.2f: %s)\n", measured, reference, ratio,
                    target, ratio <= target ? "met" : "NOT met");
    }

private:
    std::map<std::string, double> times_;
    std::map<std::string, double> medians_;
};
