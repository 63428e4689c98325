// The whole workload: a generated input the size of a large compiler (a query
// table of hundreds of queries, a symbol list of thousands, thousands of items
// under every derive, a few hundred diagnostic structs; see
// scripts/gen_workload.py) expanded end to end through the loaded library, as
// qarn-expand does: lexing the file, finding and running every invocation,
// printing the expanded file.
//
// Counters: the bytes of input and output, the seconds of the whole
// expansion, the seconds of lexing and printing the same input and output
// alone (the pipeline's floor), their ratio, and the peak resident memory of
// the process as a multiple of the input. The input is the file named by
// QARN_WORKLOAD, or else generated at scale QARN_WORKLOAD_SCALE (default 1).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "bench/bench_support.h"
#include "host/expand.h"
#include "host/host.h"
#include "support/tokens/lexer.h"
#include "support/tokens/printer.h"

namespace qarn {
namespace {

std::string read_command_output(const std::string& command) {
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) throw std::runtime_error("cannot run " + command);
  std::string out;
  char buffer[1 << 16];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  if (::pclose(pipe) != 0) throw std::runtime_error(command + " failed");
  return out;
}

const std::string& workload() {
  static const std::string text = [] {
    if (const char* path = std::getenv("QARN_WORKLOAD")) {
      std::ifstream in(path, std::ios::binary);
      std::ostringstream s;
      s << in.rdbuf();
      return s.str();
    }
    const char* scale = std::getenv("QARN_WORKLOAD_SCALE");
    return read_command_output("python3 " QARN_SOURCE_DIR "/scripts/gen_workload.py workload " +
                               std::string(scale ? scale : "1"));
  }();
  return text;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double peak_rss_bytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) * 1024.0;
}

// Expands the workload as qarn-expand does; the expanded file's text.
std::string expand_workload(const std::string& text, size_t& errors) {
  host::Host host(bench::library().counters());
  std::ostringstream err;
  host::DiagnosticPrinter printer(host, err);
  host.on_diagnostic([&](const Diagnostic& d) { printer.report(d); });
  const uint32_t file = host.add_file("workload.src", text);
  host::FileSpans spans(host, file);
  TokenStream tokens;
  LexError error;
  if (!lex(host.file(file).text, spans, tokens, error)) throw std::runtime_error(error.message);
  host::FileExpansion result = host::expand_file(tokens, bench::library().entries(), host, printer, err);
  errors = printer.error_count();
  std::ostringstream out;
  print_pretty(result.expanded, out);
  return out.str();
}

// Lexes `text` into a fresh host and prints it back: the pipeline alone.
size_t lex_and_print(const std::string& text) {
  host::Host host(bench::library().counters());
  const uint32_t file = host.add_file("alone.src", text);
  host::FileSpans spans(host, file);
  TokenStream tokens;
  LexError error;
  if (!lex(host.file(file).text, spans, tokens, error)) throw std::runtime_error(error.message);
  std::ostringstream out;
  print_pretty(tokens, out);
  return out.str().size();
}

void BM_Workload(benchmark::State& state) {
  const std::string& text = workload();
  std::string expanded;
  double expand_s = 0, alone_s = 0;
  size_t errors = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    expanded = expand_workload(text, errors);
    expand_s += seconds_since(start);

    state.PauseTiming();
    start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(lex_and_print(text));
    benchmark::DoNotOptimize(lex_and_print(expanded));
    alone_s += seconds_since(start);
    state.ResumeTiming();
  }
  if (errors != 0) state.SkipWithError("the workload expanded with errors");
  const double n = static_cast<double>(state.iterations());
  state.counters["input_MB"] = static_cast<double>(text.size()) / 1e6;
  state.counters["output_MB"] = static_cast<double>(expanded.size()) / 1e6;
  state.counters["expand_s"] = expand_s / n;
  state.counters["lex_print_alone_s"] = alone_s / n;
  state.counters["ratio_to_alone"] = expand_s / alone_s;
  state.counters["peak_rss_x_input"] = peak_rss_bytes() / static_cast<double>(text.size());
}
BENCHMARK(BM_Workload)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace qarn
