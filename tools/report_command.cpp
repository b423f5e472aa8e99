// `qel report`: a recording in, one self-contained HTML page out (report.hpp).
//
// The epochs come from the same chain as `qel solve` (pipeline.hpp), in the three system
// settings at once so that the summary can compare them; the charts show the setting chosen
// with --sys.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli.hpp"
#include "pipeline.hpp"
#include "recording.hpp"
#include "report.hpp"
#include "solution.hpp"

namespace qeltool {

namespace {

// Turns one recording into an HTML report and an exit status. runReport checks its arguments,
// opens input and output, then feeds frame after frame to a Pipeline. When a frame completes an
// epoch, the result goes through a ReportCollector into a ReportData. The page is written once,
// after the reading loop ends, so a recording that breaks off still yields a page from the epochs
// before the break. Messages go to standard error, because standard output may carry the page.
constexpr std::string_view kHelp =
    "Usage: qel report [OPTIONS] RECORDING\n"
    "\n"
    "Solves every epoch of the recording as 'qel solve' does and writes one HTML page about\n"
    "the run, to open in any web browser: it needs no network and no other file (no script;\n"
    "every chart is inline SVG). RECORDING \"-\" reads standard input.\n"
    "\n"
    "The page holds: the run's summary (epochs, fixes, refused\n"
    "solutions, integrity verdicts, satellites used, PDOP and, with a reference point, the\n"
    "mean, RMS, 95th percentile and largest horizontal and vertical errors); the horizontal\n"
    "track (east and north of each fix about the reference point, or about the mean position\n"
    "without one); the east, north and up errors over time (with a reference point); the\n"
    "satellites used and the PDOP over time; the integrity events on the same time axis\n"
    "(RAIM accepted, excluded, refused; solutions refused as implausible or for their PDOP;\n"
    "epochs without a solution); the sky plot of the tracked satellites.\n"
    "\n"
    "Options:\n"
    "  -o, --output FILE   write the page to FILE instead of standard output\n"
    "      --sys SYS       satellites to use: gps, glo or both (default both)\n"
    "      --ref X,Y,Z     known antenna position, Earth-centred WGS-84 in m: the track is\n"
    "                      drawn about it and the errors are reported\n"
    "      --ref-llh LAT,LON,H\n"
    "                      the same as latitude, longitude (degrees) and ellipsoidal height (m)\n"
    "      --leap N        GPS-UTC in seconds, used for every epoch (default: the frames'\n"
    "                      GPS-UTC record, 18 until one comes)\n"
    "  -q, --quiet         no summary line on standard error\n"
    "  -h, --help          show this help and exit\n"
    "\n"
    "Exit status: 0 success, 1 input unreadable or corrupt (the page is still written with the\n"
    "epochs before the damage, and the message gives the byte offset) or output not writable,\n"
    "2 bad arguments, 3 no epoch with a fix (the page is still written).\n";

constexpr int kDefaultLeap = 18;

}  // namespace

// Argument errors return through usageError before openRun is reached, so a mistyped option never
// touches the output path. After that, failures return kExitInput, and kExitNoSolution is left for
// a run that read and wrote everything but got no fix.
int runReport(std::span<const std::string_view> args) {
  std::string outPath, sysText = "both", refText, refLlhText, leapText;
  bool help = false, quiet = false, hasRef = false, hasRefLlh = false, hasLeap = false;
  // The table holds pointers to the locals above, which parseOptions fills in. The has... flags
  // record that an option was given, which the text alone could not show for an empty value.
  const Option options[] = {
      {'o', "output", nullptr, &outPath},
      {0, "sys", nullptr, &sysText},
      {0, "ref", nullptr, &refText, &hasRef},
      {0, "ref-llh", nullptr, &refLlhText, &hasRefLlh},
      {0, "leap", nullptr, &leapText, &hasLeap},
      {'q', "quiet", &quiet},
      {'h', "help", &help},
  };
  std::vector<std::string> operands;
  std::string message;
  if (!parseOptions(args, options, operands, message)) return usageError("report", "report: " + message);
  // Tested before the operand count, so "qel report -h" succeeds without a recording.
  if (help) {
    std::fputs(std::string(kHelp).c_str(), stdout);
    return kExitOk;
  }
  if (operands.size() != 1)
    return usageError("report",
                      operands.empty() ? "report: no recording given" : "report: more than one recording given");
  // Index into both kSettings and kSettingNames: 0 is gps, 1 is glo, 2 is both. The corrections
  // text below relies on the same order.
  std::size_t chosen = 2;
  if (!parseSystems(sysText, chosen))
    return usageError("report", "report: --sys '" + sysText + "': expected gps, glo or both");
  int leap = kDefaultLeap;
  if (hasLeap && !parseLeap(leapText, leap))
    return usageError("report", "report: --leap '" + leapText + "': expected whole seconds 0..255");
  ReportData data;
  if (hasRef && hasRefLlh) return usageError("report", "report: --ref and --ref-llh given together");
  if (hasRef || hasRefLlh) {
    // Exactly one of the two pointers is non-null here, since giving both options was rejected
    // above.
    const std::string bad = parseReferencePoint(hasRef ? &refText : nullptr, hasRef ? nullptr : &refLlhText,
                                                data.info.reference);
    if (!bad.empty()) return usageError("report", "report: " + bad);
    data.info.hasReference = true;
  }
  const std::string& path = operands[0];
  const std::string name = displayName(path);
  // Must come before openRun, which receives the output path: opening the recording for writing
  // could destroy it before it is read.
  if (sameFile(path, outPath))
    return usageError("report", "report: " + outPath + ": output would overwrite the input");

  std::string why;
  FrameStream reader;
  Output out;
  if (!openRun(reader, path, out, outPath, why)) {
    error(why);
    return kExitInput;
  }
  std::unique_ptr<Pipeline> pipe;
  try {
    // The span covers one setting, the chosen one, so its results are at epoch(0) in the loop
    // below, whatever the value of chosen.
    pipe = std::make_unique<Pipeline>(std::span<const int>(&kSettings[chosen], 1), leap, hasLeap, kDefaultMaxPdop,
                                      defaultChain());
  } catch (const std::bad_alloc&) {
    error("out of memory");
    return kExitInput;
  }
  data.info.program = "qel report " + std::string(version());
  data.info.input = name;
  data.info.systems = kSettingNames[chosen];
  data.info.maxPdop = pipe->maxPdop();
  // Fixed text, not derived from the pipeline: a change to the chain's corrections has to be
  // repeated here.
  data.info.corrections = chosen == 0   ? "as qel solve --sys gps: Saastamoinen troposphere, Klobuchar ionosphere"
                          : chosen == 1 ? "as qel solve --sys glo: Saastamoinen troposphere, L1/L2 "
                                          "ionosphere-free ranges where both signals came"
                                        : "as qel solve: Saastamoinen troposphere; GPS Klobuchar ionosphere; "
                                          "GLONASS L1/L2 ionosphere-free ranges where both signals came";

  ReportCollector collect(data);
  while (const std::optional<Frame> frame = reader.next()) {
    ++data.frames;
    // Frames are counted before this test, epochs after it: 100 frames of which 20 make process
    // return true give 100 frames and 20 epochs.
    if (!pipe->process(frame->bytes)) continue;
    data.fixes += pipe->epoch(0).fix ? 1 : 0;
    collect.add(pipe->epoch(0), pipe->tag());
  }
  if (reader.problem()) data.problem = reader.problem()->describe();
  // A read error replaces a problem found in the frames, as the page and the message have room for
  // one cause.
  if (!reader.readError().empty()) data.problem = reader.readError();
  writeReport(out.get(), data);
  // The result is kept rather than returned at once, so the summary and any input problem are
  // still reported first.
  const bool wrote = out.close(why);

  const std::size_t fixes = data.fixes;
  if (!quiet)
    std::fprintf(stderr, "qel: %s: %zu frames, %zu epochs, %zu fixes (%s); report %s\n", name.c_str(), data.frames,
                 data.epochs.size(), fixes, kSettingNames[chosen],
                 outPath.empty() || outPath == "-" ? "on standard output" : ("in " + outPath).c_str());
  if (!data.problem.empty()) error(name + ": " + data.problem);
  if (!wrote) error(why);
  // Comes before the fix count: a damaged recording with 0 fixes returns kExitInput, not
  // kExitNoSolution.
  if (!data.problem.empty() || !wrote) return kExitInput;
  if (fixes == 0) {
    error(name + ": no epoch with a fix (" + std::string(kSettingNames[chosen]) + ")");
    return kExitNoSolution;
  }
  return kExitOk;
}

}  // namespace qeltool
