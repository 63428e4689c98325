// Blocks, statements and the items that may stand in them (and, through
// `impl`, `trait`, `mod` and `extern` bodies, in one another).
#include "support/parse/parser.h"

namespace qarn {
namespace expr_syntax {
namespace {

// A single `:` or `=` (not the first half of `::`, `==` or `=>`).
bool peek_colon(const ParseCursor& c) { return c.peek_punct(':') && !peek_colons_at(c, 0); }
bool peek_eq(const ParseCursor& c) { return c.peek_punct('=') && !c.peek_op("==") && !c.peek_op("=>"); }

bool peek_word(const ParseCursor& c, std::string_view word, size_t n = 0) { return c.peek_ident(word, n); }

bool peek_name(const ParseCursor& c, size_t n) {
  const TokenTree* t = c.peek(n);
  return t && t->is_ident() && (t->ident().is_raw() || !is_reserved_word(t->ident().text));
}

// The position of `fn` after `const`, `async`, `unsafe` and `extern "abi"`,
// or 0 when these words do not lead to a function.
size_t fn_keyword_at(const ParseCursor& c) {
  size_t i = 0;
  while (peek_word(c, "const", i) || peek_word(c, "async", i) || peek_word(c, "unsafe", i)) ++i;
  if (peek_word(c, "extern", i)) {
    ++i;
    if (c.peek(i) && c.peek(i)->is_literal()) ++i;
  }
  return peek_word(c, "fn", i) ? i + 1 : 0;
}

bool peek_macro_rules(const ParseCursor& c) {
  return peek_word(c, "macro_rules") && c.peek_punct('!', 1) && peek_name(c, 2);
}

bool peek_derived_item(const ParseCursor& c) {
  return peek_word(c, "struct") || peek_word(c, "enum") || (peek_word(c, "union") && peek_name(c, 1));
}

// Whether an item begins here (after its attributes and visibility).
bool item_keyword_follows(const ParseCursor& c) {
  if (fn_keyword_at(c) || peek_derived_item(c) || peek_macro_rules(c)) return true;
  for (std::string_view w : {"type", "use", "mod", "trait", "impl", "extern", "static"})
    if (peek_word(c, w)) return true;
  // `const { ... }` is a block expression.
  if (peek_word(c, "const")) return !(c.peek(1) && c.peek(1)->is_group(Delimiter::Brace));
  if (peek_word(c, "auto")) return peek_word(c, "trait", 1);
  if (peek_word(c, "unsafe")) {
    for (std::string_view w : {"impl", "trait", "mod", "extern", "auto"})
      if (peek_word(c, w, 1)) return true;
  }
  return false;
}

bool starts_item(const ParseCursor& c) {
  ParseCursor probe = c.lookahead_copy();
  parse_outer_attrs(probe);
  if (parse_visibility(probe).kind != Visibility::Kind::Inherited) return true;
  return item_keyword_follows(probe);
}

NodeId type_leaf(ParseCursor& c, TreeBuilder& b) {
  const uint32_t start = c.position();
  parse_type(c);
  return b.leaf(tokens_text(c, start));
}

NodeId name_leaf(ParseCursor& c, TreeBuilder& b) { return b.leaf(c.parse_ident().text); }

// Bounds separated by `+`, a trailing `+` allowed, up to what follows them.
void parse_bounds(ParseCursor& c) {
  while (true) {
    parse_type_param_bound(c);
    if (!c.peek_punct('+')) return;
    c.advance();
    if (c.is_at_end() || c.peek_group(Delimiter::Brace) || c.peek_punct(';') || c.peek_punct(',') ||
        peek_word(c, "where") || peek_eq(c))
      return;
  }
}

// Where a parameter may be a type alone (the functions of a trait, as the
// oldest edition allows), besides `pattern: type`.
enum class ParamNames { Required, Optional };

NodeId item_with(ParseCursor& c, TreeBuilder& b, ParamNames names);

// `{ inner attributes, items }` of `mod`, `trait`, `impl` and `extern`.
void item_list(ParseCursor& c, TreeBuilder& b, std::vector<NodeId>& kids,
               ParamNames names = ParamNames::Required) {
  ParseCursor::DepthGuard depth(c);
  ParseCursor inner = c.braced_content();
  parse_inner_attrs(inner);
  while (!inner.is_at_end()) kids.push_back(item_with(inner, b, names));
}

// --- functions ---

// `self`, `mut self`, `&self`, `&'a mut self`, ... (not `self::path`).
size_t receiver_length(const ParseCursor& c) {
  size_t i = 0;
  if (c.peek_punct('&')) {
    i = 1;
    if (peek_lifetime_at(c, i)) i += 2;
  }
  if (peek_word(c, "mut", i)) ++i;
  return peek_word(c, "self", i) && !peek_colons_at(c, i + 1) ? i + 1 : 0;
}

// The type of a parameter, or the `...` of a C-variadic function.
NodeId param_type(ParseCursor& c, TreeBuilder& b) {
  if (!c.peek_op("...")) return type_leaf(c, b);
  c.parse_op("...");
  return b.leaf("...");
}

// Whether the parameter ahead is `pattern: type`: a single `:` stands at its
// own level (outside groups and `<...>`) before a `,` or the end. Groups are
// passed over as one token each, so nothing is read twice in depth.
bool peek_named_param(const ParseCursor& c) {
  int angles = 0;
  for (size_t i = 0; const TokenTree* t = c.peek(i); ++i) {
    if (!t->is_punct()) continue;
    switch (t->punct().ch) {
      case ',':
        if (angles == 0) return false;
        break;
      case '<': ++angles; break;
      case '>': {
        const TokenTree* prev = i > 0 ? c.peek(i - 1) : nullptr;
        const bool arrow = prev && prev->is_punct('-') && prev->punct().spacing == Spacing::Joint;
        if (!arrow && angles > 0) --angles;
        break;
      }
      case ':':
        if (peek_colons_at(c, i)) {
          ++i;
        } else if (angles == 0) {
          return true;
        }
        break;
      default: break;
    }
  }
  return false;
}

NodeId fn_param(ParseCursor& c, TreeBuilder& b, ParamNames names) {
  parse_outer_attrs(c);
  const uint32_t start = c.position();
  if (const size_t n = receiver_length(c)) {
    const bool by_ref = c.peek_punct('&');
    for (size_t i = 0; i < n; ++i) c.advance();
    NodeId receiver = b.leaf(tokens_text(c, start));
    if (by_ref || !peek_colon(c)) return receiver;
    c.advance();
    return b.node(":", {receiver, type_leaf(c, b)});
  }
  if (c.peek_op("...") || (names == ParamNames::Optional && !peek_named_param(c))) return param_type(c, b);
  NodeId pat = pattern(c, b, false);
  c.parse_punct(':');
  return b.node(":", {pat, param_type(c, b)});
}

NodeId fn_item(ParseCursor& c, TreeBuilder& b, ParamNames names = ParamNames::Required) {
  while (!peek_word(c, "fn")) c.advance();  // qualifiers, checked by fn_keyword_at
  c.advance();
  std::vector<NodeId> kids = {name_leaf(c, b)};
  parse_generics(c);
  {
    ParseCursor::DepthGuard depth(c);
    ParseCursor inner = c.parenthesized_content();
    kids.push_back(b.node(
        "params", inner.parse_separated<NodeId>([&b, names](ParseCursor& p) { return fn_param(p, b, names); }).items));
  }
  if (c.peek_op("->")) {
    c.parse_op("->");
    kids.push_back(b.node("->", {type_leaf(c, b)}));
  }
  parse_where_clause(c);
  if (c.peek_punct(';')) {
    c.advance();
    kids.push_back(b.leaf(";"));
  } else {
    kids.push_back(block(c, b));
  }
  return b.node("fn", kids);
}

// --- other items ---

// `const NAME: T = value;` and `static [mut] NAME: T = value;` (the value may
// be missing in traits and extern blocks).
NodeId value_item(ParseCursor& c, TreeBuilder& b) {
  const std::string keyword = c.advance().ident().text;
  if (keyword == "static" && peek_word(c, "mut")) c.advance();
  std::vector<NodeId> kids;
  if (keyword == "const" && peek_word(c, "_")) {
    kids.push_back(b.leaf(c.advance().ident().text));
  } else {
    kids.push_back(name_leaf(c, b));
  }
  c.parse_punct(':');
  kids.push_back(type_leaf(c, b));
  if (peek_eq(c)) {
    c.advance();
    kids.push_back(expr(c, b, {}));
  }
  c.parse_punct(';');
  return b.node(keyword, kids);
}

// The head that associated types and traits share: `Name<...>: Bounds
// where ...`, the bounds optional; gives the name's leaf.
NodeId named_head_with_bounds(ParseCursor& c, TreeBuilder& b) {
  NodeId name = name_leaf(c, b);
  parse_generics(c);
  if (peek_colon(c)) {
    c.advance();
    parse_bounds(c);
  }
  parse_where_clause(c);
  return name;
}

// `type Name<...>: Bounds where ... = T;`
NodeId type_item(ParseCursor& c, TreeBuilder& b) {
  c.advance();
  std::vector<NodeId> kids = {named_head_with_bounds(c, b)};
  if (peek_eq(c)) {
    c.advance();
    kids.push_back(type_leaf(c, b));
    parse_where_clause(c);
  }
  c.parse_punct(';');
  return b.node("type", kids);
}

Ident use_segment(ParseCursor& c) {
  for (std::string_view w : {"self", "super", "crate", "Self"})
    if (peek_word(c, w)) return c.advance().ident();
  return c.parse_ident();
}

void use_tree(ParseCursor& c);

// `*` or `{trees}` after a `::` (or at the start of a tree).
bool use_tree_tail(ParseCursor& c) {
  if (c.peek_punct('*')) {
    c.advance();
    return true;
  }
  if (!c.peek_group(Delimiter::Brace)) return false;
  ParseCursor::DepthGuard depth(c);
  ParseCursor inner = c.braced_content();
  inner.parse_separated<int>([](ParseCursor& t) {
    use_tree(t);
    return 0;
  });
  return true;
}

// `a::b::c [as d]`, `a::*`, `a::{...}`, `::{...}`, `*`.
void use_tree(ParseCursor& c) {
  if (c.peek_op("::")) c.parse_op("::");
  if (use_tree_tail(c)) return;
  use_segment(c);
  while (c.peek_op("::")) {
    c.parse_op("::");
    if (use_tree_tail(c)) return;
    use_segment(c);
  }
  if (peek_word(c, "as")) {
    c.advance();
    if (peek_word(c, "_")) {
      c.advance();
    } else {
      c.parse_ident();
    }
  }
}

NodeId use_item(ParseCursor& c, TreeBuilder& b) {
  c.advance();
  const uint32_t start = c.position();
  use_tree(c);
  NodeId tree = b.leaf(tokens_text(c, start));
  c.parse_punct(';');
  return b.node("use", {tree});
}

NodeId mod_item(ParseCursor& c, TreeBuilder& b) {
  c.parse_keyword("mod");
  std::vector<NodeId> kids = {name_leaf(c, b)};
  if (c.peek_punct(';')) {
    c.advance();
    kids.push_back(b.leaf(";"));
  } else {
    item_list(c, b, kids);
  }
  return b.node("mod", kids);
}

NodeId trait_item(ParseCursor& c, TreeBuilder& b) {
  if (peek_word(c, "auto")) c.advance();
  c.parse_keyword("trait");
  std::vector<NodeId> kids = {named_head_with_bounds(c, b)};
  item_list(c, b, kids, ParamNames::Optional);
  return b.node("trait", kids);
}

// `impl<` starts generic parameters unless it starts a qualified path
// (`impl <T as Trait>::Assoc {}`).
bool impl_generics_follow(const ParseCursor& c) {
  if (!c.peek_punct('<')) return false;
  if (c.peek_punct('>', 1) || c.peek_punct('#', 1) || peek_lifetime_at(c, 1) || peek_word(c, "const", 1)) return true;
  if (!peek_name(c, 1)) return false;
  return c.peek_punct('>', 2) || c.peek_punct(',', 2) || c.peek_punct(':', 2) || c.peek_punct('=', 2);
}

NodeId impl_item(ParseCursor& c, TreeBuilder& b) {
  c.parse_keyword("impl");
  if (impl_generics_follow(c)) parse_generics(c);
  std::vector<NodeId> kids;
  if (c.peek_punct('!')) {
    const uint32_t start = c.position();
    c.advance();
    parse_type_path(c);
    kids.push_back(b.leaf(tokens_text(c, start)));
    kids.push_back(b.leaf(c.parse_keyword("for").text));
    kids.push_back(type_leaf(c, b));
  } else {
    const uint32_t start = c.position();
    const TypeExpr first = parse_type(c);
    kids.push_back(b.leaf(tokens_text(c, start)));
    if (peek_word(c, "for")) {
      if (first.kind != TypeExpr::Kind::Path || first.qself) {
        throw SyntaxError::at_span(joined_span(first.tokens), "expected a trait, found type");
      }
      kids.push_back(b.leaf(c.advance().ident().text));
      kids.push_back(type_leaf(c, b));
    }
  }
  parse_where_clause(c);
  item_list(c, b, kids);
  return b.node("impl", kids);
}

// `extern crate name [as alias];` or `extern ["abi"] { items }`.
NodeId extern_item(ParseCursor& c, TreeBuilder& b) {
  c.parse_keyword("extern");
  if (peek_word(c, "crate")) {
    c.advance();
    std::vector<NodeId> kids = {b.leaf(peek_word(c, "self") ? c.advance().ident().text : c.parse_ident().text)};
    if (peek_word(c, "as")) {
      c.advance();
      kids.push_back(b.leaf(peek_word(c, "_") ? c.advance().ident().text : c.parse_ident().text));
    }
    c.parse_punct(';');
    return b.node("extern-crate", kids);
  }
  if (c.peek() && c.peek()->is_literal()) c.parse_string_literal();
  std::vector<NodeId> kids;
  item_list(c, b, kids);
  return b.node("extern", kids);
}

// `macro_rules! name { ... }`, or with `(...)` or `[...]` and a `;`.
NodeId macro_rules_item(ParseCursor& c, TreeBuilder& b) {
  c.advance();
  c.advance();
  NodeId name = name_leaf(c, b);
  // The rules are token trees, read by the macro expander, not here.
  if (!c.peek() || !c.peek()->is_group()) c.fail("expected delimited group");
  if (!c.advance().is_group(Delimiter::Brace)) c.parse_punct(';');
  return b.node("macro_rules", {name});
}

NodeId item_macro(ParseCursor& c, TreeBuilder& b) {
  NodeId m = macro_invocation(c, b);
  if (!b[m].block_like) c.parse_punct(';');
  return m;
}

NodeId derived_item(ParseCursor& c, TreeBuilder& b) {
  const DerivedItem d = parse_derived_item(c);
  static constexpr const char* kShapes[] = {"struct", "enum", "union"};
  return b.node(kShapes[static_cast<int>(d.shape)], {b.leaf(d.name.text)});
}

// --- statements ---

NodeId let_statement(ParseCursor& c, TreeBuilder& b) {
  c.advance();
  std::vector<NodeId> kids = {pattern(c, b, true)};
  if (peek_colon(c)) {
    c.advance();
    kids.push_back(b.node(":", {type_leaf(c, b)}));
  }
  if (peek_eq(c)) {
    c.advance();
    const uint32_t init_start = c.position();
    kids.push_back(b.node("=", {expr(c, b, {})}));
    if (peek_word(c, "else")) {
      const TokenSlice init = c.slice_since(init_start);
      if (!init.empty() && init[init.size() - 1].is_group(Delimiter::Brace))
        c.fail("right curly brace `}` before `else` in a `let...else` statement not allowed");
      c.advance();
      kids.push_back(b.node("else", {block(c, b)}));
    }
  }
  c.parse_punct(';');
  return b.node("let", kids);
}

NodeId semicolon_after(ParseCursor& c, TreeBuilder& b, NodeId e) {
  c.advance();
  return b.node(";", {e});
}

// A braced macro is a statement of its own unless `.` or `?` goes on after
// it (`m! {}.len()`); with other delimiters it starts an expression
// (`vec![1].len()`).
bool peek_braced_macro_statement(const ParseCursor& c) {
  const TokenTree* group = macro_group(c);
  if (!group || !group->is_group(Delimiter::Brace)) return false;
  ParseCursor after = c.lookahead_copy();
  while (!after.peek_punct('!')) after.advance();
  after.advance();
  after.advance();
  return !after.peek_punct('?') && !(after.peek_punct('.') && !after.peek_op(".."));
}

NodeId expression_statement(ParseCursor& c, TreeBuilder& b) {
  NodeId e = peek_braced_macro_statement(c) ? macro_invocation(c, b) : expr(c, b, {.statement = true});
  if (c.peek_punct(';')) return semicolon_after(c, b, e);
  if (c.is_at_end() || b[e].block_like) return e;
  c.parse_punct(';');
  return e;
}

NodeId item_with(ParseCursor& c, TreeBuilder& b, ParamNames names) {
  {
    ParseCursor probe = c.lookahead_copy();
    parse_outer_attrs(probe);
    parse_visibility(probe);
    if (peek_derived_item(probe)) return derived_item(c, b);
  }
  parse_outer_attrs(c);
  parse_visibility(c);
  if (peek_macro_rules(c)) return macro_rules_item(c, b);
  // In an extern block `safe` and `unsafe` may mark a function or static.
  if ((peek_word(c, "safe") && (peek_word(c, "fn", 1) || peek_word(c, "static", 1))) ||
      (peek_word(c, "unsafe") && peek_word(c, "static", 1)))
    c.advance();
  // `default fn`, `default type`, ...: a specializable item, which the host
  // parses in every edition (and refuses later where the feature is off).
  if (peek_word(c, "default") && c.peek(1) && c.peek(1)->is_ident()) c.advance();
  if (fn_keyword_at(c)) return fn_item(c, b, names);
  if (peek_word(c, "const") || peek_word(c, "static")) return value_item(c, b);
  if (peek_word(c, "type")) return type_item(c, b);
  if (peek_word(c, "use")) return use_item(c, b);
  if (peek_word(c, "unsafe")) c.advance();
  if (peek_word(c, "mod")) return mod_item(c, b);
  if (peek_word(c, "trait") || (peek_word(c, "auto") && peek_word(c, "trait", 1))) return trait_item(c, b);
  if (peek_word(c, "impl")) return impl_item(c, b);
  if (peek_word(c, "extern")) return extern_item(c, b);
  if (macro_group(c)) return item_macro(c, b);
  c.fail("expected item");
}

}  // namespace

NodeId item(ParseCursor& c, TreeBuilder& b) { return item_with(c, b, ParamNames::Required); }

NodeId statement(ParseCursor& c, TreeBuilder& b) {
  if (c.peek_punct(';')) {
    c.advance();
    return b.leaf(";");
  }
  if (starts_item(c)) return item(c, b);
  parse_outer_attrs(c);
  if (peek_word(c, "let")) return let_statement(c, b);
  return expression_statement(c, b);
}

NodeId block(ParseCursor& c, TreeBuilder& b) {
  ParseCursor::DepthGuard depth(c);
  ParseCursor inner = c.braced_content();
  parse_inner_attrs(inner);
  std::vector<NodeId> stmts;
  while (!inner.is_at_end()) stmts.push_back(statement(inner, b));
  return b.node("block", stmts, true);
}

}  // namespace expr_syntax

Block parse_block(ParseCursor& c) {
  const uint32_t start = c.position();
  expr_syntax::TreeBuilder b;
  const expr_syntax::NodeId root = expr_syntax::block(c, b);
  return Block{c.slice_since(start), b.finish(root)};
}

}  // namespace qarn
