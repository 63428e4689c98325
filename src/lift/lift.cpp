#include "src/lift/lift.h"

#include <algorithm>

#include "support/bridge/client.h"
#include "support/gen/writer.h"
#include "support/parse/parser.h"

namespace qarn::lift {

namespace {

constexpr auto TRAIT_PATH = qarn_template("::qarn_middle::ty::Lift<'__lifted>");
constexpr auto TCX = qarn_template("'tcx");
constexpr auto LIFTED_LIFETIME = qarn_template("'__lifted");
constexpr auto LIFTED_ARG = qarn_template("#ARG::Lifted");
constexpr auto LIFT_FIELD = qarn_template("__tcx.lift(#BINDING)?");
constexpr auto BODY = qarn_template(
    "type Lifted = #LIFTED; "
    "fn lift_to_tcx(&self, __tcx: ::qarn_middle::ty::TyCtxt<'__lifted>) -> Option<#LIFTED> "
    "{ Some(match *self { #ARMS }) }");

// Whether a printed argument is the name of one of the item's const
// parameters: a single-name path, since the list holds names only.
bool names_const_param(const GenericArg& arg, const DerivedItem& item) {
  if (arg.kind != GenericArg::Kind::Type || !arg.type || arg.type->kind != TypeExpr::Kind::Path || arg.type->qself) {
    return false;
  }
  const std::optional<Ident> name = arg.type->path.single_name();
  if (!name) return false;
  const auto& params = item.generics.params.items;
  return std::any_of(params.begin(), params.end(), [&](const GenericParamDecl& p) {
    return p.kind == GenericParamDecl::Kind::Const && p.ident.text == name->text;
  });
}

// One argument of the lifted type: `'tcx` becomes `'__lifted`, a type `T`
// becomes `T::Lifted`; other lifetimes stay. A const parameter's name stays
// too: the lifted type holds the same value, and `N::Lifted` would be a type
// where a const value must stand.
GenericArg lifted_arg(const GenericArg& arg, const Lifetime& tcx, const DerivedItem& item) {
  switch (arg.kind) {
    case GenericArg::Kind::Lifetime:
      return arg.lifetime == tcx ? parse_template_generic_arg(expand(LIFTED_LIFETIME)) : arg;
    case GenericArg::Kind::Type:
      if (names_const_param(arg, item)) return arg;
      return parse_template_generic_arg(expand(LIFTED_ARG, {{"ARG", arg.tokens.to_stream()}}));
    default:
      return arg;
  }
}

// `Name<ARGS>` with every argument lifted.
TokenStream lifted_type(const StructureView& view, const TokenStream& trait_path) {
  const Lifetime tcx = parse_template_lifetime(expand(TCX));
  const ImplHeader head = view.impl_header_parts(trait_path);
  GenericArgList args = parse_template_generic_arg_list(head.type_args);
  for (GenericArg& arg : args.args.items) arg = lifted_arg(arg, tcx, view.item());
  TokenStream lifted({TokenTree(view.item().name)});
  args.to_tokens(lifted);
  return lifted;
}

}  // namespace

TokenStream lift_field_expr(const std::vector<FieldBinding>& bindings, const FieldDecl&, size_t index) {
  return expand(LIFT_FIELD, {{"BINDING", bindings[index].name}});
}

TokenStream lift_variant_ctor(const VariantView& variant) {
  return variant.build_variant_value(
      [&](const FieldDecl& field, size_t index) { return lift_field_expr(variant.bindings, field, index); });
}

TokenStream lift_derive(StructureView view) {
  view.set_bounds_mode(BoundsMode::ParamsOnly);
  const TokenStream trait_path = expand(TRAIT_PATH);
  const TokenStream lifted = lifted_type(view, trait_path);
  const TokenStream arms = view.arm_per_variant(lift_variant_ctor);
  view.add_impl_param(parse_template_generic_param(expand(LIFTED_LIFETIME)));
  return view.wrap_impl(trait_path, expand(BODY, {{"LIFTED", lifted}, {"ARMS", arms}}));
}

}  // namespace qarn::lift
