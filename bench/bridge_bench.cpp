// A large nested stream crossing the bridge both ways (the host encodes its
// input, the library decodes it, encodes it again as output, the host decodes
// that), against a deep copy of the same stream inside the library.
//
// Each benchmark reports tokens per second; the round trip should cost no
// more than three deep copies.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <map>
#include <string>

#include "support/bridge/client.h"
#include "support/bridge/codec.h"

namespace qarn {
namespace {

size_t count_tokens(const TokenStream& stream) {
  size_t n = 0;
  for (const TokenTree& t : stream) n += 1 + (t.is_group() ? count_tokens(t.group().stream) : 0);
  return n;
}

// Items of realistic shape: paths, generics, lifetimes, literals of several
// kinds, and groups nested a few levels.
TokenStream large_stream(size_t target_tokens) {
  uint32_t span = 1;
  auto id = [&](std::string text) { return TokenTree(Ident{std::move(text), Span{span++}}); };
  auto p = [&](char c, Spacing s = Spacing::Alone) { return TokenTree(Punct{c, s, Span{span++}}); };
  auto lit = [&](LitKind k, std::string text, std::string suffix = "") {
    return TokenTree(Literal{k, std::move(text), std::move(suffix), Span{span++}});
  };
  auto grp = [&](Delimiter d, std::vector<TokenTree> trees) {
    Span open{span++}, close{span++};
    return TokenTree(Group{d, TokenStream(std::move(trees)), Span{span++}, open, close});
  };
  TokenStream out;
  for (size_t i = 0, tokens = 0; tokens < target_tokens; ++i) {
    TokenStream::Data item = {
        id("pub"), id("fn"), id("function_number_" + std::to_string(i)), p('<'), p('\'', Spacing::Joint), id("a"),
        p(','), id("T"), p('>'),
        grp(Delimiter::Parenthesis, {id("x"), p(':'), p('&'), p('\'', Spacing::Joint), id("a"), id("str"), p(','),
                                     id("y"), p(':'), id("Vec"), p('<'), id("T"), p('>')}),
        p('-', Spacing::Joint), p('>'), id("u32"),
        grp(Delimiter::Brace,
            {id("let"), id("v"), p('='), lit(LitKind::Integer, "42", "u32"), p(';'),
             id("match"), id("x"),
             grp(Delimiter::Brace,
                 {lit(LitKind::Str, "\"a string literal\""), p('=', Spacing::Joint), p('>'),
                  grp(Delimiter::Brace, {id("std"), p(':', Spacing::Joint), p(':'), id("mem"), p(':', Spacing::Joint),
                                         p(':'), id("drop"), grp(Delimiter::Parenthesis, {id("y")})}),
                  id("_"), p('=', Spacing::Joint), p('>'), grp(Delimiter::Bracket, {lit(LitKind::Float, "1.5")})}),
             id("v")}),
    };
    TokenStream next(std::move(item));
    tokens += count_tokens(next);
    out.append(next);
  }
  return out;
}

// The host's side: streams by handle, encoded on read and decoded on create.
struct BenchHost {
  // The host's token text; its callbacks run while the call's table is current.
  TextTable& texts = TextTable::current();
  std::map<uint32_t, TokenStream> streams;
  uint32_t next = 1;
  QarnHostBridge bridge{};

