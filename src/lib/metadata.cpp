// The metadata blob the host reads beside the macro table: it names the build
// identity under which the table is exported.

#include <string_view>

#include "qarn_build_identity.h"
#include "support/bridge/abi.h"

namespace {

// Copies `text` into a fixed field without a terminating NUL.
template <size_t N>
constexpr void fill(char (&field)[N], std::string_view text) {
  for (size_t i = 0; i < N; ++i) field[i] = text[i];
}

constexpr std::string_view kIdentity = QARN_BUILD_IDENTITY;
constexpr std::string_view kMagic = QARN_METADATA_MAGIC;
constexpr std::string_view kLibraryName = "qarn_macros";
constexpr std::string_view kLibraryVersion = QARN_LIBRARY_VERSION;
static_assert(kIdentity.size() == 32 && kMagic.size() == 8);

constexpr QarnMetadata make_metadata() {
  QarnMetadata m{};
  fill(m.magic, kMagic);
  m.format_version = QARN_METADATA_FORMAT;
  fill(m.build_identity, kIdentity);
  m.library_name = {kLibraryName.data(), kLibraryName.size()};
  m.library_version = {kLibraryVersion.data(), kLibraryVersion.size()};
  return m;
}

}  // namespace

extern "C" {
[[gnu::visibility("default")]] extern const QarnMetadata qarn_macros_metadata;
constinit const QarnMetadata qarn_macros_metadata = make_metadata();
}
