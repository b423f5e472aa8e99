// Helpers of the end-to-end tests; see harness.hpp.
#include "harness.hpp"

#include <fcntl.h>
#include <poll.h>
#include <csignal>
#include <chrono>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

// Starts command-line programs as child processes with a temporary directory as their working
// directory, and gathers exit code or signal, standard output and standard error. run sends both
// outputs to files there and reads them back once the child has ended. LiveQel instead holds pipes
// to the child's input and output, so a test can alternate write and waitFor while it runs, then
// call finish. Both forms truncate the same .stderr file, so runs sharing a directory overwrite
// each other's error text.
extern char** environ;

namespace e2e {

ScratchDir::ScratchDir() {
  // mkdtemp replaces the six trailing X characters in place, so the template must be a writable
  // string, and it holds the real name only after the call.
  std::string tmpl = (std::filesystem::temp_directory_path() / "qel-e2e-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("cannot create a scratch directory");
  dir_ = tmpl;
}

ScratchDir::~ScratchDir() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

std::filesystem::path ScratchDir::write(const std::string& name, std::span<const std::uint8_t> bytes) const {
  const std::filesystem::path p = path(name);
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // A failed open is caught here too, because the stream stays in its failed state through the
  // write.
  if (!f) throw std::runtime_error("cannot write " + p.string());
  return p;
}

std::filesystem::path ScratchDir::write(const std::string& name, const std::string& text) const {
  return write(name, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::string readFile(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// A final newline adds no empty entry: "a\nb\n" gives two lines, "a\n\nb" gives three, and empty
// text gives none.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream s(text);
  for (std::string line; std::getline(s, line);) out.push_back(line);
  return out;
}

Result runQel(const ScratchDir& dir, const std::vector<std::string>& args, const std::string& stdinFile) {
  return run(QEL_CLI_PATH, dir, args, stdinFile);
}

Result run(const std::string& program, const ScratchDir& dir, const std::vector<std::string>& args,
           const std::string& stdinFile) {
  const std::string outPath = dir.path(".stdout").string();
  const std::string errPath = dir.path(".stderr").string();
  const std::string inPath = stdinFile.empty() ? "/dev/null" : stdinFile;

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // File actions run in the order they were added, so a relative stdinFile is resolved before the
  // change of directory below, against the test's own working directory.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, inPath.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Relative paths in the arguments, and so in the messages, are the scratch directory's.
  const std::string cwd = dir.path(".").string();
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());

  std::vector<std::string> argvStore;
  argvStore.push_back(program);
  argvStore.insert(argvStore.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers refer to the strings inside argvStore, so it must be complete first: a later
  // push_back could move them.
  for (std::string& a : argvStore) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = 0;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + program);

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) throw std::runtime_error("lost the qel process");
  }
  Result r;
  // A normal exit with 3 sets exitCode to 3; death by SIGKILL sets signal to 9 and leaves exitCode
  // at its default.
  if (WIFEXITED(status)) r.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
  r.out = readFile(outPath);
  r.err = readFile(errPath);
  return r;
}

LiveQel::LiveQel(const ScratchDir& dir, const std::vector<std::string>& args) : dir_(dir) {
  // A process that ends early makes a write fail rather than end the test.
  std::signal(SIGPIPE, SIG_IGN);
  int inPipe[2], outPipe[2];
  // Close-on-exec keeps the parent's pipe ends out of the child, which would otherwise hold its
  // own input open and never see its end. The dup2 copies don't inherit the flag.
  if (::pipe2(inPipe, O_CLOEXEC) != 0 || ::pipe2(outPipe, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
  const std::string errPath = dir.path(".stderr").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, inPipe[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const std::string cwd = dir.path(".").string();
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  std::vector<std::string> argvStore = {QEL_CLI_PATH};
  argvStore.insert(argvStore.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argvStore) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, QEL_CLI_PATH, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(inPipe[0]);
  ::close(outPipe[1]);
  // The parent keeps just these two ends. Were its copy of the child's output end still open,
  // reads would never report end of file.
  in_ = inPipe[1];
  outFd_ = outPipe[0];
  if (rc != 0) throw std::runtime_error("cannot start qel");
  pid_ = pid;
}

LiveQel::~LiveQel() {
  if (pid_ > 0) finish();
}

// A pipe may accept only part of the data: if 4096 of 10000 bytes go through, the next round
// resumes at offset 4096.
void LiveQel::write(std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(in_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("the qel process stopped reading");
    done += static_cast<std::size_t>(n);
  }
}

// Searches everything received so far and consumes nothing, so text that arrived before the call
// matches at once, as does text split across two reads.
bool LiveQel::waitFor(const std::string& text, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (out_.find(text) == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || outFd_ < 0) return false;
    pollfd p{outFd_, POLLIN, 0};
    // A timeout or an interrupted poll goes back to the loop head, where the remaining time
    // decides whether to give up.
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buf[4096];
    const ssize_t n = ::read(outFd_, buf, sizeof buf);
    if (n <= 0) {
      ::close(outFd_);
      // The -1 tells later waitFor calls and finish that there is nothing left to read.
      outFd_ = -1;
      return out_.find(text) != std::string::npos;
    }
    out_.append(buf, static_cast<std::size_t>(n));
  }
  return true;
}

// The order matters: closing the input lets a child that reads to the end stop, and draining the
// output before waitpid frees one blocked on a full pipe. A second call returns the same output
// but no exit status.
Result LiveQel::finish() {
  Result r;
  if (in_ >= 0) ::close(in_);
  in_ = -1;
  while (outFd_ >= 0) {
    char buf[4096];
    const ssize_t n = ::read(outFd_, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(outFd_);
      outFd_ = -1;
    } else {
      out_.append(buf, static_cast<std::size_t>(n));
    }
  }
  int status = 0;
  if (pid_ > 0) {
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    // Once reaped, the process id may be reused by the system, so it must not be waited for again;
    // this also stops the destructor from repeating the work.
    pid_ = -1;
    if (WIFEXITED(status)) r.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
  }
  r.out = out_;
  r.err = readFile(dir_.path(".stderr"));
  return r;
}

}  // namespace e2e
