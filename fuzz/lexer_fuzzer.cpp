// Fuzzes the lexer and the printer: source text either fails to lex with an
// error, or lexes to tokens that both printers write back as text lexing to
// the same tokens (the compact one exactly, the layout for people as syntax).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "support/tokens/lexer.h"
#include "support/tokens/printer.h"

namespace {

// Spacing included: the compact printer keeps every punctuation's spacing.
bool same_tokens(const qarn::TokenStream& a, const qarn::TokenStream& b) {
  if (a.size() != b.size() || !qarn::syntax_equal(a, b)) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].is_punct() && a[i].punct().spacing != b[i].punct().spacing) return false;
    if (a[i].is_group() && !same_tokens(a[i].group().stream, b[i].group().stream)) return false;
  }
  return true;
}

bool lex(std::string_view text, qarn::TokenStream& out) {
  qarn::UniformSpan spans(qarn::Span{1});
  qarn::LexError error;
  return qarn::lex(text, spans, out, error);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A table per input, so that memory stays bounded over a long run.
  qarn::TextTable texts;
  qarn::TextTableScope texts_scope(texts);
  qarn::TokenStream tokens;
  if (!lex(std::string_view(reinterpret_cast<const char*>(data), size), tokens)) return 0;
  qarn::TokenStream compact, pretty;
  if (!lex(qarn::print_tokens(tokens), compact) || !same_tokens(compact, tokens)) std::abort();
  if (!lex(qarn::print_pretty(tokens), pretty) || !qarn::syntax_equal(pretty, tokens)) std::abort();
  return 0;
}
