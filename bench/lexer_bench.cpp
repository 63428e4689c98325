// Lexing and printing speed over a large generated source.
#include <benchmark/benchmark.h>

#include <string>

#include "support/tokens/lexer.h"
#include "support/tokens/printer.h"

namespace qarn {
namespace {

// About 4 MB of typical host-language source: items with doc comments,
// generics, lifetimes, expressions, literals of every kind and comments.
std::string generated_source() {
  std::string text;
  // The size is tested before an item is added, so the text ends after a complete item, a little
  // past 4,194,304 bytes.
  for (int i = 0; text.size() < (4u << 20); ++i) {
    std::string n = std::to_string(i);
    // Backslashes meant for the generated source are doubled here: the source then holds a
    // backslash and an n inside its literals, not a real line break, which would change what is
    // lexed.
    text += "/// Documentation for item " + n + ", with `code` and more words.\n"
            "#[derive(Clone, Debug, HashStable)]\n"
            "pub struct Item" + n + "<'tcx, T: Clone + 'tcx> where T: Copy {\n"
            "    pub name: &'tcx str, // the name\n"
            "    values: Vec<(u32, Option<T>)>,\n"
            "    flags: [u8; 16],\n"
            "}\n\n"
            "impl<'tcx, T: Clone + Copy> Item" + n + "<'tcx, T> {\n"
            "    /* Builds one; nothing /* nested */ special. */\n"
            "    pub fn new(name: &'tcx str, seed: u64) -> Self {\n"
            "        let mut values = Vec::with_capacity(16usize);\n"
            "        for k in 0..seed { values.push((k as u32 ^ 0x1F_u32, None)); }\n"
            "        let ratio = 2.5e-3f64 * seed as f64 + 1.0;\n"
            "        if name == \"special\\n\" || name.len() >= 42 { panic!(r#\"bad \"name\"\"#); }\n"
            "        match seed % 3 { 0 => 'a', 1 => '\\n', _ => b'x' as char };\n"
            "        Self { name, values, flags: [0; 16] }\n"
            "    }\n"
            "}\n\n";
  }
  return text;
}

// Built on the first call and kept, so the benchmarks share one text. Callers reach it before
// their timed loops, which keeps generation out of the results.
const std::string& source() {
  static const std::string text = generated_source();
  return text;
}

TokenStream lexed() {
  UniformSpan spans(Span{1});
  TokenStream out;
  LexError error;
  lex(source(), spans, out, error);
  return out;
}

void BM_Lex(benchmark::State& state) {
  const std::string& text = source();
  for (auto _ : state) {
    // The span source, stream and error are new in each iteration, so nothing carries over from
    // the previous one.
    UniformSpan spans(Span{1});
    TokenStream out;
    LexError error;
    bool ok = lex(text, spans, out, error);
    benchmark::DoNotOptimize(ok);
    benchmark::DoNotOptimize(out);
    // Releasing the tokens is the consumer's cost, not the lexer's.
    state.PauseTiming();
    // Without this assignment the destructor of out would release the tokens at the end of the
    // loop body, after the timer has resumed.
    out = TokenStream();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_Lex)->Unit(benchmark::kMillisecond);

// The rate is in bytes of printed text, not of lexed source, so it is summed from the results.
// Freeing each string is part of the timed work.
void BM_PrintTokens(benchmark::State& state) {
  TokenStream tokens = lexed();
  size_t bytes = 0;
  for (auto _ : state) {
    std::string text = print_tokens(tokens);
    bytes += text.size();
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_PrintTokens)->Unit(benchmark::kMillisecond);

// Its rate also uses its own output length. Where the two printers emit different amounts of
// whitespace, equal bytes per second do not mean equal time per token.
void BM_PrintPretty(benchmark::State& state) {
  TokenStream tokens = lexed();
  size_t bytes = 0;
  for (auto _ : state) {
    std::string text = print_pretty(tokens);
    bytes += text.size();
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_PrintPretty)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qarn
