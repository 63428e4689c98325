// The macro `qarn_queries`: the compiler's table of query declarations in,
// five callback macros and one `QueryDescription` implementation per query
// out.
//
// The whole input is parsed before anything is written, so a syntax error
// anywhere yields its error tokens alone. Queries are then handled one after
// another in input order; the first that breaks a modifier rule stops the
// expansion with that rule's message.
#pragma once

#include "support/bridge/client.h"
#include "support/tokens/tokens.h"

namespace qarn::query {

// The generator behind the entry function of the same name.
HostStream qarn_queries(HostStream input);

// The same in the token model: the expansion of `input`, or the error tokens
// of a parse failure; stops when a query breaks a modifier rule.
TokenStream expand_queries(const TokenStream& input);

}  // namespace qarn::query
