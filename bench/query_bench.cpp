// End-to-end expansion of a generated query table: the host stand-in hands
// the lexed input over the bridge, the generator parses it, folds the
// modifiers and writes the callback macros and implementations, and the host
// decodes the expansion. The generator runs in-process through this binary's
// copy of the library side of the bridge.
//
// The shares of the work come from four measurements over the same input:
//   BM_QueryExpansion    the whole call
//   BM_QueryBridgeOnly   the input's trip into the library, an empty answer
//   BM_QueryNoOutput     the same plus parsing and generation
//   BM_QueryParse        parsing alone, outside a call
// so parsing = Parse, generation = NoOutput - BridgeOnly - Parse, and the
// bridge = Expansion - (NoOutput - BridgeOnly).

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdio>
#include <string>

#include "host/host.h"
#include "src/query/grammar.h"
#include "src/query/query.h"
#include "support/bridge/client.h"
#include "support/parse/parser.h"
#include "support/tokens/lexer.h"

namespace {

using namespace qarn;

uint32_t full_entry(uint32_t input) { return query::qarn_queries(HostStream{input}).handle; }

uint32_t bridge_only_entry(uint32_t input) {
  TokenStream tokens = bridge::from_host(HostStream{input});
  benchmark::DoNotOptimize(tokens);
  return into_host_stream(TokenStream{}).handle;
}

uint32_t no_output_entry(uint32_t input) {
  TokenStream out = query::expand_queries(bridge::from_host(HostStream{input}));
  benchmark::DoNotOptimize(out);
  return into_host_stream(TokenStream{}).handle;
}

host::MacroEntry entry(uint32_t (*fn)(uint32_t)) {
  return host::MacroEntry{host::MacroKind::FunctionLike, "qarn_queries", {}, qarn_counters_getter, qarn_run_function,
                          fn};
}

// One query of the generated table; the modifiers vary with `i` so that every
// template is used: a description with a context binding and arguments for
// all, a cache condition for every third (with bindings for every sixth), a
// custom loader for every twelfth, storage for every fifth and the flags now
// and then.
std::string generated_query(int i) {
  char buf[2048];
  std::string q;
  std::snprintf(buf, sizeof buf,
                "        /// Computes item %d of the table.\n"
                "        query query_%05d(key: (DefId, u32)) -> &'tcx [Item<'tcx>] {\n"
                "            desc { |tcx| \"computing `{}` for item {}\", tcx.def_path_str(key.0), key.1 }\n",
                i, i);
  q += buf;
  if (i % 3 == 0) {
    if (i % 6 == 0) {
      q += "            cache_on_disk_if(tcx, result) {\n"
           "                key.0.is_local() && result.map_or(true, |r| !r.is_empty()) && tcx.sess.opts.incremental\n"
           "            }\n";
    } else {
      q += "            cache_on_disk_if { key.0.is_local() }\n";
    }
    if (i % 12 == 0) {
      q += "            load_cached(tcx, id) {\n"
           "                let loaded: Option<Vec<Item<'tcx>>> = tcx.queries.on_disk_cache.as_ref()\n"
           "                    .and_then(|c| c.try_load_query_result(*tcx, id));\n"
           "                loaded.map(|v| &*tcx.arena.alloc_from_iter(v))\n"
           "            }\n";
    }
  }
  if (i % 5 == 0) q += "            storage(ArenaCacheSelector<'tcx>)\n";
  if (i % 7 == 0) q += "            eval_always\n";
  if (i % 11 == 0) q += "            no_hash anon\n";
  if (i % 13 == 0) q += "            fatal_cycle\n";
  if (i % 17 == 0) q += "            cycle_delay_bug\n";
  return q + "        }\n";
}

// `queries` queries in groups of 100.
std::string generated_table(int queries) {
  std::string text;
  for (int i = 0; i < queries; ++i) {
    if (i % 100 == 0) text += "    Group" + std::to_string(i / 100) + " {\n";
    text += generated_query(i);
    if (i % 100 == 99 || i + 1 == queries) text += "    }\n";
  }
  return text;
}

// One query whose description is `terms` terms joined by `+`.
std::string long_description(int terms) {
  std::string text = "M { query q(k: K) { desc { \"{}\", k";
  for (int i = 1; i < terms; ++i) text += " + k";
  return text + " } } }";
}

// Token trees of a stream, groups and their content included.
size_t count_tokens(const TokenStream& s) {
  size_t n = s.size();
  for (const TokenTree& t : s)
    if (t.is_group()) n += count_tokens(t.group().stream);
  return n;
}

long peak_rss_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// The lexed input, its host and call site.
class Fixture {
 public:
  explicit Fixture(std::string text) : host_(&counters_) {
    const uint32_t file = host_.add_file("queries.src", std::move(text));
    host::FileSpans spans(host_, file);
    LexError error;
    ok_ = lex(host_.file(file).text, spans, input_, error);
    error_ = error.message;
    call_site_ = host_.new_span(file, 0, static_cast<uint32_t>(host_.file(file).text.size()));
  }

