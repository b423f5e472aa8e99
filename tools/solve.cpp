// `qel solve`: a recording in, one navigation solution per epoch out.
//
// Every frame goes through the library's chain (pipeline.hpp) in the system setting chosen
// with --sys. Positions are written in WGS-84 (the library's PZ-90 solutions
// are shifted as its coordinate service shifts GPS satellites), times in UTC.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "cli.hpp"
#include "pipeline.hpp"
#include "qel.h"
#include "qelsim/rinex.hpp"
#include "recording.hpp"
#include "solution.hpp"
#include "solution_format.hpp"
#include "timefmt.hpp"

namespace qeltool {

namespace {

// Checks the command line into one SolveConfig and runs each recording through a chain under it.
// runSolve hands a single recording to solveRecording with standard error for its messages; with
// several recordings or -j it calls solveMany, which settles the output names before a thread
// starts and gives each solveRecording call a .summary file and a RunCounts slot. Each run has its
// own reader, pipeline, writer and statistics; the threads share only the read-only config, the
// recording index, the mutex and the result slots. Within a run the writer takes its header, then
// the epochs, then the footer, and the output is closed last, because only then does a lost write
// show.
constexpr std::string_view kHelp =
    "Usage: qel solve [OPTIONS] RECORDING\n"
    "       qel solve [OPTIONS] [-j N] -o DIR RECORDING...\n"
    "\n"
    "Computes the receiver's position, clock offset, PDOP and velocity at every epoch of the\n"
    "recording with the library: frame converter, satellite coordinates (corrected for the\n"
    "troposphere and, for GPS, the broadcast ionosphere from the second fix on), navigation\n"
    "solution. RECORDING \"-\" reads standard input as the frames come (a receiver's serial\n"
    "port or a network stream piped in): each epoch is written and flushed as soon as its\n"
    "frame is complete.\n"
    "\n"
    "Several recordings (or -j) are solved side by side, each with handles of its own, on N\n"
    "threads: each recording's solutions go to DIR/NAME.EXT (NAME its file name without the\n"
    "extension, EXT the format's: pos, csv, nmea, json) and the summary it would print alone\n"
    "to DIR/NAME.summary; standard error gets one line per recording as it finishes and a\n"
    "total with the epochs per second.\n"
    "\n"
    "Options:\n"
    "  -o, --output FILE   write the solutions to FILE instead of standard output; with\n"
    "                      several recordings a directory DIR (made when missing)\n"
    "  -j, --jobs N        recordings solved at the same time, 1 to 256 (default: the\n"
    "                      machine's cores)\n"
    "  -f, --format FMT    pos (default: text table with '%' header lines), csv, nmea\n"
    "                      (GGA, RMC, GSA, GSV) or json (gpsd-style TPV and SKY objects)\n"
    "      --sys SYS       satellites to use: gps, glo or both (default both)\n"
    "      --ref X,Y,Z     known antenna position, Earth-centred WGS-84 in m: errors are\n"
    "                      reported per epoch and in the summary (within 100 km of the\n"
    "                      ellipsoid)\n"
    "      --ref-llh LAT,LON,H\n"
    "                      the same as latitude, longitude (degrees) and ellipsoidal height (m)\n"
    "      --start TIME    first epoch to write, UTC: YYYY-MM-DDTHH:MM:SS or\n"
    "                      \"YYYY/MM/DD HH:MM:SS\", with a fraction of the second and a\n"
    "                      closing Z as the outputs write them (2023-06-14T10:05:09.000Z)\n"
    "      --end TIME      last epoch to write, UTC, same forms\n"
    "      --leap N        GPS-UTC in seconds, used for every epoch (default: the frames'\n"
    "                      GPS-UTC record, 18 until one comes)\n"
    "      --iono NAV      GPS ionosphere coefficients (Klobuchar) from the RINEX navigation\n"
    "                      file NAV (its header, or its ION records), used while no satellite\n"
    "                      of the recording has delivered its own (subframe 4 page 18, sent\n"
    "                      by all satellites once every 12.5 minutes)\n"
    "      --max-pdop P    refuse a solution whose PDOP is above P (default 30; 0: no limit):\n"
    "                      it is written as an epoch without a fix (pos: a '%' line with its\n"
    "                      PDOP and satellites, csv: a row with fix 0 and no position, NMEA\n"
    "                      and JSON: no fix), counted apart in the summary, and never used as\n"
    "                      the reference point of the next epochs' corrections\n"
    "      --strict        stop at the first damaged place of the recording (exit 1) instead\n"
    "                      of skipping to the next good frame\n"
    "\n"
    "Stages of the chain (default: --raim and the plausibility checks, nothing else; see the\n"
    "README's measurements for what each stage does to the positions):\n"
    "      --plain         the plain chain: converter, coordinates and solver, without\n"
    "                      integrity monitoring or plausibility checks (stages given as well\n"
    "                      are added to it)\n"
    "      --mask DEG      withdraw satellites below DEG degrees of elevation (0 to 90, as the\n"
    "                      frames' headers give it) before the coordinates\n"
    "      --min-track N   withdraw satellites tracked for fewer than N consecutive epochs\n"
    "                      (0 to 3600; 0: none)\n"
    "      --smooth        smooth the GLONASS pseudoranges (the library's observation filter)\n"
    "      --raim          integrity monitoring (default): fault detection and exclusion on\n"
    "                      each solution, then the satellites' 30-epoch residual windows; a\n"
    "                      solution no subset passes is refused (no fix)\n"
    "      --no-raim       no integrity monitoring\n"
    "      --max-speed V   m/s (default 100): integrity monitoring accepts no solution this\n"
    "                      fast, and a fix faster than V (Doppler velocity, or its distance from\n"
    "                      the last accepted fix over the time since) is refused as implausible;\n"
    "                      so is a height outside -500 m .. 100 km and a time that does not advance\n"
    "      --filter        filter the positions and clock offset (the library's Kalman filter)\n"
    "      --static        the receiver stands still: average its positions (the library's\n"
    "                      static averager); a solution farther than 30 m from the average, or\n"
    "                      moving faster than 1 m/s, is refused\n"
    "      --static-start X,Y,Z\n"
    "                      start point of the average, Earth-centred WGS-84, m (default: the\n"
    "                      first accepted fix)\n"
    "      --static-epochs N\n"
    "                      epochs over which the new epochs' weight falls to its final value\n"
    "                      (1 to 999999999, default 300)\n"
    "      --static-weight W\n"
    "                      final weight of a new epoch, above 0 and at most 1 (default 0.01)\n"
    "      --static-pdop P largest PDOP averaged, whole number 0 to 99 (default 10); a solution\n"
    "                      above it is refused\n"
    "  -v, --verbose       one diagnostic line per epoch on standard error\n"
    "  -q, --quiet         no progress and no summary on standard error (not with -v)\n"
    "  -h, --help          show this help and exit\n"
    "\n"
    "A damaged stretch of the recording (a length field that does not delimit a frame, a\n"
    "0x0C frame whose satellite blocks do not fill it exactly) is skipped up to the next\n"
    "0x0C frame that is laid out exactly, is later than the last good one and is followed\n"
    "by another such frame or the end; a line on standard error gives the skipped byte\n"
    "range and why, and the summary counts them.\n"
    "\n"
    "Standard error shows a progress bar when it is a terminal and the solutions do not go to\n"
    "that terminal too, and at the end a summary: epochs read, epochs with a fix, solutions\n"
    "refused for their PDOP, solutions refused by integrity monitoring or as implausible and\n"
    "epochs with an excluded satellite, mean satellites used, median PDOP and, with --ref,\n"
    "mean, RMS and 95th percentile of the horizontal error and of the vertical error's\n"
    "magnitude |up|; refused solutions count in none of them but their own.\n"
    "\n"
    "Exit status: 0 success (damage skipped included), 1 input unreadable or corrupt (the\n"
    "message gives the byte offset; with --strict, any damage), 2 bad arguments,\n"
    "3 no epoch with a fix (refused solutions are none).\n";

// Starting GPS-UTC count in seconds. Without --leap it holds until the recording's own GPS-UTC
// record arrives; with --leap the given number replaces it for the whole run.
constexpr int kDefaultLeap = 18;

// A plain decimal number (digits, at most one point): --max-pdop, --mask, --max-speed,
// --static-weight.
bool parseDecimal(const std::string& text, double& limit) {
  // The character check keeps out what strtod would otherwise take: signs, exponents, hexadecimal,
  // "inf" and "nan". A limit that passes is therefore never negative.
  if (text.empty() || text.find_first_not_of("0123456789.") != std::string::npos) return false;
  // Two points, or a point alone, are refused here; ".5" and "5." still pass.
  if (text.find('.') != text.rfind('.') || text == ".") return false;
  char* end = nullptr;
  // strtod sets errno only on a range error and never clears it, so an old ERANGE would make a
  // good number fail.
  errno = 0;
  const double v = std::strtod(text.c_str(), &end);
  // A long row of digits can overflow to infinity, which ERANGE and isfinite catch. The caller's
  // value is assigned only after every test, so a refused text leaves the default in place.
  if (*end != '\0' || errno == ERANGE || !std::isfinite(v)) return false;
  limit = v;
  return true;
}

// A whole number lo..hi (digits only).
bool parseCount(const std::string& text, unsigned long lo, unsigned long hi, unsigned& value) {
  // Ten digits at most make 9999999999, which fits 64 bits, so strtoull cannot overflow and needs
  // no errno check. Leading zeros count towards the length: "0000000005" is 5, while the same with
  // one more zero is refused.
  if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  const unsigned long long v = std::strtoull(text.c_str(), nullptr, 10);
  if (v < lo || v > hi) return false;
  // The cast loses nothing as long as hi fits an unsigned int; the largest bound used here is
  // 999999999.
  value = static_cast<unsigned>(v);
  return true;
}

// "30", "2.5": the limit as the user would write it.
std::string limitText(double limit) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", limit);
  return buf;
}

// Median of a list (sorted in place); 0 for none.
double median(std::vector<double>& v) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  // For 5 values m is 2, the middle one; for 4 values m is 2 as well and the result is the mean of
  // elements 1 and 2.
  const std::size_t m = v.size() / 2;
  return v.size() % 2 == 1 ? v[m] : 0.5 * (v[m - 1] + v[m]);
}

