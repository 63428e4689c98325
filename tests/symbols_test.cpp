// What the golden cases of `symbols` cannot show: where the spans of the
// expansion come from, and that the standard-error lines of invocations on
// several threads stay whole. The generator runs in-process, through the host
// stand-in and this binary's copy of the library side of the bridge.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "host/host.h"
#include "src/symbols/symbols.h"
#include "support/bridge/client.h"
#include "tests/expand_process.h"
#include "tests/macro_invocation.h"

namespace qarn::symbols {
namespace {

uint32_t symbols_entry(uint32_t input) { return symbols(HostStream{input}).handle; }

const host::MacroEntry kSymbolsMacro = testing::function_like_entry("symbols", symbols_entry);

struct Invocation : testing::Invocation {
  explicit Invocation(std::string text) : testing::Invocation(kSymbolsMacro, std::move(text)) {}
};

// Every token of `stream`, groups included, that does not carry `call_site`
// (for a group: as its whole span, opening or closing delimiter), in order.
void collect_foreign_spans(const TokenStream& stream, Span call_site, std::vector<TokenTree>& out) {
  for (const TokenTree& t : stream) {
    if (!t.is_group()) {
      if (t.span() != call_site) out.push_back(t);
      continue;
    }
    const Group& g = t.group();
    if (g.span != call_site || g.open != call_site || g.close != call_site) out.push_back(t);
    collect_foreign_spans(g.stream, call_site, out);
  }
}

TEST(SymbolsSpans, OnlyNamesAndKeywordLiteralsKeepTheInputSpans) {
  Invocation call(R"(Keywords { Fn: r"fn", } Symbols { alpha: "a\x41", beta, })");
  host::RunResult result = call.run();
  ASSERT_TRUE(result.ok) << result.failure_message.value_or("");

  // Input: `Keywords` {Fn : r"fn" ,} `Symbols` {alpha : "a\x41" , beta ,}
  const TokenStream& keyword_block = call.input()[1].group().stream;
  const TokenStream& symbol_block = call.input()[3].group().stream;

  std::vector<TokenTree> foreign;
  collect_foreign_spans(result.output, call.call_site(), foreign);
  // In output order: the keyword constant's name, the two symbol names, then
  // the keyword's literal in the prefill. The symbol's literal is written anew
  // at the call site, and every number and template token stands there too.
  ASSERT_EQ(foreign.size(), 4u);
  EXPECT_TRUE(foreign[0].is_ident("Fn"));
  EXPECT_EQ(foreign[0].span(), keyword_block[0].span());
  EXPECT_TRUE(foreign[1].is_ident("alpha"));
  EXPECT_EQ(foreign[1].span(), symbol_block[0].span());
  EXPECT_TRUE(foreign[2].is_ident("beta"));
  EXPECT_EQ(foreign[2].span(), symbol_block[4].span());
  ASSERT_TRUE(foreign[3].is_literal());
  EXPECT_EQ(foreign[3].literal().kind, LitKind::StrRaw);
  EXPECT_EQ(foreign[3].literal().text, R"(r"fn")");
  EXPECT_EQ(foreign[3].span(), keyword_block[2].span());
}

// Standard error of this process goes to a temporary file while it lives.
class CapturedStderr {
 public:
  CapturedStderr() : file_(std::tmpfile()), saved_(dup(STDERR_FILENO)) {
    std::fflush(stderr);
    dup2(fileno(file_), STDERR_FILENO);
  }
  ~CapturedStderr() {
    restore();
    std::fclose(file_);
  }
  CapturedStderr(const CapturedStderr&) = delete;
  CapturedStderr& operator=(const CapturedStderr&) = delete;

  std::string finish() {
    restore();
    return qarn::testing::read_all(file_);
  }

 private:
  void restore() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    dup2(saved_, STDERR_FILENO);
    close(saved_);
    saved_ = -1;
  }

  std::FILE* file_;
  int saved_;
};

TEST(SymbolsStderr, LinesOfConcurrentInvocationsStayWhole) {
  constexpr int kThreads = 8, kCallsPerThread = 10, kDuplicates = 40;
  // Thread t's keywords repeat each text once: one message per text, with
  // texts long enough that a line written in pieces would be split apart.
  auto text_of = [](int thread, int i) {
    return "thread_" + std::to_string(thread) + "_text_" + std::to_string(i) + std::string(60, 'x');
  };
  std::map<std::string, int> expected;
  std::vector<std::string> inputs;
  for (int t = 0; t < kThreads; ++t) {
    std::string input = "Keywords {";
    for (int i = 0; i < kDuplicates; ++i) {
      input += " K: \"" + text_of(t, i) + "\", K: \"" + text_of(t, i) + "\",";
      expected["error: Symbol `" + text_of(t, i) + "` is duplicated"] += kCallsPerThread;
    }
    inputs.push_back(input + " } Symbols {}");
  }

  std::vector<std::vector<host::RunResult>> results(kThreads);
  CapturedStderr captured;
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int n = 0; n < kCallsPerThread; ++n) results[t].push_back(Invocation(inputs[t]).run());
      });
    }
  }
  const std::string err = captured.finish();

  for (const auto& per_thread : results) {
    for (const host::RunResult& r : per_thread) {
      EXPECT_FALSE(r.ok);
      EXPECT_EQ(r.failure_message, "errors in `Keywords` and/or `Symbols`");
    }
  }
  ASSERT_TRUE(err.empty() || err.back() == '\n') << "the last line is cut";
  std::map<std::string, int> lines;
  for (size_t begin = 0, end; begin < err.size(); begin = end + 1) {
    end = err.find('\n', begin);
    ++lines[err.substr(begin, end - begin)];
  }
  EXPECT_EQ(lines, expected);
}

}  // namespace
}  // namespace qarn::symbols
