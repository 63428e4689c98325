/*
 * Expands the parsed groups of queries into five `macro_rules!` definitions and one
 * `QueryDescription` implementation per query. Control runs from expand_queries through add_group
 * to add_query, which folds the modifiers and appends the query's piece to each stream that needs
 * it. The streams live in one Output and grow in input order; finish wraps them in the macro texts
 * at the end. In the templates, `#NAME` is filled in here, while `$name` stays for the generated
 * macro to bind.
 */
#include "src/query/query.h"

#include <utility>

#include "src/query/description.h"
#include "src/query/grammar.h"
#include "src/query/modifiers.h"
#include "support/gen/writer.h"
#include "support/parse/parser.h"

namespace qarn::query {

namespace {

// Spaces in these texts also set spacing: a punctuation character directly
// followed by another one comes out Joint. So `:: <`, `> ,` and `* $` keep
// `:`, `>`, `,` and `*` Alone, while `::`, `=>`, `->` and
// `>>` stay written together; `>> >` is the operator `>>` and a single `>`.
constexpr auto KEY_PARAMS = qarn_template("<#KEY_TYPE as DepNodeParams<TyCtxt<'_>> >");
constexpr auto UNIT_RESULT = qarn_template("-> ()");

constexpr auto CACHED_NAME = qarn_template("#NAME,");
// The brackets stay even when there are no modifiers: `query foo(k: u32) { desc { "x" } }` gives
// `[] fn foo: foo(u32) -> (),`. The key's type is kept, its name is not.
constexpr auto TABLE_LINE = qarn_template("#DOCS [#MODIFIER_ATTRS] fn #NAME: #NAME(#KEY_TYPE) #RESULT,");
constexpr auto DEP_NODE_ENTRY = qarn_template("[#MODIFIER_ATTRS] #NAME(#KEY_TYPE),");
// Uses `$tcx` and `$dep_node`, so it is valid only inside a macro that binds both. `return true`
// leaves the function in which that macro is called; if the key cannot be rebuilt or recovered,
// the arm ends with `()` and control goes on after the match.
constexpr auto FORCE_ARM = qarn_template(
    "::qarn_middle::dep_graph::DepKind::#NAME => { "
    "if #KEY_PARAMS::can_reconstruct_query_key() { "
    "if let Some(key) = #KEY_PARAMS::recover($tcx, $dep_node) { "
    "force_query:: <crate::ty::query::queries::#NAME<'_> , _>($tcx, key, DUMMY_SP, * $dep_node); "
    "return true; } } }");
constexpr auto LOAD_ARM = qarn_template(
    "::qarn_middle::dep_graph::DepKind::#NAME => { if #KEY_PARAMS::can_reconstruct_query_key() { #LOAD_BODY } }");
// Expects a green node; one without a colour fails the debug assertion too, through
// `unwrap_or(false)`. The condition is asked with `None` as the value, since nothing is loaded
// yet, so a `cache_on_disk_if` block must cope with that. The key is lent first and given away by
// the query call last.
constexpr auto LOAD_BODY = qarn_template(
    "debug_assert!($tcx.dep_graph.node_color($dep_node).map(|c| c.is_green()).unwrap_or(false)); "
    "let key = #KEY_PARAMS::recover($tcx, $dep_node).unwrap(); "
    "if queries::#NAME::cache_on_disk($tcx, &key, None) { let _ = $tcx.#NAME(key); }");

constexpr auto GROUP_ENTRY = qarn_template("#GROUP_NAME { #GROUP_BODY },");
constexpr auto NULL_ARM = qarn_template(
    "::qarn_middle::dep_graph::DepKind::Null => { bug!(\"Cannot force dep node: {:?}\", $dep_node) }");

constexpr auto QUERY_APPEND_MACRO = qarn_template(
    "macro_rules! qarn_query_append { "
    "([$($macro:tt)*][$($other:tt)*]) => { $($macro)* { $($other)* #GROUP_ENTRIES } } }");
constexpr auto DEP_NODE_APPEND_MACRO = qarn_template(
    "macro_rules! qarn_dep_node_append { "
    "([$($macro:tt)*][$($other:tt)*]) => { $($macro)*( $($other)* #DEP_NODE_ENTRIES ); } }");
// The match gets no `_` arm here, so the caller's `$other` arms must cover the kinds that are
// neither queries nor `Null`.
constexpr auto DEP_NODE_FORCE_MACRO = qarn_template(
    "macro_rules! qarn_dep_node_force { "
    "([$dep_node:expr, $tcx:expr] $($other:tt)*) => { match $dep_node.kind { $($other)* #FORCE_ARMS } } }");
constexpr auto CACHED_QUERIES_MACRO = qarn_template(
    "macro_rules! qarn_cached_queries { ($($macro:tt)*) => { $($macro)*(#CACHED_NAMES); } }");
// Only queries with a cache condition have an arm; the `_` arm lets the remaining kinds pass
// without effect.
constexpr auto TRY_LOAD_MACRO = qarn_template(
    "macro_rules! qarn_dep_node_try_load_from_on_disk_cache { "
    "($dep_node:expr, $tcx:expr) => { match $dep_node.kind { #LOAD_ARMS _ => (), } } }");

constexpr auto FATAL_CYCLE = qarn_template("fatal_cycle");
constexpr auto STORAGE = qarn_template("storage(#STORAGE_TYPE)");
constexpr auto CYCLE_DELAY_BUG = qarn_template("cycle_delay_bug");
constexpr auto NO_HASH = qarn_template("no_hash");
constexpr auto ANON = qarn_template("anon");
constexpr auto EVAL_ALWAYS = qarn_template("eval_always");

// The modifiers that the table lines and dependency-node entries carry, in a
// fixed order whatever the input's, with one `,` between neighbours.
TokenStream modifier_attrs(const ModifierSet& m) {
  // `eval_always anon` in the input comes out as `anon, eval_always`. `desc`, `cache_on_disk_if`
  // and `load_cached` are left out, as they shape the generated functions instead.
  TokenWriter out;
  auto item = [&](TokenStream tokens) {
    if (!out.empty()) out.punct(',');
    out.append(std::move(tokens));
  };
  if (m.fatal_cycle) item(expand(FATAL_CYCLE));
  if (m.storage_type) item(expand(STORAGE, {{"STORAGE_TYPE", *m.storage_type}}));
  if (m.cycle_delay_bug) item(expand(CYCLE_DELAY_BUG));
  if (m.no_hash) item(expand(NO_HASH));
  if (m.anon) item(expand(ANON));
  if (m.eval_always) item(expand(EVAL_ALWAYS));
  return out.take();
}

TokenStream docs(const Query& query) {
  TokenStream out;
  for (const AttrItem& attr : query.doc_attrs) attr.tokens.to_tokens(out);
  return out;
}

TokenStream result(const Query& query) {
  if (!query.return_type) return expand(UNIT_RESULT);
  return Tokens(*query.return_type).stream();
}

TokenStream key_params(const Query& query) { return expand(KEY_PARAMS, {{"KEY_TYPE", query.key_type}}); }

// Expanded on its own and then placed whole into the load arm, which uses the same key path for
// its outer test.
TokenStream load_body(const Query& query, const TokenStream& params) {
  return expand(LOAD_BODY, {{"KEY_PARAMS", params}, {"NAME", query.query_name}});
}

TokenStream load_arm(const Query& query, const TokenStream& params) {
  return expand(LOAD_ARM,
                {{"NAME", query.query_name}, {"KEY_PARAMS", params}, {"LOAD_BODY", load_body(query, params)}});
}

TokenStream force_arm(const Query& query, const TokenStream& params) {
  return expand(FORCE_ARM, {{"NAME", query.query_name}, {"KEY_PARAMS", params}});
}

TokenStream table_line(const Query& query, const TokenStream& attrs) {
  return expand(TABLE_LINE, {{"DOCS", docs(query)},
                             {"MODIFIER_ATTRS", attrs},
                             {"NAME", query.query_name},
                             {"KEY_TYPE", query.key_type},
                             {"RESULT", result(query)}});
}

TokenStream dep_node_entry(const Query& query, const TokenStream& attrs) {
  return expand(DEP_NODE_ENTRY, {{"MODIFIER_ATTRS", attrs}, {"NAME", query.query_name}, {"KEY_TYPE", query.key_type}});
}

// The six output streams of one call.
struct Output {
  TokenStream group_entries, dep_node_entries, force_arms, cached_names, description_impls, disk_load_arms;