// A solution refused for its PDOP alone (neither integrity monitoring nor a plausibility check).
bool pdopRefused(const SolutionEpoch& e) {
  // The cause is found by elimination: a refused epoch that neither of the other two checks claims
  // must have failed the PDOP limit. A new kind of refusal has to be excluded here too, or it
  // would be counted as a PDOP refusal.
  return e.refused && e.raim != RaimVerdict::kRefused && e.implausible == Implausible::kNone;
}

// Short cause for the verbose line. It expects a refused epoch, since one without a cause of its
// own falls through to "pdop". Integrity monitoring is tested first, so its verdict is the one
// named if a plausibility cause is set as well.
const char* refusalText(const SolutionEpoch& e) {
  if (e.raim == RaimVerdict::kRefused) return "raim";
  switch (e.implausible) {
    case Implausible::kHeight: return "implausible height";
    case Implausible::kTime: return "time not advancing";
    case Implausible::kSpeed: return "implausible speed";
    case Implausible::kMoved: return "moved while static";
    case Implausible::kNone: break;
  }
  return "pdop";
}

// "G05 R12": the satellites integrity monitoring excluded.
std::string satelliteList(const SolutionEpoch& e) {
  std::string out;
  for (const SatelliteKey& k : e.raimExcluded) {
    char buf[8];
    // The separator is written only once something stands before it, so the list has no blank at
    // either end. Numbers are padded to two digits: GLONASS 3 after GPS 5 gives "G05 R03".
    std::snprintf(buf, sizeof buf, "%s%c%02d", out.empty() ? "" : " ", k.system == kSysGlonass ? 'R' : 'G', k.number);
    out += buf;
  }
  return out;
}

