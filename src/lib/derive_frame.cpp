#include "src/lib/derive_frame.h"

#include "support/parse/parser.h"

namespace qarn::lib {

// Parses the item and builds its view; the generator sees the view only when
// the item parsed and is no union.
HostStream run_derive(HostStream input, DeriveGenerator generator) {
  const TokenStream tokens = bridge::from_host(input);
  ParseResult<DerivedItem> item = parse_whole<DerivedItem>(tokens, parse_derived_item);
  if (!item.ok()) return into_macro_output(item.error());
  ParseResult<StructureView> view = StructureView::from_item(item.value());
  if (!view.ok()) return into_macro_output(view.error());
  return into_macro_output(generator(std::move(view.value())));
}

}  // namespace qarn::lib
