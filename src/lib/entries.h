// The thirteen entry functions, one per macro of the table and named exactly
// like it. Each takes the host's handle of the invocation's input stream and
// returns the handle of its expansion.
#pragma once

#include <cstdint>

namespace qarn::lib {

// Function-like macros.
uint32_t qarn_queries(uint32_t input);
uint32_t symbols(uint32_t input);

// Derives.
uint32_t HashStable(uint32_t input);
uint32_t HashStable_Generic(uint32_t input);
uint32_t Decodable(uint32_t input);
uint32_t Encodable(uint32_t input);
uint32_t TyDecodable(uint32_t input);
uint32_t TyEncodable(uint32_t input);
uint32_t MetadataDecodable(uint32_t input);
uint32_t MetadataEncodable(uint32_t input);
uint32_t TypeFoldable(uint32_t input);
uint32_t Lift(uint32_t input);
uint32_t SessionDiagnostic(uint32_t input);

}  // namespace qarn::lib
