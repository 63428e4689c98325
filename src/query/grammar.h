// The input grammar of the `qarn_queries` macro:
//
//   input:    group*
//   group:    IDENT { query* }
//   query:    outer-attribute* `query` IDENT ( key : TYPE ) [-> TYPE] { modifier* }
//   key:      `_` | IDENT
//   modifier: `desc` { [|IDENT|] EXPR,* }
//           | `storage` ( TYPE )
//           | `cache_on_disk_if` [( key , key )] BLOCK
//           | `load_cached` ( IDENT , IDENT ) BLOCK
//           | `fatal_cycle` | `cycle_delay_bug` | `no_hash` | `anon` | `eval_always`
//
// Every record keeps the input's tokens and spans. Each parse operation reads
// at a ParseCursor and throws SyntaxError on the first failure; the only
// error kept for later is the parse's leftover-token record, and each
// parenthesis group is checked for leftovers at a fixed moment (see
// Query::parse and QueryModifier::parse).
#pragma once

#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "support/parse/cursor.h"
#include "support/parse/syntax.h"
#include "support/parse/syntax_expr.h"
#include "support/tokens/tokens.h"

namespace qarn::query {

namespace kw {

// The identifier `query`, exactly (looking through invisible groups).
struct query {
  Span span;
  static query parse(ParseCursor& c);
};

}  // namespace kw

// A key binding: an identifier, or the wildcard `_` held as the identifier
// `_` at the underscore's span.
struct IdentOrWild {
  Ident ident;
  static IdentOrWild parse(ParseCursor& c);
};

// The elements of one stream level, in input order, until it ends.
template <class T>
struct List {
  std::vector<T> items;

  static List parse(ParseCursor& c) {
    List list;
    while (!c.is_at_end()) list.items.push_back(T::parse(c));
    return list;
  }
};

// One modifier of a query. The alternatives stand in the order of their
// discriminants (`QueryModifier::Kind`).
struct QueryModifier {
  struct Desc {
    std::optional<Ident> context_binding;
    SeparatedList<Expr> description_args;
  };
  struct Storage {
    TypeExpr storage_type;
  };
  struct CacheOnDiskIf {
    // The context binding first, the value binding second.
    std::optional<std::pair<IdentOrWild, IdentOrWild>> cache_bindings;
    Block cache_block;
  };
  struct LoadCached {
    Ident context_binding;
    Ident index_binding;
    Block load_block;
  };
  struct FatalCycle {};
  struct CycleDelayBug {};
  struct NoHash {};
  struct Anon {};
  struct EvalAlways {};

  enum class Kind { Desc, Storage, CacheOnDiskIf, LoadCached, FatalCycle, CycleDelayBug, NoHash, Anon, EvalAlways };
  using Payload =
      std::variant<Desc, Storage, CacheOnDiskIf, LoadCached, FatalCycle, CycleDelayBug, NoHash, Anon, EvalAlways>;

  Payload payload;

  Kind kind() const { return static_cast<Kind>(payload.index()); }
  static QueryModifier parse(ParseCursor& c);
};

// `-> TYPE` after a query's header.
struct ReturnType {
  std::vector<Punct> arrow;
  TypeExpr type;

  void to_tokens(TokenStream& out) const;
};

struct Query {
  std::vector<AttrItem> doc_attrs;  // each `#[doc ...]`, kept whole
  List<QueryModifier> modifier_list;
  Ident query_name;
  IdentOrWild key_binding;
  TypeExpr key_type;
  std::optional<ReturnType> return_type;

  static Query parse(ParseCursor& c);
};

struct Group {
  Ident group_name;
  List<Query> query_list;

  static Group parse(ParseCursor& c);
};

// The attributes read before a query, passed one by one to check_attribute;
// returns them unchanged, or throws the first one's error.
std::vector<AttrItem> check_attributes(std::vector<AttrItem> attrs);
// Only `doc` attributes are accepted, whatever follows their path; any other
// fails with "attributes not supported on queries" spanning the attribute.
const AttrItem& check_attribute(const AttrItem& attr);

}  // namespace qarn::query
