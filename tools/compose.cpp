// `qel compose`: a 1 Hz recording of 0x0C frames from real RINEX observations and broadcast
// navigation data (qelsim/rinexcompose.hpp).
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli.hpp"
#include "qelsim/rinexcompose.hpp"
#include "qelsim/rinexwrite.hpp"
#include "qelsim/time.hpp"

namespace qeltool {

namespace {

// Turns a command line into a checked set of composing options, has the library build the whole
// recording in memory, then writes it out. Small parsers at the top convert option text to
// numbers, weather values and instants; runCompose calls them only after every option has been
// read. A RINEX copy, when asked for, is fed while composing runs, through a writer attached to
// the options as observer. The recording follows, then the per-frame listing, then the summary.
// Bad arguments end in usageError, later failures in kExitInput, and a failed composition removes
// the RINEX copy it had opened.
constexpr std::string_view kHelp =
    "Usage: qel compose [OPTIONS] OBS NAV [NAV...] -o OUT\n"
    "\n"
    "Composes a recording of receiver frames, one per whole GPS second, from the RINEX 3 or 4\n"
    "observation file OBS and the navigation files NAV (RINEX 3 or 4 mixed, or RINEX 2 GPS\n"
    "and GLONASS files). A second with an observation epoch on it carries that epoch's values;\n"
    "the others carry the nearest epoch's values moved to the second with their Doppler\n"
    "(derived from the phase or pseudorange rate where the file has none). Every satellite\n"
    "block carries the navigation data its satellite was sending, encoded from the broadcast\n"
    "records. Every frame header carries the standard atmosphere at the receiver's height h\n"
    "(the header's APPROX POSITION, else a fix of the first epochs): 15 - 6.5e-3 h C,\n"
    "1013.25 (1 - 2.2557e-5 h)^5.2568 hPa, 50 %, within -60..60 C and 600..1100 hPa.\n"
    "\n"
    "Options:\n"
    "  -o, --output FILE  the recording to write (required); \"-\" writes it to standard\n"
    "                     output when that is not a terminal\n"
    "      --mask DEG     elevation mask in degrees, 0..90 (default 10)\n"
    "      --gps-only     only GPS satellites\n"
    "      --glonass-only only GLONASS satellites\n"
    "      --l1-only      leave out every L2 signal\n"
    "      --gps-key-ext N\n"
    "                     give every GPS block the satellite identification sub-block with\n"
    "                     key byte N (0..255); without it GPS blocks carry none, as many\n"
    "                     receivers write them\n"
    "      --leap N       GPS-UTC seconds (default: the navigation header, else the date's)\n"
    "      --meteo T,P,RH the frames' temperature (C, -60..60), pressure (hPa, 600..1100) and\n"
    "                     relative humidity (%, 0..100) in place of the standard atmosphere\n"
    "      --epochs FILE  write one line per frame: GPS week, time of week, real (1) or\n"
    "                     moved (0), offset to the source epoch in s, GPS and GLONASS counts\n"
    "      --rinex FILE   also write the observations the frames carry as RINEX 3.04 (the\n"
    "                     same satellites and signals, each field as the frame rounds it,\n"
    "                     C/N0 from the frame's amplitude), one epoch per frame at 1 s\n"
    "      --start T      first frame; T is WEEK:TOW or YYYY-MM-DDTHH:MM:SS, GPS time\n"
    "      --end T        last frame, the same forms\n"
    "  -q, --quiet        no notes and no closing summary on standard error (warnings stay)\n"
    "  -h, --help         show this help and exit\n"
    "\n"
    "Exit status: 0 success, 1 input unreadable or corrupt (the message names the file and\n"
    "line), no frame that would carry a satellite (navigation data of another day, say; the\n"
    "warnings before say why), or output not writable, 2 bad arguments.\n";

// Accepts the text only if strtod consumes all of it: "10" passes, "10x" stops one character early
// and fails. The finite test rejects "nan", "inf" and values that overflow, so callers can rely on
// plain range comparisons. v may be overwritten even when the result is false.
bool parseNumber(const std::string& text, double& v) {
  if (text.empty()) return false;
  char* end = nullptr;
  v = std::strtod(text.c_str(), &end);
  return end == text.c_str() + text.size() && std::isfinite(v);
}

// Parses through parseNumber, so "18.0" and "1e2" count as whole numbers while "18.5" fails the
// floor test. v is set on success only. The bounds pass through double, so they must be small
// enough for a double to hold exactly.
bool parseWhole(const std::string& text, long long lo, long long hi, long long& v) {
  double d = 0.0;
  if (!parseNumber(text, d) || d != std::floor(d) || d < static_cast<double>(lo) || d > static_cast<double>(hi))
    return false;
  // The range test above must come first: converting a double that does not fit the integer type
  // is undefined.
  v = static_cast<long long>(d);
  return true;
}

// T,P,RH: degrees Celsius, hPa, percent.
bool parseMeteo(const std::string& text, qelsim::SurfaceMeteo& m) {
  // If the first comma is missing, b takes npos from a, so one test covers both commas. For
  // "15,1013.25,50", a is 2 and b is 10, and the middle field is the 7 characters from index 3.
  const std::size_t a = text.find(','), b = a == std::string::npos ? a : text.find(',', a + 1);
  if (b == std::string::npos) return false;
  // A third comma stays in the last field and makes parseNumber fail. Only the form is checked
  // here; the caller tests the ranges with meteoFitsFrame. A failure can leave m partly filled, so
  // m must not be used then.
  return parseNumber(text.substr(0, a), m.temperature) && parseNumber(text.substr(a + 1, b - a - 1), m.pressure) &&
         parseNumber(text.substr(b + 1), m.humidity);
}

// WEEK:TOW or YYYY-MM-DDTHH:MM:SS (GPS time) -> continuous GPS seconds.
bool parseInstant(const std::string& text, std::int64_t& gps) {
  const std::size_t colon = text.find(':');
  // Both forms contain colons, so the absence of a hyphen is what marks WEEK:TOW. A negative week
  // therefore goes to the date branch and fails there.
  if (colon != std::string::npos && text.find('-') == std::string::npos) {
    long long week = 0, tow = 0;
    if (!parseWhole(text.substr(0, colon), 0, 99999, week) || !parseWhole(text.substr(colon + 1), 0, 604799, tow))
      return false;
    // For example, 2300:100 gives 2300 * 604800 + 100 = 1391040100. Limiting the time of week to
    // 604799 gives each instant a single week.
    gps = week * qelsim::kSecondsPerWeek + tow;
    return true;
  }
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  char tail = 0;
  // The final %c detects trailing text: a clean date converts exactly 6 items, whereas
  // "2024-01-02T03:04:05Z" or fractional seconds convert 7 and are refused.
  if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &y, &mo, &d, &h, &mi, &s, &tail) != 6) return false;
  try {
    // sscanf checks the shape but not the calendar, so an out_of_range from the conversion becomes
    // the same false result as a malformed string.
    gps = qelsim::secondsSinceGpsEpochDate({y, mo, d, h, mi, s});
  } catch (const std::out_of_range&) {
    return false;
  }
  return true;
}

}  // namespace

