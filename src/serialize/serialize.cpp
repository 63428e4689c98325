// The six front ends, and the rules both bodies share. Each front end fixes its coder type, appends its impl parameters
// in the order the derive's row names them and hands the view to the shared
// body of its side.
#include <algorithm>

#include "src/serialize/serialize.h"
#include "support/bridge/client.h"
#include "support/gen/writer.h"
#include "support/parse/parser.h"

namespace qarn::serialize {

namespace {

constexpr auto TCX = qarn_template("'tcx");
constexpr auto A_LIFETIME = qarn_template("'__a");

// `DECODER` must spell the name that both parameter texts below declare, since the shared body
// writes it into the trait path and the signature of `decode`. The `__E` group further down is
// tied together the same way.
constexpr auto DECODER = qarn_template("__D");
constexpr auto DECODER_PARAM = qarn_template("__D: ::qarn_serialize::Decoder");
constexpr auto TY_DECODER_PARAM = qarn_template("__D: ::qarn_middle::ty::codec::TyDecoder<'tcx>");
constexpr auto DECODE_CONTEXT = qarn_template("DecodeContext<'__a, 'tcx>");

constexpr auto ENCODER = qarn_template("__E");
constexpr auto ENCODER_PARAM = qarn_template("__E: ::qarn_serialize::Encoder");
constexpr auto TY_ENCODER_PARAM = qarn_template("__E: ::qarn_middle::ty::codec::TyEncoder<'tcx>");
constexpr auto ENCODE_CONTEXT = qarn_template("EncodeContext<'__a, 'tcx>");

// `text` must hold exactly one generic parameter. Parameters are added in call order, so callers
// put lifetimes ahead of the coder type.
void add_param(StructureView& view, tmpl::Ref text) { view.add_impl_param(parse_template_generic_param(expand(text))); }

// `'tcx`, unless the input declares a lifetime of that name: then the added
// tokens that say `'tcx` name the input's own.
void add_tcx_unless_declared(StructureView& view) {
  const std::vector<GenericParamDecl>& params = view.item().generics.params.items;
  const bool declared = std::any_of(params.begin(), params.end(), [](const GenericParamDecl& p) {
    return p.kind == GenericParamDecl::Kind::Lifetime && is_tcx_lifetime(p.lifetime);
  });
  // A second `'tcx` in one parameter list would be a duplicate name, which Rust rejects.
  if (!declared) add_param(view, TCX);
}

}  // namespace

bool is_tcx_lifetime(const LifetimeParam& param) { return param.lifetime.ident.text == "tcx"; }

// Both sides depend on this test: `decode_field` picks `RefDecodable::decode` by it and
// `field_bind_style` binds by move, so a change here alters encoding and decoding together.
bool is_outer_reference(const TypeExpr& type) { return type.kind == TypeExpr::Kind::Reference; }

Literal str_literal(std::string_view text) { return Literal::string(text, bridge::call_site()); }
Literal usize_literal(size_t n) { return Literal::usize(n, bridge::call_site()); }

std::string field_name_text(const FieldDecl& field, size_t index) {
  // For `S { a: u32 }` this gives `a`; the second field of `S(u8, u8)` has index 1 and gives `1`.
  return field.name ? field.name->text : std::to_string(index);
}

TokenStream decodable_derive(StructureView view) {
  const TokenStream coder = expand(DECODER);
  add_param(view, DECODER_PARAM);
  // The view is moved into the shared body next, so parameters and bounds mode have to be set by
  // this point.
  view.set_bounds_mode(BoundsMode::ParamsOnly);
  return decodable_body(std::move(view), coder);
}

TokenStream type_decodable_derive(StructureView view) {
  const TokenStream coder = expand(DECODER);
  // `'tcx` goes in first because the bound of `__D` names it.
  add_tcx_unless_declared(view);
  add_param(view, TY_DECODER_PARAM);
  view.set_bounds_mode(BoundsMode::ParamsOnly);
  return decodable_body(std::move(view), coder);
}

// The coder here is a concrete type, so no type parameter is added, only the lifetimes it
// mentions. An input that already declares `'tcx` gains `'__a` alone.
TokenStream meta_decodable_derive(StructureView view) {
  add_tcx_unless_declared(view);
  add_param(view, A_LIFETIME);
  const TokenStream coder = expand(DECODE_CONTEXT);
  view.set_bounds_mode(BoundsMode::ParamsOnly);
  return decodable_body(std::move(view), coder);
}

TokenStream encodable_derive(StructureView view) {
  add_param(view, ENCODER_PARAM);
  view.set_bounds_mode(BoundsMode::ParamsOnly);
  return encodable_body(std::move(view), expand(ENCODER), false);
}

TokenStream type_encodable_derive(StructureView view) {
  add_tcx_unless_declared(view);
  add_param(view, TY_ENCODER_PARAM);
  view.set_bounds_mode(BoundsMode::ParamsOnly);
  return encodable_body(std::move(view), expand(ENCODER), false);
}

TokenStream meta_encodable_derive(StructureView view) {
  add_tcx_unless_declared(view);
  add_param(view, A_LIFETIME);
  view.set_bounds_mode(BoundsMode::ParamsOnly);
  return encodable_body(std::move(view), expand(ENCODE_CONTEXT), true);
}

}  // namespace qarn::serialize
