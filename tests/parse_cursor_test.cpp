// The cursor's reading rules and the placement of its errors, exercised
// through two small grammars of the shape the macro grammars have.
#include <gtest/gtest.h>

#include "tests/parse_test_support.h"

namespace qarn {
namespace {

using testing::expected_placement;
using testing::first_error;
using testing::kCallSite;
using testing::lex_src;
using testing::strip_marker;

// An empty result for parsers that are run just to see whether they succeed: first_error needs a
// result type, and here the parsed value carries nothing.
struct Done {};

// Keywords { IDENT : STRING , ... } Symbols { IDENT [: STRING] , ... }
Done parse_word_lists(ParseCursor& c) {
  // A keyword is matched by its text, so the two lists must come in this order. `Symbols {}
  // Keywords {}` already fails on its first token with "expected `Keywords`".
  parse_custom_keyword(c, "Keywords");
  {
    // The inner scope ends this cursor before `Symbols` is read. The loop runs it to the end of
    // the braces, so it has no leftovers to report when it is dropped.
    ParseCursor block = c.braced_content();
    while (!block.is_at_end()) {
      block.parse_ident();
      block.parse_punct(':');
      block.parse_string_literal();
      // The comma is read unconditionally, so the last entry needs one too: `{ a: "x" }` fails at
      // the closing brace with "expected `,`".
      block.parse_punct(',');
    }
  }
  parse_custom_keyword(c, "Symbols");
  ParseCursor block = c.braced_content();
  while (!block.is_at_end()) {
    block.parse_ident();
    // The string is optional until a colon is seen and mandatory after it. `a "x"` therefore skips
    // this branch and fails on the comma, while `b: c` enters it and fails with "expected
    // literal".
    if (block.peek_punct(':')) {
      block.advance();
      block.parse_string_literal();
    }
    block.parse_punct(',');
  }
  return {};
}

struct ErrorCase {
  const char* src;  // `¦` marks where the error goes; none: the call site
  // The bare message without its position, or the word `parsed` for a source that must be
  // accepted.
  const char* message;
};

// Most rows break the grammar at a single token. The end-of-input prefix depends on what was
// wanted: after `a:` a closing brace gives "unexpected end of input, expected literal", but after
// `a` it gives plain "expected `:`", because the missing token is punctuation.
TEST(ParseCursorErrors, PlacementAndMessages) {
  const ErrorCase cases[] = {
      {"", "unexpected end of input, expected `Keywords`"},
      {"¦Symbols {} Keywords {}", "expected `Keywords`"},
      {"¦r#Keywords {} Symbols {}", "expected `Keywords`"},
      {"Keywords {} Symbols {} ¦extra", "unexpected token"},
      {"Keywords {} Symbols {} ¦[x] y", "unexpected token"},
      {"Keywords", "unexpected end of input, expected curly braces"},
      {"Keywords ¦[] Symbols {}", "expected curly braces"},
      {"Keywords {}", "unexpected end of input, expected `Symbols`"},
      {"Keywords {} ¦Symbol {}", "expected `Symbols`"},
      // Missing punctuation never gets the prefix, also at a closing delimiter.
      {"Keywords { a: \"x\" ¦} Symbols {}", "expected `,`"},
      {"Keywords { a ¦\"x\", } Symbols {}", "expected `:`"},
      {"Keywords { a ¦} Symbols {}", "expected `:`"},
      {"Keywords { a: ¦} Symbols {}", "unexpected end of input, expected literal"},
      {"Keywords { a: ¦b, } Symbols {}", "expected literal"},
      {"Keywords { a: ¦(b), } Symbols {}", "expected literal"},
      {"Keywords { a: ¦1, } Symbols {}", "expected string literal"},
      {"Keywords { a: ¦b'x', } Symbols {}", "expected string literal"},
      {"Keywords { ¦fn: \"x\", } Symbols {}", "expected identifier"},
      {"Keywords { ¦_: \"x\", } Symbols {}", "expected identifier"},
      {"Keywords { ¦Self: \"x\", } Symbols {}", "expected identifier"},
      {"Keywords { ¦1: \"x\", } Symbols {}", "expected identifier"},
      {"Keywords {} Symbols { a ¦\"x\", }", "expected `,`"},
      {"Keywords {} Symbols { a: \"x\" ¦}", "expected `,`"},
      {"Keywords {} Symbols { a, b: ¦c, }", "expected literal"},
      // Accepted forms.
      {"Keywords { r#fn: r\"x\", union: \"y\"suffix, } Symbols { a, b: r#\"q\"#, }", "parsed"},
      {"Keywords {} Symbols {}", "parsed"},
  };
  for (const ErrorCase& tc : cases) {
    testing::MarkedSource m = strip_marker(tc.src);
    // The std::string is needed for the comparison: `tc.message` and the literal are both
    // character pointers, and `==` on those would compare addresses instead of text.
    EXPECT_EQ(first_error<Done>(m, parse_word_lists), tc.message == std::string("parsed")
                                                           ? "parsed"
                                                           : expected_placement(m, tc.message))
        << tc.src;
  }
}

// `_` is in the table although it is no word: it is refused as an identifier with the same message
// as the keywords.
TEST(ParseCursorErrors, EveryReservedWordIsRefusedAsIdentifier) {
  const char* reserved[] = {"_",      "abstract", "as",     "become", "box",     "break",   "const",   "continue",
                            "crate",  "do",       "else",   "enum",   "extern",  "false",   "final",   "fn",
                            "for",    "if",       "impl",   "in",     "let",     "loop",    "macro",   "match",
                            "mod",    "move",     "mut",    "override", "priv",  "pub",     "ref",     "return",
                            "Self",   "self",     "static", "struct", "super",   "trait",   "true",    "type",
                            "typeof", "unsafe",   "unsized", "use",   "virtual", "where",   "while",   "yield"};
  for (const char* word : reserved) {
    // The marker goes in front of the word, so the error must sit on the refused word itself, at
    // offset 0.
    testing::MarkedSource m = strip_marker(std::string("¦") + word);
    EXPECT_EQ(first_error<Ident>(m, [](ParseCursor& c) { return c.parse_ident(); }),
              expected_placement(m, "expected identifier"))
        << word;
  }
  // Weak keywords and raw identifiers are identifiers; a raw one keeps its prefix.
  for (const char* word : {"union", "dyn", "auto", "default", "r#fn", "r#_x", "Keywords"}) {
    ParseResult<Ident> r = testing::parse_src<Ident>(word, [](ParseCursor& c) { return c.parse_ident(); });
    ASSERT_TRUE(r.ok()) << word;
    EXPECT_EQ(r.value().text, word);
  }
}

TEST(ParseCursorErrors, MissingPunctuationAtTheEndOfTheWholeInputGoesToTheCallSite) {
  auto name_then_semi = [](ParseCursor& c) {
    c.parse_ident();
    c.parse_punct(';');
    return Done{};
  };
  // With nothing after `a` there is no token to blame and no enclosing group whose closing
  // delimiter could take the error, so the call site gets it. In the next check the wrong `:`
  // exists and is marked instead.
  EXPECT_EQ(first_error<Done>(strip_marker("a"), name_then_semi), "call site: expected `;`");
  EXPECT_EQ(first_error<Done>(strip_marker("a ¦:"), name_then_semi), expected_placement(strip_marker("a ¦:"), "expected `;`"));
  auto arrow = [](ParseCursor& c) {
    c.parse_op("->");
    return Done{};
  };
  // `- >` with a space is not the arrow.
  EXPECT_EQ(first_error<Done>(strip_marker("¦- >"), arrow), "0: expected `->`");
  EXPECT_EQ(first_error<Done>(strip_marker("->"), arrow), "parsed");
}

// NAME ( TYPE ) { IDENT* } repeated: the parentheses may keep leftovers.
Done parse_headers(ParseCursor& c) {
  while (!c.is_at_end()) {
    c.parse_ident();
    {
      // parse_type takes one type and stops. Whatever remains is noted when `header` is dropped at
      // the end of this scope, without throwing, so the body and later headers are still parsed.
      // Widening the scope would change when the leftover is noted.
      ParseCursor header = c.parenthesized_content();
      parse_type(header);
    }
    // In contrast to the parentheses, the body is read to its end, so a bad token there throws at
    // once instead of becoming a leftover.
    ParseCursor body = c.braced_content();
    while (!body.is_at_end()) body.parse_ident();
  }
  return {};
}

// Leftovers lose to any thrown error: in `a(u8 B) {} b(u8) { fn }` the later `fn` is reported and
// `B` is forgotten. If parsing completes, the leftover noted first wins, so `B` is reported rather
// than `C` in the second row.
TEST(ParseCursorLeftovers, FirstLeftoverIsReportedOnlyWhenAllElseParses) {
  const ErrorCase cases[] = {
      {"a(u8 ¦B) {} b(u8) {}", "unexpected token"},
      {"a(u8 ¦B) {} b(u8 C) {}", "unexpected token"},
      {"a(u8 ¦[x]) {}", "unexpected token"},
      {"a(u8 B) {} b(u8) { ¦fn }", "expected identifier"},
      {"a(u8 B) {} ¦[]", "expected identifier"},
      {"a(u8 B) {} b", "unexpected end of input, expected parentheses"},
      {"a(u8) {} b(u8) { c d }", "parsed"},
  };
  for (const ErrorCase& tc : cases) {
    testing::MarkedSource m = strip_marker(tc.src);
    EXPECT_EQ(first_error<Done>(m, parse_headers),
              tc.message == std::string("parsed") ? "parsed" : expected_placement(m, tc.message))
        << tc.src;
  }
}

TEST(ParseCursorLeftovers, LookaheadCopiesRecordNothing) {
  // Each header is first opened on a lookahead copy and abandoned unread.
  auto peek_then_parse = [](ParseCursor& c) {
    while (!c.is_at_end()) {
      {
        // Both `probe` and the cursor opened from it are dropped with tokens unread. If either
        // noted a leftover, the first source below would fail although it is well formed.
        ParseCursor probe = c.lookahead_copy();
        probe.parse_ident();
        ParseCursor unread = probe.parenthesized_content();
        (void)unread;
      }
      // The probe has not moved `c`, so the same name and parentheses are read again here, this
      // time on the real cursor.
      c.parse_ident();
      ParseCursor header = c.parenthesized_content();
      parse_type(header);
    }
    return Done{};
  };
  EXPECT_EQ(first_error<Done>(strip_marker("a(u8) b(Vec<T>)"), peek_then_parse), "parsed");
  // Probing must not switch off the check for the real cursor: the `x` left after `u16` is still
  // reported.
  testing::MarkedSource m = strip_marker("a(u8) b(u16 ¦x)");
  EXPECT_EQ(first_error<Done>(m, peek_then_parse), expected_placement(m, "unexpected token"));
}

TEST(ParseCursorLeftovers, FinishChecksAtOnceAndTheDestructorDoesNotCheckAgain) {
  // The first group is finished only after the second group is dropped, so
  // its leftover comes second.
  auto late_finish = [](ParseCursor& c) {
    ParseCursor first = c.parenthesized_content();
    first.parse_ident();
    {
      ParseCursor second = c.parenthesized_content();
      second.parse_ident();
    }
    // By now `second` has been dropped and has noted `d`, so `b` comes too late. The order of the
    // checks decides which leftover is reported, not the order in the source, where `b` stands
    // first.
    first.finish();
    return Done{};
  };
  testing::MarkedSource m = strip_marker("(a b) (c ¦d)");
  EXPECT_EQ(first_error<Done>(m, late_finish), expected_placement(m, "unexpected token"));
}

TEST(ParseCursor, SeparatedListKeepsItsCommas) {
  auto idents = [](ParseCursor& c) { return c.parse_separated<Ident>([](ParseCursor& p) { return p.parse_ident(); }); };
  ParseResult<SeparatedList<Ident>> r = testing::parse_src<SeparatedList<Ident>>("a, b, c,", idents);
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r.value().size(), 3u);
  EXPECT_TRUE(r.value().trailing_comma());
  EXPECT_EQ(r.value().items[2].text, "c");
  // `commas[i]` is the comma after `items[i]`. In `a, b, c,` the second comma is at offset 4, and
  // the span id is that offset plus one, so 5 - 1 gives 4.
  ASSERT_TRUE(r.value().commas[1].has_value());
  EXPECT_EQ(r.value().commas[1]->span.id - 1, 4u);

