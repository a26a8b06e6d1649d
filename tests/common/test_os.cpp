#include "tests/common/test_os.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

// A file's text with its line ends as "\n".
std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string lines;
  for (size_t i = 0; i < text.size(); ++i) {
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) lines += text[i];
  }
  return lines;
}

#ifdef _WIN32
// One argument of a command line as the C run-time splits it again: quoted, with
// the backslashes before a quotation mark (and before the closing one) doubled.
std::string Quoted(const std::string& argument) {
  std::string quoted = "\"";
  size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(2 * backslashes, '\\');
  return quoted + "\"";
}

HANDLE Inheritable(const std::string& path, bool write) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  // Shared for deleting too: a process the program started (Wine's own) may
  // still hold it when the run is over.
  return CreateFileA(path.empty() ? "NUL" : path.c_str(), write ? GENERIC_WRITE : GENERIC_READ,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                     write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

int Run(const std::string& program, const std::vector<std::string>& arguments, const std::string& input,
        const std::string& folder, const fs::path& out, const fs::path& err, std::string* how) {
  std::string line = Quoted(program);
  for (const std::string& a : arguments) {
    line += ' ';
    line += Quoted(a);
  }
  // Wine now and then fails to start a process with an internal error (1359),
  // a fault of Wine's own process start: a few tries, each said, before that
  // counts. No other failure is tried again.
  PROCESS_INFORMATION process{};
  BOOL started = FALSE;
  for (int attempt = 0; attempt < 3 && !started; ++attempt) {
    if (attempt > 0) {
      std::fprintf(stderr, "note: Wine could not start %s (error %d, ERROR_INTERNAL_ERROR); starting it again\n",
                   program.c_str(), static_cast<int>(ERROR_INTERNAL_ERROR));
    }
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = Inheritable(input, false);
    startup.hStdOutput = Inheritable(out.string(), true);
    startup.hStdError = Inheritable(err.string(), true);
    started = CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                             folder.empty() ? nullptr : folder.c_str(), &startup, &process);
    for (HANDLE h : {startup.hStdInput, startup.hStdOutput, startup.hStdError}) CloseHandle(h);
    if (!started && GetLastError() != ERROR_INTERNAL_ERROR) break;
  }
  if (!started) {
    *how = "could not start: error ";
    *how += std::to_string(GetLastError());
    return -1;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  return static_cast<int>(code);
}
#else
int Run(const std::string& program, const std::vector<std::string>& arguments, const std::string& input,
        const std::string& folder, const fs::path& out, const fs::path& err, std::string* how) {
  std::fflush(nullptr);
  pid_t child = fork();
  if (child == 0) {
    int in = open(input.empty() ? "/dev/null" : input.c_str(), O_RDONLY);
    int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || o < 0 || e < 0 || dup2(in, 0) < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0) _exit(127);
    if (!folder.empty() && chdir(folder.c_str()) != 0) _exit(127);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) {
    *how = "could not start";
    return -1;
  }
  if (WIFSIGNALED(status)) {
    *how = "killed by signal " + std::to_string(WTERMSIG(status));
    return -1;
  }
  return WEXITSTATUS(status);
}
#endif

}  // namespace

std::string MakeScratchFolder(const std::string& prefix) {
  std::random_device random;
  for (;;) {
    fs::path folder = fs::temp_directory_path() / (prefix + std::to_string(random()));
    if (fs::create_directory(folder)) return folder.generic_string() + "/";
  }
}

ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& arguments, const std::string& input,
                      const std::string& folder) {
  // The outputs go through files in a folder that goes when the test program ends.
  static const struct Scratch {
    std::string path = MakeScratchFolder("program-run-");
    ~Scratch() {
      std::error_code ignored;
      fs::remove_all(path, ignored);
    }
  } scratchFolder;
  const std::string& scratch = scratchFolder.path;
  static int runs = 0;
  const fs::path out = scratch + std::to_string(++runs) + ".out", err = scratch + std::to_string(runs) + ".err";
  ProgramRun run{};
  run.status = Run(program, arguments, input, folder, out, err, &run.how);
  run.out = ReadText(out);
  run.err = ReadText(err);
  std::error_code ignored;
  fs::remove(out, ignored);
  fs::remove(err, ignored);
  return run;
}
