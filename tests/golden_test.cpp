// File-based expansion cases: every tests/golden/<group>/<case>.src is run
// through qarn-expand --emit=expansions, and its output and standard error
// are compared with <case>.expanded and <case>.stderr beside it (see
// tests/golden/README.md for the format).

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string_view>
#include <sstream>
#include <string>
#include <vector>

#include "support/tokens/lexer.h"
#include "support/tokens/tokens.h"
#include "tests/expand_process.h"

namespace qarn {
namespace {

namespace fs = std::filesystem;

const fs::path kGoldenDir = fs::path(QARN_TEST_DATA_DIR) / "golden";
// A line that starts with this text opens a new section in split_sections, so a body cannot hold
// such a line itself.
constexpr std::string_view kHeaderPrefix = "// expansion of ";

// The .src files of every group, as strings (gtest cannot print paths).
std::vector<std::string> find_cases() {
  std::vector<std::string> cases;
  // A missing directory gives an empty list, where directory_iterator would throw while gtest is
  // still collecting the cases.
  if (!fs::is_directory(kGoldenDir)) return cases;
  for (const auto& group : fs::directory_iterator(kGoldenDir)) {
    // Files directly in golden/, such as its README.md, are passed over, and groups are not
    // searched recursively.
    if (!group.is_directory()) continue;
    for (const auto& file : fs::directory_iterator(group.path())) {
      if (file.path().extension() == ".src") cases.push_back(file.path().string());
    }
  }
  // directory_iterator has no specified order; sorting keeps the test order the same from one
  // machine to the next.
  std::sort(cases.begin(), cases.end());
  return cases;
}

// Gives nullopt if the file cannot be opened, but an empty string for an empty file. The test
// relies on the difference: no .expanded file means no comparison, an empty one means that no
// expansions are expected.
std::optional<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Blank lines at the end are dropped and inner ones kept: "a\n\nb\n\n" gives "a", "", "b".
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

// A line diff of `want` and `got` ("-" expected only, "+" actual only),
// through their longest common subsequence.
std::string line_diff(const std::vector<std::string>& want, const std::vector<std::string>& got) {
  const size_t n = want.size(), m = got.size();
  // common[i][j] is the length of the longest common subsequence of want from i on and got from j
  // on. The extra row and column stay 0 as the base case, and filling from the end lets the walk
  // below run forwards.
  std::vector<std::vector<size_t>> common(n + 1, std::vector<size_t>(m + 1, 0));
  for (size_t i = n; i-- > 0;) {
    for (size_t j = m; j-- > 0;) {
      common[i][j] = want[i] == got[j] ? common[i + 1][j + 1] + 1 : std::max(common[i + 1][j], common[i][j + 1]);
    }
  }
  std::string diff;
  size_t i = 0, j = 0;
  while (i < n || j < m) {
    // On a tie the actual line goes first: want {a, b} against got {a, c} prints "  a", "+ c", "-
    // b". Testing i == n before the table lookup keeps i + 1 within its rows.
    if (i < n && j < m && want[i] == got[j]) {
      diff += "  " + want[i++] + "\n";
      ++j;
    } else if (j < m && (i == n || common[i][j + 1] >= common[i + 1][j])) {
      diff += "+ " + got[j++] + "\n";
    } else {
      diff += "- " + want[i++] + "\n";
    }
  }
  return diff;
}

// One expansion of the output: its header line and the text after it.
struct Section {
  std::string header;
  std::string body;
};

// The text before the first header (normally empty) is a section without
// header.
std::vector<Section> split_sections(const std::string& text) {
  // Starting with one section without a header gives sections.back() a target for lines that
  // precede the first header.
  std::vector<Section> sections(1);
  for (const std::string& line : split_lines(text)) {
    if (line.starts_with(kHeaderPrefix)) sections.push_back({line, ""});
    else sections.back().body += line + "\n";
  }
  if (split_lines(sections.front().body).empty()) sections.erase(sections.begin());
  return sections;
}

// All tokens get the same span, so position cannot make two streams differ. The line and column in
// `error` count from the start of `text`, which is a section's body and not the whole file.
bool lex_text(const std::string& text, TokenStream& out, std::string& error) {
  UniformSpan spans(Span{1});
  LexError e;
  if (lex(text, spans, out, e)) return true;
  error = std::to_string(e.line) + ":" + std::to_string(e.column) + ": " + e.message;
  return false;
}

// Compares sections one by one: headers as text, bodies as tokens.
void expect_same_expansions(const std::string& expected, const std::string& actual) {
  std::vector<Section> want = split_sections(expected), got = split_sections(actual);
  // Sections are paired by index up to the longer list, so one extra expansion in the middle also
  // shifts the pairs after it.
  for (size_t i = 0; i < std::max(want.size(), got.size()); ++i) {
    if (i >= want.size()) {
      ADD_FAILURE() << "unexpected expansion:\n" << got[i].header << "\n" << got[i].body;
      continue;
    }
    if (i >= got.size()) {
      ADD_FAILURE() << "missing expansion:\n" << want[i].header << "\n" << want[i].body;
      continue;
    }
    EXPECT_EQ(want[i].header, got[i].header) << "expansion " << i + 1;
    TokenStream want_tokens, got_tokens;
    std::string error;
    if (!lex_text(want[i].body, want_tokens, error)) {
      ADD_FAILURE() << "the expected text of " << want[i].header << " does not lex: " << error;
      continue;
    }
    // Unlike the failures above, which go on to the next section, this one leaves the function and
    // later sections are not compared.
    ASSERT_TRUE(lex_text(got[i].body, got_tokens, error)) << "qarn-expand printed text that does not lex: " << error;
    EXPECT_TRUE(syntax_equal(want_tokens, got_tokens))
        << "tokens differ in " << want[i].header << "\n--- expected\n" << want[i].body << "--- actual\n" << got[i].body;
  }
}

// Source and caret lines of a diagnostic ("   12 | text", "      |   ^^^").
bool is_snippet_line(std::string_view line) {
  size_t bar = line.find(" |");
  if (bar == std::string_view::npos) return false;
  std::string_view gutter = line.substr(0, bar);
  // On a caret line the gutter is all spaces and find_first_not_of gives npos; min turns that into
  // the full size, and the empty gutter then counts as numbered.
  gutter.remove_prefix(std::min(gutter.size(), gutter.find_first_not_of(' ')));
  bool numbered = gutter.find_first_not_of("0123456789") == std::string_view::npos;
  return numbered && (line.size() == bar + 2 || line[bar + 2] == ' ');
}

// Applied to both sides, so an expected .stderr may leave out the source and caret lines, and
// their layout is not tested here.
std::vector<std::string> diagnostic_lines(const std::string& text) {
  std::vector<std::string> lines = split_lines(text);
  std::erase_if(lines, is_snippet_line);
  return lines;
}

bool has_error(const std::vector<std::string>& lines) {
  return std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
    return l.find(": error: ") != std::string::npos || l.starts_with("error: ");
  });
}

