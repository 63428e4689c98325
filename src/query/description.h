// The `QueryDescription` implementation of one query: how the query engine
// describes it in messages and, for a query cached on disk, whether a result
// is cached and how it is loaded back.
#pragma once

#include "src/query/grammar.h"
#include "src/query/modifiers.h"
#include "support/tokens/tokens.h"

namespace qarn::query {

// Appends the implementation for `query` to `description_impls`, or stops
// for `load_cached` without `cache_on_disk_if`. `modifiers` is released on
// return.
void add_query_description_impl(const Query& query, ModifierSet modifiers, TokenStream& description_impls);

}  // namespace qarn::query
