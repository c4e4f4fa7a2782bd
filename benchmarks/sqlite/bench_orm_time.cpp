// Reading a stored date-time, as the alarm list does twice per row: the
// unit's own form through time_from_text beside Boost's string parser on the
// same text, so the saving reads as a ratio.
#include "kestrim7/sqlite/orm_time.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <benchmark/benchmark.h>

#include <string>

namespace {

const std::string kWhole = "2024-01-02 10:00:01";
const std::string kFraction = "2024-01-02 10:00:01.500000";

void BM_TimeFromText(benchmark::State& state, const std::string& text)
{
    for (auto _ : state) benchmark::DoNotOptimize(orm::time_from_text(text));
}
BENCHMARK_CAPTURE(BM_TimeFromText, whole_seconds, kWhole);
BENCHMARK_CAPTURE(BM_TimeFromText, fraction, kFraction);

void BM_BoostTimeFromString(benchmark::State& state, const std::string& text)
{
    for (auto _ : state) benchmark::DoNotOptimize(boost::posix_time::time_from_string(text));
}
BENCHMARK_CAPTURE(BM_BoostTimeFromString, whole_seconds, kWhole);
BENCHMARK_CAPTURE(BM_BoostTimeFromString, fraction, kFraction);

}  // namespace

BENCHMARK_MAIN();
