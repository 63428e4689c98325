// The macro `symbols`: numbers the pre-interned keywords and symbols and
// emits their constants and the interner's prefill.
//
// Keywords take the numbers 0 to K-1 in input order, symbols K to K+S-1 and
// the ten digits "0" to "9" the next ten, so that the constant numbered N
// names element N of the prefill. Every text must be unique and the symbol
// names sorted; when a check fails, each message goes to standard error as a
// line "error: MESSAGE" and the expansion stops.
#pragma once

#include "support/bridge/client.h"
#include "support/tokens/tokens.h"

namespace qarn::symbols {

// The generator behind the entry function of the same name.
HostStream symbols(HostStream input);

// The same in the token model: the expansion of `input`, or the error tokens
// of a parse failure; stops after printing the failed checks.
TokenStream expand_symbols(const TokenStream& input);

}  // namespace qarn::symbols