// Mean, root mean square and 95th percentile of a list of errors, in the unit of its values; all
// three stay 0 for an empty list.
struct ErrorStats {
  double mean = 0.0, rms = 0.0, p95 = 0.0;
};

// Takes its list by value because the percentile needs it sorted, and the caller's order is left
// as it was.
ErrorStats statsOf(std::vector<double> v) {
  ErrorStats s;
  if (v.empty()) return s;
  double sum = 0.0, sq = 0.0;
  for (double x : v) sum += x, sq += x * x;
  s.mean = sum / static_cast<double>(v.size());
  s.rms = std::sqrt(sq / static_cast<double>(v.size()));
  std::sort(v.begin(), v.end());
  // Nearest-rank percentile: the smallest value that at least 95 % of the list does not exceed.
  // For 30 values 0.95 * 30 is 28.5, rounded up to rank 29, index 28; for one value the rank is 1,
  // index 0. The early return for an empty list keeps the index from going below 0.
  s.p95 = v[static_cast<std::size_t>(std::ceil(0.95 * static_cast<double>(v.size()))) - 1];
  return s;
}

// Progress on a terminal: a bar over the recording's bytes, redrawn at most 100 times, with
// the frame count.
class Progress {
 public:
  // A total of 0 means the size is not known, as for a pipe. The bar is then switched off, which
  // also keeps update from dividing by zero.
  Progress(bool on, std::size_t totalBytes) : on_(on && totalBytes > 0), total_(totalBytes) {}
  // Clears the bar for a message line; the next update draws it again.
  void interrupt() {
    if (!on_) return;
    done();
    // 101 is a percentage that cannot occur, so the next update differs from it and draws the bar
    // again, even if the percentage has not moved.
    last_ = 101;
  }
  void update(std::size_t bytesDone, std::size_t frames) {
    if (!on_) return;
    // Bytes beyond the total are cut to it, so the bar stops at 100 % if the input grows while it
    // is read.
    const std::size_t pct = (bytesDone < total_ ? bytesDone : total_) * 100 / total_;
    // Most frames leave the whole percentage unchanged and cost no terminal output. At the end of
    // the input the bar is drawn regardless, so that the last frame count is shown.
    if (pct == last_ && bytesDone < total_) return;
    last_ = pct;
    // The bar is 30 characters wide: 50 % gives 15 marks, 99 % gives 29, and only 100 % fills it.
    const std::size_t filled = pct * 30 / 100;
    std::fprintf(stderr, "\r[%-30s] %3zu%%  %zu frames", std::string(filled, '#').c_str(), pct, frames);
    std::fflush(stderr);
  }
  void done() {
    // Overwrites the line with 70 blanks and returns to its start. The bar's text takes 46 columns
    // plus the digits of the frame count, so the blanks cover it.
    if (on_) std::fprintf(stderr, "\r%*s\r", 70, "");
  }

 private:
  bool on_;
  std::size_t total_;
  // Percentage last drawn; the impossible 101 makes the first update draw.
  std::size_t last_ = 101;
};

// What one run of the chain is asked to do, as the options say it.
struct SolveConfig {
  // The defaults here match a run without options, except for chain, which runSolve sets from
  // defaultChain or, with --plain, from an empty ChainOptions.
  SolutionFormat format = SolutionFormat::Pos;
  std::size_t chosen = 2;  // index into kSettings
  int leap = kDefaultLeap;
  // Tells a count the user gave from the default one: with it set, leap applies to every epoch;
  // otherwise the frames' own record may replace it.
  bool hasLeap = false;
  double maxPdop = kDefaultMaxPdop;
  ChainOptions chain;
  SolutionRunInfo info;  // the reference point; the rest is filled per recording
  // First and last UTC second to write, both included; an empty optional leaves that side open.
  std::optional<std::int64_t> startUtc, endUtc;
  std::string ionoPath;
  bool strict = false, verbose = false, quiet = false;
};

// What a run read and solved, for the lines of a run over several recordings.
struct RunCounts {
  // Counts frames read, epochs inside the --start/--end window and, of those, epochs with a fix.
  // They stay 0 when a run ends before its first frame, for example because a file cannot be
  // opened.
  std::size_t frames = 0, epochs = 0, fixes = 0;
};

