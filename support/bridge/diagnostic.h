// A host diagnostic as plain data: what a macro sends through the host's
// diagnostic interface, and what the codec carries across the bridge. Sending
// one (emit) is the library side's business and lives in client.cpp.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/tokens/tokens.h"

namespace qarn {

enum class Level : uint8_t { Error = 0, Warning = 1, Note = 2, Help = 3 };

// A host diagnostic: a message at a span, with child notes without span.
class Diagnostic {
 public:
  struct Child {
    Level level;
    std::string message;
  };

  static Diagnostic spanned(Span span, Level level, std::string message);
  Diagnostic& help(std::string message);
  // Adds a child note of any level (help() is child(Level::Help, ...)).
  Diagnostic& child(Level level, std::string message);
  // Sends the diagnostic to the host at once; the expansion goes on.
  void emit() const;

  Level level() const { return level_; }
  Span span() const { return span_; }
  const std::string& message() const { return message_; }
  const std::vector<Child>& children() const { return children_; }

 private:
  Level level_ = Level::Error;
  Span span_;
  std::string message_;
  std::vector<Child> children_;
};

}  // namespace qarn
