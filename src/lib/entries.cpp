#include "src/lib/entries.h"

#include "src/hash_stable/hash_stable.h"
#include "src/lib/derive_frame.h"
#include "src/lift/lift.h"
#include "src/query/query.h"
#include "src/serialize/serialize.h"
#include "src/session_diagnostic/session_diagnostic.h"
#include "src/symbols/symbols.h"
#include "src/type_foldable/type_foldable.h"
#include "support/bridge/client.h"

// Every entry hands its input to its macro's generator: a function-like entry
// passes the input handle through unchanged, a derive entry runs the derive
// frame around its generator, which answers malformed input and unions with
// their error tokens before the generator runs.

namespace qarn::lib {

uint32_t qarn_queries(uint32_t input) { return query::qarn_queries({input}).handle; }
uint32_t symbols(uint32_t input) { return symbols::symbols({input}).handle; }

uint32_t HashStable(uint32_t input) { return run_derive({input}, hash_stable::hash_stable_derive).handle; }
uint32_t HashStable_Generic(uint32_t input) { return run_derive({input}, hash_stable::hash_stable_generic_derive).handle; }
uint32_t Decodable(uint32_t input) { return run_derive({input}, serialize::decodable_derive).handle; }
uint32_t Encodable(uint32_t input) { return run_derive({input}, serialize::encodable_derive).handle; }
uint32_t TyDecodable(uint32_t input) { return run_derive({input}, serialize::type_decodable_derive).handle; }
uint32_t TyEncodable(uint32_t input) { return run_derive({input}, serialize::type_encodable_derive).handle; }
uint32_t MetadataDecodable(uint32_t input) { return run_derive({input}, serialize::meta_decodable_derive).handle; }
uint32_t MetadataEncodable(uint32_t input) { return run_derive({input}, serialize::meta_encodable_derive).handle; }
uint32_t TypeFoldable(uint32_t input) { return run_derive({input}, type_foldable::type_foldable_derive).handle; }
uint32_t Lift(uint32_t input) { return run_derive({input}, lift::lift_derive).handle; }
uint32_t SessionDiagnostic(uint32_t input) {
  return run_derive({input}, session_diagnostic::session_diagnostic_derive).handle;
}

}  // namespace qarn::lib
