// Syntax trees of expressions, patterns, statements and blocks.
//
// Generators never look inside these nodes: they print them back and rely on
// the parser to find where each one ends. The parser still builds their whole
// structure (precedence, associativity and all), so that an input the host
// compiler would refuse is refused here too.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/parse/cursor.h"

namespace qarn {

// The tree of one parse, kept flat: every node lives in `nodes` and names its
// children by index, so releasing even a very long operator chain runs no
// recursion. `root` is the node that the Expr, Block or Pattern stands for.
struct ExprNode {
  struct Node {
    std::string head;             // operator, form name, or a leaf's text
    uint32_t first_child = 0;     // children: children[first_child, +child_count)
    uint32_t child_count = 0;
    bool leaf = true;             // printed as `head` alone, not in parentheses
    bool block_like = false;      // ends a statement without `;`
  };
  std::vector<Node> nodes;
  std::vector<uint32_t> children;
  uint32_t root = 0;
};

struct Expr {
  TokenSlice tokens;
  std::shared_ptr<const ExprNode> node;
};

struct Block {
  TokenSlice tokens;  // the brace group
  std::shared_ptr<const ExprNode> node;
};

struct Pattern {
  TokenSlice tokens;
  std::shared_ptr<const ExprNode> node;
};

// A whole expression, assignment included.
Expr parse_expr(ParseCursor& c);
// An expression where a struct literal is not allowed (the heads of `if`,
// `while`, `match` and `for`).
Expr parse_expr_no_struct(ParseCursor& c);
// A brace group of statements.
Block parse_block(ParseCursor& c);
// A pattern, or-patterns included (with an optional leading `|`).
Pattern parse_pattern(ParseCursor& c);

// The tree as an S-expression, for tests. A leaf prints as its tokens run
// together (`a`, `1u8`, `Vec::<u8>::new`, `m!(x)`, a type such as `&dyn Tr`);
// a node prints as `(HEAD CHILD...)`. `_` stands for an open end of a range.
//   operators   (+ a b) (= a b) (+= a b) (- a) (! a) (* a) (& a) (&mut a) (? a)
//               (as a u8) (range a b) (range= a b) (range _ b) (range a _)
//   postfix     (call f a b) (method x foo::<T> a) (field x 0) (index a i) (await x)
//   values      (paren a) (tuple a b) (tuple) (array a b) (repeat a N) (group a)
//               (struct S (a 1) b (.. base))
//               (closure [async] [move] (params p (: x u8)) [(-> T)] body)
//   control     (if c B [else]) (let pat e) (match x (arm pat [(if g)] body)...)
//               (loop B) (while c B) (for pat e B) (label 'a X) (unsafe B)
//               (async [move] B) (const B) (break ['a] [v]) (continue ['a]) (return [v])
//   statements  (block stmt...): `(; e)` is an expression with its `;`, `;` an
//               empty statement, (let pat [(: T)] [(= e)] [(else B)]) a `let`
//   items       (fn f (params p (: x T)...) [(-> T)] B|;) (const N T [e]) (static N T [e])
//               (struct S) (enum E) (union U) (type N [T]) (use TREE) (mod m items...|;)
//               (impl [Tr for] T items...) (trait Tr items...) (extern items...)
//               (extern-crate c [alias]) (macro_rules m); a macro invocation is a leaf
//   patterns    x (ref x) (mut x) (ref mut x) (@ x p) _ .. -1 (range= 1 5) (| a b)
//               (tstruct P p...) (struct P (a p) b ..) (tuple p...) (paren p)
//               (slice p...) (& p) (&mut p)
// Attributes, generics and where clauses are not shown.
std::string debug_tree(const Expr& e);
std::string debug_tree(const Block& b);
std::string debug_tree(const Pattern& p);

// --- the parser's own building blocks, shared by its source files ---
namespace expr_syntax {

using NodeId = uint32_t;

// Collects the nodes of one parse.
class TreeBuilder {
 public:
  NodeId leaf(std::string text, bool block_like = false);
  NodeId node(std::string head, const std::vector<NodeId>& kids, bool block_like = false);
  const ExprNode::Node& operator[](NodeId id) const { return tree_->nodes[id]; }
  std::shared_ptr<const ExprNode> finish(NodeId root);

 private:
  std::shared_ptr<ExprNode> tree_ = std::make_shared<ExprNode>();
};

// What the expression at hand may be.
struct ExprContext {
  bool no_struct = false;  // a path followed by `{` is not a struct literal
  bool statement = false;  // at statement start: a block-like expression ends it
  bool allow_let = false;  // `let` is an expression (conditions of `if` and `while`)
};

NodeId expr(ParseCursor& c, TreeBuilder& b, ExprContext ctx);
NodeId block(ParseCursor& c, TreeBuilder& b);
// `allow_alt`: an or-pattern (with an optional leading `|`) is allowed here.
NodeId pattern(ParseCursor& c, TreeBuilder& b, bool allow_alt);
// One statement of a block, or an item (in a block, `impl`, `trait`, `mod`, ...).
NodeId statement(ParseCursor& c, TreeBuilder& b);
NodeId item(ParseCursor& c, TreeBuilder& b);

// The group of the macro invocation `path ! group` that starts here (a path
// of plain segments), or null.
const TokenTree* macro_group(const ParseCursor& c);
// Reads `path ! group` as one leaf; block-like when the group is braced.
NodeId macro_invocation(ParseCursor& c, TreeBuilder& b);
// A qualified path `<T as Trait>::rest` or a plain expression path, as a leaf.
NodeId expr_path(ParseCursor& c, TreeBuilder& b);

// The text a leaf shows for the tokens from position `from` to the cursor.
std::string tokens_text(const ParseCursor& c, uint32_t from);
// Whether the next token can begin an expression.
bool can_begin_expr(const ParseCursor& c);
// `::` at `n` tokens ahead; a lifetime (`'` and an identifier) there.
bool peek_colons_at(const ParseCursor& c, size_t n);
bool peek_lifetime_at(const ParseCursor& c, size_t n);
// A word that can begin a path: an identifier or `self`, `Self`, `super`, `crate`.
bool is_path_start_word(std::string_view w);

}  // namespace expr_syntax
}  // namespace qarn
