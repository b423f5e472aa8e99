// Helpers of the end-to-end tests: a scratch directory per test and the qel binary run as a
// user runs it, with its exit status, standard output and standard error.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace e2e {

// A fresh directory under the system's temporary directory, removed with its contents.
class ScratchDir {
 public:
  ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  ~ScratchDir();

  std::filesystem::path path(const std::string& name) const { return dir_ / name; }
  // Writes bytes to a file of the directory and returns its path.
  std::filesystem::path write(const std::string& name, std::span<const std::uint8_t> bytes) const;
  std::filesystem::path write(const std::string& name, const std::string& text) const;

 private:
  std::filesystem::path dir_;
};

struct Result {
  int exitCode = -1;  // -1 when the process did not exit normally (killed by a signal)
  int signal = 0;     // the signal that ended it, or 0
  std::string out;
  std::string err;
};

// Runs the program with the arguments, in the scratch directory (relative paths are its), with
// standard input from stdinFile (or /dev/null when empty), standard output and error captured.
Result run(const std::string& program, const ScratchDir& dir, const std::vector<std::string>& args,
           const std::string& stdinFile = "");

// run() of the qel binary under test.
Result runQel(const ScratchDir& dir, const std::vector<std::string>& args, const std::string& stdinFile = "");

// The qel binary fed through a pipe while it runs, as a receiver's stream feeds it: frames are
// written one at a time, and its standard output is read as it comes. Standard error goes to a
// file of the scratch directory. The process is ended (standard input closed) on destruction.
class LiveQel {
 public:
  LiveQel(const ScratchDir& dir, const std::vector<std::string>& args);
  LiveQel(const LiveQel&) = delete;
  LiveQel& operator=(const LiveQel&) = delete;
  ~LiveQel();

  // Writes bytes to its standard input.
  void write(std::span<const std::uint8_t> bytes);
  // Reads its standard output until what was read contains `text` or the timeout passes;
  // true when it came.
  bool waitFor(const std::string& text, int timeoutMs);
  // Everything read from its standard output so far.
  const std::string& out() const { return out_; }
  // Closes standard input, reads the rest of the output and waits for the exit.
  Result finish();

 private:
  const ScratchDir& dir_;
  int pid_ = -1;
  int in_ = -1;
  int outFd_ = -1;
  std::string out_;
};

// The file's contents.
std::string readFile(const std::filesystem::path& p);

// Lines of a text, without their newlines.
std::vector<std::string> lines(const std::string& text);

// Names each case of a parameterised test after its `name` member.
struct CaseName {
  template <class ParamInfo>
  std::string operator()(const ParamInfo& p) const {
    return p.param.name;
  }
};

}  // namespace e2e
