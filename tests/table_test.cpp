// The shared object as the host sees it: its two exported symbols, the
// metadata blob, every word of the macro table, the handle counters, the
// entries reached through the table, and the build identity's computation.

#include <dlfcn.h>
#include <elf.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "support/bridge/abi.h"
#include "support/bridge/codec.h"

namespace {

namespace fs = std::filesystem;

// ---- Reading the ELF file ------------------------------------------------------

std::vector<char> read_file(const fs::path& path) {
  // A file that cannot be opened gives an empty vector, with no error here. In defined_symbols the
  // header lookup then returns null and the test fails there.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Views `count` objects of type T at a byte offset of the loaded file, or gives null when they
// would run past its end. The pointer refers into `file`, so the vector has to outlive it and must
// not be resized.
template <class T>
const T* at(const std::vector<char>& file, uint64_t offset, uint64_t count = 1) {
  // The offset is tested first so that the subtraction cannot wrap, and dividing the remaining
  // bytes avoids the overflow that `count * sizeof(T)` could have with a huge count. In a 100-byte
  // file at offset 64, 36 bytes remain: one 24-byte Elf64_Sym fits, and a count of 2 gives null.
  if (offset > file.size() || count > (file.size() - offset) / sizeof(T)) return nullptr;
  return reinterpret_cast<const T*>(file.data() + offset);
}

// The names of the symbols that sections of `type` (SHT_DYNSYM or SHT_SYMTAB)
// define; undefined and unnamed symbols are left out.
std::set<std::string> defined_symbols(const std::vector<char>& file, uint32_t type) {
  std::set<std::string> names;
  const auto* eh = at<Elf64_Ehdr>(file, 0);
  // The null test has to come first, since a file shorter than the header gives no `e_ident` to
  // compare.
  if (eh == nullptr || std::memcmp(eh->e_ident, ELFMAG, SELFMAG) != 0 || eh->e_ident[EI_CLASS] != ELFCLASS64) {
    ADD_FAILURE() << "not a 64-bit ELF file";
    return names;
  }
  const auto* sections = at<Elf64_Shdr>(file, eh->e_shoff, eh->e_shnum);
  // A section table that reaches past the end of the file gives an empty set without a failure of
  // its own.
  if (sections == nullptr) return names;
  for (int i = 0; i < eh->e_shnum; ++i) {
    const Elf64_Shdr& sh = sections[i];
    // For a symbol table, `sh_link` is the index of the section that holds its names, so it is
    // bounded before it is used as an index on the next line.
    if (sh.sh_type != type || sh.sh_link >= eh->e_shnum) continue;
    const Elf64_Shdr& strtab = sections[sh.sh_link];
    const auto* syms = at<Elf64_Sym>(file, sh.sh_offset, sh.sh_size / sizeof(Elf64_Sym));
    const char* strings = at<char>(file, strtab.sh_offset, strtab.sh_size);
    if (syms == nullptr || strings == nullptr) continue;
    for (size_t s = 0; s < sh.sh_size / sizeof(Elf64_Sym); ++s) {
      // The name offset is kept below the string table's size, so the remaining length computed
      // for strnlen cannot wrap around.
      if (syms[s].st_shndx == SHN_UNDEF || syms[s].st_name >= strtab.sh_size) continue;
      // The length limit ends a name at the section's end even when no NUL follows it.
      std::string name(strings + syms[s].st_name, strnlen(strings + syms[s].st_name, strtab.sh_size - syms[s].st_name));
      if (!name.empty()) names.insert(name);
    }
  }
  return names;
}

// ---- The loaded library --------------------------------------------------------

class LoadedLibrary : public testing::Test {
 protected:
  // Runs once for the suite. A failed ASSERT only leaves this function, so `table_` stays null,
  // and SetUp checks it before a test body can dereference it.
  static void SetUpTestSuite() {
    // RTLD_NOW resolves every symbol while loading, so an unresolved one fails here and not in a
    // later call. RTLD_LOCAL keeps the library's symbols out of global lookup, so they are reached
    // through `handle_`.
    handle_ = dlopen(QARN_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle_, nullptr) << dlerror();
    metadata_ = static_cast<const QarnMetadata*>(dlsym(handle_, QARN_METADATA_SYMBOL));
    ASSERT_NE(metadata_, nullptr);
    // The table's symbol name ends in the build identity, so the metadata must be found first. The
    // identity is taken as exactly 32 characters, without relying on a terminator.
    table_name_ = QARN_TABLE_SYMBOL_PREFIX + std::string(metadata_->build_identity, 32);
    table_ = static_cast<const QarnMacroTable*>(dlsym(handle_, table_name_.c_str()));
    ASSERT_NE(table_, nullptr) << table_name_;
  }
  static void TearDownTestSuite() {
    // `handle_` is null when dlopen failed. After the close, `metadata_` and `table_` still hold
    // their old addresses, so nothing may read through them.
    if (handle_) dlclose(handle_);
  }
  void SetUp() override { ASSERT_NE(table_, nullptr); }

  // Table words carry addresses as integers. The view refers to the library's own memory and takes
  // its end from `len`, not from a NUL.
  static std::string_view text(uint64_t ptr, uint64_t len) { return {reinterpret_cast<const char*>(ptr), len}; }
  // There is no bounds check: `entry` must be below `entry_count`.
  static const uint64_t* words(size_t entry) { return table_->first_entry[entry].words; }

  // These are static because gtest builds a new fixture object for each test, while the library is
  // loaded once for them all.
  static inline void* handle_ = nullptr;
  static inline const QarnMetadata* metadata_ = nullptr;
  static inline std::string table_name_;
  static inline const QarnMacroTable* table_ = nullptr;
};

TEST_F(LoadedLibrary, MetadataNamesTheLibraryAndItsIdentity) {
  EXPECT_EQ(std::string_view(metadata_->magic, 8), "QARNMETA");
  EXPECT_EQ(metadata_->format_version, 1u);
  std::string_view identity(metadata_->build_identity, 32);
  // The search gives npos only when all 32 characters are lowercase hex digits. An uppercase `A`
  // would give its position and fail.
  EXPECT_EQ(identity.find_first_not_of("0123456789abcdef"), std::string_view::npos) << identity;
  EXPECT_EQ(std::string_view(metadata_->library_name.ptr, metadata_->library_name.len), "qarn_macros");
  EXPECT_EQ(std::string_view(metadata_->library_version.ptr, metadata_->library_version.len), "0.1.0");
}

TEST_F(LoadedLibrary, ExportsExactlyTheTableAndTheMetadata) {
  std::vector<char> file = read_file(QARN_LIBRARY_PATH);
  // Comparing whole sets catches an extra export as well as a missing one.
  EXPECT_EQ(defined_symbols(file, SHT_DYNSYM), (std::set<std::string>{table_name_, QARN_METADATA_SYMBOL}));
  // No dynamic initialiser of ours: the compiler names each one _GLOBAL__sub_I_<file>.
  for (const std::string& name : defined_symbols(file, SHT_SYMTAB)) {
    // With a start position of 0, rfind can match only at the beginning of the name, so a result
    // of 0 means the prefix is there.
    EXPECT_NE(name.rfind("_GLOBAL__sub_I", 0), 0u) << name;
  }
}

struct ExpectedEntry {
  uint64_t kind;
  std::string_view name;
  std::vector<std::string_view> helpers;
};

// Must stay above kExpectedTable, whose rows copy it: variables of one source file are initialised
// in order of definition.
const std::vector<std::string_view> kNone;
// Row i is compared with table entry i, so the order matters. A new macro needs its row at the
// same position as its entry.
const ExpectedEntry kExpectedTable[] = {
    {QARN_ENTRY_FUNCTION, "qarn_queries", kNone},
    {QARN_ENTRY_FUNCTION, "symbols", kNone},
    {QARN_ENTRY_DERIVE, "HashStable", {"stable_hasher"}},
    {QARN_ENTRY_DERIVE, "HashStable_Generic", {"stable_hasher"}},
    {QARN_ENTRY_DERIVE, "Decodable", kNone},
    {QARN_ENTRY_DERIVE, "Encodable", kNone},
    {QARN_ENTRY_DERIVE, "TyDecodable", kNone},
    {QARN_ENTRY_DERIVE, "TyEncodable", kNone},
    {QARN_ENTRY_DERIVE, "MetadataDecodable", kNone},
    {QARN_ENTRY_DERIVE, "MetadataEncodable", kNone},
    {QARN_ENTRY_DERIVE, "TypeFoldable", {"type_foldable"}},
    {QARN_ENTRY_DERIVE, "Lift", {"lift"}},
    {QARN_ENTRY_DERIVE, "SessionDiagnostic",
     {"message", "lint", "error", "label", "suggestion", "suggestion_short", "suggestion_hidden",
      "suggestion_verbose"}},
};

// The three code pointers of an entry: counters_getter, run_function, entry.
struct CodePointers {
  uint64_t counters_getter, run_function, entry_function;
};

// A derive entry keeps its helper list in words 3 and 4, which moves the three pointers to words 5
// to 7. In a function entry they sit in words 3 to 5, and words 6 and 7 are zero.
CodePointers code_pointers(const uint64_t* w) {
  return w[0] == QARN_ENTRY_DERIVE ? CodePointers{w[5], w[6], w[7]} : CodePointers{w[3], w[4], w[5]};
}

TEST_F(LoadedLibrary, TableHoldsTheThirteenEntriesWordForWord) {
  // This has to be fatal, because the loop below reads as many entries as there are expected rows.
  ASSERT_EQ(table_->entry_count, std::size(kExpectedTable));
  ASSERT_EQ(reinterpret_cast<uintptr_t>(table_->first_entry) % 8, 0u);
  const CodePointers first = code_pointers(words(0));
  std::set<uint64_t> entry_functions;
  for (size_t i = 0; i < std::size(kExpectedTable); ++i) {
    const ExpectedEntry& want = kExpectedTable[i];
    const uint64_t* w = words(i);
    SCOPED_TRACE("entry " + std::to_string(i) + " " + std::string(want.name));
    // Comparing the full 64-bit word also covers the padding: on a little-endian machine a stray 1
    // in byte 4 would add 4294967296 to the kind.
    EXPECT_EQ(w[0], want.kind) << "32-bit kind followed by four zero bytes";
    ASSERT_NE(w[1], 0u);
    EXPECT_EQ(text(w[1], w[2]), want.name);
    EXPECT_EQ(std::memchr(reinterpret_cast<const void*>(w[1]), 0, w[2]), nullptr);
    if (want.kind == QARN_ENTRY_DERIVE) {
      ASSERT_NE(w[3], 0u) << "helper attributes point somewhere even when there are none";
      EXPECT_EQ(w[3] % alignof(QarnName), 0u);
      // Fatal as well, since the loop below reads one helper from the table for each expected one.
      ASSERT_EQ(w[4], want.helpers.size());
      const auto* helpers = reinterpret_cast<const QarnName*>(w[3]);
      for (size_t h = 0; h < want.helpers.size(); ++h) {
        ASSERT_NE(helpers[h].ptr, nullptr);
        EXPECT_EQ(std::string_view(helpers[h].ptr, helpers[h].len), want.helpers[h]);
        EXPECT_EQ(std::memchr(helpers[h].ptr, 0, helpers[h].len), nullptr);
      }
    } else {
      EXPECT_EQ(w[6], 0u);
      EXPECT_EQ(w[7], 0u);
    }
    CodePointers code = code_pointers(w);
    EXPECT_NE(code.counters_getter, 0u);
    EXPECT_NE(code.run_function, 0u);
    EXPECT_NE(code.entry_function, 0u);
    EXPECT_EQ(code.counters_getter, first.counters_getter);
    EXPECT_EQ(code.run_function, first.run_function);
    entry_functions.insert(code.entry_function);
  }
  // A set drops duplicates, so two macros sharing an entry function would leave 12 addresses
  // instead of 13.
  EXPECT_EQ(entry_functions.size(), std::size(kExpectedTable)) << "every macro has its own entry function";
}

TEST_F(LoadedLibrary, HandleCountersAllStartAtOne) {
  // Entry 0 can stand for the whole table here, since the table test requires the same getter
  // address in each entry.
  auto getter = reinterpret_cast<QarnCountersGetter>(code_pointers(words(0)).counters_getter);
  QarnHandleCounters* counters = getter();
  ASSERT_NE(counters, nullptr);
  EXPECT_EQ(getter(), counters) << "one record for the whole library";
  for (uint64_t c : counters->counters) EXPECT_EQ(c, 1u);
}

// A bridge whose one input stream is `struct S;` and that records the failure
// message.
struct MinimalHost {
  std::string failure;
  bool has_failure = false;
  std::vector<uint8_t> input = encoded_unit_struct();

  static std::vector<uint8_t> encoded_unit_struct() {
    std::vector<uint8_t> bytes;
    qarn::encode_stream(qarn::TokenStream({qarn::Ident{"struct", {1}}, qarn::Ident{"S", {2}},
                                           qarn::Punct{';', qarn::Spacing::Alone, {3}}}),
                        bytes);
    return bytes;
  }

  // The callbacks capture nothing, so they convert to plain function pointers and reach this
  // object through `host`. The bridge therefore must not outlive the MinimalHost that made it.
  QarnHostBridge bridge() {
    QarnHostBridge b{};
    b.abi_version = QARN_BRIDGE_ABI_VERSION;
    b.host = this;
    b.call_site = 1;
    b.input = 1;
    b.stream_read = [](void* h, uint32_t handle, QarnBufferSink sink, void* ctx) {
      // Handle 1 is the value given as `input` above. Any other handle gets a nonzero result and
      // the sink is not called.
      if (handle != 1) return 1;
      const std::vector<uint8_t>& input = static_cast<MinimalHost*>(h)->input;
      sink(ctx, input.data(), input.size());
      return 0;
    };
    // The bytes of a created stream are dropped and each one gets handle 2, so tests on this host
    // can judge the status of a run but not the tokens it produced.
    b.stream_create = [](void*, const uint8_t*, size_t) -> uint32_t { return 2; };
    b.span_join = [](void*, uint32_t, uint32_t) -> uint32_t { return 0; };
    b.diagnostic_emit = [](void*, const uint8_t*, size_t) {};
    b.failure_message = [](void* h, const char* text, size_t len) {
      auto& self = *static_cast<MinimalHost*>(h);
      // The text is copied by length, so it remains readable after the callback has returned.
      self.failure.assign(text, len);
      self.has_failure = true;
    };
    return b;
  }
};

// Generators that refuse `struct S;` with a stop of their own; every other
// entry expands it (an error for the function-like macros, a unit struct for
// a derive).
const std::map<std::string, std::string> kStopsOnUnitStruct = {{"Lift", "expected `<`"}};

TEST_F(LoadedLibrary, EveryEntryRunsItsGeneratorThroughTheTable) {
  for (size_t i = 0; i < table_->entry_count; ++i) {
    CodePointers code = code_pointers(words(i));
    // A new host for each entry keeps one entry's failure message from showing up in the next
    // one's checks.
    MinimalHost host;
    QarnHostBridge bridge = host.bridge();
    // The run function is the same for the whole table; the entry function passed along with the
    // bridge selects the macro.
    QarnRunResult r = reinterpret_cast<QarnRunFn>(code.run_function)(
        &bridge, reinterpret_cast<QarnEntryFn>(code.entry_function));
    std::string name(kExpectedTable[i].name);
    if (auto refusal = kStopsOnUnitStruct.find(name); refusal != kStopsOnUnitStruct.end()) {
      EXPECT_EQ(r.status, QARN_RUN_FAILED) << name;
      EXPECT_EQ(host.failure, refusal->second) << name;
      continue;
    }
    // `struct S;` is an error for the function-like macros and a unit struct
    // for a derive: either way the expansion comes back as tokens.
    EXPECT_EQ(r.status, QARN_RUN_OK) << name << ": " << host.failure;
  }
}

// ---- The build identity ----------------------------------------------------------

// Runs the identity script over the files of `root` and returns the identity
// it writes.
std::string identity_of(const fs::path& root, const std::string& settings) {
  // The temporary stream is destroyed at the end of this statement, which closes the file before
  // cmake reads it.
  std::ofstream(root / "settings.txt") << settings;
  std::ofstream list(root / "sources.txt");
  for (const auto& entry : fs::recursive_directory_iterator(root / "src")) list << entry.path().string() << "\n";
  // `list` is still in scope when the command runs, so without this close its last lines could
  // remain in the buffer.
  list.close();
  fs::path header = root / "identity.h";
  // cmake needs the -D definitions ahead of -P for the script to see them.
  std::string command = "cmake -DSOURCE_DIR=" + root.string() + " -DSOURCES_FILE=" + (root / "sources.txt").string() +
                        " -DSETTINGS_FILE=" + (root / "settings.txt").string() + " -DVERSION=0.1.0 -DOUTPUT=" +
                        header.string() + " -P " QARN_SOURCE_DIR "/cmake/build_identity.cmake";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  std::ifstream in(header);
  std::string line;
  while (std::getline(in, line)) {
    const std::string prefix = "#define QARN_BUILD_IDENTITY \"";
    // Taking 32 characters after the prefix leaves out the closing quote. If no line matches, the
    // empty result fails the size check on `base`.
    if (line.rfind(prefix, 0) == 0) return line.substr(prefix.size(), 32);
  }
  return "";
}

TEST(BuildIdentity, DependsOnExactlyTheSourcesAndTheSettings) {
  // The process id keeps test processes that run at the same time out of each other's directory.
  fs::path root = fs::temp_directory_path() / ("qarn_identity_" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "src");
  std::ofstream(root / "src" / "a.cpp") << "int a;\n";
  std::ofstream(root / "src" / "b.h") << "int b();\n";

  std::string base = identity_of(root, "g++ 12 Release -O2");
  EXPECT_EQ(base.size(), 32u);
  EXPECT_EQ(base.find_first_not_of("0123456789abcdef"), std::string::npos) << base;
  EXPECT_EQ(identity_of(root, "g++ 12 Release -O2"), base) << "same sources and settings";
  EXPECT_NE(identity_of(root, "g++ 12 Debug -O0"), base) << "other settings";

  std::ofstream(root / "src" / "a.cpp") << "int a = 1;\n";
  std::string edited = identity_of(root, "g++ 12 Release -O2");
  EXPECT_NE(edited, base) << "edited source";

  // The new file is empty, so joined file contents alone would not change. The identity has to
  // depend on the list of files too.
  std::ofstream(root / "src" / "c.cpp") << "";
  EXPECT_NE(identity_of(root, "g++ 12 Release -O2"), edited) << "added source";
  fs::remove_all(root);
}

}  // namespace
