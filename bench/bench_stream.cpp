// Reading through the stream layer: the path every loader takes for its fields.
#include <benchmark/benchmark.h>

#include <vector>

#include "vantel/vantel.h"

static void BM_StreamReadLE32(benchmark::State& state) {
    std::vector<uint8_t> bytes(1 << 16, 0x5a);
    VTResource res{};
    res.data = bytes.data();
    res.size = (uint32_t)bytes.size();
    res.ops = &vtMemOps;
    for (auto _ : state) {
        vtfSeek(&res, 0, SEEK_SET);
        uint32_t v, sum = 0;
        while (vtfReadLE32(&res, &v)) sum += v;
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)bytes.size());
}
BENCHMARK(BM_StreamReadLE32);
