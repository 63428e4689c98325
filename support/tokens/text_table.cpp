#include "support/tokens/text_table.h"

#include <algorithm>
#include <cstring>

namespace qarn {
namespace {

// The table current on this thread, set by TextTableScope.
thread_local TextTable* t_current_table = nullptr;

// Texts are copied into blocks that double from the first size up to the
// last (a long text gets a block of its own), so a text never moves once
// stored and a small table stays small.
constexpr size_t kFirstBlockSize = 1024;
constexpr size_t kBlockSize = 64 * 1024;
constexpr size_t kInitialIndexSlots = 64;

// Equal bytes; token texts are mostly shorter than a call to memcmp is worth.
inline bool same_bytes(const char* a, const char* b, size_t n) {
  if (n <= 16) {
    for (size_t i = 0; i < n; ++i)
      if (a[i] != b[i]) return false;
    return true;
  }
  return std::memcmp(a, b, n) == 0;
}

uint32_t hash_text(std::string_view s) {
  // FNV-1a over 8-byte words, then over the tail bytes: token texts are short.
  uint64_t h = 0xcbf29ce484222325ull ^ s.size();
  const char* p = s.data();
  size_t n = s.size();
  while (n >= 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    h = (h ^ w) * 0x100000001b3ull;
    h ^= h >> 29;
    p += 8;
    n -= 8;
  }
  while (n > 0) {
    h = (h ^ static_cast<unsigned char>(*p++)) * 0x100000001b3ull;
    --n;
  }
  h ^= h >> 32;
  return static_cast<uint32_t>(h);
}

}  // namespace

TextTable::TextTable() : index_(kInitialIndexSlots, 0) { entries_.push_back({"", 0, 0}); }

TextTable::~TextTable() = default;

const char* TextTable::store(std::string_view text) {
  if (text.size() > block_left_) {
    if (text.size() > kBlockSize / 4) {
      // A long text gets a block of its own; the current block stays open.
      blocks_.push_back(std::make_unique<char[]>(text.size()));
      std::memcpy(blocks_.back().get(), text.data(), text.size());
      text_bytes_ += text.size();
      return blocks_.back().get();
    }
    const size_t size =
        std::max(text.size(), blocks_.empty() ? kFirstBlockSize : std::min(kBlockSize, 2 * block_size_));
    blocks_.push_back(std::make_unique<char[]>(size));
    block_pos_ = blocks_.back().get();
    block_left_ = size;
    block_size_ = size;
  }
  char* at = block_pos_;
  std::memcpy(at, text.data(), text.size());
  block_pos_ += text.size();
  block_left_ -= text.size();
  text_bytes_ += text.size();
  return at;
}

void TextTable::grow_index() {
  std::vector<uint32_t> bigger(index_.size() * 2, 0);
  const size_t mask = bigger.size() - 1;
  for (size_t id = 1; id < entries_.size(); ++id) {
    size_t slot = entries_[id].hash & mask;
    while (bigger[slot] != 0) slot = (slot + 1) & mask;
    bigger[slot] = static_cast<uint32_t>(id);
  }
  index_.swap(bigger);
}

bool TextTable::find(std::string_view text, uint32_t& id) const {
  if (text.empty()) {
    id = 0;
    return true;
  }
  const uint32_t h = hash_text(text);
  const size_t mask = index_.size() - 1;
  for (size_t slot = h & mask;; slot = (slot + 1) & mask) {
    uint32_t candidate = index_[slot];
    if (candidate == 0) return false;
    const Entry& e = entries_[candidate];
    if (e.hash == h && e.size == text.size() && same_bytes(e.data, text.data(), text.size())) {
      id = candidate;
      return true;
    }
  }
}

uint32_t TextTable::intern(std::string_view text) {
  if (text.empty()) return 0;
  if (text.size() > UINT32_MAX) throw std::length_error("token text longer than 4 GiB");
  const uint32_t h = hash_text(text);
  size_t mask = index_.size() - 1;
  size_t slot = h & mask;
  for (;; slot = (slot + 1) & mask) {
    uint32_t candidate = index_[slot];
    if (candidate == 0) break;
    const Entry& e = entries_[candidate];
    if (e.hash == h && e.size == text.size() && same_bytes(e.data, text.data(), text.size())) return candidate;
  }
  if (entries_.size() >= UINT32_MAX) throw std::length_error("more than 4 billion distinct token texts");
  const uint32_t id = static_cast<uint32_t>(entries_.size());
  entries_.push_back({store(text), static_cast<uint32_t>(text.size()), h});
  // At most half the slots are taken, so probes stay short.
  if (2 * entries_.size() > index_.size()) {
    grow_index();
  } else {
    index_[slot] = id;
  }
  return id;
}

TextTable* TextTable::current_or_null() { return t_current_table; }

TextTable& TextTable::current() {
  if (t_current_table == nullptr) throw std::logic_error("token text used outside any text table");
  return *t_current_table;
}

TextTableScope::TextTableScope(TextTable& table) : previous_(t_current_table) { t_current_table = &table; }
TextTableScope::~TextTableScope() { t_current_table = previous_; }

OwnTextTable::OwnTextTable() : table_(TextTable::current_or_null()) {
  if (table_ == nullptr) {
    owned_ = std::make_unique<TextTable>();
    table_ = owned_.get();
    scope_ = std::make_unique<TextTableScope>(*table_);
  }
}

}  // namespace qarn