// One recording through the chain: its solutions to outPath (standard output for "" or "-"),
// its messages and closing summary to diag. interactive: a progress bar may be drawn (one
// recording, standard error a terminal). Returns the exit status of the run.
int solveRecording(const SolveConfig& config, const std::string& path, const std::string& outPath, std::FILE* diag,
                   bool interactive, RunCounts* result) {
  const SolutionFormat format = config.format;
  const std::size_t chosen = config.chosen;
  const int leap = config.leap;
  const bool hasLeap = config.hasLeap;
  const double maxPdop = config.maxPdop;
  const ChainOptions& chain = config.chain;
  const std::string& ionoPath = config.ionoPath;
  const bool strict = config.strict, verbose = config.verbose, quiet = config.quiet;
  const std::optional<std::int64_t>& startUtc = config.startUtc;
  const std::optional<std::int64_t>& endUtc = config.endUtc;
  // A copy, because the input name, stages and corrections are filled in below, while config is
  // shared by all threads of a run over several recordings.
  SolutionRunInfo info = config.info;
  const std::string name = displayName(path);
  // Hides the function of the same name on purpose: messages must go to diag, which is the
  // recording's own .summary file when several are solved.
  const auto error = [diag](const std::string& message) { std::fprintf(diag, "qel: %s\n", message.c_str()); };
  std::string why;
  // Frame by frame: memory stays one frame whatever the recording's length.
  FrameStream reader;
  // Without --strict the reader skips damage and carries on; with it the first damaged place ends
  // the reading and comes back through problem().
  reader.setResync(!strict);
  Output out;
  if (!openRun(reader, path, out, outPath, why)) {
    error(why);
    return kExitInput;
  }

  std::unique_ptr<Pipeline> pipe;
  try {
    // Only the setting written: the others' solutions would be thrown away.
    pipe = std::make_unique<Pipeline>(std::span<const int>(&kSettings[chosen], 1), leap, hasLeap, maxPdop, chain);
    // Only NMEA (GSV) and JSON (SKY) list the satellites in view, so only they ask the pipeline
    // for those details.
    pipe->setSkyDetails(format == SolutionFormat::Nmea || format == SolutionFormat::Json);
  } catch (const std::bad_alloc&) {
    error("out of memory");
    return kExitInput;
  }
  // The file is read whatever --sys says, so an unusable one ends a GLONASS-only run as well. In a
  // run over several recordings each recording reads it anew.
  if (!ionoPath.empty()) {
    std::optional<qelsim::KlobucharParameters> k;
    try {
      k = qelsim::readRinexNavigation(ionoPath).klobuchar;
    } catch (const std::exception& ex) {
      error(std::string("solve: --iono: ") + ex.what());
      return kExitInput;
    }
    if (!k) {
      error("solve: --iono: " + ionoPath + ": no GPS ionosphere coefficients (GPSA/GPSB, ION ALPHA/BETA or ION records)");
      return kExitInput;
    }
    double alpha[4], beta[4];
    for (int i = 0; i < 4; ++i) alpha[i] = k->alpha[i], beta[i] = k->beta[i];
    // Must come before the first frame: these coefficients stand in only until a satellite of the
    // recording delivers its own.
    pipe->seedIonosphere(alpha, beta);
  }
  std::unique_ptr<SolutionWriter> writer = makeSolutionWriter(format, out.get());
  info.program = "qel solve " + std::string(version());
  info.input = name;
  info.systems = kSettingNames[chosen];
  // Taken from the pipeline rather than from config, so the header states the limit the chain
  // really applies.
  info.maxPdop = pipe->maxPdop();
  info.stages = chainDescription(chain);
  info.raim = chain.raim;
  // chosen is the index behind --sys: 0 GPS, 1 GLONASS, 2 both. This expression settles the texts
  // for 1 and 2; the test after it replaces the text for 0.
  info.corrections = chosen == 1 ? "Saastamoinen troposphere; no ionosphere model (L1/L2 ionosphere-free "
                                   "pseudorange where both GLONASS signals came)"
                                 : "broadcast ionosphere (Klobuchar, GPS), Saastamoinen troposphere; GLONASS: "
                                   "ionosphere-free L1/L2 pseudorange where both signals came";
  if (chosen == 0) info.corrections = "broadcast ionosphere (Klobuchar), Saastamoinen troposphere";
  // Left out for GLONASS alone, where GPS ionosphere coefficients correct nothing.
  if (!ionoPath.empty() && chosen != 1)
    info.corrections += "; GPS ionosphere coefficients from " + displayName(ionoPath) +
                        " until the recording's own page 18";
  writer->header(info);
  // Input that comes as it is written (a pipe, a terminal, a socket): every epoch goes out at
  // once, as a receiver's would.
  const bool live = reader.sizeHint() == 0;
  // Sends the header out at once, so that a reader of the stream sees it before the first epoch
  // arrives, which may take a while.
  if (live) std::fflush(out.get());

  std::size_t epochs = 0, written = 0;
  std::size_t fixes = 0, refused = 0;
  // The output setting's refusals by integrity monitoring and as implausible (by Implausible),
  // its epochs with an excluded satellite, and its fixes integrity monitoring could not check.
  std::size_t raimRefused = 0, raimExcluded = 0, unchecked = 0, implausible[5] = {};
  // Sum over epochs with a fix only, as are the lists below, so refused solutions affect neither
  // the means nor the median. The lists grow by one number per fix.
  double usedSum = 0.0;
  std::vector<double> pdops, horizontal, vertical;
  // The bar is drawn with carriage returns on its own line: on a terminal that shows the
  // solutions too it would run into them.
  const bool toTerminal = (outPath.empty() || outPath == "-") && isatty(STDOUT_FILENO) != 0;
  Progress progress(interactive && !quiet && !verbose && !toTerminal && isatty(STDERR_FILENO) != 0, reader.sizeHint());
  // Reports the stretch skipped on the way to the frame just read. The bar is wiped first, or the
  // message would be appended to it.
  const auto reportSkip = [&] {
    if (!reader.lastSkip()) return;
    progress.interrupt();
    error(name + ": " + reader.lastSkip()->describe());
  };
  std::size_t framesDone = 0;
  SolutionEpoch e;
  // The reference's local frame, for the errors' east, north and up.
  double refLat = 0.0, refLon = 0.0, refHeight = 0.0;
  // Computed once, since the reference stays put; every epoch's error is turned into east, north
  // and up at this same latitude and longitude.
  if (info.hasReference) ecefToGeodetic(info.reference, refLat, refLon, refHeight);
  while (const std::optional<Frame> frame = reader.next()) {
    reportSkip();
    ++framesDone;
    // Offset plus length is the frame's end in the file, so skipped bytes count as progress too.
    progress.update(frame->offset + frame->bytes.size(), framesDone);
    // A frame that completes no epoch still counts in framesDone, which is why the summary may
    // show more frames than epochs.
    if (!pipe->process(frame->bytes)) continue;
    // Taking off the epoch's own leap count puts it on the UTC scale of startUtc and endUtc. With
    // GPS second 1000000018 and 18 leap seconds, utc is 1000000000.
    const std::int64_t utc = pipe->gpsSeconds() - pipe->leapSeconds();
    // The window is applied after process, so epochs before --start have already passed through
    // the chain and its filters, windows and ionosphere data carry on from them. Testing the time
    // before processing would change the first positions written.
    if (startUtc && utc < *startUtc) continue;
    // Goes on instead of stopping: the rest of the recording is still read, so later damage is
    // reported and the frame count covers the whole input.
    if (endUtc && utc > *endUtc) continue;
    ++epochs;
    // Index 0 because the pipeline was built with a single setting, whichever --sys chose. The
    // assignment replaces the whole epoch, so no error from the previous one is carried over.
    e = pipe->epoch(0);
    fixes += e.fix ? 1 : 0;
    refused += pdopRefused(e) ? 1 : 0;
    if (e.refused && e.raim == RaimVerdict::kRefused) ++raimRefused;
    // Indexed by the enum's value: the summary reads 1 as height, 2 as time, 3 as speed and 4 as
    // moved while static. Refusals with no plausibility cause land in another slot that is never
    // printed.
    if (e.refused) ++implausible[static_cast<int>(e.implausible)];
    if (e.fix && e.raim == RaimVerdict::kExcluded) ++raimExcluded;
    // Counted only when integrity monitoring is on; without it the verdict would say nothing about
    // whether there were enough satellites.
    if (e.fix && chain.raim && e.raim == RaimVerdict::kNotRun) ++unchecked;
    if (e.fix) {
      usedSum += e.usedGps + e.usedGlonass;
      pdops.push_back(e.pdop);
      if (info.hasReference) {
        // Difference in Earth-centred axes, in metres, which ecefToEnu turns into east, north and
        // up at the reference. An error of 3 m east and 4 m north then enters the horizontal list
        // as 5 m.
        const double d[3] = {e.ecef[0] - info.reference[0], e.ecef[1] - info.reference[1],
                             e.ecef[2] - info.reference[2]};
        ecefToEnu(refLat, refLon, d, e.errorEnu);
        e.hasError = true;
        horizontal.push_back(std::hypot(e.errorEnu[0], e.errorEnu[1]));
        // The magnitude is kept so that errors of +2 m and -2 m average to 2 m and not to 0; the
        // sign survives in errorEnu for the epoch's own output.
        vertical.push_back(std::fabs(e.errorEnu[2]));
      }
    }
    if (verbose) {
      // The line is built in pieces and closed by the newline at the end. Epochs are numbered
      // within the --start/--end window, so the first one written is 1.
      std::fprintf(diag, "qel: epoch %zu gps-sec %lld listed %zu  fix %d", epochs,
                   static_cast<long long>(pipe->gpsSeconds()), e.satellites.size(), e.fix ? 1 : 0);
      if (e.fix) std::fprintf(diag, "  used %d+%d pdop %.1f", e.usedGps, e.usedGlonass, e.pdop);
      if (pdopRefused(e))
        std::fprintf(diag, "  refused: used %d+%d pdop %.1f > %s", e.usedGps, e.usedGlonass, e.pdop,
                     limitText(pipe->maxPdop()).c_str());
      else if (e.refused)
        std::fprintf(diag, "  refused: %s", refusalText(e));
      if (e.fix && e.raim == RaimVerdict::kExcluded) std::fprintf(diag, "  raim excluded %s", satelliteList(e).c_str());
      if (e.hasError)
        std::fprintf(diag, "  err e %.2f n %.2f u %.2f", e.errorEnu[0], e.errorEnu[1], e.errorEnu[2]);
      std::fputc('\n', diag);
    }
    // Called for refused epochs and those without a fix as well; how they look is the format's
    // business. It must follow the error computation, because the writer reads errorEnu and
    // hasError from the epoch.
    writer->epoch(e);
    if (live) std::fflush(out.get());
    ++written;
  }
  // The loop body does not run when the reader reaches the end, so damage in the recording's last
  // stretch is reported here.
  reportSkip();
  progress.done();
  writer->footer();
  // Buffered output may fail only when it is flushed, so the result is kept and decides the exit
  // status below. The footer has to be written before this, and why must stay untouched until it
  // is printed.
  const bool wrote = out.close(why);

  const std::optional<Problem>& problem = reader.problem();
  // The summary is printed even when the reading broke off, and covers what was solved up to that
  // point. -q drops it but not the error messages that follow.
  if (!quiet) {
    std::fprintf(diag, "qel: %s: %zu frames, %zu epochs; fix %zu (%s)\n", name.c_str(), framesDone, epochs, fixes,
                 kSettingNames[chosen]);
    if (pipe->maxPdop() > 0.0)
      std::fprintf(diag, "qel: refused for PDOP > %s: %zu\n", limitText(pipe->maxPdop()).c_str(), refused);
    if (chain.raim)
      std::fprintf(diag, "qel: raim (%s): refused %zu, fixes with a satellite excluded %zu, fixes unchecked "
                           "(fewer than 6 satellites) %zu\n",
                   kSettingNames[chosen], raimRefused, raimExcluded, unchecked);
    // The static averager refuses solutions of its own, so its count is shown even when the
    // plausibility checks are off.
    if (chain.plausibility || chain.filter == PositionFilter::kStatic)
      std::fprintf(diag, "qel: refused as implausible (%s): height %zu, time not advancing %zu, speed > %s m/s %zu%s\n",
                   kSettingNames[chosen], implausible[1], implausible[2], limitText(chain.maxSpeed).c_str(),
                   implausible[3],
                   chain.filter == PositionFilter::kStatic ? (", moved while static " + std::to_string(implausible[4])).c_str() : "");
    // Guards the division: with no fix there is no mean to give.
    if (fixes > 0) {
      const double meanUsed = usedSum / static_cast<double>(fixes);
      std::fprintf(diag, "qel: mean satellites used %.1f, median PDOP %.1f\n", meanUsed, median(pdops));
    }
    if (info.hasReference && !horizontal.empty()) {
      const ErrorStats h = statsOf(horizontal), u = statsOf(vertical);
      std::fprintf(diag, "qel: error vs reference (m): horizontal mean %.2f rms %.2f 95%% %.2f; "
                           "vertical |up| mean %.2f rms %.2f 95%% %.2f\n",
                   h.mean, h.rms, h.p95, u.mean, u.rms, u.p95);
    }
    if (reader.skips() > 0)
      std::fprintf(diag, "qel: damaged stretches skipped: %zu, %zu bytes\n", reader.skips(), reader.skippedBytes());
  }
  // Filled in before the failure returns below, so a recording that breaks off halfway still adds
  // its solved epochs to the total.
  if (result != nullptr) {
    result->frames = framesDone;
    result->epochs = epochs;
    result->fixes = fixes;
  }
  // These conditions are independent, so each one that holds is reported before the single failure
  // status is returned. They come before the test for fixes: unreadable input or lost output
  // outranks a run without a fix.
  if (problem) error(name + ": " + problem->describe());
  if (!reader.readError().empty()) error(name + ": " + reader.readError());
  if (!wrote) error(why);
  if (problem || !reader.readError().empty() || !wrote) return kExitInput;
  // Reached when the reader reported no problem and yet found nothing to solve, such as a file of
  // another kind skipped from end to end. It counts as bad input, not as a run without a fix.
  if (framesDone == 0) {
    error(name + ": no frame in the recording: all " + std::to_string(reader.skippedBytes()) + " bytes skipped");
    return kExitInput;
  }
  if (fixes == 0) {
    // The message names the refusals so that a limit set too tight can be told from a recording
    // that never gave a solution.
    std::string noFix = name + ": no epoch with a fix (" + std::string(kSettingNames[chosen]) + ")";
    if (refused > 0)
      noFix += ": " + std::to_string(refused) + " solutions refused for PDOP > " +
               limitText(pipe->maxPdop()) + " (--max-pdop)";
    // Slot 0 is left out because it also holds the PDOP refusals, already counted in refused.
    const std::size_t other = raimRefused + implausible[1] + implausible[2] + implausible[3] + implausible[4];
    if (other > 0) noFix += (refused > 0 ? ", " : ": ") + std::to_string(other) + " refused by integrity or plausibility checks";
    error(noFix);
    return kExitNoSolution;
  }
  (void)written;
  return kExitOk;
}

