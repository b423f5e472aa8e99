// What the subcommands of the qel host share: exit codes, the command table, option parsing,
// messages and the output stream.
#pragma once

#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qeltool {

// Exit codes of every subcommand.
enum ExitCode : int {
  kExitOk = 0,
  kExitInput = 1,       // input unreadable or corrupt, or output not writable
  kExitUsage = 2,       // bad arguments
  kExitNoSolution = 3,  // the input was read but gave no result (solving subcommands)
};

// One subcommand: `qel NAME ARGS...`. run() gets the arguments after NAME and returns an
// exit code; it prints its own help for -h/--help.
struct Command {
  std::string_view name;
  std::string_view summary;  // one line for `qel --help`
  int (*run)(std::span<const std::string_view> args);
};

// The subcommands, in the order `qel --help` lists them.
std::span<const Command> commands();

// The version of the host and the library it was built with.
std::string_view version();

// "qel: " + message + newline on stderr.
void error(const std::string& message);
// As error(), then "Try 'qel CMD --help'." ; returns kExitUsage.
int usageError(std::string_view command, const std::string& message);

// A command-line option of a subcommand. Exactly one of flag and value is set: a flag option
// takes no argument, a value option takes one (`-o FILE`, `-oFILE`, `--output FILE`,
// `--output=FILE`).
struct Option {
  char shortName;              // 0 when the option has no short form
  std::string_view longName;   // without the leading "--"
  bool* flag = nullptr;
  std::string* value = nullptr;
  bool* given = nullptr;       // when set, becomes true once a value option is given (even as "")
  int* count = nullptr;        // when set, counts how often the option came (flag or value)
};

// Splits args into options and operands. "--" ends the options; "-" alone is an operand.
// Returns false with message set on an unknown option or a missing option argument.
bool parseOptions(std::span<const std::string_view> args, std::span<const Option> options,
                  std::vector<std::string>& operands, std::string& message);

// Where a subcommand writes its data: standard output, or the file of -o.
class Output {
 public:
  Output() = default;
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;
  ~Output();

  // Opens path for writing ("" or "-" is standard output). Returns false with message set.
  bool open(const std::string& path, std::string& message);
  std::FILE* get() const { return file_; }
  // Flushes and closes; returns false with message set when anything written was lost.
  bool close(std::string& message);

 private:
  std::FILE* file_ = stdout;
  std::string name_ = "stdout";
  bool owned_ = false;
};

class FrameStream;

// Opens the recording path to read frame by frame and the output outPath to write ("" or "-"
// is standard output), as every command that reads a recording does. Returns false with
// message set to what to report: "NAME: cannot open: ..." for the recording, the output's own
// reason otherwise.
bool openRun(FrameStream& reader, const std::string& path, Output& out, const std::string& outPath,
             std::string& message);

// True when the two paths name the same existing file (so writing one destroys the other).
bool sameFile(const std::string& a, const std::string& b);

// Three comma-separated finite numbers ("1.5,-2,3e6"), nothing else.
bool parseTriple(const std::string& text, double (&v)[3]);
// Height above or below the WGS-84 ellipsoid beyond which a reference point is refused: an
// antenna of this host's users is on the ground, in an aircraft or on a balloon, never in
// orbit, and a point farther off is a typing slip (a missing digit, a swapped sign).
inline constexpr double kMaxReferenceHeight = 100.0e3;  // m

// The point of --ref X,Y,Z (Earth-centred, m) or --ref-llh LAT,LON,H (degrees, degrees, m
// above the ellipsoid), WGS-84, as Earth-centred coordinates into xyz: exactly one of the two
// texts is given, the other is null. Returns an empty string, or what is wrong with the text
// ("--ref '1,2': expected X,Y,Z in m"); a point more than kMaxReferenceHeight from the
// ellipsoid is refused as not near the Earth's surface.
std::string parseReferencePoint(const std::string* ref, const std::string* refLlh, double (&xyz)[3]);
// The current time as RINEX's PGM / RUN BY / DATE gives a file's creation: "yyyymmdd hhmmss UTC".
std::string rinexCreationTime();
// The last component of a path ("dir/a.rnx" -> "a.rnx").
std::string baseName(const std::string& path);
// GPS - UTC in whole seconds, 0..255.
bool parseLeap(const std::string& text, int& leap);

}  // namespace qeltool
