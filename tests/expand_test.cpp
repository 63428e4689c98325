// The host stand-in: loading the library, the host side of the bridge,
// finding and expanding invocations, diagnostics, and the qarn-expand CLI.
//
// The in-process tests drive the expander with a table of test macros whose
// entry functions run through this binary's own copy of the library-side
// bridge, so they do not depend on which generators the built library has.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "host/expand.h"
#include "host/host.h"
#include "support/bridge/client.h"
#include "support/tokens/lexer.h"
#include "tests/expand_process.h"

namespace qarn::host {
namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;

// Entry functions get a bare handle number. This wraps it for the bridge and reads the whole
// stream, and output() does the reverse, so a test macro can work on TokenStream values alone.
TokenStream input_of(uint32_t handle) { return bridge::from_host(HostStream{handle}); }
uint32_t output(const TokenStream& s) { return bridge::into_host_stream(s).handle; }

// Test macros. `echo` and `Echo` return their input; `halt` and `Halt` stop
// with "boom", `hush` stops without a message; `oops` returns a compile error
// at its first input token; `Diagnose` emits an error spanning the first two
// tokens of its input, with two notes, and expands to nothing.
uint32_t echo_entry(uint32_t input) { return output(input_of(input)); }
// There is no return because stop() does not come back. The run function turns it into a failed
// result whose message is "boom".
uint32_t halt_entry(uint32_t) { stop("boom"); }
// Without an argument the failure carries no message at all, which
// RunReportsStopsAndUnknownOutputs tells apart from an empty one by comparing with nullopt.
uint32_t hush_entry(uint32_t) { stop(); }

uint32_t oops_entry(uint32_t input) {
  TokenStream in = input_of(input);
  // An empty input has no token 0 to point at, so the error falls back to the call site.
  Span at = in.empty() ? bridge::call_site() : in[0].span();
  TokenStream message;
  // The inner quotes make the value differ from its source spelling. The printed diagnostic must
  // read say "no", without backslashes, so the expander has to unescape the literal.
  message.push(Literal::string("say \"no\"", at));
  TokenStream out;
  // Only the message literal carries the input token's span. The name, the `!` and the group all
  // sit at the call site, so a report that lands on the input token must have taken its position
  // from the literal.
  out.push(Ident{"compile_error", bridge::call_site()});
  out.push(Punct{'!', Spacing::Alone, bridge::call_site()});
  out.push(Group{Delimiter::Brace, message, bridge::call_site(), bridge::call_site(), bridge::call_site()});
  return output(out);
}

// Needs at least two input tokens, since in[0] and in[1] are read without a check. A derive on
// `struct Wide { ... }` meets this with `struct` and `Wide`.
uint32_t diagnose_entry(uint32_t input) {
  TokenStream in = input_of(input);
  // join() gives no value when the two spans cannot be combined, and the first token's span then
  // stands in. For `struct Wide` the joined span covers columns 1 to 11, hence the eleven carets
  // in the expected text.
  Span span = bridge::join(in[0].span(), in[1].span()).value_or(in[0].span());
  Diagnostic::spanned(span, Level::Error, "bad item").help("add a field").child(Level::Note, "see the docs").emit();
  // The run itself succeeds with an empty output. The error reaches the user only through the
  // emitted diagnostic, so it is counted once and no "expansion failed" message follows.
  return output(TokenStream());
}

// The entries differ only in kind, name and entry function. They share this binary's counters
// getter and run function, and declare no helper attributes.
MacroEntry test_macro(MacroKind kind, std::string name, QarnEntryFn entry) {
  return MacroEntry{kind, std::move(name), {}, qarn_counters_getter, qarn_run_function, entry};
}

// The table is built on the first call and lives until the program ends, so the returned reference
// stays valid across tests.
const std::vector<MacroEntry>& test_macros() {
  static const std::vector<MacroEntry> macros{
      test_macro(MacroKind::FunctionLike, "echo", echo_entry),
      test_macro(MacroKind::FunctionLike, "halt", halt_entry),
      test_macro(MacroKind::FunctionLike, "hush", hush_entry),
      test_macro(MacroKind::FunctionLike, "oops", oops_entry),
      test_macro(MacroKind::Derive, "Echo", echo_entry),
      test_macro(MacroKind::Derive, "Halt", halt_entry),
      test_macro(MacroKind::Derive, "Diagnose", diagnose_entry),
  };
  return macros;
}

// Every token gets the same made-up span, so the result is fit for syntax_equal(), which ignores
// spans, but not for checking positions. A lex error marks the test as failed without ending it,
// and whatever was lexed is still returned.
TokenStream lex_plain(std::string_view text) {
  UniformSpan spans(Span{1});
  TokenStream out;
  LexError error;
  EXPECT_TRUE(lex(text, spans, out, error)) << error.message << " in: " << text;
  return out;
}

// One host, printer and error text serve all expand() calls of a test. Each call adds another file
// named t.src, and reported errors pile up until a test clears err_ or compares counts.
class ExpandTest : public ::testing::Test {
 protected:
  ExpandTest() {
    // Diagnostics that a macro emits through the bridge go to the same printer that expand_file()
    // uses for failures and compile errors, so err_ holds both kinds in the order they were
    // reported.
    host_.on_diagnostic([this](const Diagnostic& d) { printer_.report(d); });
  }

