// HashStable, HashStable_Generic and Lift end to end through the loaded
// library: 10,000 small items of the shape the compiler derives them on, and
// one enum of 1,000 variants.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "host/host.h"

namespace qarn {
namespace {

// Builds S0 to S9999, which differ only in their number. Each has a lifetime, a type parameter and
// four fields: one projected, one ignored and two without an attribute.
std::vector<std::string> small_item_sources() {
  std::vector<std::string> out;
  for (int i = 0; i < 10000; ++i) {
    out.push_back("pub struct S" + std::to_string(i) +
                  "<'tcx, T> { pub ty: Ty<'tcx>, #[stable_hasher(project(index))] id: DefId, "
                  "#[stable_hasher(ignore)] cache: Cache, value: T }");
  }
  return out;
}

// Builds one item of 1,000 variants with five fields each, so costs that grow with the size of a
// single item show here and not in the small structs.
std::string big_enum_source() {
  std::string s = "enum Big<'tcx, T> {\n";
  for (int i = 0; i < 1000; ++i) {
    s += "    V" + std::to_string(i) + "(T, &'tcx T, #[stable_hasher(ignore)] Vec<T>, u32, Option<Ty<'tcx>>),\n";
  }
  return s + "}\n";
}

using bench::Input;
using bench::lex_into;
using bench::library;

// Lexing and the entry lookup happen before the timed loop, so only the runs are measured. One
// host lexes the inputs and runs them, because their spans were made by it.
void expand_all(benchmark::State& state, const char* derive, const std::vector<std::string>& sources) {
  const host::MacroEntry& entry = bench::derive_entry(derive);
  host::Host h(library().counters());
  std::vector<Input> inputs;
  for (const std::string& s : sources) inputs.push_back(lex_into(h, s));
  for (auto _ : state) {
    for (const Input& in : inputs) {
      host::RunResult r = h.run(entry, in.tokens, in.call_site);
      if (!r.ok) state.SkipWithError("expansion failed");
      benchmark::DoNotOptimize(r.output);
    }
  }
  // Counts whole items, not variants or fields: 5 iterations over 10,000 structs are 50,000
  // derives, while 5 over the big enum are only 5.
  state.counters["derives/s"] = benchmark::Counter(static_cast<double>(state.iterations() * inputs.size()),
                                                   benchmark::Counter::kIsRate);
}

void BM_SmallItems(benchmark::State& state, const char* derive) { expand_all(state, derive, small_item_sources()); }
BENCHMARK_CAPTURE(BM_SmallItems, HashStable, "HashStable")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SmallItems, HashStable_Generic, "HashStable_Generic")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SmallItems, Lift, "Lift")->Unit(benchmark::kMillisecond);

// The braces make a one-element vector, so each iteration is a single run.
void BM_BigEnum(benchmark::State& state, const char* derive) { expand_all(state, derive, {big_enum_source()}); }
BENCHMARK_CAPTURE(BM_BigEnum, HashStable, "HashStable")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BigEnum, HashStable_Generic, "HashStable_Generic")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BigEnum, Lift, "Lift")->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qarn
