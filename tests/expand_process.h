// Runs the built qarn-expand as a child process, for the CLI and golden-file
// tests.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace qarn::testing {

struct ProcessResult {
  int exit_code = -1;  // -1 when the child did not exit normally
  std::string out;
  std::string err;
};

inline std::string read_all(std::FILE* f) {
  std::string text;
  std::rewind(f);
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
  return text;
}

// Runs qarn-expand with `args` in `cwd` (when not empty), `stdin_text` on its
// standard input; standard output and error go to temporary files so that
// neither can block the other.
inline ProcessResult run_expand(const std::vector<std::string>& args, const std::string& cwd = "",
                                const std::string& stdin_text = "") {
  using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;
  File in(std::tmpfile(), std::fclose), out(std::tmpfile(), std::fclose), err(std::tmpfile(), std::fclose);
  ProcessResult result;
  if (!in || !out || !err) return result;
  std::fwrite(stdin_text.data(), 1, stdin_text.size(), in.get());
  std::fflush(in.get());
  std::rewind(in.get());

  std::vector<std::string> argv_text{QARN_EXPAND_PATH};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    if ((!cwd.empty() && chdir(cwd.c_str()) != 0) || dup2(fileno(in.get()), 0) < 0 ||
        dup2(fileno(out.get()), 1) < 0 || dup2(fileno(err.get()), 2) < 0) {
      _exit(127);
    }
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return result;
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  result.out = read_all(out.get());
  result.err = read_all(err.get());
  return result;
}

}  // namespace qarn::testing
