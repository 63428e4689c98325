/*
 * Folds the modifier list of one query into a single record. Each modifier is moved from the list
 * into its field by a visit on its type, and a field that is already filled stops the expansion.
 * The query is passed along so that messages can name it, and its name must therefore still be in
 * place.
 */
#include "src/query/modifiers.h"

#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "support/bridge/client.h"

namespace qarn::query {

namespace {

[[noreturn]] void duplicate_modifier(std::string_view modifier, const Query& query) {
  stop("duplicate modifier `" + std::string(modifier) + "` for query `" + query.query_name.text + "`");
}

// Stores `value` in the empty `field`, or stops for the second `modifier`.
template <class T, class V>
void set_once(std::optional<T>& field, V&& value, std::string_view modifier, const Query& query) {
  // The check must come first: `emplace` on a filled optional would silently replace the earlier
  // value.
  if (field) duplicate_modifier(modifier, query);
  field.emplace(std::forward<V>(value));
}

void set_flag(bool& flag, std::string_view modifier, const Query& query) {
  if (flag) duplicate_modifier(modifier, query);
  flag = true;
}

}  // namespace

void missing_description(const Query& query) {
  stop("no description provided for query `" + query.query_name.text + "`");
}

ModifierSet process_modifiers(Query& query) {
  std::vector<QueryModifier> modifiers = std::move(query.modifier_list.items);
  // A moved-from vector has no guaranteed content; clearing it makes the list surely empty.
  query.modifier_list.items.clear();

  ModifierSet set;
  // Held apart as an optional because the record's own `description` field cannot tell absent from
  // empty.
  std::optional<QueryModifier::Desc> description;
  for (QueryModifier& modifier : modifiers) {
    std::visit(
        [&]<class M>(M& payload) {
          if constexpr (std::is_same_v<M, QueryModifier::Desc>) {
            set_once(description, std::move(payload), "desc", query);
          } else if constexpr (std::is_same_v<M, QueryModifier::Storage>) {
            set_once(set.storage_type, std::move(payload.storage_type), "storage", query);
          } else if constexpr (std::is_same_v<M, QueryModifier::CacheOnDiskIf>) {
            // The message names the modifier by its short name.
            set_once(set.cache_condition, std::move(payload), "cache", query);
          } else if constexpr (std::is_same_v<M, QueryModifier::LoadCached>) {
            set_once(set.custom_load, std::move(payload), "load_cached", query);
          } else if constexpr (std::is_same_v<M, QueryModifier::FatalCycle>) {
            set_flag(set.fatal_cycle, "fatal_cycle", query);
          } else if constexpr (std::is_same_v<M, QueryModifier::CycleDelayBug>) {
            set_flag(set.cycle_delay_bug, "cycle_delay_bug", query);
          } else if constexpr (std::is_same_v<M, QueryModifier::NoHash>) {
            set_flag(set.no_hash, "no_hash", query);
          } else if constexpr (std::is_same_v<M, QueryModifier::Anon>) {
            set_flag(set.anon, "anon", query);
          } else {
            // A new alternative in the payload without a branch of its own fails to compile here
            // instead of being taken for `eval_always`.
            static_assert(std::is_same_v<M, QueryModifier::EvalAlways>);
            set_flag(set.eval_always, "eval_always", query);
          }
        },
        modifier.payload);
  }
  // Runs after the loop, so `anon anon` without `desc` reports the duplicate. The call does not
  // return, which makes the dereference below valid.
  if (!description) missing_description(query);
  set.description = std::move(*description);
  return set;
}

}  // namespace qarn::query
