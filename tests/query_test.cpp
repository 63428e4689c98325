// What the golden cases of `qarn_queries` cannot show: where the spans of the
// expansion come from, the exact spacing of the punctuation the templates
// write, and that very deep or very long input inside blocks and
// descriptions is answered without a crash. The generator runs in-process,
// through the host stand-in and this binary's copy of the library side of the
// bridge.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "host/host.h"
#include "src/query/grammar.h"
#include "src/query/modifiers.h"
#include "src/query/query.h"
#include "support/parse/parser.h"
#include "support/tokens/lexer.h"
#include "support/bridge/client.h"
#include "tests/macro_invocation.h"

namespace qarn::query {
namespace {

uint32_t queries_entry(uint32_t input) { return qarn_queries(HostStream{input}).handle; }

const host::MacroEntry kQueriesMacro = testing::function_like_entry("qarn_queries", queries_entry);

struct Invocation : testing::Invocation {
  explicit Invocation(std::string text) : testing::Invocation(kQueriesMacro, std::move(text)) {}
};

// Every token of a stream in order, groups before their content.
void flatten(const TokenStream& stream, std::vector<const TokenTree*>& out) {
  for (const TokenTree& t : stream) {
    out.push_back(&t);
    if (t.is_group()) flatten(t.group().stream, out);
  }
}

std::vector<const TokenTree*> flat(const TokenStream& stream) {
  std::vector<const TokenTree*> out;
  flatten(stream, out);
  return out;
}

bool at_call_site(const TokenTree& t, Span call_site) {
  if (!t.is_group()) return t.span() == call_site;
  const qarn::Group& g = t.group();
  return g.span == call_site && g.open == call_site && g.close == call_site;
}

std::set<uint32_t> span_ids(const TokenStream& stream) {
  std::set<uint32_t> ids;
  for (const TokenTree* t : flat(stream)) {
    ids.insert(t->span().id);
    if (t->is_group()) {
      ids.insert(t->group().open.id);
      ids.insert(t->group().close.id);
    }
  }
  return ids;
}

const Ident* find_ident(const TokenStream& stream, std::string_view text) {
  for (const TokenTree* t : flat(stream))
    if (t->is_ident(text)) return &t->ident();
  return nullptr;
}

constexpr const char* kFullQuery = R"(
  Main {
    /// Documented.
    query name_q(k: (A, B)) -> R {
      desc { |cx| "m {}", k }
      cache_on_disk_if(c, v) { v.is_some() }
      load_cached(t, i) { t.load(i) }
      storage(S)
      fatal_cycle
    }
  }
)";

TEST(QuerySpans, InputTokensKeepTheirSpansAndTemplateTokensStandAtTheCallSite) {
  Invocation call(kFullQuery);
  host::RunResult result = call.run();
  ASSERT_TRUE(result.ok) << result.failure_message.value_or("");

  const std::set<uint32_t> input_spans = span_ids(call.input());
  const Ident* name = find_ident(call.input(), "name_q");
  ASSERT_NE(name, nullptr);

  // Everything not at the call site comes from the input, and the query's
  // name keeps its span at each of its ten places: two in the table line,
  // one in the dependency-node entry, two in the force arm, the cached name,
  // three in the load arm and the implementation's type.
  int names = 0;
  std::set<std::string> foreign_texts;
  for (const TokenTree* t : flat(result.output)) {
    if (at_call_site(*t, call.call_site())) continue;
    EXPECT_TRUE(input_spans.count(t->span().id)) << "a token with a span of neither the input nor the call site";
    if (t->is_ident("name_q")) {
      EXPECT_EQ(t->span(), name->span);
      ++names;
    }
    if (t->is_ident()) foreign_texts.insert(t->ident().text);
  }
  EXPECT_EQ(names, 10);
  // The identifiers taken from the input, and only those.
  const std::set<std::string> expected{"Main", "doc", "name_q", "k", "A", "B", "R", "cx", "c", "v",
                                       "is_some", "t", "i", "load", "S"};
  EXPECT_EQ(foreign_texts, expected);
}

TEST(QuerySpans, AbsentBindingsAreWildcardsAtTheCallSiteAndWrittenOnesKeepTheInputSpan) {
  struct Case {
    const char* input;
    size_t input_wildcards;  // `_` in the output with an input span
  };
  const Case cases[] = {
      // describe's context, cache_on_disk's context and value: all absent.
      {"M { query q(k: K) { desc {} cache_on_disk_if { true } } }", 0},
      // The key and both cache bindings written as `_`: the key appears in
      // describe and cache_on_disk.
      {"M { query q(_: K) { desc {} cache_on_disk_if(_, _) { true } } }", 4},
  };
  for (const Case& c : cases) {
    Invocation call(c.input);
    host::RunResult result = call.run();
    ASSERT_TRUE(result.ok) << c.input << ": " << result.failure_message.value_or("");
    size_t from_input = 0, from_template = 0;
    const std::vector<const TokenTree*> tokens = flat(result.output);
    for (size_t i = 0; i < tokens.size(); ++i) {
      // Wildcards, not the name of the lifetime `'_`.
      if (!tokens[i]->is_ident("_") || (i > 0 && tokens[i - 1]->is_punct('\''))) continue;
      (tokens[i]->span() == call.call_site() ? from_template : from_input) += 1;
    }
    EXPECT_EQ(from_input, c.input_wildcards) << c.input;
    // The templates' own `_`: describe's context when absent, the force arm's
    // `_` argument, the load arm's `let _`, the catch-all arm, and
    // cache_on_disk's two bindings when absent.
    EXPECT_EQ(from_template, c.input_wildcards == 0 ? 6u : 4u) << c.input;
  }
}

// The templates write `::`, `=>`, `->`, `>>` and `||` as two-character
// operators and a lifetime's apostrophe Joint; every other punctuation
// character stands Alone, and `$` is followed by a group or an identifier.
TEST(QuerySpacing, TemplatePunctuationFollowsTheOperatorRules) {
  Invocation call(kFullQuery);
  host::RunResult result = call.run();
  ASSERT_TRUE(result.ok) << result.failure_message.value_or("");

  auto check_level = [&](const TokenStream& s, auto& self) -> void {
    for (size_t i = 0; i < s.size(); ++i) {
      const TokenTree& t = s[i];
      if (t.is_group()) {
        self(t.group().stream, self);
        continue;
      }
      if (!t.is_punct() || t.span() != call.call_site()) continue;
      const Punct& p = t.punct();
      const TokenTree* next = i + 1 < s.size() ? &s[i + 1] : nullptr;
      if (p.ch == '$') {
        ASSERT_TRUE(next && (next->is_group() || next->is_ident())) << "`$` before something else";
      }
      if (p.spacing != Spacing::Joint) continue;
      ASSERT_NE(next, nullptr);
      if (p.ch == '\'') {
        EXPECT_TRUE(next->is_ident()) << "an apostrophe before no name";
        continue;
      }
      ASSERT_TRUE(next->is_punct()) << "Joint `" << p.ch << "` before no punctuation";
      const std::string pair{p.ch, next->punct().ch};
      EXPECT_TRUE(pair == "::" || pair == "=>" || pair == "->" || pair == ">>" || pair == "||")
          << "Joint pair `" << pair << "`";
      EXPECT_EQ(next->punct().spacing, Spacing::Alone) << "a third character joins `" << pair << "`";
    }
  };
  check_level(result.output, check_level);
}

// `<KEY as DepNodeParams<TyCtxt<'_>>>`: the two inner closers are one `>>`,
// the outer one a single `>`.
TEST(QuerySpacing, KeyParamsCloseWithShiftThenSingleAngle) {
  Invocation call("M { query q(k: K) { desc {} } }");
  host::RunResult result = call.run();
  ASSERT_TRUE(result.ok) << result.failure_message.value_or("");
  std::vector<const TokenTree*> tokens = flat(result.output);
  int found = 0;
  for (size_t i = 1; i + 3 < tokens.size(); ++i) {
    // `'_` then `>` `>` `>`; the force arm's `queries::q<'_>` has one `>`.
    if (!tokens[i - 1]->is_punct('\'') || !tokens[i]->is_ident("_")) continue;
    if (!tokens[i + 1]->is_punct('>') || !tokens[i + 2]->is_punct('>')) continue;
    ASSERT_TRUE(tokens[i + 3]->is_punct('>'));
    EXPECT_EQ(tokens[i + 1]->punct().spacing, Spacing::Joint);
    EXPECT_EQ(tokens[i + 2]->punct().spacing, Spacing::Alone);
    EXPECT_EQ(tokens[i + 3]->punct().spacing, Spacing::Alone);
    ++found;
  }
  EXPECT_EQ(found, 2);  // the force arm's two uses; the query is not cached
}

// Deep or long input inside a block or a description gets an expansion or a
// clear error, never a crash (their cost is measured in the benchmark). The
// host's lexer and the bridge carry at most 1024 levels of groups, so the
// deepest block that can arrive is tried here; the parser refuses it at its
// own limit.
TEST(QueryLimits, DeepNestingInACacheBlockIsRefusedClearly) {
  constexpr int kDepth = 1000;
  for (const auto& [open, close] : {std::pair{"(", ")"}, std::pair{"{", "}"}}) {
    std::string text = "M { query q(k: K) { desc {} cache_on_disk_if { ";
    for (int i = 0; i < kDepth; ++i) text += open;
    text += "true";
    for (int i = 0; i < kDepth; ++i) text += close;
    text += " } } }";
    Invocation call(text);
    host::RunResult result = call.run();
    ASSERT_TRUE(result.ok) << result.failure_message.value_or("");
    ASSERT_EQ(result.output.size(), 3u) << "one compile error expected for " << open;
    ASSERT_TRUE(result.output[0].is_ident("compile_error"));
    const TokenStream& body = result.output[2].group().stream;
    ASSERT_EQ(body.size(), 1u);
    EXPECT_EQ(body[0].literal().text, "\"nesting deeper than 256 levels\"") << open;
  }
}

TEST(QueryLimits, LongDescriptionExpressionExpands) {
  constexpr int kTerms = 100000;
  std::string text = "M { query q(k: K) { desc { \"{}\", k";
  for (int i = 1; i < kTerms; ++i) text += " + k";
  text += " } } }";
  Invocation call(text);
  host::RunResult result = call.run();
  ASSERT_TRUE(result.ok) << result.failure_message.value_or("");
  size_t ks = 0;
  for (const TokenTree* t : flat(result.output)) ks += t->is_ident("k");
  // The expression's terms, and the key binding in describe.
  EXPECT_EQ(ks, static_cast<size_t>(kTerms) + 1);
}

// The modifier fold, on a parsed query: it empties the query's list, and the
// record does not depend on the order in which distinct modifiers stand.
Query parsed_query(const std::string& text) {
  TokenStream tokens;
  LexError error;
  UniformSpan spans(Span{});
  EXPECT_TRUE(lex(text, spans, tokens, error)) << error.message;
  ParseResult<Query> parsed = parse_whole_with<Query>(tokens, Span{}, Query::parse);
  EXPECT_TRUE(parsed.ok()) << text;
  return std::move(parsed.value());
}

TEST(QueryModifiers, FoldEmptiesTheListAndIgnoresTheOrder) {
  const char* orders[] = {
      "query q(k: K) { eval_always storage(S) desc { |tcx| \"x\", k } cache_on_disk_if { true } anon }",
      "query q(k: K) { anon cache_on_disk_if { true } desc { |tcx| \"x\", k } storage(S) eval_always }",
  };
  for (const char* text : orders) {
    Query query = parsed_query(text);
    ASSERT_EQ(query.modifier_list.items.size(), 5u);
    const ModifierSet set = process_modifiers(query);
    EXPECT_TRUE(query.modifier_list.items.empty()) << text;
    ASSERT_TRUE(set.description.context_binding.has_value());
    EXPECT_EQ(set.description.context_binding->text, "tcx");
    EXPECT_EQ(set.description.description_args.size(), 2u);
    ASSERT_TRUE(set.storage_type.has_value());
    EXPECT_EQ(set.storage_type->tokens.size(), 1u);
    ASSERT_TRUE(set.cache_condition.has_value());
    EXPECT_FALSE(set.cache_condition->cache_bindings.has_value());
    EXPECT_FALSE(set.custom_load.has_value());
    EXPECT_TRUE(set.anon && set.eval_always) << text;
    EXPECT_FALSE(set.fatal_cycle || set.cycle_delay_bug || set.no_hash) << text;
  }
}

}  // namespace
}  // namespace qarn::query
