/*
 * Builds the `hash_stable` implementation for a derived item by filling token templates. Each of
 * the two derives adds its own generic parameter to the structure view, then passes the matching
 * trait path and context type to one shared routine. That routine has the view produce the match
 * arms, calling back for a field's statement, which depends on the field's parsed attributes. The
 * arms go into the method and the method into the impl, so parameters and bounds must be on the
 * view before the shared routine runs. Input that cannot be handled leaves through `stop` rather
 * than a return value.
 */
#include "src/hash_stable/hash_stable.h"

#include "support/bridge/client.h"
#include "support/gen/writer.h"
#include "support/parse/parser.h"

namespace qarn::hash_stable {

namespace {

// The argument list of the `HashStable` path ends with a comma; the spaces
// keep `<` before `::` and `,` before `>` single.
constexpr auto HASH_STABLE_TRAIT = qarn_template(
    "::qarn_data_structures::stable_hasher::HashStable< ::qarn_middle::ich::StableHashingContext<'__ctx> , >");
// Must name the same type as the argument inside `HASH_STABLE_TRAIT`: this one becomes the type of
// `__hcx`, and Rust rejects a method whose signature differs from its trait's.
constexpr auto HASH_STABLE_CONTEXT = qarn_template("::qarn_middle::ich::StableHashingContext<'__ctx>");
constexpr auto CTX_LIFETIME = qarn_template("'__ctx");

constexpr auto GENERIC_TRAIT = qarn_template("::qarn_data_structures::stable_hasher::HashStable<__CTX>");
constexpr auto GENERIC_CONTEXT = qarn_template("__CTX");
constexpr auto CTX_PARAM = qarn_template("__CTX");
constexpr auto CTX_BOUND = qarn_template("__CTX: crate::HashStableContext");

// `__hcx` and `__hasher` here and in the next two templates are the parameter names that `METHOD`
// declares, so they have to be renamed together.
constexpr auto HASH_FIELD = qarn_template("#BINDING.hash_stable(__hcx, __hasher);");
// In Rust a method call binds tighter than `&`, so the borrow applies to the call's result; the
// member itself is borrowed by the call as needed.
constexpr auto HASH_MEMBER = qarn_template("&#BINDING.#MEMBER.hash_stable(__hcx, __hasher);");
constexpr auto DISCRIMINANT = qarn_template("::std::mem::discriminant(self).hash_stable(__hcx, __hasher);");
constexpr auto METHOD = qarn_template(
    "fn hash_stable(&self, __hcx: &mut #CONTEXT_TYPE, "
    "__hasher: &mut ::qarn_data_structures::stable_hasher::StableHasher) "
    "{ #DISCRIMINANT match *self { #ARMS } }");

constexpr std::string_view kAttributeName = "stable_hasher";
constexpr std::string_view kParseError = "error parsing stable_hasher";

// The attribute's structured reading, or none when its tokens form none.
std::optional<AttrMeta> structured_form(const AttrItem& attr) {
  // A field may carry attributes of other macros in a form of their own; a syntax error there
  // means "not ours" and must not end the derive.
  try {
    return attr.parse_meta();
  } catch (const SyntaxError&) {
    return std::nullopt;
  }
}

// One item of a `stable_hasher(...)` list; true when it was recognised.
bool read_item(const AttrMetaItem& item, StableHasherFieldAttrs& attrs) {
  if (!item.meta) return false;  // a literal
  const AttrMeta& meta = *item.meta;
  if (meta.path.is_single_name("ignore")) {
    attrs.ignored = true;
    return true;
  }
  if (meta.path.is_single_name("project") && meta.kind == AttrMeta::Kind::ArgList) {
    // Only the first item of `project(...)` names the member.
    if (meta.items.empty() || !meta.items.items.front().meta) return false;
    attrs.projection = meta.items.items.front().meta->path.single_name();
    return true;
  }
  return false;
}

// The steps both derives share once the context is chosen.
TokenStream hash_stable_impl(StructureView& view, const TokenStream& trait_path, const TokenStream& context_type) {
  view.set_bounds_mode(BoundsMode::ParamsOnly);
  const TokenStream arms = view.arm_per_binding(hash_binding_stmt);
  TokenStream discriminant;
  // For a struct `discriminant` stays empty, so its placeholder in `METHOD` expands to nothing and
  // only the match remains.
  switch (view.item().shape) {
    case DerivedItem::Shape::Enum: discriminant = expand(DISCRIMINANT); break;
    case DerivedItem::Shape::Struct: break;
    case DerivedItem::Shape::Union: stop("cannot derive on union");
  }
  const TokenStream method =
      expand(METHOD, {{"CONTEXT_TYPE", context_type}, {"DISCRIMINANT", discriminant}, {"ARMS", arms}});
  return view.wrap_impl(trait_path, method);
}

}  // namespace

StableHasherFieldAttrs parse_attributes(const FieldDecl& field) {
  StableHasherFieldAttrs attrs;
  for (const AttrItem& attr : field.attrs) {
    const std::optional<AttrMeta> meta = structured_form(attr);
    if (!meta || !meta->path.is_single_name(kAttributeName)) continue;
    bool recognised = false;
    if (meta->kind == AttrMeta::Kind::ArgList) {
      // `read_item` stands first because `||` would otherwise skip it once an item was recognised.
      // With `stable_hasher(ignore, project(x))` both settings are stored; `stable_hasher(foo,
      // ignore)` passes, while `stable_hasher(foo)` stops.
      for (const AttrMetaItem& item : meta->items.items) recognised = read_item(item, attrs) || recognised;
    }
    if (!recognised) stop(std::string(kParseError));
  }
  return attrs;
}

TokenStream hash_binding_stmt(const FieldBinding& binding) {
  const StableHasherFieldAttrs attrs = parse_attributes(*binding.field);
  // Tested before the projection, so `ignore` wins when a field has both.
  if (attrs.ignored) return {};
  if (!attrs.projection) return expand(HASH_FIELD, {{"BINDING", binding.name}});
  return expand(HASH_MEMBER, {{"BINDING", binding.name}, {"MEMBER", *attrs.projection}});
}

TokenStream hash_stable_derive(StructureView view) {
  view.add_impl_param(parse_template_generic_param(expand(CTX_LIFETIME)));
  return hash_stable_impl(view, expand(HASH_STABLE_TRAIT), expand(HASH_STABLE_CONTEXT));
}

TokenStream hash_stable_generic_derive(StructureView view) {
  view.add_impl_param(parse_template_generic_param(expand(CTX_PARAM)));
  // The bound refers to the `__CTX` parameter added just above, and `GENERIC_TRAIT` and
  // `GENERIC_CONTEXT` use the same name.
  view.add_where_bound(parse_template_where_bound(expand(CTX_BOUND)));
  return hash_stable_impl(view, expand(GENERIC_TRAIT), expand(GENERIC_CONTEXT));
}

}  // namespace qarn::hash_stable
