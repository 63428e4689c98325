// Token streams written as one word per token, for tests that compare what
// the lexer, the printer or a generator produced.
#pragma once

#include <string>

#include "support/tokens/tokens.h"

namespace qarn::testing {

inline const char* kind_name(LitKind k) {
  switch (k) {
    case LitKind::Byte: return "byte";
    case LitKind::Char: return "char";
    case LitKind::Integer: return "int";
    case LitKind::Float: return "float";
    case LitKind::Str: return "str";
    case LitKind::StrRaw: return "rstr";
    case LitKind::ByteStr: return "bstr";
    case LitKind::ByteStrRaw: return "brstr";
    case LitKind::CStr: return "cstr";
    case LitKind::CStrRaw: return "crstr";
  }
  return "?";
}

// One word per token: `id(x)`, `p(+)` (Alone), `j(+)` (Joint),
// `int(0x1F_)u8` (literal kind, text, suffix), groups as `( ... )`.
inline std::string describe(const TokenStream& s) {
  std::string out;
  for (const TokenTree& t : s) {
    if (!out.empty()) out += ' ';
    switch (t.kind()) {
      case TokenTree::Kind::Ident: out += "id(" + t.ident().text + ")"; break;
      case TokenTree::Kind::Punct:
        out += t.punct().spacing == Spacing::Joint ? "j(" : "p(";
        out += t.punct().ch;
        out += ')';
        break;
      case TokenTree::Kind::Literal:
        out += std::string(kind_name(t.literal().kind)) + "(" + t.literal().text + ")" + t.literal().suffix;
        break;
      case TokenTree::Kind::Group: {
        static constexpr const char* kOpen[] = {"(", "{", "[", "<none"};
        static constexpr const char* kClose[] = {")", "}", "]", "none>"};
        int d = static_cast<int>(t.group().delimiter);
        std::string inner = describe(t.group().stream);
        out += std::string(kOpen[d]) + (inner.empty() ? "" : " " + inner + " ") + kClose[d];
        break;
      }
    }
  }
  return out;
}

}  // namespace qarn::testing
