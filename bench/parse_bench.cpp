// Parsing cost against lexing cost on a large generated source of derive
// inputs, and on function bodies. Reports bytes per second and heap
// allocations per token (counted by replacing operator new in this binary).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "support/tokens/lexer.h"
#include "support/parse/parser.h"

namespace {

// Runs from program start and is never reset; run_parse takes differences. The constant
// initializer makes it ready before any dynamic initialization that allocates.
std::atomic<uint64_t> g_allocations{0};

}  // namespace

// Out of line, so that the compiler does not pair an inlined malloc with the
// library's own delete expressions.
[[gnu::noinline]] void* operator new(std::size_t n) {
  // Relaxed order is enough, since only the total matters and no other data is published through
  // it.
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  // malloc may return null for a size of zero, but operator new must return a non-null pointer or
  // throw, so an empty request takes one byte.
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
// Must pair with the malloc above. Releases are not counted, so the counter gives allocations
// made, not memory in use.
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace qarn;

std::string derive_inputs(int count) {
  std::string s;
  for (int i = 0; i < count; ++i) {
    const std::string n = std::to_string(i);
    s += "/// Item number " + n + ".\n#[derive(Clone, HashStable, TypeFoldable)]\n";
    // The shapes take turns by i % 3: items 0, 3, 6 are structs with named fields, 1, 4, 7 enums,
    // and 2, 5, 8 tuple structs. A count of 3000 gives 1000 of each.
    if (i % 3 == 0) {
      s += "pub struct Item" + n + "<'tcx, T: Clone + ?Sized, const N: usize = 4> where T: Iterator<Item = Vec<u8>>, {\n";
      s += "    #[stable_hasher(ignore)] pub(crate) span: Span,\n";
      s += "    pub map: HashMap<DefId, Vec<(&'tcx T, [u8; N])>>,\n";
      s += "    callback: Box<dyn Fn(&mut Ctx<'tcx>) -> Option<<T as Trait>::Assoc> + Send>,\n";
      s += "    raw: *const ::std::ffi::c_void,\n}\n";
    } else if (i % 3 == 1) {
      s += "enum Kind" + n + "<'a, T> {\n    Empty,\n    Pair(&'a T, Option<Box<Kind" + n + "<'a, T>>>),\n";
      s += "    Named { id: u32, tys: &'a [T] },\n    Fixed = 1 << 4,\n}\n";
    } else {
      s += "pub struct Wrapper" + n + "<T>(pub T, PhantomData<fn() -> T>) where T: Copy;\n";
    }
  }
  return s;
}

// Each round adds one identical brace group, so the number of blocks parsed equals count.
std::string function_bodies(int count) {
  std::string s;
  for (int i = 0; i < count; ++i) {
    s += "{ let x = a.b(c, d)[0] + e * f - g / h; if x > 1 && !done { foo::<u8>(x)?; } else { bar(|y| y + 1); } "
         "match v { Some(ref w) if w.len() > 2 => w[0], _ => return Err(e.into()), } for i in 0..n { s += i as u64; } }\n";
  }
  return s;
}

// The texts are generated here, so a lex failure means a broken generator and ends the program
// rather than one benchmark.
TokenStream lex_text(const std::string& text) {
  UniformSpan spans(Span{1});
  TokenStream out;
  LexError err;
  if (!lex(text, spans, out, err)) std::abort();
  return out;
}

// A group counts as one token plus its contents, so (a, b) gives 4: the group, a, the comma and b.
size_t count_tokens(const TokenStream& s) {
  size_t n = 0;
  for (const TokenTree& t : s) n += 1 + (t.is_group() ? count_tokens(t.group().stream) : 0);
  return n;
}

// Lexes and counts once, outside the timed loop. parse_all takes the cursor and returns an int,
// which parse_whole_with wraps in the result.
template <class F>
void run_parse(benchmark::State& state, const std::string& text, F&& parse_all) {
  const TokenStream tokens = lex_text(text);
  const size_t token_count = count_tokens(tokens);
  uint64_t allocations = 0;
  for (auto _ : state) {
    const uint64_t before = g_allocations.load(std::memory_order_relaxed);
    ParseResult<int> r = parse_whole_with<int>(tokens, Span{1}, parse_all);
    if (!r.ok()) state.SkipWithError(r.error().messages().front().text.c_str());
    // Adds only what was allocated since the snapshot taken just before the parse, so lexing and
    // setup stay out of the figure.
    allocations += g_allocations.load(std::memory_order_relaxed) - before;
    benchmark::DoNotOptimize(r);
  }
  // Uses source bytes although the parser reads tokens, so the rate compares directly with run_lex
  // on the same text.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  // An average over all iterations: 3 iterations of 1000 allocations on 500 tokens give 3000 /
  // 1500 = 2.
  state.counters["allocs_per_token"] =
      static_cast<double>(allocations) / static_cast<double>(state.iterations() * token_count);
}

void run_lex(benchmark::State& state, const std::string& text) {
  // The temporary stream dies within this statement, so releasing the tokens is timed along with
  // lexing.
  for (auto _ : state) benchmark::DoNotOptimize(lex_text(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

const std::string& derive_text() {
  static const std::string text = derive_inputs(3000);
  return text;
}

const std::string& body_text() {
  static const std::string text = function_bodies(3000);
  return text;
}

void BM_LexDeriveInputs(benchmark::State& state) { run_lex(state, derive_text()); }

void BM_ParseDeriveInputs(benchmark::State& state) {
  run_parse(state, derive_text(), [](ParseCursor& c) {
    int items = 0;
    // The text holds many items in a row, so parsing repeats until the cursor is at the end.
    // DoNotOptimize keeps each parsed item from being discarded as unused.
    for (; !c.is_at_end(); ++items) benchmark::DoNotOptimize(parse_derived_item(c));
    return items;
  });
}

void BM_LexFunctionBodies(benchmark::State& state) { run_lex(state, body_text()); }

void BM_ParseFunctionBodies(benchmark::State& state) {
  run_parse(state, body_text(), [](ParseCursor& c) {
    int blocks = 0;
    for (; !c.is_at_end(); ++blocks) benchmark::DoNotOptimize(parse_block(c));
    return blocks;
  });
}

// One block holding a single expression of `state.range(0)` terms, each a
// method call, an index and a multiplication: the parse must stay linear.
void BM_ParseLongExpression(benchmark::State& state) {
  std::string text = "{ let x = a";
  // Two terms give { let x = a * a.b(c)[0] * a.b(c)[0]; x }. Each term adds 12 bytes, so the text
  // grows linearly with the argument.
  for (int64_t i = 0; i < state.range(0); ++i) text += " * a.b(c)[0]";
  text += "; x }";
  run_parse(state, text, [](ParseCursor& c) {
    benchmark::DoNotOptimize(parse_block(c));
    return 1;
  });
  // Ties this run's time to its number of terms; the fit requested at registration needs it.
  state.SetComplexityN(state.range(0));
}

BENCHMARK(BM_LexDeriveInputs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseDeriveInputs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LexFunctionBodies)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseFunctionBodies)->Unit(benchmark::kMillisecond);
// Runs 1000, 10000 and 100000 terms, then fits the times to a linear curve. The fit is reported,
// not enforced, so slower growth shows up as a large error value rather than a failure.
BENCHMARK(BM_ParseLongExpression)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

}  // namespace
