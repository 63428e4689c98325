// The modifiers of one query folded into one record: at most one value per
// kind, and a description always. A modifier written twice, or a query
// without `desc`, stops the expansion with a message naming the query.
#pragma once

#include <optional>

#include "src/query/grammar.h"

namespace qarn::query {

struct ModifierSet {
  std::optional<QueryModifier::LoadCached> custom_load;
  std::optional<TypeExpr> storage_type;
  std::optional<QueryModifier::CacheOnDiskIf> cache_condition;
  QueryModifier::Desc description;
  bool fatal_cycle = false;
  bool cycle_delay_bug = false;
  bool no_hash = false;
  bool anon = false;
  bool eval_always = false;
};

// Takes every modifier out of `query.modifier_list` (empty afterwards) and
// returns their record; stops at the second occurrence of a kind, then when
// no `desc` was found.
ModifierSet process_modifiers(Query& query);

// Stops with "no description provided for query `NAME`".
[[noreturn]] void missing_description(const Query& query);

}  // namespace qarn::query
