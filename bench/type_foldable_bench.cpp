// TypeFoldable end to end through the loaded library, and the share of its
// phases: lexing and parsing the item, generating the implementation, and
// carrying the input and the output across the bridge.
#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/loaded_library.h"
#include "host/host.h"
#include "src/type_foldable/type_foldable.h"
#include "support/bridge/abi.h"
#include "support/bridge/codec.h"
#include "support/tokens/lexer.h"
#include "support/parse/parser.h"

namespace qarn {
namespace {

// Measures one derive in two ways over generated sources. The end-to-end benchmarks lex their
// input into a host once and time only the host's runs of the loaded entry. The phase benchmarks
// instead call the lexer, parser, generator and codec directly, inside a minimal bridge call, and
// sum the seconds of each stage, which end up as fractions of their total. The big enum and the
// small structs feed both kinds, so their results can be set side by side.
std::string big_enum_source() {
  std::string s = "enum Big<'tcx, T> {\n";
  for (int i = 0; i < 1000; ++i) {
    s += "    V" + std::to_string(i) + "(T, &'tcx T, Vec<T>, u32, Option<Ty<'tcx>>),\n";
  }
  return s + "}\n";
}

std::vector<std::string> small_struct_sources() {
  std::vector<std::string> out;
  for (int i = 0; i < 10000; ++i) {
    out.push_back("pub struct S" + std::to_string(i) + "<'tcx> { pub ty: Ty<'tcx>, index: u32 }");
  }
  return out;
}

using bench::Input;
using bench::lex_into;
using bench::library;

const host::MacroEntry& type_foldable_entry() {
  static const host::MacroEntry& entry = bench::derive_entry("TypeFoldable");
  return entry;
}

// One struct of 4,000 fields: one long visit chain, which must grow linearly.
std::string wide_struct_source() {
  std::string s = "struct Wide<T> {\n";
  for (int i = 0; i < 4000; ++i) s += "    f" + std::to_string(i) + ": T,\n";
  return s + "}\n";
}

void expand_one_item(benchmark::State& state, const std::string& source) {
  host::Host h(library().counters());
  const Input in = lex_into(h, source);
  for (auto _ : state) {
    // The same lexed tokens are passed in on each pass, so lexing stays out of the time and one
    // pass is one derive.
    host::RunResult r = h.run(type_foldable_entry(), in.tokens, in.call_site);
    if (!r.ok) state.SkipWithError("expansion failed");
    benchmark::DoNotOptimize(r.output);
  }
  state.counters["derives/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_EndToEnd_BigEnum(benchmark::State& state) { expand_one_item(state, big_enum_source()); }
BENCHMARK(BM_EndToEnd_BigEnum)->Unit(benchmark::kMillisecond);

void BM_EndToEnd_WideStruct(benchmark::State& state) { expand_one_item(state, wide_struct_source()); }
BENCHMARK(BM_EndToEnd_WideStruct)->Unit(benchmark::kMillisecond);

void BM_EndToEnd_SmallStructs(benchmark::State& state) {
  host::Host h(library().counters());
  std::vector<Input> inputs;
  for (const std::string& s : small_struct_sources()) inputs.push_back(lex_into(h, s));
  for (auto _ : state) {
    for (const Input& in : inputs) {
      host::RunResult r = h.run(type_foldable_entry(), in.tokens, in.call_site);
      if (!r.ok) state.SkipWithError("expansion failed");
      benchmark::DoNotOptimize(r.output);
    }
  }
  state.counters["derives/s"] = benchmark::Counter(static_cast<double>(state.iterations() * inputs.size()),
                                                   benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EndToEnd_SmallStructs)->Unit(benchmark::kMillisecond);

// --- phases, measured in-process with a bridge that only knows the call site ---

thread_local const std::function<void()>* t_body = nullptr;
// The entry passed to qarn_run_function is a plain function pointer and cannot carry captures, so
// the body to run comes from t_body. The input handle is ignored and the returned 1 is a fixed
// value, not a result of the body.
uint32_t run_body(uint32_t) {
  (*t_body)();
  return 1;
}
uint32_t no_join(void*, uint32_t, uint32_t) { return 0; }

// Runs the body synchronously on this thread: t_body is thread-local and points to the caller's
// function object, so it is valid only until it is cleared below. Bridge members not set here stay
// zero or null, so a body that needs another callback must have it added here.
void in_call(const std::function<void()>& body) {
  QarnHostBridge bridge{};
  bridge.abi_version = QARN_BRIDGE_ABI_VERSION;
  bridge.call_site = 1;
  bridge.span_join = no_join;
  t_body = &body;
  qarn_run_function(&bridge, run_body);
  t_body = nullptr;
}

using Clock = std::chrono::steady_clock;

// One derive split into its phases; each phase's time is added to its slot.
struct PhaseTimes {
  double parse = 0, generate = 0, bridge = 0;
  void add(double& slot, Clock::time_point since) {
    // The clock is read on entry, so call this right after the phase ends; anything placed between
    // is charged to that slot.
    slot += std::chrono::duration<double>(Clock::now() - since).count();
  }
};

void derive_in_phases(const std::string& source, PhaseTimes& times) {
  in_call([&] {
    auto t0 = Clock::now();
    // Every token gets the one span 2, distinct from the call site's 1, and no host file is
    // needed.
    UniformSpan spans(Span{2});
    TokenStream tokens;
    LexError lex_error;
    lex(source, spans, tokens, lex_error);
    ParseResult<DerivedItem> item = parse_whole_with<DerivedItem>(tokens, Span{1}, parse_derived_item);
    times.add(times.parse, t0);
    // The parse time is already added here, so an item that does not parse counts towards that
    // phase and adds nothing to the other two.
    if (!item.ok()) return;

    auto t1 = Clock::now();
    TokenStream output = type_foldable::type_foldable_derive(StructureView::from_item(item.value(), Span{1}).value());
    times.add(times.generate, t1);

    // Both crossings: the input from the host, the output back to it.
    auto t2 = Clock::now();
    // Each stream is encoded and decoded once, so the phase covers two full round trips. The
    // buffers and decoded streams are destroyed inside the loop, hence within the measured time,
    // while tokens, item and output are freed after the last reading and belong to no phase.
    for (const TokenStream* s : {&tokens, &output}) {
      std::vector<uint8_t> buffer;
      encode_stream(*s, buffer);
      TokenStream decoded;
      std::string error;
      decode_stream(buffer.data(), buffer.size(), decoded, error);
      benchmark::DoNotOptimize(decoded);
    }
    times.add(times.bridge, t2);
  });
}

void report_shares(benchmark::State& state, const PhaseTimes& t) {
  // The total is the sum of the phases, not the benchmark's own time, so the shares add up to 1: 2
  // s, 1 s and 1 s give 0.5, 0.25 and 0.25.
  const double total = t.parse + t.generate + t.bridge;
  state.counters["parse_share"] = t.parse / total;
  state.counters["generate_share"] = t.generate / total;
  state.counters["bridge_share"] = t.bridge / total;
}

void BM_Phases_BigEnum(benchmark::State& state) {
  const std::string source = big_enum_source();
  PhaseTimes times;
  // Times accumulate over all iterations without a reset; as only ratios are reported, no division
  // by the iteration count is needed.
  for (auto _ : state) derive_in_phases(source, times);
  report_shares(state, times);
}
BENCHMARK(BM_Phases_BigEnum)->Unit(benchmark::kMillisecond);

void BM_Phases_SmallStructs(benchmark::State& state) {
  const std::vector<std::string> sources = small_struct_sources();
  PhaseTimes times;
  for (auto _ : state) {
    // Each struct gets a bridge call of its own, whose setup shows in the benchmark's time but in
    // none of the shares.
    for (const std::string& s : sources) derive_in_phases(s, times);
  }
  report_shares(state, times);
}
BENCHMARK(BM_Phases_SmallStructs)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qarn
