// The shared body of the decode derives: `decode` rebuilds the value through
// `::qarn_serialize::Decoder`, reading a struct (or the one variant of a
// one-variant enum) with `read_struct`, any other enum with `read_enum` and
// the variant's position.
//
// Every `>` below is a single Alone punctuation: a `>` that would touch a
// following `::` or `>` in the text is separated from it by a space, so that
// `Decoder> ::Error` and `Decodable<#CODER >` never read as one operator.
#include <string>

#include "src/serialize/serialize.h"
#include "support/bridge/client.h"
#include "support/gen/writer.h"

namespace qarn::serialize {

namespace {

constexpr auto TRAIT_PATH = qarn_template("::qarn_serialize::Decodable<#CODER >");
constexpr auto DECODE_FN = qarn_template(
    "fn decode(__decoder: &mut #CODER,) "
    "-> ::std::result::Result<Self, <#CODER as ::qarn_serialize::Decoder> ::Error> { #BODY }");
constexpr auto SINGLE_BODY = qarn_template(
    "::qarn_serialize::Decoder::read_struct(__decoder, #TYPE_NAME, #FIELD_COUNT, "
    "|__decoder| { ::std::result::Result::Ok(#VALUE) },)");
// `read_enum` around `read_enum_variant`: neither gets a comma after its
// closure; the error arm ends with one.
constexpr auto ENUM_BODY = qarn_template(
    "::qarn_serialize::Decoder::read_enum(__decoder, #TYPE_NAME, |__decoder| {"
    "  ::qarn_serialize::Decoder::read_enum_variant(__decoder, &[#NAMES], |__decoder, __variant_idx| {"
    "    match __variant_idx {"
    "      #ARMS"
    "      _ => return ::std::result::Result::Err(::qarn_serialize::Decoder::error(__decoder, #MESSAGE)),"
    "    }"
    "  })"
    "})");
constexpr auto ARM = qarn_template("#K => { ::std::result::Result::Ok(#VALUE) }");
constexpr auto NAME_ENTRY = qarn_template("#VARIANT_NAME,");
constexpr auto FIELD_EXPR = qarn_template(
    "match ::qarn_serialize::Decoder::#METHOD(__decoder, #NAME_ARG #INDEX, #INNER) {"
    "  ::std::result::Result::Ok(__res) => __res,"
    "  ::std::result::Result::Err(__err) => return ::std::result::Result::Err(__err),"
    "}");
constexpr auto NAME_ARG = qarn_template("#NAME,");
constexpr auto REF_DECODE = qarn_template("::qarn_middle::ty::codec::RefDecodable::decode");
constexpr auto DECODE = qarn_template("::qarn_serialize::Decodable::decode");

std::string message_of(const std::string& type_name, size_t variant_count) {
  return "invalid enum variant tag while decoding `" + type_name + "`, expected 0.." + std::to_string(variant_count);
}

TokenStream single_variant_body(const std::string& type_name, const VariantView& variant) {
  const TokenStream value =
      variant.build_variant_value([](const FieldDecl& field, size_t i) { return decode_field(field, i, true); });
  return expand(SINGLE_BODY, {{"TYPE_NAME", str_literal(type_name)},
                              {"FIELD_COUNT", usize_literal(variant.fields->fields.size())},
                              {"VALUE", value}});
}

TokenStream enum_body(const std::string& type_name, const std::vector<VariantView>& variants) {
  TokenStream arms, names;
  for (size_t k = 0; k < variants.size(); ++k) {
    arms.append(decode_variant_arm(k, variants[k]));
    names.append(variant_name_entry(variants[k]));
  }
  return expand(ENUM_BODY, {{"TYPE_NAME", str_literal(type_name)},
                            {"NAMES", std::move(names)},
                            {"ARMS", std::move(arms)},
                            {"MESSAGE", str_literal(message_of(type_name, variants.size()))}});
}

}  // namespace

TokenStream decode_field(const FieldDecl& field, size_t index, bool struct_form) {
  TokenStream name_arg;
  if (struct_form) name_arg = expand(NAME_ARG, {{"NAME", str_literal(field_name_text(field, index))}});
  return expand(FIELD_EXPR,
                {{"METHOD", Ident{struct_form ? "read_struct_field" : "read_enum_variant_arg", bridge::call_site()}},
                 {"NAME_ARG", std::move(name_arg)},
                 {"INDEX", usize_literal(index)},
                 {"INNER", is_outer_reference(field.type) ? expand(REF_DECODE) : expand(DECODE)}});
}

TokenStream decode_variant_arm(size_t position, const VariantView& variant) {
  const TokenStream value =
      variant.build_variant_value([](const FieldDecl& field, size_t i) { return decode_field(field, i, false); });
  return expand(ARM, {{"K", usize_literal(position)}, {"VALUE", value}});
}

TokenStream variant_name_entry(const VariantView& variant) {
  return expand(NAME_ENTRY, {{"VARIANT_NAME", str_literal(variant.name.text)}});
}

TokenStream decodable_body(StructureView view, TokenStream coder) {
  if (view.item().shape == DerivedItem::Shape::Union) stop("cannot derive on union");
  const std::string& type_name = view.item().name.text;
  // Exactly one variant (every struct, a one-variant enum) reads as a struct;
  // no variant or several take the enum path.
  const TokenStream body = view.variants().size() == 1 ? single_variant_body(type_name, view.variants().front())
                                                       : enum_body(type_name, view.variants());
  const TokenStream decode_fn = expand(DECODE_FN, {{"CODER", coder}, {"BODY", body}});
  return view.wrap_impl(expand(TRAIT_PATH, {{"CODER", coder}}), decode_fn);
}

}  // namespace qarn::serialize
