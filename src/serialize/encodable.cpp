// The shared body of the encode derives: `encode` drives
// `::qarn_serialize::Encoder` over the value, with `emit_struct` for a struct
// (or the one variant of a one-variant enum) and `emit_enum` for any other
// enum, each field encoded through `::qarn_serialize::Encodable::encode`.
//
// As on the decode side, every `>` is a single Alone punctuation, kept apart
// from a following `::` by a space.
#include <string>

#include "src/serialize/serialize.h"
#include "support/gen/writer.h"

namespace qarn::serialize {

namespace {

constexpr auto TRAIT_PATH = qarn_template("::qarn_serialize::Encodable<#CODER >");
constexpr auto ENCODE_FN = qarn_template(
    "fn encode(&self, __encoder: &mut #CODER,) "
    "-> ::std::result::Result<(), <#CODER as ::qarn_serialize::Encoder> ::Error> { #LINTS #BODY }");
// The first thing in the body of `encode`, for the metadata encoder only.
constexpr auto ALLOW_UNREACHABLE_CODE = qarn_template("#![allow(unreachable_code)]");
// Single-variant path: the one arm's statements encode the fields by name.
constexpr auto STRUCT_BODY = qarn_template(
    "::qarn_serialize::Encoder::emit_struct(__encoder, #NAME_STR, #FIELD_COUNT, |__encoder| {"
    "  ::std::result::Result::Ok(match *self { #ARMS })"
    "})");
// One statement per field on both paths, `match CALL { ... }`: a coder error
// returns from the enclosing closure at once, so later fields are not written.
// Statements follow one another without `;`.
constexpr auto FIELD_STMT = qarn_template(
    "match #CALL {"
    "  ::std::result::Result::Ok(()) => (),"
    "  ::std::result::Result::Err(__err) => return ::std::result::Result::Err(__err),"
    "}");
constexpr auto STRUCT_FIELD_CALL = qarn_template(
    "::qarn_serialize::Encoder::emit_struct_field(__encoder, #FIELD_STR, #FIELD_INDEX, "
    "    |__encoder| ::qarn_serialize::Encodable::encode(#BINDING, __encoder),)");
// Enum path: one arm per variant, each an `emit_enum_variant` call.
constexpr auto ENUM_BODY = qarn_template(
    "::qarn_serialize::Encoder::emit_enum(__encoder, #NAME_STR, |__encoder| { match *self { #ARMS } })");
constexpr auto VARIANT_CALL = qarn_template(
    "::qarn_serialize::Encoder::emit_enum_variant(__encoder, #VARIANT_STR, #VARIANT_INDEX, #ARG_COUNT, |__encoder| {"
    "  ::std::result::Result::Ok({ #ARG_STMTS })"
    "})");
constexpr auto VARIANT_ARG_CALL = qarn_template(
    "::qarn_serialize::Encoder::emit_enum_variant_arg(__encoder, #ARG_INDEX, "
    "    |__encoder| ::qarn_serialize::Encodable::encode(#BINDING, __encoder),)");

}  // namespace

BindingMode field_bind_style(const FieldBinding& binding) {
  return is_outer_reference(binding.field->type) ? BindingMode::ByMove : BindingMode::ByRef;
}

TokenStream encode_struct_field_stmt(const FieldBinding& binding, size_t& position) {
  const Literal field_str = str_literal(field_name_text(*binding.field, position));
  const TokenStream call = expand(STRUCT_FIELD_CALL, {{"FIELD_STR", field_str},
                                                      {"FIELD_INDEX", usize_literal(position)},
                                                      {"BINDING", binding.name}});
  ++position;
  return expand(FIELD_STMT, {{"CALL", call}});
}

TokenStream encode_struct_fields(const VariantView& variant, size_t& position) {
  TokenStream stmts;
  for (const FieldBinding& binding : variant.bindings) stmts.append(encode_struct_field_stmt(binding, position));
  return stmts;
}

TokenStream encode_variant_arg_stmt(const FieldBinding& binding, size_t& field_position) {
  const TokenStream call =
      expand(VARIANT_ARG_CALL, {{"ARG_INDEX", usize_literal(field_position)}, {"BINDING", binding.name}});
  ++field_position;
  return expand(FIELD_STMT, {{"CALL", call}});
}

TokenStream encode_variant_call(const VariantView& variant, size_t& variant_position) {
  size_t field_position = 0;
  TokenStream arg_stmts;
  for (const FieldBinding& binding : variant.bindings) {
    arg_stmts.append(encode_variant_arg_stmt(binding, field_position));
  }
  TokenStream call = expand(VARIANT_CALL, {{"VARIANT_STR", str_literal(variant.name.text)},
                                           {"VARIANT_INDEX", usize_literal(variant_position)},
                                           {"ARG_COUNT", usize_literal(field_position)},
                                           {"ARG_STMTS", std::move(arg_stmts)}});
  ++variant_position;
  return call;
}

TokenStream encodable_body(StructureView view, TokenStream coder, bool allow_unreachable_code) {
  if (view.item().shape == DerivedItem::Shape::Union) stop("cannot derive on union");
  view.set_binding_modes(field_bind_style);
  const Literal name_str = str_literal(view.item().name.text);
  TokenStream body;
  // Exactly one variant (every struct, a one-variant enum) encodes as a
  // struct; no variant or several take the enum path.
  if (view.variants().size() == 1) {
    size_t position = 0;
    const TokenStream arms =
        view.arm_per_variant([&](const VariantView& variant) { return encode_struct_fields(variant, position); });
    body = expand(STRUCT_BODY, {{"NAME_STR", name_str}, {"FIELD_COUNT", usize_literal(position)}, {"ARMS", arms}});
  } else {
    size_t variant_position = 0;
    const TokenStream arms = view.arm_per_variant(
        [&](const VariantView& variant) { return encode_variant_call(variant, variant_position); });
    body = expand(ENUM_BODY, {{"NAME_STR", name_str}, {"ARMS", arms}});
  }
  const TokenStream lints = allow_unreachable_code ? expand(ALLOW_UNREACHABLE_CODE) : TokenStream{};
  const TokenStream encode_fn = expand(ENCODE_FN, {{"CODER", coder}, {"LINTS", lints}, {"BODY", body}});
  return view.wrap_impl(expand(TRAIT_PATH, {{"CODER", coder}}), encode_fn);
}

}  // namespace qarn::serialize
