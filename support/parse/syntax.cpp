// Printing and small queries of syntax nodes.
#include "support/parse/syntax.h"

#include "support/bridge/client.h"

namespace qarn {

void GenericArgList::to_tokens(TokenStream& out) const {
  if (turbofish)
    for (const Punct& p : *turbofish) out.push(p);
  out.push(lt);
  for (size_t i = 0; i < args.size(); ++i) {
    args.items[i].tokens.to_tokens(out);
    // `commas` runs parallel to the arguments, so it needs an entry for each one; an empty entry,
    // as after a last argument with no trailing comma, prints nothing.
    if (args.commas[i]) out.push(*args.commas[i]);
  }
  out.push(gt);
}

bool SyntaxPath::is_single_name(std::string_view name) const {
  std::optional<Ident> only = single_name();
  return only && only->text == name;
}

std::optional<Ident> SyntaxPath::single_name() const {
  if (leading_colons || segments.size() != 1) return std::nullopt;
  // `Vec<u8>` and `Fn(A)` are one segment too, but their arguments rule them out.
  if (segments[0].args.kind != PathArguments::Kind::None) return std::nullopt;
  return segments[0].ident;
}

void GenericParamDecl::name_to_tokens(TokenStream& out) const {
  if (kind == Kind::Lifetime) {
    // For `'a: 'b` this prints `'a` alone, without attributes or bounds.
    lifetime.lifetime.tokens.to_tokens(out);
    return;
  }
  out.push(ident);
}

Span joined_span(const TokenSlice& tokens) {
  const bool in_call = bridge::in_call();
  if (tokens.empty()) return in_call ? bridge::call_site() : Span{};
  const Span first = *tokens.first_span();
  const Span last = *tokens.last_span();
  // Outside a call the bridge is not asked to join, so the first token's span stands for the whole
  // slice.
  if (first == last || !in_call) return first;
  return bridge::join(first, last).value_or(first);
}

}  // namespace qarn