  // Folding comes first because it can stop the expansion and everything below reads its record.
  // The record is moved away in the last call, so any new use of `modifiers` belongs above that
  // line.
  void add_query(Query& query, TokenStream& group_body) {
    ModifierSet modifiers = process_modifiers(query);
    const TokenStream params = key_params(query);
    if (modifiers.cache_condition) {
      cached_names.append(expand(CACHED_NAME, {{"NAME", query.query_name}}));
      disk_load_arms.append(load_arm(query, params));
    }
    const TokenStream attrs = modifier_attrs(modifiers);
    group_body.append(table_line(query, attrs));
    dep_node_entries.append(dep_node_entry(query, attrs));
    force_arms.append(force_arm(query, params));
    add_query_description_impl(query, std::move(modifiers), description_impls);
  }

  // The body is collected per group, whereas the other streams run across all groups. A group
  // without queries still yields an entry, with empty braces.
  void add_group(Group& group) {
    TokenStream group_body;
    for (Query& query : group.query_list.items) add_query(query, group_body);
    group_entries.append(expand(GROUP_ENTRY, {{"GROUP_NAME", group.group_name}, {"GROUP_BODY", std::move(group_body)}}));
  }

  // Call once, after the last group: most streams are moved out. With no groups the five macros
  // are still defined, the force match then holding just the `Null` arm beside the caller's own.
  TokenStream finish() {
    force_arms.append(expand(NULL_ARM));
    TokenStream out = expand(QUERY_APPEND_MACRO, {{"GROUP_ENTRIES", std::move(group_entries)}});
    out.append(expand(DEP_NODE_APPEND_MACRO, {{"DEP_NODE_ENTRIES", std::move(dep_node_entries)}}));
    out.append(expand(DEP_NODE_FORCE_MACRO, {{"FORCE_ARMS", std::move(force_arms)}}));
    out.append(expand(CACHED_QUERIES_MACRO, {{"CACHED_NAMES", std::move(cached_names)}}));
    out.append(description_impls);
    out.append(expand(TRY_LOAD_MACRO, {{"LOAD_ARMS", std::move(disk_load_arms)}}));
    return out;
  }
};

}  // namespace

TokenStream expand_queries(const TokenStream& input) {
  ParseResult<List<Group>> parsed = parse_macro_arguments<List<Group>>(input, List<Group>::parse);
  // A syntax error replaces the whole expansion, so no macro is defined from a partly read input.
  if (!parsed.ok()) return parsed.error().to_error_tokens();

  Output output;
  // Iterates by mutable reference because folding empties each query's modifier list.
  for (Group& group : parsed.value().items) output.add_group(group);
  return output.finish();
}

HostStream qarn_queries(HostStream input) { return into_host_stream(expand_queries(bridge::from_host(input))); }

}  // namespace qarn::query
