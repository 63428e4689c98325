// Writing token streams back as source text.
#pragma once

#include <ostream>
#include <string>

#include "support/tokens/tokens.h"

namespace qarn {

// Compact source text that lexes back to the same tokens, spacing included.
std::string print_tokens(const TokenStream& stream);

// The same tokens laid out for people: line breaks and indentation after `;`,
// `{` and `}` and between items. Lexes back to the same tokens as well.
std::string print_pretty(const TokenStream& stream);
// The same text written to `out` piece by piece, never held whole; returns
// its last character ('\0' for no text).
char print_pretty(const TokenStream& stream, std::ostream& out);

}  // namespace qarn
