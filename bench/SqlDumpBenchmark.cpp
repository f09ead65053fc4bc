// SqlDumpBenchmark: times the SQL dump of one table whose columns all bear
// the same name, and of as many tables of one name, at growing counts; the
// fitted complexity shows whether the suffixes "_2", "_3", ... the dump
// gives out stay linear in the number of repeats.
#include <benchmark/benchmark.h>
#include <dbms/DBEngine.h>
#include <dbms/SqlDump.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace dbms;

std::string dumpOf(const DBEngine& engine) {
    std::ostringstream out;
    if (!writeSqlDump(engine, out).ok()) std::abort();
    return out.str();
}

void BM_DumpRepeatedColumnNames(benchmark::State& state) {
    DBEngine engine;
    engine.createTable("T",
                       std::vector<Attribute>(static_cast<size_t>(state.range(0)), Attribute("a", "INTEGER", false)));
    for (auto _ : state) benchmark::DoNotOptimize(dumpOf(engine));
    state.SetComplexityN(state.range(0));
}
// Up to the 1600 columns the dump writes (PostgreSQL's most).
BENCHMARK(BM_DumpRepeatedColumnNames)->RangeMultiplier(2)->Range(100, 1'600)->Complexity(benchmark::oN);

void BM_DumpRepeatedTableNames(benchmark::State& state) {
    DBEngine engine;
    for (int64_t i = 0; i < state.range(0); ++i) engine.createTable("t", {Attribute("c", "INTEGER", false)});
    for (auto _ : state) benchmark::DoNotOptimize(dumpOf(engine));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_DumpRepeatedTableNames)->RangeMultiplier(4)->Range(2'000, 128'000)->Complexity(benchmark::oN);

}  // namespace

BENCHMARK_MAIN();
