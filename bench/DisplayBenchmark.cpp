// DisplayBenchmark: times each display mode (columns, box, csv, markdown)
// on one table of 40,000 rows and five text columns, as a 200 x 200 cross
// product gives, side by side in one run, written into a stream that drops
// the text.
#include <benchmark/benchmark.h>
#include <dbms/Relation.h>
#include <dbms/TableDisplay.h>

#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

namespace {

using namespace dbms;

class DroppingBuffer : public std::streambuf {
protected:
    int_type overflow(int_type ch) override { return traits_type::not_eof(ch); }
    std::streamsize xsputn(const char* /*text*/, std::streamsize count) override { return count; }
};

Relation wideTable() {
    std::vector<Attribute> columns;
    for (const char* name : {"Breakfast", "Lunch", "Dinner", "Dessert", "Midnight Snack"}) {
        Attribute column(name, "VARCHAR(20)", false);
        for (int row = 0; row < 40'000; ++row)
            column.addCell(std::string("cell-") + std::to_string(row % 977) + "-caf\xc3\xa9");
        columns.push_back(std::move(column));
    }
    return Relation("TEMP", std::move(columns));
}

void BM_Display(benchmark::State& state) {
    static const Relation table = wideTable();
    Options options;
    options.displayMode = static_cast<DisplayMode>(state.range(0));
    DroppingBuffer dropping;
    std::ostream out(&dropping);
    for (auto _ : state) displayTable(table, options, out, nullptr);
    state.SetItemsProcessed(state.iterations() * 40'000);
}
BENCHMARK(BM_Display)
    ->ArgName("mode")
    ->Arg(static_cast<int>(DisplayMode::columns))
    ->Arg(static_cast<int>(DisplayMode::box))
    ->Arg(static_cast<int>(DisplayMode::csv))
    ->Arg(static_cast<int>(DisplayMode::markdown));

}  // namespace

BENCHMARK_MAIN();
