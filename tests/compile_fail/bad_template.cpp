// Templates are tokenized at compile time: one that does not tokenize must
// stop the build. Each case is compiled on its own (see tests/CMakeLists.txt);
// `good` must compile, every other case must not.
#include "support/gen/writer.h"

using qarn::qarn_template;

#if defined(CASE_good)
constexpr auto T = qarn_template("impl<'tcx> X<TyCtxt<'tcx>> for #NAME { fn f(&self) -> u32 { 10u32 } }");
#elif defined(CASE_unbalanced)
constexpr auto T = qarn_template("fn f() { (x }");
#elif defined(CASE_unclosed)
constexpr auto T = qarn_template("match x { ");
#elif defined(CASE_lower_case_hole)
constexpr auto T = qarn_template("#Name");
#elif defined(CASE_raw_string)
constexpr auto T = qarn_template("r\"x\"");
#elif defined(CASE_hex_number)
constexpr auto T = qarn_template("0x1F");
#elif defined(CASE_foreign_character)
constexpr auto T = qarn_template("a ` b");
#endif

int main() { return 0; }
