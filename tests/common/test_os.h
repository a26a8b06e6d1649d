// What the tests need of the operating system, with a POSIX and a Windows branch:
// a scratch folder of their own and running a program of the build.
#pragma once

#include <string>
#include <vector>

// A new empty folder under the system's temporary folder, its name starting with
// `prefix`; its path, ending in "/".
std::string MakeScratchFolder(const std::string& prefix);

// How a program run ended: its exit status (-1 when it could not start or was
// killed, which `how` then tells) and its standard output and error, whose line
// ends read "\n" on every system.
struct ProgramRun {
  int status;
  std::string out, err;
  std::string how;  // empty after a plain exit
};
// Runs `program` with `arguments` (each passed as it is, blanks and all),
// standard input from the file `input` (none when empty), in the folder `folder`
// (the current one when empty), and waits for it.
ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const std::string& input = "", const std::string& folder = "");