  bool check(benchmark::State& state) {
    if (!ok_) state.SkipWithError(error_.c_str());
    return ok_;
  }

  bool run(benchmark::State& state, const host::MacroEntry& e) {
    host::RunResult result = host_.run(e, input_, call_site_);
    if (!result.ok) {
      state.SkipWithError(result.failure_message.value_or("the expansion failed").c_str());
      return false;
    }
    benchmark::DoNotOptimize(result.output);
    output_tokens_ = count_tokens(result.output);
    return true;
  }

  const TokenStream& input() const { return input_; }
  size_t input_tokens() const { return count_tokens(input_); }
  size_t output_tokens() const { return output_tokens_; }

 private:
  QarnHandleCounters counters_{{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}};
  host::Host host_;
  TokenStream input_;
  Span call_site_;
  bool ok_ = false;
  std::string error_;
  size_t output_tokens_ = 0;
};

// Runs `fn` on `text` once per iteration; `items` counts what one run handles.
void run_entry(benchmark::State& state, std::string text, uint32_t (*fn)(uint32_t), int items) {
  Fixture f(std::move(text));
  if (!f.check(state)) return;
  const host::MacroEntry e = entry(fn);
  for (auto _ : state)
    if (!f.run(state, e)) return;
  state.SetItemsProcessed(state.iterations() * items);
  state.counters["input_tokens"] = static_cast<double>(f.input_tokens());
  state.counters["output_tokens"] = static_cast<double>(f.output_tokens());
  state.counters["peak_rss_MiB"] = static_cast<double>(peak_rss_kib()) / 1024.0;
}

void run_table(benchmark::State& state, uint32_t (*fn)(uint32_t)) {
  const int queries = static_cast<int>(state.range(0));
  run_entry(state, generated_table(queries), fn, queries);
}

void BM_QueryExpansion(benchmark::State& state) { run_table(state, full_entry); }
void BM_QueryBridgeOnly(benchmark::State& state) { run_table(state, bridge_only_entry); }
void BM_QueryNoOutput(benchmark::State& state) { run_table(state, no_output_entry); }

void BM_QueryParse(benchmark::State& state) {
  const int queries = static_cast<int>(state.range(0));
  Fixture f(generated_table(queries));
  if (!f.check(state)) return;
  for (auto _ : state) {
    auto parsed = parse_whole_with<query::List<query::Group>>(f.input(), Span{}, query::List<query::Group>::parse);
    if (!parsed.ok()) {
      state.SkipWithError(parsed.error().messages().front().text.c_str());
      return;
    }
    benchmark::DoNotOptimize(parsed);
  }
  state.SetItemsProcessed(state.iterations() * queries);
}

// A description of 10,000 and 100,000 terms: the time per term stays flat.
void BM_QueryLongDescription(benchmark::State& state) {
  const int terms = static_cast<int>(state.range(0));
  run_entry(state, long_description(terms), full_entry, terms);
}

BENCHMARK(BM_QueryExpansion)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QueryBridgeOnly)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QueryNoOutput)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QueryParse)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QueryLongDescription)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
