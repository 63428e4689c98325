// The text of tokens, held once.
//
// Every identifier, literal text and literal suffix of a token stream is a
// Symbol: a 32-bit index into the TextTable current on the thread. Equal texts
// get equal indices, so copying, comparing and hashing a token's text is an
// integer operation, and a token is a small fixed-size record.
//
// A table belongs to one session of work: the library makes one for each call
// (and releases it when the call returns), the host has its own. The table
// current on a thread is set by a TextTableScope; a Symbol names its text only
// while its table is current.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace qarn {

class Symbol;

class TextTable {
 public:
  TextTable();
  ~TextTable();
  TextTable(const TextTable&) = delete;
  TextTable& operator=(const TextTable&) = delete;

  // The index of `text`, adding it when it is new. The empty text is 0.
  uint32_t intern(std::string_view text);
  // The index of `text` when the table has it, else nothing (no insertion).
  bool find(std::string_view text, uint32_t& id) const;
  // The text of index `id` (which this table handed out); stays valid as long
  // as the table does. An index beyond the table (a Symbol of another table)
  // is a fault of the caller and throws.
  std::string_view text(uint32_t id) const {
    if (id >= entries_.size()) throw std::logic_error("token text of another text table");
    return {entries_[id].data, entries_[id].size};
  }
  // Number of distinct texts, the empty one included.
  size_t size() const { return entries_.size(); }
  // Bytes of text held.
  size_t text_bytes() const { return text_bytes_; }

  // The table current on this thread; throws std::logic_error when there is
  // none (token text used outside any session).
  static TextTable& current();
  static TextTable* current_or_null();

 private:
  friend class TextTableScope;
  struct Entry {
    const char* data;
    uint32_t size;
    uint32_t hash;
  };

  const char* store(std::string_view text);
  void grow_index();

  std::vector<Entry> entries_;
  std::vector<uint32_t> index_;  // open addressing: entry id, or 0 for a free slot
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* block_pos_ = nullptr;
  size_t block_left_ = 0;
  size_t block_size_ = 0;
  size_t text_bytes_ = 0;
};

// Makes `table` current on this thread for the scope's lifetime; the previous
// one is current again afterwards. Scopes nest.
class TextTableScope {
 public:
  explicit TextTableScope(TextTable& table);
  ~TextTableScope();
  TextTableScope(const TextTableScope&) = delete;
  TextTableScope& operator=(const TextTableScope&) = delete;

 private:
  TextTable* previous_;
};

// A table of its own when none is current, else the current one: for a
// session (the host, a test) that may or may not run inside another.
class OwnTextTable {
 public:
  OwnTextTable();
  TextTable& table() { return *table_; }

 private:
  std::unique_ptr<TextTable> owned_;
  TextTable* table_;
  std::unique_ptr<TextTableScope> scope_;
};

// Token text: an index into the current TextTable, with the read-only
// operations of std::string_view.
class Symbol {
 public:
  Symbol() = default;
  // Interns `text` in the current table. Explicit, so that a Symbol and a
  // string meet as strings (in `c ? symbol : string`, say).
  explicit Symbol(std::string_view text) : id_(TextTable::current().intern(text)) {}

  static Symbol from_id(uint32_t id) {
    Symbol s;
    s.id_ = id;
    return s;
  }
  uint32_t id() const { return id_; }

  std::string_view view() const { return id_ == 0 ? std::string_view() : TextTable::current().text(id_); }
  operator std::string_view() const { return view(); }
  operator std::string() const { return std::string(view()); }
  std::string str() const { return std::string(view()); }

  bool empty() const { return id_ == 0; }
  size_t size() const { return view().size(); }
  size_t length() const { return size(); }
  const char* data() const { return view().data(); }
  char operator[](size_t i) const { return view()[i]; }
  char front() const { return view().front(); }
  char back() const { return view().back(); }
  const char* begin() const { return view().data(); }
  const char* end() const { return view().data() + view().size(); }
  std::string_view substr(size_t pos, size_t n = std::string_view::npos) const { return view().substr(pos, n); }
  bool starts_with(std::string_view s) const { return view().starts_with(s); }
  bool starts_with(char c) const { return view().starts_with(c); }
  bool ends_with(std::string_view s) const { return view().ends_with(s); }
  bool ends_with(char c) const { return view().ends_with(c); }
  size_t find(std::string_view s, size_t pos = 0) const { return view().find(s, pos); }
  size_t find(char c, size_t pos = 0) const { return view().find(c, pos); }
  size_t rfind(char c, size_t pos = std::string_view::npos) const { return view().rfind(c, pos); }
  size_t find_first_of(std::string_view s, size_t pos = 0) const { return view().find_first_of(s, pos); }
  size_t find_first_not_of(std::string_view s, size_t pos = 0) const { return view().find_first_not_of(s, pos); }
  int compare(std::string_view s) const { return view().compare(s); }

  // Interned texts are equal exactly when their indices are.
  friend bool operator==(Symbol a, Symbol b) { return a.id_ == b.id_; }
  friend bool operator==(Symbol a, std::string_view b) { return a.view() == b; }
  friend bool operator==(Symbol a, const std::string& b) { return a.view() == b; }
  friend bool operator==(Symbol a, const char* b) { return a.view() == b; }
  friend auto operator<=>(Symbol a, std::string_view b) { return a.view() <=> b; }
  friend bool operator<(Symbol a, Symbol b) { return a.view() < b.view(); }

  friend std::string operator+(Symbol a, std::string_view b) { return concat(a.view(), b); }
  friend std::string operator+(std::string_view a, Symbol b) { return concat(a, b.view()); }
  friend std::string operator+(Symbol a, const std::string& b) { return concat(a.view(), b); }
  friend std::string operator+(const std::string& a, Symbol b) { return concat(a, b.view()); }
  friend std::string operator+(Symbol a, const char* b) { return concat(a.view(), b); }
  friend std::string operator+(const char* a, Symbol b) { return concat(a, b.view()); }
  friend std::string operator+(Symbol a, Symbol b) { return concat(a.view(), b.view()); }
  friend std::string operator+(Symbol a, char b) { return concat(a.view(), std::string_view(&b, 1)); }
  friend std::string operator+(char a, Symbol b) { return concat(std::string_view(&a, 1), b.view()); }
  friend std::string& operator+=(std::string& a, Symbol b) { return a.append(b.view()); }
  friend std::ostream& operator<<(std::ostream& os, Symbol s) { return os << s.view(); }

 private:
  static std::string concat(std::string_view a, std::string_view b) {
    std::string out;
    out.reserve(a.size() + b.size());
    out.append(a).append(b);
    return out;
  }

  uint32_t id_ = 0;
};

}  // namespace qarn

template <>
struct std::hash<qarn::Symbol> {
  size_t operator()(qarn::Symbol s) const noexcept { return std::hash<uint32_t>()(s.id()); }
};