  BenchHost() {
    bridge.abi_version = QARN_BRIDGE_ABI_VERSION;
    bridge.host = this;
    bridge.call_site = 1;
    bridge.stream_read = [](void* h, uint32_t handle, QarnBufferSink sink, void* ctx) {
      std::vector<uint8_t> bytes;
      auto& self = *static_cast<BenchHost*>(h);
      encode_stream(self.streams.at(handle), self.texts, bytes);
      sink(ctx, bytes.data(), bytes.size());
      return 0;
    };
    bridge.stream_create = [](void* h, const uint8_t* data, size_t len) -> uint32_t {
      auto& self = *static_cast<BenchHost*>(h);
      TokenStream s;
      std::string error;
      if (!decode_stream(data, len, self.texts, s, error)) return 0;
      self.streams[self.next] = std::move(s);
      return self.next++;
    };
    bridge.span_join = [](void*, uint32_t, uint32_t) -> uint32_t { return 0; };
    bridge.diagnostic_emit = [](void*, const uint8_t*, size_t) {};
    bridge.failure_message = [](void*, const char*, size_t) {};
  }
};

uint32_t echo_entry(uint32_t input) { return bridge::into_host_stream(bridge::from_host(HostStream{input})).handle; }

constexpr size_t kTokens = 200000;

// Every iteration frees tens of megabytes, which the allocator would hand back
// to the kernel and fault in again, zeroed, in the next iteration. Keeping
// freed memory in the process makes both benchmarks measure the work of the
// code rather than the kernel's page handling.
void keep_freed_memory() {
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
}

void BM_BridgeRoundTrip(benchmark::State& state) {
  keep_freed_memory();
  BenchHost host;
  host.streams[host.next] = large_stream(kTokens);
  const uint32_t input = host.next++;
  const size_t tokens = count_tokens(host.streams[input]);
  host.bridge.input = input;
  for (auto _ : state) {
    QarnRunResult r = qarn_run_function(&host.bridge, echo_entry);
    if (r.status != QARN_RUN_OK) state.SkipWithError("the round trip failed");
    host.streams.erase(r.output);
  }
  state.SetItemsProcessed(int64_t(state.iterations() * tokens));
}
BENCHMARK(BM_BridgeRoundTrip)->Unit(benchmark::kMillisecond);

// Duplicates every tree, as a walk over the trees.
TokenStream deep_copy(const TokenStream& stream) {
  TokenStream::Data out;
  out.reserve(stream.size());
  for (const TokenTree& t : stream) {
    switch (t.kind()) {
      case TokenTree::Kind::Group: {
        const Group& g = t.group();
        out.emplace_back(Group{g.delimiter, deep_copy(g.stream), g.span, g.open, g.close});
        break;
      }
      case TokenTree::Kind::Ident: out.emplace_back(Ident{t.ident().text, t.ident().span}); break;
      case TokenTree::Kind::Punct: out.emplace_back(t.punct()); break;
      case TokenTree::Kind::Literal: out.emplace_back(Literal(t.literal())); break;
    }
  }
  return TokenStream(std::move(out));
}

void BM_DeepCopy(benchmark::State& state) {
  keep_freed_memory();
  const TokenStream stream = large_stream(kTokens);
  const size_t tokens = count_tokens(stream);
  for (auto _ : state) {
    TokenStream copy = deep_copy(stream);
    benchmark::DoNotOptimize(copy);
  }
  state.SetItemsProcessed(int64_t(state.iterations() * tokens));
}
BENCHMARK(BM_DeepCopy)->Unit(benchmark::kMillisecond);

void BM_EncodeOnly(benchmark::State& state) {
  keep_freed_memory();
  const TokenStream stream = large_stream(kTokens);
  const size_t tokens = count_tokens(stream);
  std::vector<uint8_t> bytes;
  for (auto _ : state) {
    bytes.clear();
    encode_stream(stream, bytes);
    benchmark::DoNotOptimize(bytes.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations() * tokens));
  state.counters["bytes_per_token"] = double(bytes.size()) / double(tokens);
}
BENCHMARK(BM_EncodeOnly)->Unit(benchmark::kMillisecond);

void BM_DecodeOnly(benchmark::State& state) {
  keep_freed_memory();
  const TokenStream stream = large_stream(kTokens);
  const size_t tokens = count_tokens(stream);
  std::vector<uint8_t> bytes;
  encode_stream(stream, bytes);
  for (auto _ : state) {
    TokenStream out;
    std::string error;
    if (!decode_stream(bytes.data(), bytes.size(), out, error)) state.SkipWithError(error.c_str());
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(int64_t(state.iterations() * tokens));
}
BENCHMARK(BM_DecodeOnly)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qarn
