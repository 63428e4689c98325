// The six serialization derives end to end through the loaded library: 10,000
// generated structs and enums, each expanded under every derive, and one
// large enum. Reports derives per second and the peak resident memory of the
// process.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "host/host.h"

namespace qarn {
namespace {

constexpr const char* kDerives[] = {"Decodable",   "Encodable",         "TyDecodable",
                                    "TyEncodable", "MetadataDecodable", "MetadataEncodable"};

// Items of the shapes compiler data has: structs with named and positional
// fields, enums with unit, tuple and struct variants, lifetimes, type
// parameters, where clauses and reference fields.
std::string generated_item(int i) {
  const std::string n = std::to_string(i);
  switch (i % 4) {
    case 0:
      return "pub struct S" + n + "<'tcx> { pub ty: Ty<'tcx>, pub span: Span, index: u32, name: &'tcx str }";
    case 1:
      return "pub enum E" + n + "<'tcx, T> where T: Copy { Unit, Pair(T, &'tcx T), Named { value: T, ty: Ty<'tcx> }, "
             "Other(Option<T>) }";
    case 2:
      return "pub struct P" + n + "(pub u32, pub Symbol);";
    default:
      return "enum K" + n + " { A = 1, B(u8), C { x: u64, y: u64 } }";
  }
}

std::string big_enum_source() {
  std::string s = "enum Big<'tcx, T> {\n";
  for (int i = 0; i < 1000; ++i) {
    s += "    V" + std::to_string(i) + "(T, &'tcx T, Vec<T>, u32),\n";
    s += "    W" + std::to_string(i) + " { a: Option<Ty<'tcx>>, b: u8 },\n";
  }
  return s + "}\n";
}

std::vector<const host::MacroEntry*> serialize_entries() {
  std::vector<const host::MacroEntry*> entries;
  for (const char* name : kDerives) entries.push_back(&bench::derive_entry(name));
  return entries;
}

double peak_rss_mib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB
}

// Runs every derive on every input once per iteration.
void expand_all(benchmark::State& state, const std::vector<std::string>& sources) {
  const std::vector<const host::MacroEntry*> entries = serialize_entries();
  host::Host h(bench::library().counters());
  std::vector<bench::Input> inputs;
  for (const std::string& s : sources) inputs.push_back(bench::lex_into(h, s));
  for (auto _ : state) {
    for (const bench::Input& in : inputs) {
      for (const host::MacroEntry* entry : entries) {
        host::RunResult r = h.run(*entry, in.tokens, in.call_site);
        if (!r.ok) state.SkipWithError("expansion failed");
        benchmark::DoNotOptimize(r.output);
      }
    }
  }
  state.counters["derives/s"] = benchmark::Counter(
      static_cast<double>(state.iterations() * inputs.size() * entries.size()), benchmark::Counter::kIsRate);
  state.counters["peak_rss_MiB"] = peak_rss_mib();
}

void BM_SixDerives_10000Items(benchmark::State& state) {
  std::vector<std::string> sources;
  for (int i = 0; i < 10000; ++i) sources.push_back(generated_item(i));
  expand_all(state, sources);
}
BENCHMARK(BM_SixDerives_10000Items)->Unit(benchmark::kMillisecond);

void BM_SixDerives_BigEnum(benchmark::State& state) { expand_all(state, {big_enum_source()}); }
BENCHMARK(BM_SixDerives_BigEnum)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qarn
