// Fuzzes the bridge's stream decoding: a buffer from the other side of the
// bridge is either refused or decoded into a stream that encodes back to the
// very same bytes. Never a crash, a hang or unbounded memory.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/bridge/codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A table per input, so that memory stays bounded over a long run.
  qarn::TextTable texts;
  qarn::TextTableScope texts_scope(texts);
  qarn::TokenStream stream;
  std::string error;
  if (!qarn::decode_stream(data, size, stream, error)) return 0;
  std::vector<uint8_t> again;
  qarn::encode_stream(stream, again);
  if (again.size() != size || (size > 0 && std::memcmp(again.data(), data, size) != 0)) std::abort();
  return 0;
}
