// SessionDiagnostic end to end through the loaded library: 1,000 diagnostic
// structs, each with an error code, a message naming fields, labels and a
// suggestion, expanded one derive call after another.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "host/host.h"

namespace qarn {
namespace {

// Expands 1,000 generated structs through one host, which lexes them all before the timed loop so
// that only the derive calls are measured. Each pass runs the same derive entry over every input,
// in order. A callback on the host counts reported diagnostics across all passes, and the
// benchmark accepts the run only if that count is still zero.
std::string diagnostic_struct_source(int i) {
  const std::string n = std::to_string(i);
  return "#[error = \"E" + n + "\"]\n"
         "#[message = \"cannot use `{name}` as `{expected}` here\"]\n"
         "pub struct Diagnostic" + n + " {\n"
         "    pub name: Symbol,\n"
         "    pub expected: String,\n"
         "    #[label = \"`{name}` used here\"]\n"
         "    pub span: Span,\n"
         "    #[label = \"expected because of this\"]\n"
         "    pub expected_span: Option<Span>,\n"
         "    #[suggestion(message = \"try `{expected}`\", code = \"{expected}\")]\n"
         "    pub suggestion: (Span, Applicability),\n"
         "}\n";
}

using bench::Input;
using bench::lex_into;
using bench::library;

const host::MacroEntry& session_diagnostic_entry() {
  // The static makes the lookup by name happen on the first call only; that call falls inside the
  // timed loop, and later ones just return the reference.
  static const host::MacroEntry& entry = bench::derive_entry("SessionDiagnostic");
  return entry;
}

void BM_EndToEnd_DiagnosticStructs(benchmark::State& state) {
  host::Host h(library().counters());
  size_t diagnostics = 0;
  // Registered before the inputs are lexed, so whatever the host reports from there on is counted
  // too.
  h.on_diagnostic([&](const Diagnostic&) { ++diagnostics; });
  std::vector<Input> inputs;
  for (int i = 0; i < 1000; ++i) inputs.push_back(lex_into(h, diagnostic_struct_source(i)));
  for (auto _ : state) {
    for (const Input& in : inputs) {
      host::RunResult r = h.run(session_diagnostic_entry(), in.tokens, in.call_site);
      if (!r.ok) state.SkipWithError("expansion failed");
      benchmark::DoNotOptimize(r.output);
    }
  }
  if (diagnostics != 0) state.SkipWithError("the structs are reported as misused");
  // Three passes over 1,000 inputs count as 3,000 derives, which kIsRate divides by the measured
  // time.
  state.counters["derives/s"] = benchmark::Counter(static_cast<double>(state.iterations() * inputs.size()),
                                                   benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EndToEnd_DiagnosticStructs)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qarn
