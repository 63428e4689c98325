// Expressions of the host language: precedence climbing over the binary
// operators, then prefix operators, postfix operators and the primary forms.
//
// Operators from the loosest to the tightest binding:
//   =  op=        right-associative
//   ..  ..=       not associative; ends the operand chain
//   ||  &&        left-associative
//   == != < > <= >=   not associative: a chain is an error
//   |  ^  &  << >>  + -  * / %   left-associative
//   as            left-associative; a type without `+` bounds follows
//   unary - ! * & &mut, then postfix ? .field .method() call index .await
//
// Only nesting recurses (groups, prefix operators, right-associative
// operands, keyword forms), and each such step holds a DepthGuard; a chain of
// left-associative operators is a loop.
#include <optional>
#include <string_view>

#include "support/parse/parser.h"

namespace qarn {
namespace expr_syntax {

// --- the tree ---

NodeId TreeBuilder::leaf(std::string text, bool block_like) {
  // The returned id is the node's index in the tree's node list, so it stays valid while the list
  // grows; a reference to a node does not survive the next leaf() or node() call.
  ExprNode::Node n;
  n.head = std::move(text);
  n.block_like = block_like;
  tree_->nodes.push_back(std::move(n));
  return static_cast<NodeId>(tree_->nodes.size() - 1);
}

// Children must be built before their parent, because only their ids are copied here. A node made
// with no kids still counts as a non-leaf, so an empty tuple prints as `(tuple)` while a leaf
// prints its bare text.
NodeId TreeBuilder::node(std::string head, const std::vector<NodeId>& kids, bool block_like) {
  ExprNode::Node n;
  n.head = std::move(head);
  // Read before the insert below: with 3 entries already in the shared child list and 2 kids,
  // first_child is 3 and the kids occupy entries 3 and 4.
  n.first_child = static_cast<uint32_t>(tree_->children.size());
  n.child_count = static_cast<uint32_t>(kids.size());
  n.leaf = false;
  n.block_like = block_like;
  tree_->children.insert(tree_->children.end(), kids.begin(), kids.end());
  tree_->nodes.push_back(std::move(n));
  return static_cast<NodeId>(tree_->nodes.size() - 1);
}

// Hands the tree over and leaves the builder without one, so nothing may be added through this
// builder afterwards.
std::shared_ptr<const ExprNode> TreeBuilder::finish(NodeId root) {
  tree_->root = root;
  return std::move(tree_);
}

namespace {

bool is_wordlike(const TokenTree& t) { return t.is_ident() || t.is_literal(); }

void append_tokens_text(std::string& out, const TokenTree* begin, const TokenTree* end);

// Appends one token and, for a group, everything inside it by recursion through
// append_tokens_text. The delimiter's enum value indexes the two bracket strings, so its first
// three values must stay in the order parenthesis, brace, bracket; an invisible group falls
// outside them and contributes only its content.
void append_token_text(std::string& out, const TokenTree& t) {
  switch (t.kind()) {
    case TokenTree::Kind::Ident: out += t.ident().text; break;
    case TokenTree::Kind::Punct: out += t.punct().ch; break;
    case TokenTree::Kind::Literal: out += t.literal().text + t.literal().suffix; break;
    case TokenTree::Kind::Group: {
      static constexpr std::string_view kOpen = "({[", kClose = ")}]";
      const Group& g = t.group();
      const size_t d = static_cast<size_t>(g.delimiter);
      if (d < kOpen.size()) out += kOpen[d];
      append_tokens_text(out, g.stream.begin(), g.stream.end());
      if (d < kClose.size()) out += kClose[d];
      break;
    }
  }
}

// Tokens written compactly: a space only between two words and after a
// punctuation character that stands alone before another one (a lifetime's
// apostrophe never joins what stands before it).
void append_tokens_text(std::string& out, const TokenTree* begin, const TokenTree* end) {
  const TokenTree* prev = nullptr;
  for (const TokenTree* t = begin; t != end; prev = t++) {
    // `a + b` becomes `a+b`, `x as u8` keeps both spaces, and two separate ampersands stay `& &`
    // so that they do not read as one operator. In `&'a T` the apostrophe exception keeps `&'a`
    // together.
    const bool space = prev && ((is_wordlike(*prev) && is_wordlike(*t)) ||
                                (prev->is_punct() && prev->punct().spacing == Spacing::Alone && t->is_punct() && !t->is_punct('\'')));
    if (space) out += ' ';
    append_token_text(out, *t);
  }
}

}  // namespace

// Callers note the cursor's position, let a parse function move past the tokens, then call this to
// turn what was consumed into the text of a leaf.
std::string tokens_text(const ParseCursor& c, uint32_t from) {
  TokenSlice s = c.slice_since(from);
  std::string out;
  append_tokens_text(out, s.begin(), s.end());
  return out;
}

// --- looking ahead ---

namespace {

// Keywords that begin an expression.
bool is_expr_keyword(std::string_view w) {
  // `let` is listed although many places refuse it: let_expr then reports the misplaced `let`,
  // instead of the caller concluding that no expression follows.
  static constexpr std::string_view kWords[] = {
      "self", "Self",  "super", "crate",  "true",  "false",    "if",  "match", "loop", "while",
      "for",  "unsafe", "async", "move", "return", "break", "continue", "let", "const",
  };
  for (std::string_view k : kWords)
    if (k == w) return true;
  return false;
}

}  // namespace

bool is_path_start_word(std::string_view w) {
  return !is_reserved_word(w) || w == "self" || w == "Self" || w == "super" || w == "crate";
}

// Checks the name as well as the apostrophe, since the two are separate tokens.
bool peek_lifetime_at(const ParseCursor& c, size_t n) {
  return c.peek_punct('\'', n) && c.peek(n + 1) && c.peek(n + 1)->is_ident();
}

// The first colon must be joined to the second. This is how a closure parameter's `: Type` is told
// apart from a path's `::`.
bool peek_colons_at(const ParseCursor& c, size_t n) {
  const TokenTree* t = c.peek(n);
  return t && t->is_punct(':') && t->punct().spacing == Spacing::Joint && c.peek_punct(':', n + 1);
}

// Looks at the next tokens without consuming them; at the end of the input the answer is false, so
// a final `return` or `..` simply has no operand. A raw identifier counts as a plain name even
// when its text is a keyword. `#` is accepted because unary() reads attributes before an operand.
bool can_begin_expr(const ParseCursor& c) {
  const TokenTree* t = c.peek();
  if (!t) return false;
  if (t->is_group() || t->is_literal()) return true;
  if (t->is_ident()) return t->ident().is_raw() || !is_reserved_word(t->ident().text) || is_expr_keyword(t->ident().text);
  switch (t->punct().ch) {
    case '!': case '-': case '*': case '&': case '|': case '<': case '#': case '\'': return true;
    case '.': return c.peek_op("..");
    case ':': return peek_colons_at(c, 0);
    default: return false;
  }
}

// Pure lookahead: returns the macro's argument group, or null if no macro call starts here. For
// `a::b!(x)` the index goes 0 (`a`), 1, 3 (`b`), 4, so `!` is expected at 4 and the group at 5. In
// `a != (b)` the token after `!` is `=`, not a group, so the comparison is left alone.
const TokenTree* macro_group(const ParseCursor& c) {
  size_t i = peek_colons_at(c, 0) ? 2 : 0;
  while (true) {
    const TokenTree* seg = c.peek(i);
    if (!seg || !seg->is_ident() || !is_path_start_word(seg->ident().text)) return nullptr;
    ++i;
    if (!peek_colons_at(c, i)) break;
    i += 2;
  }
  const TokenTree* group = c.peek(i + 1);
  return c.peek_punct('!', i) && group && group->is_group() ? group : nullptr;
}

// Call only after macro_group() has returned a group, since the loop has no other stop than the
// `!`. The arguments are kept as text and not parsed. A macro called with braces is marked
// block-like, so at statement start it ends the expression as a block would.
NodeId macro_invocation(ParseCursor& c, TreeBuilder& b) {
  const uint32_t start = c.position();
  while (!c.peek_punct('!')) c.advance();
  c.advance();
  const bool braced = c.peek_group(Delimiter::Brace);
  c.advance();
  return b.leaf(tokens_text(c, start), braced);
}

// Reads a plain path or a qualified one such as `<T as Trait>::name`, and stores the whole of it,
// generic arguments included, as a single leaf.
NodeId expr_path(ParseCursor& c, TreeBuilder& b) {
  const uint32_t start = c.position();
  if (c.peek_punct('<')) {
    c.parse_punct('<');
    parse_type(c);
    if (c.peek_ident("as")) {
      c.advance();
      parse_type_path(c);
    }
    c.parse_punct('>');
    // The `::` is only checked here and stays unread, because parse_expr_path continues from it.
    if (!c.peek_op("::")) throw c.error_no_prefix("expected `::`");
  }
  parse_expr_path(c);
  return b.leaf(tokens_text(c, start));
}

// --- expressions ---

namespace {

enum class Assoc { Left, Right, None };

// A larger value binds tighter. The values must stay consecutive and in this order, because
// binary() and finish_range() ask for the next tighter level by adding 1: kRange + 1 is kOr.
enum Precedence : int {
  kAssign = 1, kRange, kOr, kAnd, kCompare, kBitOr, kBitXor, kBitAnd, kShift, kAdd, kMul, kCast,
};

// The text serves both to recognise the operator and as the head of the resulting tree node.
struct BinaryOp {
  std::string_view text;
  int prec;
  Assoc assoc;
};

// Longest operators first, so that `<<=` is not read as `<<` or `<`.
constexpr BinaryOp kBinaryOps[] = {
    {"<<=", kAssign, Assoc::Right}, {">>=", kAssign, Assoc::Right}, {"..=", kRange, Assoc::None},
    {"==", kCompare, Assoc::None},  {"!=", kCompare, Assoc::None},  {"<=", kCompare, Assoc::None},
    {">=", kCompare, Assoc::None},  {"&&", kAnd, Assoc::Left},      {"||", kOr, Assoc::Left},
    {"+=", kAssign, Assoc::Right},  {"-=", kAssign, Assoc::Right},  {"*=", kAssign, Assoc::Right},
    {"/=", kAssign, Assoc::Right},  {"%=", kAssign, Assoc::Right},  {"^=", kAssign, Assoc::Right},
    {"&=", kAssign, Assoc::Right},  {"|=", kAssign, Assoc::Right},  {"<<", kShift, Assoc::Left},
    {">>", kShift, Assoc::Left},    {"..", kRange, Assoc::None},    {"=", kAssign, Assoc::Right},
    {"<", kCompare, Assoc::None},   {">", kCompare, Assoc::None},   {"+", kAdd, Assoc::Left},
    {"-", kAdd, Assoc::Left},       {"*", kMul, Assoc::Left},       {"/", kMul, Assoc::Left},
    {"%", kMul, Assoc::Left},       {"^", kBitXor, Assoc::Left},    {"&", kBitAnd, Assoc::Left},
    {"|", kBitOr, Assoc::Left},
};

// Kept out of the table because it is a word, not punctuation, and its right side is a type.
constexpr BinaryOp kCastOp = {"as", kCast, Assoc::Left};

// An empty result ends the operand chain in binary(); the operator itself is not consumed.
std::optional<BinaryOp> peek_binary_op(const ParseCursor& c) {
  if (c.peek_ident("as")) return kCastOp;
  // `=>` ends a match arm's pattern and `->` a closure's parameters.
  if (c.peek_op("=>") || c.peek_op("->")) return std::nullopt;
  for (const BinaryOp& op : kBinaryOps)
    if (c.peek_op(op.text)) return op;
  return std::nullopt;
}

// Looks only at the head of the topmost node. `(a < b) == c` is therefore accepted: its left side
// is a `paren` node, not a comparison.
bool is_comparison(const ExprNode::Node& n) {
  if (n.leaf) return false;
  for (std::string_view op : {"==", "!=", "<", ">", "<=", ">="})
    if (n.head == op) return true;
  return false;
}

// Also true for `..=`; callers that must tell the two apart test for the longer operator as well.
bool peek_range_op(const ParseCursor& c) { return c.peek_op(".."); }

// Inside the operands of an expression the statement rule no longer holds.
ExprContext operand_context(ExprContext ctx) {
  // Only the flag for statement start is dropped. The struct-literal restriction and the
  // permission for `let` carry on, which is what lets `if a && let p = b {` have a `let` on the
  // right of `&&`.
  ctx.statement = false;
  return ctx;
}

// The body of a closure and the value of `return` and `break` keep only the
// struct-literal restriction.
ExprContext nested_context(ExprContext ctx) { return {.no_struct = ctx.no_struct}; }

// Where a range may have an end: an expression follows (and, where struct
// literals are refused, not the `{` of the block that follows the head).
bool range_end_follows(const ParseCursor& c, ExprContext ctx) {
  // In `for i in 0.. {` the brace opens the loop's body, so the range stays open; inside
  // parentheses the restriction is gone and a block may be the end.
  return can_begin_expr(c) && !(ctx.no_struct && c.peek_group(Delimiter::Brace));
}

NodeId binary(ParseCursor& c, TreeBuilder& b, ExprContext ctx, int min_prec);
NodeId unary(ParseCursor& c, TreeBuilder& b, ExprContext ctx);

// `..` or `..=` just read after `lhs` (a leaf `_` for an open start).
NodeId finish_range(ParseCursor& c, TreeBuilder& b, ExprContext ctx, NodeId lhs, bool inclusive, Span op_span) {
  // The end is read one level above kRange, so `a..b || c` takes `b || c` as its end, while a
  // second `..` or an `=` is left unread. A missing end becomes the leaf `_`, and `..` alone gives
  // `(range _ _)`.
  std::optional<NodeId> end;
  if (range_end_follows(c, ctx)) end = binary(c, b, operand_context(ctx), kRange + 1);
  if (inclusive && !end) throw SyntaxError::at_span(op_span, "inclusive range with no end");
  return b.node(inclusive ? "range=" : "range", {lhs, end ? *end : b.leaf("_")});
}

NodeId prefix_range(ParseCursor& c, TreeBuilder& b, ExprContext ctx) {
  // Needed because the end is read by binary(), which looks for a prefix range first whatever its
  // minimum level: a run of `..` operators nests one call per operator.
  ParseCursor::DepthGuard depth(c);
  const bool inclusive = c.peek_op("..=");
  // Taken before the operator is consumed, so that an error about a missing end points at the
  // operator.
  const Span op_span = c.error_span();
  c.parse_op(inclusive ? "..=" : "..");
  return finish_range(c, b, ctx, b.leaf("_"), inclusive, op_span);
}

// Reads one operand, then folds in operators whose level is at least min_prec. For `a - b * c - d`
// the first `-` (level 10) reads its right side with minimum 11, which takes `b * c` and stops at
// the second `-`; the loop then wraps the result, giving `(- (- a (* b c)) d)`.
NodeId binary(ParseCursor& c, TreeBuilder& b, ExprContext ctx, int min_prec) {
  if (peek_range_op(c)) return prefix_range(c, b, ctx);
  // The first operand gets the unchanged context, so the statement rule reaches the leftmost
  // primary and no other.
  NodeId lhs = unary(c, b, ctx);
  const ExprContext sub = operand_context(ctx);
  // At statement start a finished block ends the expression: in `if a {} -b` the `-` starts the
  // next statement. Once a suffix has been applied, as in `match x {}.len() + 1`, the left side is
  // no longer block-like and operators are accepted.
  while (!(ctx.statement && b[lhs].block_like)) {
    const std::optional<BinaryOp> op = peek_binary_op(c);
    if (!op || op->prec < min_prec) break;
    // The right side is a type, so it is read here and stored as text. Since it takes no `+`
    // bounds, `x as u8 + 1` leaves the `+` to the next turn of the loop; `x as u8 as u32` becomes
    // `(as (as x u8) u32)`.
    if (op->prec == kCast) {
      c.advance();
      const uint32_t type_start = c.position();
      parse_type_no_bounds(c);
      lhs = b.node("as", {lhs, b.leaf(tokens_text(c, type_start))});
      continue;
    }
    // The right operand of a comparison is read above kCompare, so in `a == b < c` the `<` comes
    // back to this loop with `(== a b)` on the left and is refused here.
    if (op->prec == kCompare && is_comparison(b[lhs])) c.fail("comparison operators cannot be chained");
    const Span op_span = c.error_span();
    c.parse_op(op->text);
    // Leaves the loop, so a range is not taken as the left operand of a further operator.
    if (op->prec == kRange) {
      lhs = finish_range(c, b, ctx, lhs, op->text == "..=", op_span);
      break;
    }
    NodeId rhs;
    // Reading the right side at the same level makes `a = b = c` into `(= a (= b c))`. That adds
    // one call per operator, hence the guard; the other branch raises the level at each step, so
    // its depth is bounded by the number of levels.
    if (op->assoc == Assoc::Right) {
      ParseCursor::DepthGuard depth(c);
      rhs = binary(c, b, sub, op->prec);
    } else {
      rhs = binary(c, b, sub, op->prec + 1);
    }
    lhs = b.node(std::string(op->text), {lhs, rhs});
  }
  return lhs;
}

NodeId postfix(ParseCursor& c, TreeBuilder& b, ExprContext ctx, NodeId lhs);
NodeId primary(ParseCursor& c, TreeBuilder& b, ExprContext ctx);

NodeId unary(ParseCursor& c, TreeBuilder& b, ExprContext ctx) {
  // Attributes are consumed but leave no node in the tree.
  parse_outer_attrs(c);
  const ExprContext sub = operand_context(ctx);
  // Prefix operators recurse into unary() and not binary(), so `-a * b` is `(* (- a) b)`. The
  // innermost call applies the suffixes first, so `-a.f()` negates the result of the method call.
  for (char op : {'-', '!', '*'}) {
    if (!c.peek_punct(op)) continue;
    ParseCursor::DepthGuard depth(c);
    c.advance();
    return b.node(std::string(1, op), {unary(c, b, sub)});
  }
  if (c.peek_punct('&')) {
    ParseCursor::DepthGuard depth(c);
    // `&&x` is a reference to a reference.
    const bool twice = c.peek_op("&&");
    // `&&` is two tokens, so both must be skipped. A following `mut` belongs to the inner
    // reference: `&&mut x` gives `(& (&mut x))`.
    c.advance();
    if (twice) c.advance();
    // `&raw const x` and `&raw mut x` take a raw pointer.
    std::string head = "&";
    // `raw` counts as a keyword only before `const` or `mut`; in `&raw` or `&raw.len` it is an
    // ordinary name.
    if (c.peek_ident("raw") && (c.peek_ident("const", 1) || c.peek_ident("mut", 1))) {
      c.advance();
      head = "&raw " + c.advance().ident().text;
    } else if (c.peek_ident("mut")) {
      c.advance();
      head = "&mut";
    }
    NodeId ref = b.node(head, {unary(c, b, sub)});
    return twice ? b.node("&", {ref}) : ref;
  }
  return postfix(c, b, ctx, primary(c, b, ctx));
}

// Arguments start with an empty context, because the parentheses remove the ambiguity: `if f(S {
// x: 1 }) {` may contain a struct literal.
std::vector<NodeId> call_arguments(ParseCursor& c, TreeBuilder& b) {
  ParseCursor::DepthGuard depth(c);
  ParseCursor inner = c.parenthesized_content();
  return inner.parse_separated<NodeId>([&b](ParseCursor& arg) { return expr(arg, b, {}); }).items;
}

bool is_digits(std::string_view s) {
  // An empty string is refused so that a float text with nothing on one side of its dot is not
  // accepted as two indices.
  if (s.empty()) return false;
  for (char ch : s)
    if (ch < '0' || ch > '9') return false;
  return true;
}

// `.0`, and `.0.1`, which the lexer hands over as one float literal.
NodeId tuple_index(ParseCursor& c, TreeBuilder& b, NodeId lhs) {
  // The caller has checked that a literal comes next. For `t.0.1` the text is `0.1` with its dot
  // at 1, which yields `(field (field t 0) 1)`. Forms such as `0x1`, `1_0` or `1e5` fail the digit
  // checks and are errors.
  const Literal& lit = c.peek()->literal();
  if (!lit.suffix.empty()) c.fail("suffixes on a tuple index are invalid");
  const std::string& text = lit.text;
  const size_t dot = text.find('.');
  if (lit.kind == LitKind::Integer && is_digits(text)) {
    c.advance();
    return b.node("field", {lhs, b.leaf(text)});
  }
  if (lit.kind == LitKind::Float && dot != std::string::npos && is_digits(text.substr(0, dot)) &&
      is_digits(text.substr(dot + 1))) {
    c.advance();
    NodeId first = b.node("field", {lhs, b.leaf(text.substr(0, dot))});
    return b.node("field", {first, b.leaf(text.substr(dot + 1))});
  }
  c.fail("invalid tuple index");
}

// After `.`: `await`, a tuple index, a field or a method call.
NodeId dot_suffix(ParseCursor& c, TreeBuilder& b, NodeId lhs) {
  if (c.peek_ident("await")) {
    c.advance();
    return b.node("await", {lhs});
  }
  if (c.peek() && c.peek()->is_literal()) return tuple_index(c, b, lhs);
  const uint32_t start = c.position();
  c.parse_ident();
  const bool turbofish = c.peek_op("::");
  if (turbofish) {
    // The position of the `::` is saved before the generic arguments are read, so the error for a
    // missing call points there.
    const Span at = c.error_span();
    parse_generic_arg_list(c);
    if (!c.peek_group(Delimiter::Parenthesis))
      throw SyntaxError::at_span(at, "field expressions cannot have generic arguments");
  }
  // Taken after the generic arguments, so the name leaf of a method call includes them.
  NodeId name = b.leaf(tokens_text(c, start));
  if (!c.peek_group(Delimiter::Parenthesis)) return b.node("field", {lhs, name});
  std::vector<NodeId> kids = {lhs, name};
  for (NodeId arg : call_arguments(c, b)) kids.push_back(arg);
  return b.node("method", kids);
}

NodeId postfix(ParseCursor& c, TreeBuilder& b, ExprContext ctx, NodeId lhs) {
  while (true) {
    // `?` and `.` are tested before the block-like check, so they continue even a block at
    // statement start. Their result is an ordinary value, after which `(` and `[` are suffixes
    // again.
    if (c.peek_punct('?')) {
      c.advance();
      lhs = b.node("?", {lhs});
    } else if (c.peek_punct('.') && !peek_range_op(c)) {
      c.advance();
      lhs = dot_suffix(c, b, lhs);
    } else if (ctx.statement && b[lhs].block_like) {
      // At statement start `{} (x)` is a block and then a tuple.
      break;
    } else if (c.peek_group(Delimiter::Parenthesis)) {
      // The callee is the first child and the arguments follow in source order.
      std::vector<NodeId> kids = {lhs};
      for (NodeId arg : call_arguments(c, b)) kids.push_back(arg);
      lhs = b.node("call", kids);
    } else if (c.peek_group(Delimiter::Bracket)) {
      ParseCursor::DepthGuard depth(c);
      ParseCursor inner = c.bracketed_content();
      NodeId index = expr(inner, b, {});
      inner.finish();
      lhs = b.node("index", {lhs, index});
    } else {
      break;
    }
  }
  return lhs;
}

// `(...)`: the unit value, a parenthesised expression or a tuple.
NodeId paren_or_tuple(ParseCursor& c, TreeBuilder& b) {
  ParseCursor::DepthGuard depth(c);
  ParseCursor inner = c.parenthesized_content();
  if (inner.is_at_end()) return b.node("tuple", {});
  NodeId first = expr(inner, b, {});
  if (inner.is_at_end()) return b.node("paren", {first});
  inner.parse_punct(',');
  std::vector<NodeId> elems = {first};
  for (NodeId e : inner.parse_separated<NodeId>([&b](ParseCursor& ec) { return expr(ec, b, {}); }).items)
    elems.push_back(e);
  return b.node("tuple", elems);
}

// `[a, b]` or `[value; count]`.
NodeId array(ParseCursor& c, TreeBuilder& b) {
  ParseCursor::DepthGuard depth(c);
  ParseCursor inner = c.bracketed_content();
  if (inner.is_at_end()) return b.node("array", {});
  NodeId first = expr(inner, b, {});
  // The two forms can be told apart only after the first expression has been read.
  if (inner.peek_punct(';')) {
    inner.advance();
    NodeId count = expr(inner, b, {});
    inner.finish();
    return b.node("repeat", {first, count});
  }
  std::vector<NodeId> elems = {first};
  if (!inner.is_at_end()) {
    inner.parse_punct(',');
    for (NodeId e : inner.parse_separated<NodeId>([&b](ParseCursor& ec) { return expr(ec, b, {}); }).items)
      elems.push_back(e);
  }
  return b.node("array", elems);
}

// An invisible group (from a macro substitution) around one expression.
NodeId invisible_group(ParseCursor& c, TreeBuilder& b) {
  // The whole group is one operand: if `1 + 2` was substituted before `* 3`, the sum stays
  // together although no parentheses are written.
  ParseCursor::DepthGuard depth(c);
  const Group* g = nullptr;
  ParseCursor inner = c.group_content(g);
  NodeId e = expr(inner, b, {});
  inner.finish();
  return b.node("group", {e});
}

// One field of a struct literal: `name: value`, `0: value` or `name`.
NodeId struct_field(ParseCursor& c, TreeBuilder& b) {
  parse_outer_attrs(c);
  if (c.peek() && c.peek()->is_literal() && c.peek()->literal().kind == LitKind::Integer) {
    std::string index = c.advance().literal().text;
    c.parse_punct(':');
    return b.node(std::move(index), {expr(c, b, {})});
  }
  std::string name = c.parse_ident().text;
  // The shorthand field is a leaf, so `S { x }` prints as `(struct S x)` and `S { x: x }` as
  // `(struct S (x x))`.
  if (!c.peek_punct(':')) return b.leaf(std::move(name));
  c.advance();
  return b.node(std::move(name), {expr(c, b, {})});
}

// `{ fields [..base] }` after the struct's path.
NodeId struct_literal(ParseCursor& c, TreeBuilder& b, NodeId path) {
  ParseCursor::DepthGuard depth(c);
  ParseCursor inner = c.braced_content();
  std::vector<NodeId> kids = {path};
  while (!inner.is_at_end()) {
    // `..=` is not a base marker and falls through to struct_field(). The base expression must be
    // the last entry, so a comma after it gets its own message before the check for the end.
    if (peek_range_op(inner) && !inner.peek_op("..=")) {
      inner.parse_op("..");
      kids.push_back(b.node("..", {expr(inner, b, {})}));
      if (inner.peek_punct(',')) inner.fail("cannot use a comma after the base struct");
      inner.finish();
      break;
    }
    kids.push_back(struct_field(inner, b));
    // Checked before the comma is required, so the last field may stand without one; after a
    // trailing comma the loop condition ends the list.
    if (inner.is_at_end()) break;
    inner.parse_punct(',');
  }
  return b.node("struct", kids);
}

NodeId path_expr(ParseCursor& c, TreeBuilder& b, ExprContext ctx) {
  // Must come first: expr_path() would read the name and leave the `!` behind.
  if (macro_group(c)) return macro_invocation(c, b);
  NodeId path = expr_path(c, b);
  // In the head of `if x {` or `match x {` no_struct is set, so the brace is left for the body.
  if (c.peek_group(Delimiter::Brace) && !ctx.no_struct) return struct_literal(c, b, path);
  return path;
}

NodeId block_expr(ParseCursor& c, TreeBuilder& b, std::string_view keyword) {
  // The cursor stands on the keyword, which is skipped here; what follows must be a block.
  c.advance();
  return b.node(std::string(keyword), {block(c, b)}, true);
}

// An `else if` chain is a flat list in the source, so it is read in a loop
// (however long it is) and nested into `if` nodes from its end.
NodeId if_expr(ParseCursor& c, TreeBuilder& b) {
  ParseCursor::DepthGuard depth(c);
  // One entry per `if`, holding its condition and block. For `if a {A} else if b {B} else {C}` the
  // entries are {a, A} and {b, B, C}: the last `else` joins the last entry. The loop at the end
  // then appends the inner `if` to the entry before it, giving `(if a A (if b B C))`.
  std::vector<std::vector<NodeId>> chain;
  while (true) {
    c.parse_keyword("if");
    NodeId cond = expr(c, b, {.no_struct = true, .allow_let = true});
    chain.push_back({cond, block(c, b)});
    if (!c.peek_ident("else")) break;
    c.advance();
    if (!c.peek_ident("if")) {
      chain.back().push_back(block(c, b));
      break;
    }
  }
  NodeId node = b.node("if", chain.back(), true);
  for (size_t i = chain.size() - 1; i-- > 0;) {
    chain[i].push_back(node);
    node = b.node("if", chain[i], true);
  }
  return node;
}

NodeId let_expr(ParseCursor& c, TreeBuilder& b, ExprContext ctx) {
  // The permission comes from the condition of an `if` or `while`, or from a match guard.
  // Parentheses, brackets and call arguments start with an empty context, so a `let` inside them
  // is refused.
  if (!ctx.allow_let) c.fail("expected expression, found `let` statement");
  ParseCursor::DepthGuard depth(c);
  c.advance();
  NodeId pat = pattern(c, b, true);
  c.parse_punct('=');
  // The scrutinee ends before `&&` and `||`, which join conditions.
  NodeId scrutinee = binary(c, b, {.no_struct = ctx.no_struct}, kCompare);
  // In `if let p = a == b && c {` the scrutinee is `a == b`; binary(), which is waiting for its
  // first operand, then sees `&&` and builds `(&& (let p (== a b)) c)`.
  return b.node("let", {pat, scrutinee});
}

NodeId match_arm(ParseCursor& c, TreeBuilder& b, bool& needs_comma) {
  parse_outer_attrs(c);
  std::vector<NodeId> kids = {pattern(c, b, true)};
  if (c.peek_ident("if")) {
    c.advance();
    // The guard gets its own `if` node, so an arm with three children is distinguishable from one
    // holding just pattern and body. Struct literals are allowed here because `=>` follows, not a
    // block.
    kids.push_back(b.node("if", {expr(c, b, {.allow_let = true})}));
  }
  c.parse_op("=>");
  // Read as a statement so that a block body ends the arm: in `a => {} (b, c) => d` the
  // parentheses open the next pattern and are not a call.
  NodeId body = expr(c, b, {.statement = true});
  needs_comma = !b[body].block_like;
  kids.push_back(body);
  return b.node("arm", kids);
}

NodeId match_expr(ParseCursor& c, TreeBuilder& b) {
  ParseCursor::DepthGuard depth(c);
  c.parse_keyword("match");
  std::vector<NodeId> kids = {expr(c, b, {.no_struct = true})};
  ParseCursor inner = c.braced_content();
  parse_inner_attrs(inner);
  while (!inner.is_at_end()) {
    bool needs_comma = true;
    kids.push_back(match_arm(inner, b, needs_comma));
    if (inner.is_at_end()) break;
    // A comma is required after a body that is not block-like and optional after one that is; the
    // last arm needs none.
    if (needs_comma || inner.peek_punct(',')) inner.parse_punct(',');
  }
  return b.node("match", kids, true);
}

NodeId loop_expr(ParseCursor& c, TreeBuilder& b) {
  ParseCursor::DepthGuard depth(c);
  // The callers have seen `loop`, `while` or `for`, so after the first two are ruled out only
  // `for` remains.
  if (c.peek_ident("loop")) return block_expr(c, b, "loop");
  if (c.peek_ident("while")) {
    c.advance();
    NodeId cond = expr(c, b, {.no_struct = true, .allow_let = true});
    return b.node("while", {cond, block(c, b)}, true);
  }
  c.parse_keyword("for");
  NodeId pat = pattern(c, b, true);
  c.parse_keyword("in");
  NodeId iter = expr(c, b, {.no_struct = true});
  return b.node("for", {pat, iter, block(c, b)}, true);
}

NodeId labeled_expr(ParseCursor& c, TreeBuilder& b) {
  const uint32_t start = c.position();
  parse_lifetime(c);
  NodeId label = b.leaf(tokens_text(c, start));
  c.parse_punct(':');
  NodeId body;
  if (c.peek_ident("loop") || c.peek_ident("while") || c.peek_ident("for")) {
    body = loop_expr(c, b);
  } else if (c.peek_group(Delimiter::Brace)) {
    body = block(c, b);
  } else {
    c.fail("expected `while`, `for`, `loop` or `{` after a label");
  }
  // Marked block-like, so at statement start a labelled loop or block ends the expression like an
  // unlabelled one.
  return b.node("label", {label, body}, true);
}

// `kids` may already hold an `async` leaf from async_expr(). The children are then `move` if
// present, the parameters, the return type if present and the body: `async move |x| x` gives
// `(closure async move (params x) x)`.
NodeId closure(ParseCursor& c, TreeBuilder& b, ExprContext ctx, std::vector<NodeId> kids) {
  ParseCursor::DepthGuard depth(c);
  if (c.peek_ident("move")) {
    c.advance();
    kids.push_back(b.leaf("move"));
  }
  c.parse_punct('|');
  std::vector<NodeId> params;
  // For `||` the opening bar has just been read and the second one stops the loop at once, leaving
  // an empty parameter list.
  while (!c.peek_punct('|')) {
    parse_outer_attrs(c);
    NodeId param = pattern(c, b, false);
    if (c.peek_punct(':') && !peek_colons_at(c, 0)) {
      c.advance();
      const uint32_t type_start = c.position();
      parse_type(c);
      param = b.node(":", {param, b.leaf(tokens_text(c, type_start))});
    }
    params.push_back(param);
    if (c.peek_punct('|')) break;
    c.parse_punct(',');
  }
  c.parse_punct('|');
  kids.push_back(b.node("params", params));
  if (c.peek_op("->")) {
    c.parse_op("->");
    const uint32_t type_start = c.position();
    parse_type_no_bounds(c);
    kids.push_back(b.node("->", {b.leaf(tokens_text(c, type_start))}));
    // With a return type the body must be a block.
    kids.push_back(block(c, b));
  } else {
    // The body is a full expression, so `|x| x + 1` takes the whole sum into the closure.
    kids.push_back(expr(c, b, nested_context(ctx)));
  }
  return b.node("closure", kids);
}

// `async [move] { ... }` or `async [move] |...| ...`.
NodeId async_expr(ParseCursor& c, TreeBuilder& b, ExprContext ctx) {
  c.advance();
  const bool is_move = c.peek_ident("move");
  // `move` is only peeked at here, because closure() reads it itself.
  if (is_move && c.peek_punct('|', 1)) return closure(c, b, ctx, {b.leaf("async")});
  if (c.peek_punct('|')) return closure(c, b, ctx, {b.leaf("async")});
  // Unlike the other block forms an async block is an ordinary value at
  // statement start: it needs its `;` and operators continue it.
  if (is_move) {
    c.advance();
    return b.node("async", {b.leaf("move"), block(c, b)});
  }
  return b.node("async", {block(c, b)});
}

// Whether a value follows `return` or `break` here.
bool value_follows(const ParseCursor& c, ExprContext ctx) { return range_end_follows(c, ctx); }

NodeId jump_expr(ParseCursor& c, TreeBuilder& b, ExprContext ctx) {
  const std::string word = c.advance().ident().text;
  std::vector<NodeId> kids;
  // After `return` an apostrophe starts a labelled expression, as in `return 'a: loop {}`, so only
  // `break` and `continue` take a label here.
  if (word != "return" && peek_lifetime_at(c, 0)) {
    const uint32_t start = c.position();
    parse_lifetime(c);
    kids.push_back(b.leaf(tokens_text(c, start)));
  }
  if (word != "continue" && value_follows(c, ctx)) {
    // The value may be another jump or a closure with a jump in it, so nesting has to be counted
    // here too.
    ParseCursor::DepthGuard depth(c);
    kids.push_back(expr(c, b, nested_context(ctx)));
  }
  return b.node(word, kids);
}

// Ordinary names also arrive here and fall through to the path test at the end. It comes last
// because the words above it have forms of their own; a reserved word that matches nothing is an
// error.
NodeId keyword_expr(ParseCursor& c, TreeBuilder& b, ExprContext ctx, std::string_view w) {
  if (w == "true" || w == "false") return b.leaf(c.advance().ident().text);
  if (w == "if") return if_expr(c, b);
  if (w == "match") return match_expr(c, b);
  if (w == "loop" || w == "while" || w == "for") return loop_expr(c, b);
  if (w == "unsafe" || w == "const") return block_expr(c, b, w);
  if (w == "async") return async_expr(c, b, ctx);
  if (w == "move") return closure(c, b, ctx, {});
  if (w == "return" || w == "break" || w == "continue") return jump_expr(c, b, ctx);
  if (w == "let") return let_expr(c, b, ctx);
  if (w == "_") return b.leaf(c.advance().ident().text);
  if (is_path_start_word(w)) return path_expr(c, b, ctx);
  c.fail("expected expression");
}

NodeId primary(ParseCursor& c, TreeBuilder& b, ExprContext ctx) {
  const TokenTree* t = c.peek();
  if (!t) c.fail("expected expression");
  switch (t->kind()) {
    case TokenTree::Kind::Literal: {
      const uint32_t start = c.position();
      c.advance();
      return b.leaf(tokens_text(c, start));
    }
    case TokenTree::Kind::Ident:
      // A raw identifier goes directly to the path parser, so its text is not compared with the
      // keywords.
      if (t->ident().is_raw()) return path_expr(c, b, ctx);
      return keyword_expr(c, b, ctx, t->ident().text);
    case TokenTree::Kind::Group:
      switch (t->group().delimiter) {
        case Delimiter::Parenthesis: return paren_or_tuple(c, b);
        case Delimiter::Bracket: return array(c, b);
        case Delimiter::Brace: return block(c, b);
        case Delimiter::None: return invisible_group(c, b);
      }
      break;
    case TokenTree::Kind::Punct:
      if (t->is_punct('|')) return closure(c, b, ctx, {});
      if (t->is_punct('<') || peek_colons_at(c, 0)) return path_expr(c, b, ctx);
      if (peek_lifetime_at(c, 0)) return labeled_expr(c, b);
      break;
  }
  c.fail("expected expression");
}

}  // namespace

// Starts at the loosest level, so every operator in the table may appear.
NodeId expr(ParseCursor& c, TreeBuilder& b, ExprContext ctx) { return binary(c, b, ctx, kAssign); }

}  // namespace expr_syntax

namespace {

// Each call builds its own tree and pairs it with the tokens consumed. Tokens left after the
// expression are not an error here; the cursor stops at them for the caller.
Expr parse_expr_in(ParseCursor& c, expr_syntax::ExprContext ctx) {
  const uint32_t start = c.position();
  expr_syntax::TreeBuilder b;
  const expr_syntax::NodeId root = expr_syntax::expr(c, b, ctx);
  return Expr{c.slice_since(start), b.finish(root)};
}

// Written with an explicit stack: a long operator chain nests deeply.
std::string tree_text(const std::shared_ptr<const ExprNode>& tree) {
  // A missing tree prints as an empty string.
  if (!tree) return {};
  struct Frame {
    uint32_t node;
    uint32_t next_child;
  };
  std::string out;
  std::vector<Frame> stack = {{tree->root, 0}};
  while (!stack.empty()) {
    Frame& f = stack.back();
    const ExprNode::Node& n = tree->nodes[f.node];
    if (n.leaf) {
      out += n.head;
      stack.pop_back();
      continue;
    }
    // Printed only on the first visit. `a + b` comes out as `(+ a b)`; a node without children
    // gets its closing parenthesis in the same pass.
    if (f.next_child == 0) out += "(" + n.head;
    if (f.next_child == n.child_count) {
      out += ")";
      stack.pop_back();
      continue;
    }
    out += ' ';
    // The counter is advanced before the push, because push_back may move the frames and leave `f`
    // dangling.
    const uint32_t child = tree->children[n.first_child + f.next_child++];
    stack.push_back({child, 0});
  }
  return out;
}

}  // namespace

Expr parse_expr(ParseCursor& c) { return parse_expr_in(c, {}); }
// For an expression that a block follows: with `x { ... }` it reads only `x` and leaves the brace.
Expr parse_expr_no_struct(ParseCursor& c) { return parse_expr_in(c, {.no_struct = true}); }

std::string debug_tree(const Expr& e) { return tree_text(e.node); }
std::string debug_tree(const Block& b) { return tree_text(b.node); }
std::string debug_tree(const Pattern& p) { return tree_text(p.node); }

}  // namespace qarn
