// The frame that every derive entry runs around its generator: parse the
// item, build its structure view, call the generator, hand the result to the
// host. Malformed input and unions are answered with error tokens before the
// generator runs; the frame adds no token of its own to an expansion.
#pragma once

#include "support/bridge/client.h"
#include "support/gen/structure.h"
#include "support/tokens/tokens.h"

namespace qarn::lib {

using DeriveGenerator = TokenStream (*)(StructureView);

HostStream run_derive(HostStream input, DeriveGenerator generator);

}  // namespace qarn::lib
