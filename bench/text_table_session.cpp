// Every benchmark's main thread works in one text table, as a host session
// does: tokens built outside a Host keep their text for the whole run. A Host
// made on this thread shares it.
#include "support/tokens/text_table.h"

namespace {
qarn::TextTable g_bench_texts;
qarn::TextTableScope g_bench_texts_scope(g_bench_texts);
}  // namespace
