// The host stand-in at scale: diagnostics on very long source lines, and the
// built library expanding the sample sources from many threads at once.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <latch>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/expand.h"
#include "host/host.h"
#include "support/tokens/lexer.h"
#include "support/tokens/printer.h"

namespace qarn::host {
namespace {

// ---- Source snippets ---------------------------------------------------------

// What report_at prints for an error "m" at text[lo, hi) of a file t.src.
std::string snippet(const std::string& text, uint32_t lo, uint32_t hi) {
  QarnHandleCounters counters{{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}};
  Host host(&counters);
  std::ostringstream err;
  DiagnosticPrinter printer(host, err);
  printer.report_at(host.file(host.add_file("t.src", text)), lo, hi, Level::Error, "m");
  return err.str();
}

std::string repeat(std::string_view piece, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// The report of an error "m" at LINE:COL (below line 10), showing `shown` and
// under it `under`.
std::string report(int line, int column, const std::string& shown, const std::string& under) {
  return "t.src:" + std::to_string(line) + ":" + std::to_string(column) + ": error: m\n    " + std::to_string(line) +
         " | " + shown + "\n      | " + under + "\n";
}

TEST(Snippet, LongLinesAreClippedToAWindowAroundTheSpan) {
  // Line 2 holds 500 characters: the digits 0-9 fifty times over, so that
  // each shown piece can be read off by its offset.
  const std::string digits = repeat("0123456789", 50);
  const std::string file = "first\n" + digits + "\nlast\n";
  const uint32_t line2 = 6;
  auto part = [&](size_t from, size_t to) { return digits.substr(from, to - from); };
  auto spaces = [](size_t n) { return std::string(n, ' '); };
  struct Case {
    const char* what;
    std::string text;
    uint32_t lo, hi;
    std::string expected;
  };
  const Case cases[] = {
      {"short line, shown whole", "let x = 1;\n", 4, 5, report(1, 5, "let x = 1;", "    ^")},
      {"span at the start: cut on the right only", file, line2, line2 + 3, report(2, 1, part(0, 120) + "...", "^^^")},
      {"span in the middle: 40 characters before it, cut on both sides", file, line2 + 250, line2 + 255,
       report(2, 251, "..." + part(210, 330) + "...", spaces(3 + 40) + "^^^^^")},
      {"span at the end: the window ends with the line", file, line2 + 495, line2 + 500,
       report(2, 496, "..." + part(380, 500), spaces(3 + 115) + "^^^^^")},
      {"empty span after the last character", file, line2 + 500, line2 + 500,
       report(2, 501, "..." + part(380, 500), spaces(3 + 120) + "^")},
      {"span longer than the window: carets stop where the line is cut", file, line2 + 250, line2 + 500,
       report(2, 251, "..." + part(210, 330) + "...", spaces(3 + 40) + std::string(80, '^'))},
      {"span running on to later lines", file, line2 + 100, static_cast<uint32_t>(file.size()),
       report(2, 101, "..." + part(60, 180) + "...", spaces(3 + 40) + std::string(80, '^'))},
      {"one character over the width", part(0, 121) + "\n", 0, 1, report(1, 1, part(0, 120) + "...", "^")},
      {"exactly the width: not cut", part(0, 120) + "\r\n", 119, 121, report(1, 120, part(0, 120), spaces(119) + "^")},
      {"tabs before the span are repeated under it", "\tx\ty = 1;\n", 3, 4, report(1, 4, "\tx\ty = 1;", "\t \t^")},
      {"a tab inside the window of a long line", repeat("a", 200) + "\t" + repeat("b", 10) + "cc" + repeat("d", 200),
       211, 213,
       report(1, 212, "..." + repeat("a", 29) + "\t" + repeat("b", 10) + "cc" + repeat("d", 78) + "...",
              spaces(3 + 29) + "\t" + spaces(10) + "^^")},
      // Two bytes per character: the window counts characters and never cuts
      // one in half; one space per character keeps the carets under it.
      {"multi-byte characters", repeat("\xC3\xA9", 200) + "x", 400, 401,
       report(1, 201, "..." + repeat("\xC3\xA9", 119) + "x", spaces(3 + 119) + "^")},
  };
  for (const Case& c : cases) EXPECT_EQ(snippet(c.text, c.lo, c.hi), c.expected) << c.what;
}

TEST(Snippet, OutputStaysSmallOnAHugeLine) {
  const std::string line = std::string(100000, 'a') + "target" + std::string(100000, 'b');
  const std::string out = snippet(line, 100000, 100006);
  EXPECT_LT(out.size(), 400u) << out.substr(0, 400);
  EXPECT_EQ(out.substr(0, 25), "t.src:1:100001: error: m\n");
}

// ---- Expanding from many threads ---------------------------------------------

// Everything a run of qarn-expand over one file prints: the expanded file, the
// expansions, their token listing, and the diagnostics.
std::string expand_all(const std::vector<MacroEntry>& macros, Host& host, const std::string& name,
                       const std::string& text) {
  std::ostringstream out, err;
  DiagnosticPrinter printer(host, err);
  host.on_diagnostic([&](const Diagnostic& d) { printer.report(d); });
  uint32_t file = host.add_file(name, text);
  FileSpans spans(host, file);
  TokenStream tokens;
  LexError lex_error;
  if (!lex(host.file(file).text, spans, tokens, lex_error)) {
    printer.report_at(host.file(file), lex_error.offset, lex_error.offset + 1, Level::Error, lex_error.message);
  } else {
    FileExpansion result = expand_file(tokens, macros, host, printer, err);
    out << print_pretty(result.expanded) << "\n";
    print_expansions(out, host, result.expansions);
    print_token_listing(out, host, result.expansions);
  }
  host.on_diagnostic(nullptr);
  return out.str() + "---- stderr\n" + err.str();
}

struct Sample {
  std::string name;
  std::string text;
};

// Every examples/*.src, read when the test runs.
std::vector<Sample> read_samples() {
  namespace fs = std::filesystem;
  std::vector<Sample> samples;
  for (const fs::directory_entry& entry : fs::directory_iterator(fs::path(QARN_SOURCE_DIR) / "examples")) {
    if (entry.path().extension() != ".src") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    samples.push_back({entry.path().filename().string(), text.str()});
  }
  return samples;
}

// Loads the library and expands every sample, each in a Host of its own; the
// handle counters are the library's, shared with every other Host.
std::vector<std::string> expand_samples(const std::vector<Sample>& samples, std::string& error) {
  auto library = MacroLibrary::open(QARN_LIBRARY_PATH, error);
  if (!library) return {};
  std::vector<std::string> outputs;
  for (const Sample& s : samples) {
    Host host(library->counters());
    outputs.push_back(expand_all(library->entries(), host, s.name, s.text));
  }
  return outputs;
}

TEST(Threads, SixteenThreadsExpandTheSamplesAsOneThreadDoes) {
  const std::vector<Sample> samples = read_samples();
  ASSERT_FALSE(samples.empty()) << "no examples/*.src";
  std::string error;
  // Loaded for the whole test, as the compiler keeps it, so that the threads'
  // own loads and unloads only count references: an unload while another
  // thread loads shows ThreadSanitizer a race inside the dynamic loader, whose
  // own lock it does not see.
  auto keep_loaded = MacroLibrary::open(QARN_LIBRARY_PATH, error);
  ASSERT_TRUE(keep_loaded) << error;
  const std::vector<std::string> expected = expand_samples(samples, error);
  ASSERT_EQ(expected.size(), samples.size()) << error;
  bool expands_something = false;
  for (const std::string& e : expected) expands_something |= e.find("// expansion of `") != std::string::npos;
  ASSERT_TRUE(expands_something) << "the samples invoke none of the library's macros";

  constexpr int kThreads = 16;
  std::vector<std::vector<std::string>> outputs(kThreads);
  std::vector<std::string> errors(kThreads);
  {
    std::latch start(kThreads);
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        start.arrive_and_wait();
        outputs[t] = expand_samples(samples, errors[t]);
      });
    }
  }
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(outputs[t].size(), samples.size()) << "thread " << t << ": " << errors[t];
    for (size_t i = 0; i < samples.size(); ++i) {
      // Not EXPECT_EQ on the texts: a difference in a long output would print it whole.
      EXPECT_TRUE(outputs[t][i] == expected[i]) << "thread " << t << " differs on " << samples[i].name;
    }
  }
}

}  // namespace
}  // namespace qarn::host
