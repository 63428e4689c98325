#include "src/symbols/grammar.h"

#include "support/parse/parser.h"

namespace qarn::symbols {

namespace kw {

Keywords Keywords::parse(ParseCursor& c) { return {parse_custom_keyword(c, "Keywords").span}; }

Symbols Symbols::parse(ParseCursor& c) { return {parse_custom_keyword(c, "Symbols").span}; }

}  // namespace kw

Keyword Keyword::parse(ParseCursor& c) {
  Keyword keyword{c.parse_ident(), {}};
  c.parse_punct(':');
  keyword.literal = c.parse_string_literal();
  c.parse_punct(',');
  return keyword;
}

Symbol Symbol::parse(ParseCursor& c) {
  Symbol symbol{c.parse_ident(), std::nullopt};
  // Without a colon the entry simply has no text; only the comma is required.
  if (c.peek_punct(':')) {
    c.parse_punct(':');
    symbol.literal = c.parse_string_literal();
  }
  c.parse_punct(',');
  return symbol;
}

namespace {

// `{ T* }`: the brace group that must come next, read to its end.
template <class T>
List<T> parse_block(ParseCursor& c) {
  ParseCursor content = c.braced_content();
  return List<T>::parse(content);
}

}  // namespace

Input Input::parse(ParseCursor& c) {
  Input input;
  kw::Keywords::parse(c);
  input.keyword_list = parse_block<Keyword>(c);
  kw::Symbols::parse(c);
  input.symbol_list = parse_block<Symbol>(c);
  return input;
}

}  // namespace qarn::symbols