  r = testing::parse_src<SeparatedList<Ident>>("a, b", idents);
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(r.value().trailing_comma());
  // The last item keeps its slot in `commas` even without a comma after it; the slot is just
  // empty. Both vectors can thus be indexed alike.
  EXPECT_FALSE(r.value().commas[1].has_value());

  r = testing::parse_src<SeparatedList<Ident>>("", idents);
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r.value().empty());

  // After an item, a further token must be a comma, so `b` is blamed at offset 2. After a comma,
  // an item or the end must follow, so in `a, , b` the second comma is blamed at offset 3 as a bad
  // identifier.
  EXPECT_EQ(first_error<SeparatedList<Ident>>(strip_marker("a ¦b"), idents), "2: expected `,`");
  EXPECT_EQ(first_error<SeparatedList<Ident>>(strip_marker("a, ¦, b"), idents), "3: expected identifier");
}

TEST(ParseCursor, CustomKeywordLooksThroughInvisibleGroupsAndDoesNotMoveOnFailure) {
  const Span s{7};
  TokenStream inner;
  inner.push(Ident{"query", s});
  TokenStream wrapped;
  wrapped.push(Group{Delimiter::None, inner, s, s, s});
  TokenStream twice;
  // `query` now lies two invisible groups deep, followed by a bare `next`, so the cursor sees two
  // token trees at its own level.
  twice.push(Group{Delimiter::None, wrapped, s, s, s});
  twice.push(Ident{"next", s});

  ParseState state{kCallSite, std::nullopt, 0};
  ParseCursor c(twice, state);
  // `next` is the second token tree, so this attempt fails. The position must stay at 0, or the
  // `query` read below would start in the wrong place.
  EXPECT_THROW(parse_custom_keyword(c, "next"), SyntaxError);
  EXPECT_EQ(c.position(), 0u);
  EXPECT_EQ(parse_custom_keyword(c, "query").text, "query");
  EXPECT_EQ(parse_custom_keyword(c, "next").text, "next");
  EXPECT_TRUE(c.is_at_end());

  // An invisible group holding more than the identifier is no keyword.
  TokenStream two;
  two.push(Ident{"query", s});
  two.push(Ident{"x", s});
  TokenStream grouped;
  // Three different spans are used so that the assertion at the end can tell which of them the
  // error takes; with equal spans a mix-up would go unnoticed.
  grouped.push(Group{Delimiter::None, two, Span{3}, Span{4}, Span{5}});
  ParseCursor g(grouped, state);
  try {
    parse_custom_keyword(g, "query");
    // This is reached just when nothing was thrown. Without it, an accepted keyword would skip the
    // catch block and the test would pass with nothing checked.
    ADD_FAILURE() << "keyword accepted";
  } catch (const SyntaxError& e) {
    EXPECT_EQ(e.messages().front().text, "expected `query`");
    EXPECT_EQ(e.messages().front().span, Span{4});
  }
}

