// Every test executable's main thread works in one text table, as a host
// session does: tokens a test builds outside a Host keep their text for the
// whole run. A Host made on this thread shares it.
#include "support/tokens/text_table.h"

namespace {
qarn::TextTable g_test_texts;
qarn::TextTableScope g_test_texts_scope(g_test_texts);
}  // namespace
