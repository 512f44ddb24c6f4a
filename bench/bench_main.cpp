// The benchmark programs' entry: Google Benchmark's console output, then for each kernel
// measured at several levels the time ratio of SSE2 to AVX2 (above 1 when AVX2 is faster).
// CPU time, not wall time: on a busy machine it is the steadier of the two.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

class LevelRatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.error_occurred || r.iterations <= 0) continue;
            if (r.run_type == Run::RT_Iteration && !medians.count(r.run_name.str())) {
                seconds[r.run_name.str()] = r.cpu_accumulated_time / (double)r.iterations;
            } else if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median") {
                // With repetitions, the median stands for them all.
                medians.insert(r.run_name.str());
                seconds[r.run_name.str()] = r.cpu_accumulated_time / (double)r.iterations;
            }
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        bool header = false;
        for (const auto& [name, t] : seconds) {
            // The level is a part of the name of its own: "Table/BlitAdd8to8/avx2",
            // "BM_SceneFrame/avx2/scene:1".
            const size_t at = name.find("/avx2");
            if (at == std::string::npos || (at + 5 < name.size() && name[at + 5] != '/')) continue;
            std::string sse2Name = name, base = name;
            sse2Name.replace(at, 5, "/sse2");
            base.erase(at, 5);
            auto sse2 = seconds.find(sse2Name);
            if (sse2 == seconds.end() || t <= 0) continue;
            if (!header) {
                printf("\n%-60s %10s\n", "CPU time ratio", "sse2/avx2");
                header = true;
            }
            printf("%-60s %10.2f\n", base.c_str(), sse2->second / t);
        }
        fflush(stdout);
    }

  private:
    std::map<std::string, double> seconds; // per iteration, by name without the aggregate
    std::set<std::string> medians;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    LevelRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
