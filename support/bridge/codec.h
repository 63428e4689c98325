// The flat encoding in which a whole token stream (or a diagnostic) crosses
// the bridge in one call. Shared by the library and the host; decoding is
// iterative and checks every length, kind and nesting level, so a malformed
// buffer is refused rather than trusted.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/bridge/diagnostic.h"
#include "support/tokens/tokens.h"

namespace qarn {

// Appends the encoding of `stream`, whose text lives in `table`, to `out`.
void encode_stream(const TokenStream& stream, const TextTable& table, std::vector<uint8_t>& out);
// False (with a reason in `error`) when the buffer is malformed or nests
// deeper than kMaxGroupNesting. The texts are interned in `table`. An empty
// buffer is the empty stream.
bool decode_stream(const uint8_t* data, size_t len, TextTable& table, TokenStream& out, std::string& error);

// The same with the thread's current table.
void encode_stream(const TokenStream& stream, std::vector<uint8_t>& out);
bool decode_stream(const uint8_t* data, size_t len, TokenStream& out, std::string& error);

void encode_diagnostic(const Diagnostic& diagnostic, std::vector<uint8_t>& out);
bool decode_diagnostic(const uint8_t* data, size_t len, Diagnostic& out, std::string& error);

}  // namespace qarn
