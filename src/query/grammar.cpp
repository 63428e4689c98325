#include "src/query/grammar.h"

#include <string_view>

#include "support/parse/parser.h"

namespace qarn::query {

namespace kw {

query query::parse(ParseCursor& c) { return {parse_custom_keyword(c, "query").span}; }

}  // namespace kw

IdentOrWild IdentOrWild::parse(ParseCursor& c) {
  if (c.peek_ident("_")) return {c.advance().ident()};
  return {c.parse_ident()};
}

namespace {

// `{ [|IDENT|] EXPR, ... }`. A `|` also opens the binding when it is the
// first half of `||`: the identifier rule then refuses the second `|`.
QueryModifier::Desc parse_desc(ParseCursor& c) {
  ParseCursor content = c.braced_content();
  QueryModifier::Desc desc;
  if (content.peek_punct('|')) {
    content.parse_punct('|');
    desc.context_binding = content.parse_ident();
    content.parse_punct('|');
  }
  desc.description_args = content.parse_separated<Expr>(parse_expr);
  return desc;
}

// `( TYPE )`; the parentheses are checked for leftovers once the type is read.
QueryModifier::Storage parse_storage(ParseCursor& c) {
  ParseCursor args = c.parenthesized_content();
  QueryModifier::Storage storage{parse_type(args)};
  args.finish();
  return storage;
}

// `[( key , key )] BLOCK`. Whether the pair is there is decided on one token
// tree read from a copy, which fails when nothing follows the keyword in the
// modifier block. The pair's parentheses are checked for leftovers before
// the block is read.
QueryModifier::CacheOnDiskIf parse_cache_on_disk_if(ParseCursor& c) {
  QueryModifier::CacheOnDiskIf cache;
  ParseCursor probe = c.lookahead_copy();
  if (probe.parse_token_tree().is_group(Delimiter::Parenthesis)) {
    ParseCursor args = c.parenthesized_content();
    IdentOrWild context = IdentOrWild::parse(args);
    args.parse_punct(',');
    IdentOrWild value = IdentOrWild::parse(args);
    args.finish();
    cache.cache_bindings.emplace(std::move(context), std::move(value));
  }
  cache.cache_block = parse_block(c);
  return cache;
}

// `( IDENT , IDENT ) BLOCK`; the parentheses are checked for leftovers after
// the block.
QueryModifier::LoadCached parse_load_cached(ParseCursor& c) {
  ParseCursor args = c.parenthesized_content();
  QueryModifier::LoadCached load;
  load.context_binding = args.parse_ident();
  args.parse_punct(',');
  load.index_binding = args.parse_ident();
  load.load_block = parse_block(c);
  args.finish();
  return load;
}

}  // namespace

QueryModifier QueryModifier::parse(ParseCursor& c) {
  const Ident keyword = c.parse_ident();
  const std::string_view word = keyword.text;
  if (word == "desc") return {parse_desc(c)};
  if (word == "cache_on_disk_if") return {parse_cache_on_disk_if(c)};
  if (word == "load_cached") return {parse_load_cached(c)};
  if (word == "storage") return {parse_storage(c)};
  if (word == "fatal_cycle") return {FatalCycle{}};
  if (word == "cycle_delay_bug") return {CycleDelayBug{}};
  if (word == "no_hash") return {NoHash{}};
  if (word == "anon") return {Anon{}};
  if (word == "eval_always") return {EvalAlways{}};
  throw SyntaxError::at_span(keyword.span, "unknown query modifier");
}

void ReturnType::to_tokens(TokenStream& out) const {
  for (const Punct& p : arrow) out.push(p);
  type.tokens.to_tokens(out);
}

const AttrItem& check_attribute(const AttrItem& attr) {
  if (!attr.path.is_single_name("doc")) throw SyntaxError::at_span(attr.joined_span(), "attributes not supported on queries");
  return attr;
}

std::vector<AttrItem> check_attributes(std::vector<AttrItem> attrs) {
  for (const AttrItem& attr : attrs) check_attribute(attr);
  return attrs;
}

// The header's parentheses are checked for leftovers only when the whole
// query, its modifier block included, has been read.
Query Query::parse(ParseCursor& c) {
  Query query;
  query.doc_attrs = check_attributes(parse_outer_attrs(c));
  kw::query::parse(c);
  query.query_name = c.parse_ident();
  ParseCursor header = c.parenthesized_content();
  query.key_binding = IdentOrWild::parse(header);
  header.parse_punct(':');
  query.key_type = parse_type(header);
  if (auto ret = parse_return_type(c)) query.return_type = ReturnType{std::move(ret->first), std::move(ret->second)};
  ParseCursor body = c.braced_content();
  query.modifier_list = List<QueryModifier>::parse(body);
  header.finish();
  return query;
}

Group Group::parse(ParseCursor& c) {
  Group group;
  group.group_name = c.parse_ident();
  ParseCursor body = c.braced_content();
  group.query_list = List<Query>::parse(body);
  return group;
}

}  // namespace qarn::query