int runCompose(std::span<const std::string_view> args) {
  bool help = false, gpsOnly = false, gloOnly = false, l1Only = false, quiet = false;
  std::string outPath, maskText, leapText, epochsPath, startText, endText, rinexPath, keyExtText, meteoText;
  // These flags tell an option given with an empty value from one not given: an empty --mask must
  // reach its parser and be refused. The output, epochs and rinex paths have no flag, so empty
  // means absent for them.
  bool hasMask = false, hasLeap = false, hasStart = false, hasEnd = false, hasKeyExt = false, hasMeteo = false;
  const Option options[] = {
      {'o', "output", nullptr, &outPath},
      {0, "mask", nullptr, &maskText, &hasMask},
      {0, "gps-only", &gpsOnly},
      {0, "glonass-only", &gloOnly},
      {0, "l1-only", &l1Only},
      {0, "gps-key-ext", nullptr, &keyExtText, &hasKeyExt},
      {0, "leap", nullptr, &leapText, &hasLeap},
      {0, "meteo", nullptr, &meteoText, &hasMeteo},
      {0, "epochs", nullptr, &epochsPath},
      {0, "rinex", nullptr, &rinexPath},
      {0, "start", nullptr, &startText, &hasStart},
      {0, "end", nullptr, &endText, &hasEnd},
      {'q', "quiet", &quiet},
      {'h', "help", &help},
  };
  std::vector<std::string> operands;
  std::string message;
  if (!parseOptions(args, options, operands, message)) return usageError("compose", "compose: " + message);
  // Tested before the operand checks so that --help works without any files, but after parsing, so
  // a bad option still wins.
  if (help) {
    std::fputs(std::string(kHelp).c_str(), stdout);
    return kExitOk;
  }
  if (operands.size() < 2) return usageError("compose", "compose: an observation file and a navigation file are needed");
  if (outPath.empty()) return usageError("compose", "compose: no output file (-o OUT)");
  // "-o -": the recording goes to standard output, for a pipe into `qel solve -`; never onto
  // a terminal, where binary frames are no use, nor beside another output of standard output.
  const bool toStdout = outPath == "-";
  if (toStdout && isatty(STDOUT_FILENO) != 0)
    return usageError("compose", "compose: -o -: standard output is a terminal; a recording is binary (redirect it "
                                 "to a file or a pipe, or name a file)");
  if (toStdout && epochsPath == "-")
    return usageError("compose", "compose: -o - and --epochs - both name standard output");
  if (toStdout && rinexPath == "-") return usageError("compose", "compose: -o - and --rinex - both name standard output");
  if (gpsOnly && gloOnly) return usageError("compose", "compose: --gps-only and --glonass-only given together");

  qelsim::RinexComposeOptions o;
  o.observationFile = operands[0];
  // The operand count was checked above, so at least one navigation file is left after the
  // observation file.
  o.navigationFiles.assign(operands.begin() + 1, operands.end());
  // Each "only" switch turns off the other system. Since both together were refused above, at
  // least one system stays on.
  o.gps = !gloOnly;
  o.glonass = !gpsOnly;
  o.l1Only = l1Only;
  if (hasMask) {
    double mask = 0.0;
    if (!parseNumber(maskText, mask) || mask < 0.0 || mask >= 90.0)
      return usageError("compose", "compose: --mask '" + maskText + "': expected degrees in [0, 90)");
    o.elevationMask = mask;
  }
  if (hasLeap) {
    long long leap = 0;
    if (!parseWhole(leapText, 0, 255, leap))
      return usageError("compose", "compose: --leap '" + leapText + "': expected whole seconds 0..255");
    o.leapSeconds = static_cast<int>(leap);
  }
  if (hasMeteo) {
    qelsim::SurfaceMeteo m;
    if (!parseMeteo(meteoText, m) || !qelsim::meteoFitsFrame(m))
      return usageError("compose", "compose: --meteo '" + meteoText +
                                       "': expected T,P,RH: temperature -60..60 C, pressure 600..1100 hPa, humidity "
                                       "0..100 %");
    o.meteo = m;
  }
  if (hasKeyExt) {
    long long ext = 0;
    // Zero is a valid key byte, so leaving the option unset, rather than a value of 0, is what
    // means no sub-block. The range makes the narrowing cast lossless.
    if (!parseWhole(keyExtText, 0, 255, ext))
      return usageError("compose", "compose: --gps-key-ext '" + keyExtText + "': expected a byte 0..255");
    o.gpsKeyExtension = static_cast<std::uint8_t>(ext);
  }
  std::int64_t t = 0;
  if (hasStart) {
    if (!parseInstant(startText, t))
      return usageError("compose", "compose: --start '" + startText + "': expected WEEK:TOW or YYYY-MM-DDTHH:MM:SS");
    o.startGps = t;
  }
  if (hasEnd) {
    if (!parseInstant(endText, t))
      return usageError("compose", "compose: --end '" + endText + "': expected WEEK:TOW or YYYY-MM-DDTHH:MM:SS");
    o.endGps = t;
  }
  // Compared only when both ends are given; equal instants pass.
  if (o.startGps && o.endGps && *o.startGps > *o.endGps) return usageError("compose", "compose: --start after --end");
  // These comparisons have to come before composing and writing, while the inputs are still
  // intact.
  for (const std::string& in : operands) {
    if (sameFile(in, outPath)) return usageError("compose", "compose: " + outPath + ": output would overwrite an input");
    if (!rinexPath.empty() && sameFile(in, rinexPath))
      return usageError("compose", "compose: " + rinexPath + ": output would overwrite an input");
  }
  if (!rinexPath.empty() && (rinexPath == outPath || sameFile(rinexPath, outPath)))
    return usageError("compose", "compose: --rinex and -o name the same file");
  // Declared outside the try block because the handlers and the no-satellite branch below still
  // need it to decide whether to remove the file.
  std::optional<qelsim::RinexFrameWriter> rinex;
  if (!rinexPath.empty()) {
    rinex.emplace(rinexPath, "qel compose", rinexCreationTime(),
                  std::vector<std::string>{"1 Hz observations of the frames qel compose wrote",
                                           "from " + baseName(o.observationFile)});
    // The options hold a plain pointer into the optional, so the writer must not be reset or
    // replaced until composeFromRinex has returned.
    o.observer = &*rinex;
  }

  qelsim::ComposedRecording rec;
  try {
    rec = qelsim::composeFromRinex(o);
    // Closed inside the try so that an exception while finishing the file is handled like a
    // composing failure.
    if (rinex) rinex->close();
  } catch (const std::invalid_argument& e) {
    // The opened() test keeps a file that already stood at this path from being deleted when the
    // writer never got as far as opening it. This handler must precede the std::exception one,
    // which would otherwise catch invalid_argument and return the input code instead of the usage
    // code.
    if (rinex && rinex->opened()) std::remove(rinexPath.c_str());
    return usageError("compose", std::string("compose: ") + e.what());
  } catch (const std::exception& e) {
    if (rinex && rinex->opened()) std::remove(rinexPath.c_str());
    error(std::string("compose: ") + e.what());
    return kExitInput;
  }
  // Notes say what was done with the input; warnings, what could not be used: -q leaves out
  // the notes only.
  for (const qelsim::RinexMessage& m : rec.messages) {
    const bool note = m.kind == qelsim::RinexMessage::Kind::note;
    if (note && quiet) continue;
    error(std::string("compose: ") + (note ? "note: " : "warning: ") + m.text);
  }
  // This outcome arrives as a value, not an exception, so the RINEX copy has already been closed
  // and is removed here. The check follows the message loop so that the warnings explaining the
  // cause are printed first, and precedes the writing of the recording.
  if (!rec.noSatelliteReason.empty()) {
    if (rinex && rinex->opened()) std::remove(rinexPath.c_str());
    error("compose: " + o.observationFile + ": no frame carries a satellite: " + rec.noSatelliteReason +
          "; nothing written");
    return kExitInput;
  }
  if (toStdout) {
    const std::vector<std::uint8_t>& bytes = rec.recording.bytes();
    // The flush is part of the test because buffered bytes may fail only when they are pushed out,
    // for instance on a full disk; fwrite alone could report success.
    if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() || std::fflush(stdout) != 0) {
      error(std::string("compose: stdout: cannot write: ") + std::strerror(errno));
      return kExitInput;
    }
  } else {
    try {
      rec.recording.writeFile(outPath);
    } catch (const std::exception& e) {
      error(std::string("compose: ") + e.what());
      return kExitInput;
    }
  }
  // Totals for the closing summary: a satellite counts once per frame, so frames with 8+6 and 7+6
  // satellites give 27 blocks.
  std::size_t real = 0, sats = 0;
  for (const qelsim::ComposedEpoch& e : rec.epochs) {
    real += e.real ? 1 : 0;
    sats += e.gps + e.glonass;
  }
  if (!epochsPath.empty()) {
    Output out;
    if (!out.open(epochsPath, message)) {
      error("compose: " + message);
      return kExitInput;
    }
    std::fprintf(out.get(), "# qel compose: %s\n", rec.description.c_str());
    std::fprintf(out.get(), "# week    tow real  offset_s gps glo\n");
    for (const qelsim::ComposedEpoch& e : rec.epochs) {
      // Undoes the WEEK:TOW arithmetic of parseInstant: 1391040100 splits into week 2300 and time
      // of week 100.
      const long long week = e.gpsSeconds / qelsim::kSecondsPerWeek;
      const long long tow = e.gpsSeconds - week * qelsim::kSecondsPerWeek;
      // Offsets that would round to zero at three decimals are replaced by 0.0, since -0.0002
      // would otherwise print as "-0.000".
      std::fprintf(out.get(), "%6lld %6lld %4d %9.3f %3zu %3zu\n", week, tow, e.real ? 1 : 0, std::fabs(e.sourceOffset) < 5e-4 ? 0.0 : e.sourceOffset, e.gps,
                   e.glonass);
    }
    // The fprintf results above are not examined, so this is where a failed write of the listing
    // can be reported.
    if (!out.close(message)) {
      error("compose: " + message);
      return kExitInput;
    }
  }
  // Goes to standard error so that, with "-o -", standard output holds nothing but the binary
  // recording.
  if (!quiet) {
    std::fprintf(stderr, "qel compose: %zu frames (%zu from real epochs), %zu satellite blocks: %s\n",
                 rec.epochs.size(), real, sats, rec.description.c_str());
  }
  return kExitOk;
}

}  // namespace qeltool
