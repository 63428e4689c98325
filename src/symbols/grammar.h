// The input grammar of the `symbols` macro:
//
//   input:   `Keywords` { keyword* } `Symbols` { symbol* }
//   keyword: IDENT `:` STRING `,`
//   symbol:  IDENT [ `:` STRING ] `,`
//
// Every record keeps the input's tokens as written, with their own spans; the
// punctuation, the braces and the two block keywords are dropped after the
// match. Each parse operation reads at a ParseCursor and throws SyntaxError on
// the first failure.
#pragma once

#include <optional>
#include <vector>

#include "support/parse/cursor.h"
#include "support/tokens/tokens.h"

namespace qarn::symbols {

namespace kw {

// The identifier `Keywords`, exactly (a raw `r#Keywords` does not match).
struct Keywords {
  Span span;
  static Keywords parse(ParseCursor& c);
};

// The identifier `Symbols`, exactly.
struct Symbols {
  Span span;
  static Symbols parse(ParseCursor& c);
};

}  // namespace kw

// `NAME: "text",`
struct Keyword {
  Ident ident;
  Literal literal;  // a string literal as written: quoting, escapes, raw form, suffix
  static Keyword parse(ParseCursor& c);
};

// `NAME,` or `NAME: "text",`
struct Symbol {
  Ident ident;
  std::optional<Literal> literal;
  static Symbol parse(ParseCursor& c);
};

// The entries of one block, in input order, until the block ends.
template <class T>
struct List {
  std::vector<T> items;

  static List parse(ParseCursor& c) {
    List list;
    while (!c.is_at_end()) list.items.push_back(T::parse(c));
    return list;
  }
};

struct Input {
  List<Keyword> keyword_list;
  List<Symbol> symbol_list;
  static Input parse(ParseCursor& c);
};

}  // namespace qarn::symbols
