#include "src/lib/derive_frame.h"

#include <string>

#include "support/parse/parser.h"

namespace qarn::lib {

namespace {

// Runs the frame; `generate` sees the view only when the item parsed and is no
// union.
template <class Generate>
HostStream frame(HostStream input, Generate&& generate) {
  const TokenStream tokens = bridge::from_host(input);
  ParseResult<DerivedItem> item = parse_whole<DerivedItem>(tokens, parse_derived_item);
  if (!item.ok()) return into_macro_output(item.error());
  ParseResult<StructureView> view = StructureView::from_item(item.value());
  if (!view.ok()) return into_macro_output(view.error());
  return into_macro_output(generate(std::move(view.value())));
}

}  // namespace

HostStream run_derive(HostStream input, DeriveGenerator generator) { return frame(input, generator); }

HostStream run_unavailable_derive(HostStream input, std::string_view name) {
  return frame(input, [name](StructureView) -> TokenStream {
    stop("`" + std::string(name) + "` is not available in this build");
  });
}

}  // namespace qarn::lib
