// qel: the command-line host of the library. `qel COMMAND [ARGS...]`; see `qel --help`.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "cli.hpp"
#include "commands.hpp"

namespace qeltool {

namespace {

// Both the help listing and the dispatch in main walk this table, so a new row is enough to make a
// command listed and runnable. Rows print in this order, and the first exact name match wins, so
// names must stay unique.
constexpr Command kCommands[] = {
    {"solve", "compute a position, clock, PDOP and velocity for every epoch of a recording", runSolve},
    {"dump", "print every frame of a recording as the library unpacks it", runDump},
    {"compose", "compose a 1 Hz recording from RINEX observations and navigation data", runCompose},
    {"sky", "predict the satellites visible over hours from a recording's almanacs, with a sky plot", runSky},
    {"convert", "write a recording's observations and ephemerides as RINEX 3.04 files", runConvert},
    {"report", "solve a recording and write one self-contained HTML page of charts about the run", runReport},
};

void printHelp(std::FILE* out) {
  std::fprintf(out,
               "Usage: qel COMMAND [OPTIONS] [ARGS]\n"
               "       qel --help | --version\n"
               "\n"
               "Host of the qel GPS + GLONASS processing library. A recording is a file of\n"
               "receiver frames written back to back, each delimited by its own length field.\n"
               "\n"
               "Commands:\n");
  for (const Command& c : kCommands) {
    // %s needs a null-terminated string, which these copies supply.
    const std::string name(c.name);
    const std::string summary(c.summary);
    // Names are padded to ten columns: "convert" gets three spaces of padding, then the separating
    // one. A name over ten characters would push its summary out of line.
    std::fprintf(out, "  %-10s %s\n", name.c_str(), summary.c_str());
  }
  std::fprintf(out,
               "\n"
               "'qel COMMAND --help' describes a command. Data goes to standard output (or -o FILE),\n"
               "messages to standard error.\n"
               "\n"
               "Exit status: 0 success, 1 input unreadable or corrupt, 2 bad arguments,\n"
               "3 no solution (commands that solve).\n");
}

}  // namespace

// The span refers to an array with static storage, so callers may keep it.
std::span<const Command> commands() { return kCommands; }

}  // namespace qeltool

int main(int argc, char** argv) {
  using namespace qeltool;
  // With argc 0 both ends are argv, giving an empty list instead of a range that starts past its
  // end.
  const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (args.empty()) {
    printHelp(stderr);
    return kExitUsage;
  }
  const std::string_view first = args[0];
  if (first == "-h" || first == "--help" || first == "help") {
    // Only the word "help" takes a command name; `qel --help sky` prints the general help.
    if (first == "help" && args.size() > 1) {
      // `qel help CMD` is `qel CMD --help`.
      for (const Command& c : commands()) {
        if (c.name == args[1]) {
          const std::string_view helpArg[] = {"--help"};
          return c.run(std::span<const std::string_view>(helpArg));
        }
      }
      return usageError("", "unknown command '" + std::string(args[1]) + "'");
    }
    printHelp(stdout);
    return kExitOk;
  }
  if (first == "-V" || first == "--version") {
    const std::string v(version());
    std::printf("qel %s\n", v.c_str());
    return kExitOk;
  }
  // The command's own name is dropped: `qel dump a.bin` calls runDump with just "a.bin", and its
  // result becomes the exit status.
  for (const Command& c : commands())
    if (c.name == first) return c.run(std::span(args).subspan(1));
  if (first.starts_with("-")) return usageError("", "unknown option '" + std::string(first) + "'");
  return usageError("", "unknown command '" + std::string(first) + "'");
}