class GoldenTest : public ::testing::TestWithParam<std::string> {};

TEST_P(GoldenTest, MatchesExpectedOutput) {
  const fs::path source = GetParam();
  testing::ProcessResult r =
      testing::run_expand({"--emit=expansions", source.filename().string()}, source.parent_path().string());

  // Without a .stderr file the case expects no diagnostics.
  std::vector<std::string> want_err = diagnostic_lines(read_file(fs::path(source).replace_extension(".stderr")).value_or(""));
  std::vector<std::string> got_err = diagnostic_lines(r.err);
  // Compares with == inside EXPECT_TRUE so that a failure shows the line diff instead of two whole
  // vectors.
  EXPECT_TRUE(want_err == got_err) << "standard error differs (- expected, + actual):\n"
                                    << line_diff(want_err, got_err) << "--- standard error in full:\n" << r.err;
  // The exit code follows from the expected diagnostics: 1 if one of them is an error, 0 if there
  // are none or only others such as warnings.
  EXPECT_EQ(r.exit_code, has_error(want_err) ? 1 : 0) << r.err;

  if (auto expanded = read_file(fs::path(source).replace_extension(".expanded"))) {
    expect_same_expansions(*expanded, r.out);
  }
}

// gtest accepts only letters, digits and underscores here, so hash/two-fields.src becomes
// hash_two_fields. Names must be unique: a-b.src and a_b.src in one group would clash.
std::string case_name(const ::testing::TestParamInfo<std::string>& info) {
  fs::path path = info.param;
  std::string name = path.parent_path().filename().string() + "_" + path.stem().string();
  std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
  return name;
}

INSTANTIATE_TEST_SUITE_P(Golden, GoldenTest, ::testing::ValuesIn(find_cases()), case_name);
// Without this, gtest reports a failure when find_cases returns nothing.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(GoldenTest);

}  // namespace
}  // namespace qarn
