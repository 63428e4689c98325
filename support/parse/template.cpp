// Parsing fixed template text (or tokens printed from the input) as one node.
// Such tokens are the library's own, so a failure is a fault of the expansion,
// not of the user's input: it stops the expansion with the parser's message.
#include "support/bridge/client.h"
#include "support/parse/parser.h"

namespace qarn {
namespace {

template <class T, class F>
T parse_template(const TokenStream& tokens, F&& parse) {
  const Span call_site = bridge::in_call() ? bridge::call_site() : Span{};
  ParseResult<T> r = parse_whole_with<T>(tokens, call_site, std::forward<F>(parse));
  if (!r.ok()) stop(r.error().messages().front().text);
  return std::move(r.value());
}

}  // namespace

GenericParamDecl parse_template_generic_param(const TokenStream& tokens) {
  return parse_template<GenericParamDecl>(tokens, parse_generic_param);
}

WhereBound parse_template_where_bound(const TokenStream& tokens) {
  return parse_template<WhereBound>(tokens, parse_where_bound);
}

Lifetime parse_template_lifetime(const TokenStream& tokens) {
  return parse_template<Lifetime>(tokens, parse_lifetime);
}

GenericArg parse_template_generic_arg(const TokenStream& tokens) {
  return parse_template<GenericArg>(tokens, parse_generic_arg);
}

GenericArgList parse_template_generic_arg_list(const TokenStream& tokens) {
  return parse_template<GenericArgList>(tokens, parse_generic_arg_list);
}

TypeParamBound parse_template_trait_bound(const TokenStream& tokens) {
  return parse_template<TypeParamBound>(tokens, parse_trait_bound);
}

}  // namespace qarn
