// Syntax trees of expressions, patterns, statements and blocks.
//
// Generators never look inside these nodes: they print them back and rely on
// the parser to find where each one ends. The parser still builds their whole
// structure (precedence, associativity and all), so that an input the host
// compiler would refuse is refused here too.
#pragma once

#include <memory>
#include <string>

#include "support/parse_cursor.h"

namespace qarn {

// (Layout of the nodes: see parse_expr.cpp.)
struct ExprNode;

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
// A pattern, or-patterns included.
Pattern parse_pattern(ParseCursor& c);

// The tree as an S-expression, for tests: `(+ a (* b c))`.
std::string debug_tree(const Expr& e);
std::string debug_tree(const Block& b);
std::string debug_tree(const Pattern& p);

}  // namespace qarn
