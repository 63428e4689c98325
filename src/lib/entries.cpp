#include "src/lib/entries.h"

#include "src/lib/derive_frame.h"
#include "src/query/query.h"
#include "src/symbols/symbols.h"
#include "src/type_foldable/type_foldable.h"
#include "support/bridge/client.h"

// Every entry hands its input to its macro's generator: a function-like entry
// passes the input handle through unchanged, a derive entry runs the derive
// frame around its generator. A macro whose generator is not part of this
// build says so: a function-like entry stops at once, a derive entry after the
// frame has answered malformed input and unions with their error tokens.

namespace qarn::lib {

uint32_t qarn_queries(uint32_t input) { return query::qarn_queries({input}).handle; }
uint32_t symbols(uint32_t input) { return symbols::symbols({input}).handle; }

uint32_t HashStable(uint32_t input) { return run_unavailable_derive({input}, "HashStable").handle; }
uint32_t HashStable_Generic(uint32_t input) { return run_unavailable_derive({input}, "HashStable_Generic").handle; }
uint32_t Decodable(uint32_t input) { return run_unavailable_derive({input}, "Decodable").handle; }
uint32_t Encodable(uint32_t input) { return run_unavailable_derive({input}, "Encodable").handle; }
uint32_t TyDecodable(uint32_t input) { return run_unavailable_derive({input}, "TyDecodable").handle; }
uint32_t TyEncodable(uint32_t input) { return run_unavailable_derive({input}, "TyEncodable").handle; }
uint32_t MetadataDecodable(uint32_t input) { return run_unavailable_derive({input}, "MetadataDecodable").handle; }
uint32_t MetadataEncodable(uint32_t input) { return run_unavailable_derive({input}, "MetadataEncodable").handle; }
uint32_t TypeFoldable(uint32_t input) { return run_derive({input}, type_foldable::type_foldable_derive).handle; }
uint32_t Lift(uint32_t input) { return run_unavailable_derive({input}, "Lift").handle; }
uint32_t SessionDiagnostic(uint32_t input) { return run_unavailable_derive({input}, "SessionDiagnostic").handle; }

}  // namespace qarn::lib