// Output file name of a recording: DIR/NAME.EXT.
std::string outputNameOf(const std::string& dir, const std::string& path, const char* ext) {
  // Only the last extension is dropped and the new one is appended as text, so "logs/day.1.bin"
  // with "pos" becomes DIR/day.1.pos. Recordings of the same name in different directories get the
  // same output name.
  return (std::filesystem::path(dir) / (std::filesystem::path(path).stem().string() + "." + ext)).string();
}

// The names equal those --format accepts. There is no default case, so a compiler that checks
// switches can point out a format added to the enum but not here.
const char* extensionOf(SolutionFormat f) {
  switch (f) {
    case SolutionFormat::Csv: return "csv";
    case SolutionFormat::Nmea: return "nmea";
    case SolutionFormat::Json: return "json";
    case SolutionFormat::Pos: break;
  }
  return "pos";
}

// Several recordings at once: one independent chain per recording (the library keeps no state
// outside its handles), `jobs` threads taking the next recording as they come free.
int solveMany(const SolveConfig& config, const std::vector<std::string>& paths, const std::string& dir,
              unsigned jobs) {
  // Standard input is one stream and has no file name to derive the output names from.
  for (const std::string& p : paths)
    if (p == "-") return usageError("solve", "solve: standard input cannot be one of several recordings");
  std::error_code ec;
  if (std::filesystem::exists(dir, ec) && !std::filesystem::is_directory(dir, ec))
    return usageError("solve", "solve: -o " + dir + ": not a directory (several recordings write one file each)");
  // A directory that already exists is no error. The call sets ec anew, so nothing left by the
  // tests above is taken for a failure here.
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    error("solve: -o " + dir + ": cannot make the directory: " + ec.message());
    return kExitInput;
  }
  const char* ext = extensionOf(config.format);
  // All names are worked out before the first thread starts, so a clash ends the command before
  // any solution is written.
  std::vector<std::string> outs;
  for (const std::string& p : paths) {
    const std::string out = outputNameOf(dir, p, ext);
    // Two threads writing one file would mix their solutions: a/day1.bin and b/day1.bin both lead
    // to DIR/day1.pos, so the second one is refused.
    if (std::find(outs.begin(), outs.end(), out) != outs.end())
      return usageError("solve", "solve: two recordings would write " + out + ": give them different names");
    if (sameFile(p, out)) return usageError("solve", "solve: " + out + ": output would overwrite the input");
    outs.push_back(out);
  }

  // One slot per recording, sized in advance. Each is written only by the thread that drew its
  // index and read after the join, so the slots need no lock.
  std::vector<int> status(paths.size(), kExitOk);
  std::vector<RunCounts> counts(paths.size());
  std::atomic<std::size_t> next{0};
  std::mutex lines;
  const auto started = std::chrono::steady_clock::now();
  const auto worker = [&] {
    // fetch_add hands out each index once. A thread that finishes early simply draws the next, so
    // long recordings do not hold up the rest; the loop ends once the index drawn is past the last
    // recording.
    for (std::size_t i; (i = next.fetch_add(1)) < paths.size();) {
      const std::string summaryPath = outputNameOf(dir, paths[i], "summary");
      std::FILE* diag = std::fopen(summaryPath.c_str(), "w");
      if (diag == nullptr) {
        status[i] = kExitInput;
        // The mutex covers standard error only. It is taken here for the message and released when
        // the iteration ends, so the other threads go on solving.
        const std::lock_guard<std::mutex> lock(lines);
        error(summaryPath + ": cannot open for writing");
        continue;
      }
      // interactive is false because several bars would overwrite one another on a single line.
      status[i] = solveRecording(config, paths[i], outs[i], diag, false, &counts[i]);
      std::fclose(diag);
      // Locked only after the recording is solved; taken any earlier, it would make the threads
      // run one after another.
      const std::lock_guard<std::mutex> lock(lines);
      if (config.quiet) continue;
      if (status[i] == kExitOk || status[i] == kExitNoSolution)
        std::fprintf(stderr, "qel: %s: %zu frames, %zu epochs, %zu fixes (%s) -> %s%s\n", displayName(paths[i]).c_str(),
                     counts[i].frames, counts[i].epochs, counts[i].fixes, kSettingNames[config.chosen], outs[i].c_str(),
                     status[i] == kExitNoSolution ? " (no fix)" : "");
      else
        std::fprintf(stderr, "qel: %s: failed, see %s\n", displayName(paths[i]).c_str(), summaryPath.c_str());
    }
  };
  // More threads than recordings would find nothing to do: -j 8 with 3 recordings runs 3.
  const auto n = static_cast<unsigned>(std::min<std::size_t>(jobs, paths.size()));
  std::vector<std::thread> threads;
  // Starts at 1 because the calling thread works as well: for n = 4 three threads are started and
  // the fourth worker runs here.
  for (unsigned t = 1; t < n; ++t) threads.emplace_back(worker);
  worker();
  // The totals below read status and counts, which are complete only once every thread has ended.
  for (std::thread& t : threads) t.join();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  std::size_t epochs = 0, fixes = 0, failed = 0, noFix = 0;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    epochs += counts[i].epochs;
    fixes += counts[i].fixes;
    failed += status[i] == kExitInput ? 1 : 0;
    noFix += status[i] == kExitNoSolution ? 1 : 0;
  }
  if (!config.quiet)
    std::fprintf(stderr, "qel: total: %zu recordings (%zu failed, %zu without a fix), %zu epochs, %zu fixes in %.2f s "
                         "on %u threads: %.0f epochs/s\n",
                 paths.size(), failed, noFix, epochs, fixes, seconds, n, seconds > 0 ? static_cast<double>(epochs) / seconds : 0.0);
  // A failed recording outranks one without a fix, and success means every recording had at least
  // one. The others' solutions are written either way.
  if (failed > 0) return kExitInput;
  return noFix > 0 ? kExitNoSolution : kExitOk;
}

}  // namespace

