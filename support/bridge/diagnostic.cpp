#include "support/bridge/diagnostic.h"

namespace qarn {

Diagnostic Diagnostic::spanned(Span span, Level level, std::string message) {
  Diagnostic d;
  d.span_ = span;
  d.level_ = level;
  d.message_ = std::move(message);
  return d;
}

Diagnostic& Diagnostic::child(Level level, std::string message) {
  children_.push_back({level, std::move(message)});
  return *this;
}

Diagnostic& Diagnostic::help(std::string message) { return child(Level::Help, std::move(message)); }

}  // namespace qarn
