// End-to-end expansion of a large `symbols` invocation: the host stand-in
// hands the lexed input over the bridge, the generator parses, numbers,
// checks and emits, and the host decodes the expansion. The generator runs
// in-process through this binary's copy of the library side of the bridge.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdio>
#include <string>

#include "host/host.h"
#include "src/symbols/symbols.h"
#include "support/bridge/client.h"
#include "support/tokens/lexer.h"

namespace {

using namespace qarn;

uint32_t symbols_entry(uint32_t input) { return symbols::symbols(HostStream{input}).handle; }

const host::MacroEntry kSymbolsMacro{host::MacroKind::FunctionLike, "symbols", {}, qarn_counters_getter,
                                     qarn_run_function, symbols_entry};

// `keywords` keywords and `symbols` symbols, names zero-padded so that they
// are sorted; every tenth symbol has a text of its own.
std::string generated_input(int keywords, int symbols) {
  std::string text = "Keywords {\n";
  char line[64];
  for (int i = 0; i < keywords; ++i) {
    std::snprintf(line, sizeof line, "    Kw%05d: \"kw%05d\",\n", i, i);
    text += line;
  }
  text += "}\nSymbols {\n";
  for (int i = 0; i < symbols; ++i) {
    if (i % 10 == 0) std::snprintf(line, sizeof line, "    sym%06d: \"text of %06d\",\n", i, i);
    else std::snprintf(line, sizeof line, "    sym%06d,\n", i);
    text += line;
  }
  return text + "}\n";
}

long peak_rss_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

void BM_SymbolsExpansion(benchmark::State& state) {
  const int keywords = 1000, symbols = 100000;
  QarnHandleCounters counters{{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}};
  host::Host host(&counters);
  const uint32_t file = host.add_file("symbols.src", generated_input(keywords, symbols));
  host::FileSpans spans(host, file);
  TokenStream input;
  LexError error;
  if (!lex(host.file(file).text, spans, input, error)) {
    state.SkipWithError(error.message.c_str());
    return;
  }
  const Span call_site = host.new_span(file, 0, static_cast<uint32_t>(host.file(file).text.size()));

  for (auto _ : state) {
    host::RunResult result = host.run(kSymbolsMacro, input, call_site);
    if (!result.ok) {
      state.SkipWithError(result.failure_message.value_or("the expansion failed").c_str());
      return;
    }
    benchmark::DoNotOptimize(result.output);
  }
  state.SetItemsProcessed(state.iterations() * (keywords + symbols));
  state.counters["peak_rss_MiB"] = static_cast<double>(peak_rss_kib()) / 1024.0;
}
BENCHMARK(BM_SymbolsExpansion)->Unit(benchmark::kMillisecond);

}  // namespace