// Entry point of the subcommand. Options are collected as text first and checked one by one
// afterwards, so the order in which they are given does not matter; nothing is read or written
// until all have passed.
int runSolve(std::span<const std::string_view> args) {
  std::string outPath, formatText = "pos", sysText = "both", refText, refLlhText, startText, endText, leapText,
      maxPdopText, ionoPath, maskText, minTrackText, maxSpeedText, staticStartText, staticEpochsText,
      staticWeightText, staticPdopText;
  bool help = false, verbose = false, quiet = false, strict = false;
  int formatCount = 0;
  bool plain = false, smooth = false, raimOn = false, raimOff = false, filterOn = false, staticOn = false;
  // Each has flag tells an option that was given from one left out. The text alone cannot, since
  // an option may be given with an empty value, which must be refused and not taken for the
  // default.
  bool hasMask = false, hasMinTrack = false, hasMaxSpeed = false, hasStaticStart = false, hasStaticEpochs = false,
       hasStaticWeight = false, hasStaticPdop = false;
  bool hasRef = false, hasRefLlh = false, hasStart = false, hasEnd = false, hasLeap = false, hasMaxPdop = false,
       hasIono = false, hasJobs = false;
  std::string jobsText;
  const Option options[] = {
      {'o', "output", nullptr, &outPath},
      {'j', "jobs", nullptr, &jobsText, &hasJobs},
      {'f', "format", nullptr, &formatText, nullptr, &formatCount},
      {0, "sys", nullptr, &sysText},
      {0, "ref", nullptr, &refText, &hasRef},
      {0, "ref-llh", nullptr, &refLlhText, &hasRefLlh},
      {0, "start", nullptr, &startText, &hasStart},
      {0, "end", nullptr, &endText, &hasEnd},
      {0, "leap", nullptr, &leapText, &hasLeap},
      {0, "max-pdop", nullptr, &maxPdopText, &hasMaxPdop},
      {0, "iono", nullptr, &ionoPath, &hasIono},
      {0, "strict", &strict},
      {0, "mask", nullptr, &maskText, &hasMask},
      {0, "min-track", nullptr, &minTrackText, &hasMinTrack},
      {0, "plain", &plain},
      {0, "smooth", &smooth},
      {0, "raim", &raimOn},
      {0, "no-raim", &raimOff},
      {0, "max-speed", nullptr, &maxSpeedText, &hasMaxSpeed},
      {0, "filter", &filterOn},
      {0, "static", &staticOn},
      {0, "static-start", nullptr, &staticStartText, &hasStaticStart},
      {0, "static-epochs", nullptr, &staticEpochsText, &hasStaticEpochs},
      {0, "static-weight", nullptr, &staticWeightText, &hasStaticWeight},
      {0, "static-pdop", nullptr, &staticPdopText, &hasStaticPdop},
      {'v', "verbose", &verbose},
      {'q', "quiet", &quiet},
      {'h', "help", &help},
  };
  std::vector<std::string> operands;
  std::string message;
  if (!parseOptions(args, options, operands, message)) return usageError("solve", "solve: " + message);
  // Before the operand check, so that help works without a recording.
  if (help) {
    std::fputs(std::string(kHelp).c_str(), stdout);
    return kExitOk;
  }
  if (operands.empty()) return usageError("solve", "solve: no recording given");
  // -j with a single recording also selects the directory form, so -o then names a directory and
  // not a file.
  const bool many = operands.size() > 1 || hasJobs;
  // hardware_concurrency may return 0 when the number of cores is not known; at least one job is
  // needed.
  unsigned jobs = std::max(1u, std::thread::hardware_concurrency());
  if (hasJobs && !parseCount(jobsText, 1, 256, jobs))
    return usageError("solve", "solve: --jobs '" + jobsText + "': expected a number of threads, 1 to 256");
  if (many && (outPath.empty() || outPath == "-"))
    return usageError("solve", "solve: several recordings (or -j) need -o DIR, the directory of their solutions");

  if (quiet && verbose) return usageError("solve", "solve: -q and -v given together: they ask for opposite things");
  if (formatCount > 1) return usageError("solve", "solve: -f/--format given more than once: a run writes one format");
  SolutionFormat format;
  if (!parseSolutionFormat(formatText, format))
    return usageError("solve", "solve: --format '" + formatText + "': expected pos, csv, nmea or json");
  std::size_t chosen;
  if (!parseSystems(sysText, chosen))
    return usageError("solve", "solve: --sys '" + sysText + "': expected gps, glo or both");
  int leap = kDefaultLeap;
  if (hasLeap && !parseLeap(leapText, leap))
    return usageError("solve", "solve: --leap '" + leapText + "': expected whole seconds 0..255");
  double maxPdop = kDefaultMaxPdop;
  if (hasMaxPdop && !parseDecimal(maxPdopText, maxPdop))
    return usageError("solve",
                      "solve: --max-pdop '" + maxPdopText + "': expected a PDOP such as 30 or 2.5 (0: no limit)");

  if (hasIono && ionoPath.empty()) return usageError("solve", "solve: --iono: no navigation file named");

  // --plain only chooses the starting point. The stage options below are applied on top of it,
  // wherever they stand on the command line.
  ChainOptions chain = plain ? ChainOptions{} : defaultChain();
  if (hasMask && (!parseDecimal(maskText, chain.mask) || chain.mask > 90.0))
    return usageError("solve", "solve: --mask '" + maskText + "': expected an elevation in degrees, 0 to 90");
  if (hasMinTrack && !parseCount(minTrackText, 0, 3600, chain.minTrack))
    return usageError("solve", "solve: --min-track '" + minTrackText + "': expected a number of epochs, 0 to 3600");
  chain.smooth = smooth;
  if (raimOn && raimOff) return usageError("solve", "solve: --raim and --no-raim given together");
  // --raim switches monitoring on even after --plain; --no-raim only takes away what the starting
  // chain brought. Both together were refused just above, so neither has to win.
  chain.raim = raimOn || (chain.raim && !raimOff);
  if (hasMaxSpeed && (!parseDecimal(maxSpeedText, chain.maxSpeed) || !(chain.maxSpeed > 0.0)))
    return usageError("solve", "solve: --max-speed '" + maxSpeedText + "': expected a speed in m/s above 0, such as 100");
  if (filterOn && staticOn) return usageError("solve", "solve: --filter and --static given together");
  if (filterOn) chain.filter = PositionFilter::kKalman;
  if (staticOn) chain.filter = PositionFilter::kStatic;
  // These options would have no effect without the averager, so they are refused instead of being
  // silently ignored.
  if (!staticOn && (hasStaticStart || hasStaticEpochs || hasStaticWeight || hasStaticPdop))
    return usageError("solve", "solve: --static-start, --static-epochs, --static-weight and --static-pdop need --static");
  if (hasStaticStart) {
    const std::string bad = parseReferencePoint(&staticStartText, nullptr, chain.staticStart);
    if (!bad.empty())
      return usageError("solve", "solve: --static-start '" + staticStartText +
                                     "': expected X,Y,Z in m near the Earth's surface");
    chain.hasStaticStart = true;
  }
  if (hasStaticEpochs && !parseCount(staticEpochsText, 1, 999999999, chain.staticEpochs))
    return usageError("solve", "solve: --static-epochs '" + staticEpochsText + "': expected a number of epochs, 1 to 999999999");
  if (hasStaticWeight &&
      (!parseDecimal(staticWeightText, chain.staticWeight) || !(chain.staticWeight > 1e-9) || chain.staticWeight > 1.0))
    return usageError("solve", "solve: --static-weight '" + staticWeightText + "': expected a weight above 0 and at most 1, such as 0.01");
  if (hasStaticPdop && !parseCount(staticPdopText, 0, 99, chain.staticPdop))
    return usageError("solve", "solve: --static-pdop '" + staticPdopText + "': expected a whole PDOP, 0 to 99");
  SolutionRunInfo info;
  if (hasRef && hasRefLlh) return usageError("solve", "solve: --ref and --ref-llh given together");
  if (hasRef || hasRefLlh) {
    const std::string bad = parseReferencePoint(hasRef ? &refText : nullptr, hasRef ? nullptr : &refLlhText,
                                                info.reference);
    if (!bad.empty()) return usageError("solve", "solve: " + bad);
    info.hasReference = true;
  }
  // Calendar limits are compared in GPS seconds with the leap count of each epoch.
  std::optional<std::int64_t> startUtc, endUtc;
  // Parsed with a leap count of 0, because solveRecording takes each epoch's own count off before
  // it compares.
  if (hasStart && !(startUtc = parseUtc(startText, 0, true)))
    return usageError("solve", "solve: --start '" + startText + "': expected YYYY-MM-DDTHH:MM:SS (UTC)");
  if (hasEnd && !(endUtc = parseUtc(endText, 0)))
    return usageError("solve", "solve: --end '" + endText + "': expected YYYY-MM-DDTHH:MM:SS (UTC)");
  if (startUtc && endUtc && *endUtc < *startUtc) return usageError("solve", "solve: --end is before --start");

  SolveConfig config;
  config.format = format;
  config.chosen = chosen;
  config.leap = leap;
  config.hasLeap = hasLeap;
  config.maxPdop = maxPdop;
  config.chain = chain;
  config.info = info;
  config.startUtc = startUtc;
  config.endUtc = endUtc;
  config.ionoPath = ionoPath;
  config.strict = strict;
  config.verbose = verbose;
  config.quiet = quiet;

  // A single recording sends its messages and summary to standard error and may draw the bar. No
  // counts are asked for, as there is no total to add them to.
  if (!many) {
    const std::string& path = operands[0];
    if (sameFile(path, outPath))
      return usageError("solve", "solve: " + outPath + ": output would overwrite the input");
    return solveRecording(config, path, outPath, stderr, true, nullptr);
  }
  return solveMany(config, operands, outPath, jobs);
}

}  // namespace qeltool