TEST(SyntaxErrorTokens, OneCompileErrorInvocationPerMessage) {
  SyntaxError e = SyntaxError::at_span(Span{11}, "expected `,`");
  e.combine(SyntaxError::at_span(Span{22}, "a \"quoted\" \\ text"));
  TokenStream tokens = e.to_error_tokens();
  // Two messages give three token trees each: the name `compile_error`, a `!` and a braced group.
  // Message i starts at index i * 3, so the second one occupies 3 to 5.
  ASSERT_EQ(tokens.size(), 6u);
  const std::pair<Span, std::string> expected[] = {{Span{11}, "expected `,`"}, {Span{22}, "a \"quoted\" \\ text"}};
  for (size_t i = 0; i < 2; ++i) {
    const TokenTree& name = tokens[i * 3];
    const TokenTree& bang = tokens[i * 3 + 1];
    const TokenTree& body = tokens[i * 3 + 2];
    ASSERT_TRUE(name.is_ident("compile_error"));
    EXPECT_EQ(name.span(), expected[i].first);
    ASSERT_TRUE(bang.is_punct('!'));
    EXPECT_EQ(bang.punct().spacing, Spacing::Alone);
    EXPECT_EQ(bang.span(), expected[i].first);
    ASSERT_TRUE(body.is_group(Delimiter::Brace));
    EXPECT_EQ(body.group().open, expected[i].first);
    EXPECT_EQ(body.group().close, expected[i].first);
    ASSERT_EQ(body.group().stream.size(), 1u);
    const TokenTree& lit = body.group().stream[0];
    ASSERT_TRUE(lit.is_literal());
    EXPECT_EQ(lit.span(), expected[i].first);
    std::string value;
    // The literal is decoded before the comparison, so the quotes and the backslash in the second
    // message check that escaping and reading back cancel out.
    ASSERT_TRUE(string_value(lit.literal(), value));
    EXPECT_EQ(value, expected[i].second);
  }
}

TEST(ParseCursor, TokenTreeAtTheEndOfAGroupHasThePrefixAtItsClose) {
  auto modifier_then_tree = [](ParseCursor& c) {
    ParseCursor block = c.braced_content();
    block.parse_ident();
    // A lookahead copy suppresses leftovers but not thrown errors. The block is already at its end
    // here, so reading a token tree fails, and the error goes to the closing brace rather than to
    // the call site.
    ParseCursor probe = block.lookahead_copy();
    probe.parse_token_tree();
    return Done{};
  };
  testing::MarkedSource m = strip_marker("{ cache_on_disk_if ¦}");
  EXPECT_EQ(first_error<Done>(m, modifier_then_tree), expected_placement(m, "unexpected end of input, expected token tree"));
}

}  // namespace
}  // namespace qarn
