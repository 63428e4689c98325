// Fuzzes the syntax-tree parser: the input is lexed as source text (inputs
// the lexer refuses are skipped) and the tokens are parsed as a derive input,
// a type, an expression, a pattern and a block. Each parse must end with a
// node or a syntax error: never a crash, a hang or a leak.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "support/tokens/lexer.h"
#include "support/parse/parser.h"

namespace {

constexpr qarn::Span kCallSite{1};

class OffsetSpans final : public qarn::SpanSource {
 public:
  qarn::Span span(uint32_t lo, uint32_t) override { return qarn::Span{lo + 2}; }
};

template <class T, class F>
void parse_as(const qarn::TokenStream& tokens, F&& parse) {
  qarn::ParseResult<T> r = qarn::parse_whole_with<T>(tokens, kCallSite, parse);
  (void)r.ok();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A table per input, so that memory stays bounded over a long run.
  qarn::TextTable texts;
  qarn::TextTableScope texts_scope(texts);
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  OffsetSpans spans;
  qarn::TokenStream tokens;
  qarn::LexError error;
  if (!qarn::lex(text, spans, tokens, error)) return 0;
  parse_as<qarn::DerivedItem>(tokens, qarn::parse_derived_item);
  parse_as<qarn::TypeExpr>(tokens, qarn::parse_type);
  parse_as<qarn::Expr>(tokens, qarn::parse_expr);
  parse_as<qarn::Pattern>(tokens, qarn::parse_pattern);
  parse_as<qarn::Block>(tokens, qarn::parse_block);
  return 0;
}
