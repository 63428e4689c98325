// The macro table the host reads on load: constant data, complete before the
// first call, built without any load-time initialiser.

#include <cstddef>
#include <iterator>
#include <span>
#include <string_view>

#include "qarn_build_identity.h"
#include "src/lib/entries.h"
#include "support/bridge/client.h"

namespace qarn::lib {

// Word 0 of every entry: the 32-bit kind, then four zero bytes.
struct EntryKind {
  uint32_t value;
  uint32_t zero = 0;
};

struct DeriveEntry {
  EntryKind kind;
  QarnName macro_name;
  const QarnName* helper_attributes;
  uint64_t helper_count;
  QarnCountersGetter counters_getter;
  QarnRunFn run_function;
  QarnEntryFn entry_function;
};

struct FunctionEntry {
  EntryKind kind;
  QarnName macro_name;
  QarnCountersGetter counters_getter;
  QarnRunFn run_function;
  QarnEntryFn entry_function;
  uint64_t zero6 = 0;
  uint64_t zero7 = 0;
};

// One 64-byte record of either kind; `kind` tells which member is meant.
union MacroEntry {
  FunctionEntry function;
  DeriveEntry derive;
};

struct MacroTable {
  const MacroEntry* first_entry;
  uint64_t entry_count;
};

static_assert(sizeof(QarnName) == 16 && alignof(QarnName) == 8);
static_assert(sizeof(EntryKind) == 8);
static_assert(sizeof(DeriveEntry) == 64 && sizeof(FunctionEntry) == 64 && sizeof(MacroEntry) == 64);
static_assert(sizeof(MacroEntry) == sizeof(QarnMacroEntry) && alignof(MacroEntry) == 8);
static_assert(offsetof(DeriveEntry, macro_name) == 8 && offsetof(DeriveEntry, helper_attributes) == 24 &&
              offsetof(DeriveEntry, helper_count) == 32 && offsetof(DeriveEntry, counters_getter) == 40 &&
              offsetof(DeriveEntry, run_function) == 48 && offsetof(DeriveEntry, entry_function) == 56);
static_assert(offsetof(FunctionEntry, macro_name) == 8 && offsetof(FunctionEntry, counters_getter) == 24 &&
              offsetof(FunctionEntry, run_function) == 32 && offsetof(FunctionEntry, entry_function) == 40 &&
              offsetof(FunctionEntry, zero6) == 48 && offsetof(FunctionEntry, zero7) == 56);
static_assert(sizeof(MacroTable) == sizeof(QarnMacroTable) && sizeof(MacroTable) == 16 &&
              offsetof(MacroTable, entry_count) == offsetof(QarnMacroTable, entry_count));

namespace {

// A text as the host reads it: pointer and byte length, no terminating NUL.
constexpr QarnName name(std::string_view text) { return {text.data(), text.size()}; }

constexpr QarnName kNoHelperAttributes[1] = {name("")};
constexpr QarnName kStableHasherAttributes[] = {name("stable_hasher")};
constexpr QarnName kTypeFoldableAttributes[] = {name("type_foldable")};
constexpr QarnName kLiftAttributes[] = {name("lift")};
constexpr QarnName kSessionDiagnosticAttributes[] = {
    name("message"),    name("lint"),             name("error"),             name("label"),
    name("suggestion"), name("suggestion_short"), name("suggestion_hidden"), name("suggestion_verbose"),
};

constexpr MacroEntry function_like(std::string_view macro, QarnEntryFn entry) {
  return {.function = {{QARN_ENTRY_FUNCTION}, name(macro), qarn_counters_getter, qarn_run_function, entry}};
}

// A derive without helper attributes still points at a valid, aligned array,
// with a count of 0.
constexpr MacroEntry derive(std::string_view trait, QarnEntryFn entry,
                            std::span<const QarnName> helpers = {kNoHelperAttributes, 0}) {
  return {.derive = {{QARN_ENTRY_DERIVE}, name(trait), helpers.data(), helpers.size(), qarn_counters_getter,
                     qarn_run_function, entry}};
}

constexpr MacroEntry kEntries[] = {
    function_like("qarn_queries", qarn_queries),
    function_like("symbols", symbols),
    derive("HashStable", HashStable, kStableHasherAttributes),
    derive("HashStable_Generic", HashStable_Generic, kStableHasherAttributes),
    derive("Decodable", Decodable),
    derive("Encodable", Encodable),
    derive("TyDecodable", TyDecodable),
    derive("TyEncodable", TyEncodable),
    derive("MetadataDecodable", MetadataDecodable),
    derive("MetadataEncodable", MetadataEncodable),
    derive("TypeFoldable", TypeFoldable, kTypeFoldableAttributes),
    derive("Lift", Lift, kLiftAttributes),
    derive("SessionDiagnostic", SessionDiagnostic, kSessionDiagnosticAttributes),
};
static_assert(std::size(kEntries) == 13);

}  // namespace
}  // namespace qarn::lib

// The host finds the table under a name that embeds the build identity.
extern "C" {
[[gnu::visibility("default")]] extern const qarn::lib::MacroTable qarn_macro_table __asm__(
    QARN_TABLE_SYMBOL_PREFIX QARN_BUILD_IDENTITY);
constinit const qarn::lib::MacroTable qarn_macro_table = {qarn::lib::kEntries, std::size(qarn::lib::kEntries)};
}