  FileExpansion expand(std::string_view source) {
    uint32_t file = host_.add_file("t.src", std::string(source));
    FileSpans spans(host_, file);
    TokenStream tokens;
    LexError error;
    // The text is lexed from the host's own copy, so the offsets in the spans refer to the very
    // file that the printer later quotes source lines from.
    EXPECT_TRUE(lex(host_.file(file).text, spans, tokens, error)) << error.message;
    return expand_file(tokens, test_macros(), host_, printer_, err_);
  }

  // "NAME@LINE:COL" per expansion.
  std::vector<std::string> found(std::string_view source) {
    std::vector<std::string> names;
    for (const Expansion& e : expand(source).expansions) {
      // location_text() gives text such as "t.src:1:10". Dropping the six characters of "t.src:"
      // leaves "1:10", so the entry becomes "Echo@1:10".
      names.push_back(e.name + "@" + location_text(host_, e.call_site).substr(6));
    }
    return names;
  }

  // Counters start at 1 because handle 0 means "none": the bridge returns it for a refused stream
  // or join. The declaration order matters too, as host_ takes the address of counters_, and
  // printer_ is built from host_ and err_.
  QarnHandleCounters counters_{{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}};
  Host host_{&counters_};
  std::ostringstream err_;
  DiagnosticPrinter printer_{host_, err_};
};

TEST_F(ExpandTest, FindsEveryInvocationOfTheTableInSourceOrder) {
  struct Case {
    std::string source;
    std::vector<std::string> expected;
  };
  // Columns start at 1. In the first case `echo!(a)` fills columns 1 to 8 and a space follows, so
  // the second invocation starts at 10 and the third at 19. After `É` a byte count would give 19
  // where 18 is expected.
  const Case cases[] = {
      {"echo!(a) echo![b] echo!{c}", {"echo@1:1", "echo@1:10", "echo@1:19"}},
      {"mod m { fn f() { let x = echo![1]; } }", {"echo@1:26"}},
      // A macro's input is handed over as it is, not searched.
      {"echo!{ echo!(inner) }", {"echo@1:1"}},
      // Not invocations: a path-qualified name, no group, a name the table
      // lacks, a derive name used as a function-like macro.
      {"a::echo!(x) echo! x; echo; other!(x) Echo!(x) echo!", {}},
      {"#[derive(Debug, Echo)]\n#[derive(Halt)]\npub(crate) struct S<T: Fn() -> u8>(T);", {"Echo@1:17", "Halt@2:10"}},
      {"fn f() {\n    #[derive(Echo)]\n    enum E { A }\n}", {"Echo@2:14"}},
      {"#[derive(Echo)] union U { a: u8 }", {"Echo@1:10"}},
      {"/// doc\n#[derive(Echo)]\nstruct S;", {"Echo@2:10"}},
      // The derive comes first: its name stands before the item's body.
      {"#[derive(Echo)] struct S { a: [u8; echo!(3)] }", {"Echo@1:10", "echo@1:36"}},
      // Derives only on structs, enums and unions; a function-like macro
      // inside the attribute of anything else is still found.
      {"#[derive(Echo)] fn f() {} #[doc = echo!(x)] const C: u8 = 0;", {"echo@1:35"}},
      // Columns count characters, not bytes.
      {"const É: u8 = 1; echo!()", {"echo@1:18"}},
      {"const É: u8 = 1;\n  echo!() echo!()\nconst É: u8 = echo!();",
       {"echo@2:3", "echo@2:11", "echo@3:15"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(found(c.source), c.expected) << c.source;
  }
  // err_ has gathered the output of all cases, so this also proves that the only message came from
  // the one case that derives `Halt`.
  EXPECT_EQ(err_.str(), "t.src:2:10: error: expansion of `Halt` failed: boom\n"
                        "    2 | #[derive(Halt)]\n"
                        "      |          ^^^^\n");
}

TEST_F(ExpandTest, ItemEndsAtItsBodyOrAtTheSemicolonOutsideAngleBrackets) {
  // Each derive echoes the item it received: the whole item, nothing after.
  struct Case {
    std::string source;
    std::string item;
  };
  // The `>` of `->` must not close an angle bracket. In the const default case it would take the
  // depth from 1 to 0 before `{ 3 }`, and that group would pass for the body. The two `>` that end
  // `Vec<u8>>` must count as two, or the semicolon would seem to be inside the generics.
  const Case cases[] = {
      {"#[derive(Echo)] struct S<T: Fn() -> u8>(T); fn after() {}", "struct S<T: Fn() -> u8>(T);"},
      {"#[derive(Echo)] struct S<T> where T: Into<Vec<u8>>; const X: u8 = 1;",
       "struct S<T> where T: Into<Vec<u8>>;"},
      {"#[derive(Echo)] enum E<F: Fn(u8) -> u8> { A(F), B } struct After;", "enum E<F: Fn(u8) -> u8> { A(F), B }"},
      {"#[derive(Echo)] pub(crate) struct S { a: u8 } ;", "pub(crate) struct S { a: u8 }"},
      // A brace group inside the generics is a const default, not the body.
      {"#[derive(Echo)] struct S<F: Fn() -> u8, const N: usize = { 3 }>; struct After;",
       "struct S<F: Fn() -> u8, const N: usize = { 3 }>;"},
      {"#[derive(Echo)] struct S<T>(T) where T: Fn() -> Vec<u8>; struct After;",
       "struct S<T>(T) where T: Fn() -> Vec<u8>;"},
  };
  for (const Case& c : cases) {
    FileExpansion r = expand(c.source);
    // expansions[0] is read next, so a wrong count has to end the test here.
    ASSERT_EQ(r.expansions.size(), 1u) << c.source;
    EXPECT_TRUE(syntax_equal(r.expansions[0].output, lex_plain(c.item))) << c.source;
  }
}

TEST_F(ExpandTest, DeriveReceivesTheItemWithoutItsDeriveAttributes) {
  // Both derive attributes go, including the one that names only `Clone`, which the table lacks.
  // The doc comment arrives in its attribute form, and `#[repr(C)]` keeps its place.
  FileExpansion r = expand(
      "/// Doc.\n#[derive(Debug, Echo)]\n#[repr(C)]\n#[derive(Clone)]\n"
      "pub struct S<T> where T: Copy { x: T }\nfn after() {}");
  ASSERT_EQ(r.expansions.size(), 1u);
  EXPECT_TRUE(syntax_equal(r.expansions[0].output,
                           lex_plain("#[doc = \" Doc.\"] #[repr(C)] pub struct S<T> where T: Copy { x: T }")));
}

TEST_F(ExpandTest, ExpandedFileReplacesInvocationsAndAppendsDerives) {
  struct Case {
    std::string source;
    std::string expanded;
  };
  // Derive output goes after the item, and derive names outside the table stay in their attribute.
  // With two `Echo` derives both attributes end up empty and vanish, leaving the item plus two
  // echoed copies, each with `#[inline]`: three in all.
  const Case cases[] = {
      {"fn f() { echo!(1 + 2); }", "fn f() { 1 + 2; }"},
      {"#[derive(Debug, Echo, Clone)] struct S;", "#[derive(Debug, Clone)] struct S; struct S;"},
      {"#[derive(Echo)] #[inline] #[derive(Echo)] struct S;", "#[inline] struct S; #[inline] struct S; #[inline] struct S;"},
      // A failed expansion leaves nothing; its derive name goes all the same.
      {"#[derive(Halt)] struct S; halt!(x);", "struct S; ;"},
      {"#[derive(Debug)] struct S { a: [u8; echo!(3)] }", "#[derive(Debug)] struct S { a: [u8; 3] }"},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(syntax_equal(expand(c.source).expanded, lex_plain(c.expanded))) << c.source;
  }
}

TEST_F(ExpandTest, DiagnosticsShowTheSourceLineWithCaretsAndNotes) {
  struct Case {
    std::string source;
    std::string stderr_text;
  };
  // In the `oops` case the tab is column 1, `oops!(` takes columns 2 to 7 and the literal starts
  // at 8. Its three carets count the characters of `"é"`, not its four bytes.
  const Case cases[] = {
      {"#[derive(Diagnose)]\nstruct Wide { field: u8 }",
       "t.src:2:1: error: bad item\n"
       "    2 | struct Wide { field: u8 }\n"
       "      | ^^^^^^^^^^^\n"
       "  = help: add a field\n"
       "  = note: see the docs\n"},
      // A compile error in an expansion, at its message literal, with the
      // literal's value; a tab before the span is kept so the carets line up.
      {"fn f() {\n\toops!(\"é\" x)\n}",
       "t.src:2:8: error: say \"no\"\n"
       "    2 | \toops!(\"é\" x)\n"
       "      | \t      ^^^\n"},
      // A stop at the call site, which spans the whole invocation.
      {"x; halt!{ a b }\n", "t.src:1:4: error: expansion of `halt` failed: boom\n"
                            "    1 | x; halt!{ a b }\n"
                            "      |    ^^^^^^^^^^^^\n"},
      {"hush!()", "t.src:1:1: error: expansion of `hush` failed\n"
                  "    1 | hush!()\n"
                  "      | ^^^^^^^\n"},
      // A span over several lines gets carets to the end of its first line.
      {"echo!(a)\nhalt!(\n  b\n)", "t.src:2:1: error: expansion of `halt` failed: boom\n"
                                   "    2 | halt!(\n"
                                   "      | ^^^^^^\n"},
  };
  for (const Case& c : cases) {
    // The printer is shared by the cases, so the text is cleared for each one. The error count
    // cannot be reset and is compared with its earlier value.
    err_.str("");
    size_t errors_before = printer_.error_count();
    expand(c.source);
    EXPECT_EQ(err_.str(), c.stderr_text) << c.source;
    // Exactly one more error: the help and the note under "bad item" are not counted.
    EXPECT_EQ(printer_.error_count(), errors_before + 1) << c.source;
  }
}

TEST_F(ExpandTest, OutputModesPrintHeadersExpansionsAndTokens) {
  FileExpansion r = expand("mod m {\n    echo!(a::b 1u8 (c));\n}\n#[derive(Halt)] enum E {}");
  std::ostringstream listing;
  print_token_listing(listing, host_, r.expansions);
  // End columns are exclusive, so `a` is 2:11-2:12. The `::` is two punctuation tokens, the first
  // marked joint. The failed `Halt` still gets its header, with no tokens under it.
  EXPECT_EQ(listing.str(),
            "// expansion of `echo` at t.src:2:5\n"
            "ident a 2:11-2:12\n"
            "punct : joint 2:12-2:13\n"
            "punct : alone 2:13-2:14\n"
            "ident b 2:14-2:15\n"
            "literal integer 1u8 2:16-2:19\n"
            "open ( 2:20-2:21\n"
            "  ident c 2:21-2:22\n"
            "close ) 2:22-2:23\n"
            "// expansion of `Halt` at t.src:4:10\n");

  std::ostringstream expansions;
  print_expansions(expansions, host_, r.expansions);
  std::string text = expansions.str();
  const std::string first = "// expansion of `echo` at t.src:2:5\n";
  const std::string second = "// expansion of `Halt` at t.src:4:10\n";
  // Only the two headers are fixed as text. Once both are known to be there, cutting off their
  // lengths leaves the output of `echo`, which is compared as tokens so that its layout may
  // change.
  ASSERT_THAT(text, ::testing::StartsWith(first));
  ASSERT_THAT(text, ::testing::EndsWith(second));
  EXPECT_TRUE(syntax_equal(lex_plain(text.substr(first.size(), text.size() - first.size() - second.size())),
                           lex_plain("a::b 1u8 (c)")));
}

// ---------------------------------------------------------------------------
// Host
// ---------------------------------------------------------------------------

// What the probing run function saw of the bridge, for checks after the call.
struct Probe {
  // The handle and result fields start with the opposite of what the test expects, for instance 1
  // where 0 must come back, so a callback whose result was never stored fails the checks.
  QarnHostBridge bridge{};
  uint32_t garbage_stream = 1;
  int unknown_read = 0;
  uint32_t cross_file_join = 1;
  uint32_t same_file_join = 0;
  Span a, b, c;  // a and b in one file, c in another
  bool fail_with_message = false;
};
// A run function is a plain function pointer with no room for user data, so the probe reaches it
// through this global. It must be set before Host::run() is called with probing_run.
Probe* g_probe = nullptr;

void ignore_buffer(void*, const uint8_t*, size_t) {}

// Plays the library side by hand: it never calls the entry function, tries the callbacks with good
// and bad arguments, and returns the input handle as its output, so the host should read back the
// stream it sent.
QarnRunResult probing_run(const QarnHostBridge* b, QarnEntryFn) {
  Probe& p = *g_probe;
  // A copy of the struct, so that the test can still call the callbacks after run() has returned.
  p.bridge = *b;
  const uint8_t garbage[] = {0xff, 0x00, 0x13, 0x37};
  p.garbage_stream = b->stream_create(b->host, garbage, sizeof garbage);
  // The counters of this test start at 1 and only a few handles are made, so this number belongs
  // to no stream.
  p.unknown_read = b->stream_read(b->host, 0xfffffff0u, ignore_buffer, nullptr);
  p.cross_file_join = b->span_join(b->host, p.a.id, p.c.id);
  // The later span is passed first on purpose: the result must still run from the start of a to
  // the end of b.
  p.same_file_join = b->span_join(b->host, p.b.id, p.a.id);
  if (p.fail_with_message) {
    b->failure_message(b->host, "why", 3);
    return {QARN_RUN_FAILED, 0, 1};
  }
  return {QARN_RUN_OK, b->input, 0};
}

TEST(HostTest, BridgeCallbacksRefuseBadInputAndReleaseHandlesAfterTheCall) {
  QarnHandleCounters counters{{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}};
  Host host(&counters);
  uint32_t f1 = host.add_file("one.src", "abc def\nghi");
  uint32_t f2 = host.add_file("two.src", "xyz");
  Probe probe;
  probe.a = host.new_span(f1, 4, 7);
  probe.b = host.new_span(f1, 8, 11);
  probe.c = host.new_span(f2, 0, 3);
  g_probe = &probe;
  // The counters getter may be null here, as the host was given its counters directly.
  MacroEntry entry{MacroKind::FunctionLike, "probe", {}, nullptr, probing_run, echo_entry};

  TokenStream input;
  input.push(Ident{"x", probe.a});
  RunResult r = host.run(entry, input, probe.b);
  ASSERT_TRUE(r.ok);
  EXPECT_TRUE(syntax_equal(r.output, input));
  // syntax_equal() does not look at spans, so this checks separately that the span handle survives
  // the way out and back.
  EXPECT_EQ(r.output[0].span(), probe.a);
  EXPECT_EQ(probe.bridge.abi_version, QARN_BRIDGE_ABI_VERSION);
  EXPECT_EQ(probe.bridge.call_site, probe.b.id);
  EXPECT_EQ(probe.garbage_stream, 0u);
  EXPECT_NE(probe.unknown_read, 0);
  EXPECT_EQ(probe.cross_file_join, 0u);
  auto joined = host.span_data(Span{probe.same_file_join});
  ASSERT_TRUE(joined);
  EXPECT_EQ(joined->file, f1);
  EXPECT_EQ(joined->lo, 4u);
  EXPECT_EQ(joined->hi, 11u);
  auto loc = host.locate(Span{probe.same_file_join});
  ASSERT_TRUE(loc);
  EXPECT_EQ(loc->file->name, "one.src");
  EXPECT_EQ(loc->start.line, 1u);
  EXPECT_EQ(loc->start.column, 5u);
  EXPECT_EQ(loc->end.line, 2u);
  EXPECT_EQ(loc->end.column, 4u);
  // The input handle is gone once the call returned.
  EXPECT_NE(probe.bridge.stream_read(probe.bridge.host, probe.bridge.input, ignore_buffer, nullptr), 0);

  probe.fail_with_message = true;
  r = host.run(entry, input, probe.b);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.failure_message, "why");
  // The probe is a local variable, so the global must not keep pointing at it after the test.
  g_probe = nullptr;
}

TEST(HostTest, RunReportsStopsAndUnknownOutputs) {
  QarnHandleCounters counters{{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}};
  Host host(&counters);
  Span site = host.new_span(host.add_file("t.src", "x"), 0, 1);
  // Runs a nameless-input macro with the given functions: the stream is empty and the call site is
  // the single character of t.src.
  auto run = [&](QarnRunFn fn, QarnEntryFn entry) {
    return host.run(MacroEntry{MacroKind::FunctionLike, "m", {}, nullptr, fn, entry}, TokenStream(), site);
  };
  RunResult stopped = run(qarn_run_function, halt_entry);
  EXPECT_FALSE(stopped.ok);
  EXPECT_EQ(stopped.failure_message, "boom");
  RunResult silent = run(qarn_run_function, hush_entry);
  EXPECT_FALSE(silent.ok);
  EXPECT_EQ(silent.failure_message, std::nullopt);
  // Claims success but returns a handle that no stream has. The host has to turn this into a
  // failure with its own message instead of an empty output.
  RunResult bogus = run([](const QarnHostBridge*, QarnEntryFn) { return QarnRunResult{QARN_RUN_OK, 0xfffffff0u, 0}; },
                        echo_entry);
  EXPECT_FALSE(bogus.ok);
  EXPECT_THAT(bogus.failure_message.value_or(""), HasSubstr("unknown token stream"));
}

TEST(HostTest, HostsOnSeveralThreadsNeverShareAHandle) {
  QarnHandleCounters counters{{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}};
  // Eight threads with 2000 spans each make 16000 handles.
  constexpr int kThreads = 8, kSpans = 2000;
  std::vector<std::vector<uint32_t>> handles(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop goes on changing it. Each thread writes only to its
    // own element of handles, which already has its full size, so no lock is needed; the counters
    // are what the threads share.
    threads.emplace_back([&, t] {
      Host host(&counters);
      uint32_t file = host.add_file("t.src", "abc");
      for (int i = 0; i < kSpans; ++i) handles[t].push_back(host.new_span(file, 0, 1).id);
    });
  }
  for (auto& th : threads) th.join();
  std::set<uint32_t> all;
  for (const auto& h : handles) all.insert(h.begin(), h.end());
  // A set drops duplicates, so any handle given out twice would make it smaller than 16000.
  EXPECT_EQ(all.size(), size_t{kThreads * kSpans});
  EXPECT_EQ(all.count(0), 0u);
  // The counter holds the next free handle: it starts at 1 and moves once per span, ending at
  // 16001. Adding a file therefore takes no span handle.
  EXPECT_EQ(counters.counters[QARN_COUNTER_SPAN], uint64_t{kThreads * kSpans + 1});
}

TEST(MacroLibraryTest, LoadsTheBuiltLibraryAndRefusesOtherFiles) {
  std::string error;
  auto library = MacroLibrary::open(QARN_LIBRARY_PATH, error);
  ASSERT_TRUE(library) << error;
  EXPECT_EQ(library->metadata().name, "qarn_macros");
  EXPECT_EQ(library->metadata().build_identity.size(), 32u);
  std::vector<std::string> names;
  for (const MacroEntry& e : library->entries()) names.push_back(e.name);
  // The order is compared as well as the names, and the checks below rely on it: index 0 is
  // `qarn_queries` and index 12, the last, is `SessionDiagnostic`.
  EXPECT_EQ(names, (std::vector<std::string>{"qarn_queries", "symbols", "HashStable", "HashStable_Generic",
                                             "Decodable", "Encodable", "TyDecodable", "TyEncodable",
                                             "MetadataDecodable", "MetadataEncodable", "TypeFoldable", "Lift",
                                             "SessionDiagnostic"}));
  EXPECT_EQ(library->entries()[0].kind, MacroKind::FunctionLike);
  EXPECT_EQ(library->entries()[12].kind, MacroKind::Derive);
  EXPECT_EQ(library->entries()[12].helper_attributes.size(), 8u);
  EXPECT_NE(library->counters(), nullptr);

  EXPECT_FALSE(MacroLibrary::open("/nonexistent/libqarn_macros.so", error));
  EXPECT_THAT(error, HasSubstr("cannot load macro library"));
  // A shared object that is no macro library.
  EXPECT_FALSE(MacroLibrary::open("libm.so.6", error));
  EXPECT_THAT(error, HasSubstr("no metadata blob"));
}

// ---------------------------------------------------------------------------
// The CLI
// ---------------------------------------------------------------------------

class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep tests that run at the same time out of each other's
    // folders.
    dir_ = std::filesystem::temp_directory_path() /
           ("qarn_expand_test_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Writes t.src and runs qarn-expand in its folder.
  testing::ProcessResult run(const std::string& source, std::vector<std::string> args) {
    // The unnamed stream is destroyed at the end of the statement, which writes out and closes the
    // file before the child process opens it.
    std::ofstream(dir_ / "t.src") << source;
    // The file is passed by its relative name, with the folder as the working directory, so
    // messages start with "t.src:" and not with a path that changes from run to run.
    args.push_back("t.src");
    return testing::run_expand(args, dir_.string());
  }

  std::filesystem::path dir_;
};

TEST_F(CliTest, UsageAndInputErrorsExitWithTwo) {
  const std::vector<std::vector<std::string>> cases = {
      {"--bogus", "t.src"},
      {"--emit=everything", "t.src"},
      {},
      {"--library", "/nonexistent/libqarn_macros.so", "t.src"},
      {"--library"},
      {"missing.src"},
      {"."},  // a directory is no readable file
  };
  // The file exists, so the cases that name it fail because of their options and not because of a
  // missing input.
  std::ofstream(dir_ / "t.src") << "struct S;";
  for (const auto& args : cases) {
    testing::ProcessResult r = testing::run_expand(args, dir_.string());
    EXPECT_EQ(r.exit_code, 2) << ::testing::PrintToString(args);
    EXPECT_THAT(r.err, MatchesRegex("qarn-expand: .+\n(.*\n)?")) << ::testing::PrintToString(args);
    EXPECT_EQ(r.out, "");
  }
  testing::ProcessResult help = testing::run_expand({"--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_THAT(help.out, HasSubstr("--emit=tokens"));
}

TEST_F(CliTest, FileWithoutInvocationsPrintsBackAndExitsWithZero) {
  const std::string source = "/// Doc.\n#[derive(Debug, Clone)]\nstruct S { a: u8 }\nfn f() -> u8 { 1 }\n";
  testing::ProcessResult expanded = run(source, {});
  EXPECT_EQ(expanded.exit_code, 0);
  EXPECT_EQ(expanded.err, "");
  // Compared as tokens, since printing does not have to keep the layout or the doc comment's
  // spelling.
  EXPECT_TRUE(syntax_equal(lex_plain(expanded.out), lex_plain(source))) << expanded.out;
  testing::ProcessResult expansions = run(source, {"--emit=expansions"});
  EXPECT_EQ(expansions.exit_code, 0);
  EXPECT_EQ(expansions.out, "");
}

TEST_F(CliTest, LexErrorIsReportedWithLineColumnAndCaret) {
  const std::string source = "fn f() {\n    let s = \"é\"; €\n}\n";
  testing::ProcessResult r = run(source, {});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  // The character sits in column 18: four spaces, `let s = ` up to column 12, the literal in 13 to
  // 15, the semicolon and a space. Counting bytes would give 19.
  EXPECT_THAT(r.err, MatchesRegex("t\\.src:2:18: error: [^\n]+\n"
                                  "    2 \\|     let s = \"é\"; €\n"
                                  "      \\|                  \\^\n"));
  // The argument `-` reads standard input, and the location then shows `<stdin>` in place of a
  // file name.
  testing::ProcessResult from_stdin = testing::run_expand({"-"}, dir_.string(), source);
  EXPECT_EQ(from_stdin.exit_code, 1);
  EXPECT_THAT(from_stdin.err, ::testing::StartsWith("<stdin>:2:18: error: "));
}

TEST_F(CliTest, FailedExpansionsAndCompileErrorsAreReportedAtTheirSpans) {
  // `Lift` refuses a type without generic parameters, and `symbols` an empty
  // input, whichever way this build's generators answer.
  testing::ProcessResult lift = run("#[derive(Lift)] struct S;", {"--emit=expansions"});
  EXPECT_EQ(lift.exit_code, 1);
  EXPECT_EQ(lift.out, "// expansion of `Lift` at t.src:1:10\n");
  EXPECT_THAT(lift.err, MatchesRegex("t\\.src:1:10: error: expansion of `Lift` failed: [^\n]+\n"
                                     "    1 \\| #\\[derive\\(Lift\\)\\] struct S;\n"
                                     "      \\|          \\^\\^\\^\\^\n"));

  const std::string nested = "mod m {\n    symbols! {}\n}\n";
  for (const char* mode : {"--emit=expansions", "--emit=tokens"}) {
    testing::ProcessResult r = run(nested, {mode});
    EXPECT_EQ(r.exit_code, 1) << mode;
    EXPECT_THAT(r.out, ::testing::StartsWith("// expansion of `symbols` at t.src:2:5\n")) << mode;
    // The call site covers the whole invocation: `symbols!`, a space and `{}` make eleven
    // characters.
    EXPECT_THAT(r.err, MatchesRegex("t\\.src:2:5: error: [^\n]+\n"
                                    "    2 \\|     symbols! \\{\\}\n"
                                    "      \\|     \\^{11}\n"
                                    "(.*\n)*"))
        << mode;
  }
  // A compile error that the derive frame returns, at the span of its message.
  testing::ProcessResult refused = run("#[derive(TypeFoldable)] union U { a: u8 }", {"--emit=expansions"});
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_TRUE(syntax_equal(lex_plain(refused.out), lex_plain("// expansion of `TypeFoldable` at t.src:1:10\n"
                                                             "compile_error! { \"unexpected unsupported untagged union\" }")))
      << refused.out;
  // The attribute takes 23 columns and a space follows, so the item starts at 25. The message
  // literal's span covers the whole union, seventeen characters. The exit code is 1 although the
  // expansion did return tokens.
  EXPECT_EQ(refused.err, "t.src:1:25: error: unexpected unsupported untagged union\n"
                         "    1 | #[derive(TypeFoldable)] union U { a: u8 }\n"
                         "      |                         ^^^^^^^^^^^^^^^^^\n");

  testing::ProcessResult expanded = run(nested, {});
  EXPECT_EQ(expanded.exit_code, 1);
  // A failed run leaves nothing between the braces of `m`, while a returned compile error stays in
  // the expanded file. Both answers are accepted.
  EXPECT_TRUE(syntax_equal(lex_plain(expanded.out), lex_plain("mod m {}")) ||
              expanded.out.find("compile_error") != std::string::npos)
      << expanded.out;
}

// A literal that spans lines in the source keeps to one line of the token
// listing, its line breaks shown escaped.
TEST_F(CliTest, TokenListingKeepsEveryTokenOnItsOwnLine) {
  testing::ProcessResult r = run("symbols! { Keywords { A: \"two\nlines\", } Symbols {} }", {"--emit=tokens"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("literal str \"two\\nlines\" "));
  std::istringstream lines(r.out);
  std::string line;
  while (std::getline(lines, line)) {
    // A raw line break inside the literal would leave a line starting with `lines"`, which matches
    // neither a header nor one of the five token kinds.
    EXPECT_THAT(line, MatchesRegex("// expansion of .*|( *)(open|close|ident|punct|literal) .*")) << line;
  }
}

}  // namespace
}  // namespace qarn::host
