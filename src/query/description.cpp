/*
 * Turns one query and its folded modifiers into the tokens of an `impl QueryDescription` block.
 * The entry point builds the disk-cache functions first, if the query has a cache condition, then
 * `describe`, and fits them into the outer template. The helpers supply what the `#` placeholders
 * take: bindings, with `_` where none was written, and the format arguments. No state is kept
 * between calls; the result goes to the end of the caller's stream.
 */
#include "src/query/description.h"

#include <string>

#include "support/bridge/client.h"
#include "support/gen/writer.h"

namespace qarn::query {

namespace {

// Spaces in these texts also set spacing: a punctuation character directly
// followed by another one comes out Joint, so `> ,` keeps `>` and `,` Alone,
// while `::`, `->`, `||` and the `>>` of `QueryDescription<TyCtxt<'tcx>>`
// stay written together.
constexpr auto IMPL = qarn_template(
    "impl<'tcx> QueryDescription<TyCtxt<'tcx>> for queries::#NAME<'tcx> { #DESCRIBE_FN #CACHE_FNS }");
// The key comes by value under the name the query gave it, so that the `desc` expressions can use
// it. They need not use either parameter, hence the `allow`.
constexpr auto DESCRIBE_FN = qarn_template(
    "#[allow(unused_variables)] "
    "fn describe(#DESC_CTX: TyCtxt<'tcx> , #KEY_ID: #KEY_TYPE,) -> Cow<'static, str> { "
    "::qarn_middle::ty::print::with_no_trimmed_paths(|| format!(#DESC_ARGS).into()) }");
// The block brings its own braces, so the body reads `{ { ... } }`, hence `unused_braces`. Here
// the key is a reference, unlike in `describe`.
constexpr auto CACHE_ON_DISK_FN = qarn_template(
    "#[inline] #[allow(unused_variables, unused_braces)] "
    "fn cache_on_disk(#CACHE_CTX: TyCtxt<'tcx> , #KEY_ID: &Self::Key, #CACHE_VALUE: Option< &Self::Value>) -> bool "
    "{ #CACHE_BLOCK }");
constexpr auto TRY_LOAD_FN_CUSTOM = qarn_template(
    "#[inline] "
    "fn try_load_from_disk(#LOAD_CTX: TyCtxt<'tcx> , #LOAD_INDEX: SerializedDepNodeIndex) -> Option<Self::Value> "
    "{ #LOAD_BLOCK }");
constexpr auto TRY_LOAD_FN_DEFAULT = qarn_template(
    "#[inline] "
    "fn try_load_from_disk(tcx: TyCtxt<'tcx> , id: SerializedDepNodeIndex) -> Option<Self::Value> "
    "{ tcx.queries.on_disk_cache.try_load_query_result(tcx, id) }");
constexpr auto WILDCARD = qarn_template("_");

// A binding as written (input span), or `_` at the call site where the
// input has none.
TokenStream binding_tokens(const Ident* binding) { return binding ? Tokens(*binding).stream() : expand(WILDCARD); }

// Without the `(context, value)` pair, this and the value parameter both become `_`, and the cache
// block can name neither.
TokenStream cache_ctx_tokens(const QueryModifier::CacheOnDiskIf& c) {
  return binding_tokens(c.cache_bindings ? &c.cache_bindings->first.ident : nullptr);
}
TokenStream cache_value_tokens(const QueryModifier::CacheOnDiskIf& c) {
  return binding_tokens(c.cache_bindings ? &c.cache_bindings->second.ident : nullptr);
}
TokenStream desc_ctx_tokens(const QueryModifier::Desc& d) {
  return binding_tokens(d.context_binding ? &*d.context_binding : nullptr);
}

// The expressions with the commas between them, a trailing one included.
TokenStream desc_args_tokens(const SeparatedList<Expr>& args) {
  TokenStream out;
  // `commas[i]` is the comma after item i and is empty where none was written: `"a {}", x` pushes
  // one comma, `"a {}", x,` pushes two. An empty list leaves `format!()`.
  for (size_t i = 0; i < args.size(); ++i) {
    args.items[i].tokens.to_tokens(out);
    if (args.commas[i]) out.push(*args.commas[i]);
  }
  return out;
}

TokenStream try_load_fn(const std::optional<QueryModifier::LoadCached>& custom_load) {
  if (!custom_load) return expand(TRY_LOAD_FN_DEFAULT);
  return expand(TRY_LOAD_FN_CUSTOM, {{"LOAD_CTX", custom_load->context_binding},
                                     {"LOAD_INDEX", custom_load->index_binding},
                                     {"LOAD_BLOCK", custom_load->load_block}});
}

TokenStream cache_on_disk_fn(const Query& query, const QueryModifier::CacheOnDiskIf& cache) {
  return expand(CACHE_ON_DISK_FN, {{"CACHE_CTX", cache_ctx_tokens(cache)},
                                   {"KEY_ID", query.key_binding.ident},
                                   {"CACHE_VALUE", cache_value_tokens(cache)},
                                   {"CACHE_BLOCK", cache.cache_block}});
}

TokenStream describe_fn(const Query& query, const QueryModifier::Desc& desc) {
  return expand(DESCRIBE_FN, {{"DESC_CTX", desc_ctx_tokens(desc)},
                              {"KEY_ID", query.key_binding.ident},
                              {"KEY_TYPE", query.key_type},
                              {"DESC_ARGS", desc_args_tokens(desc.description_args)}});
}

}  // namespace

void add_query_description_impl(const Query& query, ModifierSet modifiers, TokenStream& description_impls) {
  TokenStream cache_fns;
  // The two disk functions come together or not at all. A custom loader alone would never be asked
  // for, so it stops the expansion before anything is appended.
  if (modifiers.cache_condition) {
    cache_fns = cache_on_disk_fn(query, *modifiers.cache_condition);
    cache_fns.append(try_load_fn(modifiers.custom_load));
  } else if (modifiers.custom_load) {
    stop("load_cached modifier on query `" + query.query_name.text + "` without a cache modifier");
  }
  description_impls.append(expand(IMPL, {{"NAME", query.query_name},
                                         {"DESCRIBE_FN", describe_fn(query, modifiers.description)},
                                         {"CACHE_FNS", std::move(cache_fns)}}));
}

}  // namespace qarn::query
