// `qel dump`: every frame of a recording as the library unpacks it.
//
// The host feeds each frame to a frame converter and prints what comes back: one line per
// frame with the time tag, the satellite counts, the meteorological record and the GPS-UTC
// record, then one line per satellite of the list. Golden files of whole recordings compare
// this text, so its layout changes only on purpose.
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "cli.hpp"
#include "diag/almglo_view.hpp"
#include "diag/prnt_tbl.hpp"
#include "geodesy.hpp"
#include "qel.h"
#include "recording.hpp"
#include "timefmt.hpp"

namespace qeltool {

namespace {

constexpr std::string_view kHelp =
    "Usage: qel dump [OPTIONS] FILE\n"
    "\n"
    "Feeds every frame of the recording FILE to the library's frame converter and prints,\n"
    "per frame, the time, the satellite counts, the meteorological values and the GPS-UTC\n"
    "difference, then one line per satellite. FILE \"-\" reads standard input.\n"
    "\n"
    "Options:\n"
    "  -o, --output FILE  write to FILE instead of standard output\n"
    "  -s, --summary      print only a summary of the whole recording\n"
    "  -q, --quiet        no closing summary on standard error\n"
    "      --tables       after each satellite's line, print its tables as the library holds\n"
    "                     them: header, observations, additional information, ephemerides,\n"
    "                     time parameters, almanacs, ionosphere, and for GLONASS the state of\n"
    "                     its almanac collection\n"
    "      --sat          after each frame's satellites, print the satellite coordinates the\n"
    "                     library computes (needs --ref or --ref-llh)\n"
    "      --ref X,Y,Z    reference point of --sat: Earth-centred coordinates in m, WGS-84\n"
    "      --ref-llh LAT,LON,H\n"
    "                     reference point of --sat: latitude and longitude in degrees,\n"
    "                     height above the WGS-84 ellipsoid in m\n"
    "      --leap N       GPS-UTC seconds for --sat while the frame's GPS-UTC record is not\n"
    "                     valid (default 18); a valid record is always used\n"
    "  -h, --help         show this help and exit\n"
    "\n"
    "Output: '#' header lines, then for each frame one line\n"
    "  frame INDEX at byte OFFSET  len LENGTH  GLONASS-TIME GLONASS  UTC-TIME UTC  glo N gps N\n"
    "    meteo ok|invalid TEMP C PRESS hPa HUMID %  gps-utc ok|invalid SECONDS s\n"
    "and one line per satellite of the frame (GLONASS first, then GPS, each in block order)\n"
    "  SYS NUM CH  SIGNALS  PSR-C1 PSR-C2 PSR-B1 PSR-B2  DOPPLER-C1  ELEVATION\n"
    "SYS is R (GLONASS: NUM the slot, CH the frequency channel) or G (GPS: NUM the PRN).\n"
    "SIGNALS shows C1 C2 B1 B2, or -- for a signal absent from the frame, whose values show\n"
    "as -. Pseudoranges in m, Doppler in Hz, elevation in degrees. The times are - when the\n"
    "frame listed no satellite. A frame of another type, or with bit 7 of byte 0 set, gets a\n"
    "one-line note instead.\n"
    "\n"
    "With --sat, each frame's satellite lines are followed by one line per entry of the\n"
    "library's coordinate list (GLONASS first, then GPS; satellites without a usable\n"
    "ephemeris are left out)\n"
    "  crd SYS NUM  X Y Z  ELEVATION  PSEUDORANGE  [excl]\n"
    "X, Y, Z: the satellite's position at transmission in m (Earth-fixed); ELEVATION: seen\n"
    "from the reference point, in degrees; PSEUDORANGE: corrected, in m; excl: the library\n"
    "leaves the satellite out of solutions. --summary prints no coordinates.\n"
    "\n"
    "With --tables, each satellite line is followed by the library's fixed text forms of its\n"
    "tables, one 'p TABLE ...' line per table (almanacs add one line per record once decoded;\n"
    "observations add one line per signal C1 C2 B1 B2). GLONASS: header and observations,\n"
    "additional information, ephemerides and time parameters (standard, then high accuracy),\n"
    "almanacs (standard, then high accuracy), then the almanac collection line\n"
    "  numPageNow=FRAME 5=F  JJ F1F2 ...\n"
    "with the frame of the superframe being filled (4294967295 while none is known), whether\n"
    "string 5 is held, and for each almanac record JJ (00-23) whether each of its two strings\n"
    "is held (01) or not (00). GPS: header and almanac, observations, additional\n"
    "information, ephemeris, time parameters, ionosphere. --summary prints no tables.\n"
    "\n"
    "Exit status: 0 success, 1 input unreadable or corrupt (or output not writable),\n"
    "2 bad arguments.\n";

// Signal labels of the observation arrays, index 0..3.
constexpr const char* kSignalLabels[4] = {"C1", "C2", "B1", "B2"};

// Column widths of the satellite lines.
constexpr int kPsrWidth = 16;  // up to 2^48 units of 2^-32 ms: 11 digits, sign, 3 decimals
// The lowest value, -128000.000, takes 11 characters, so 12 still leaves a blank in front.
constexpr int kDopWidth = 12;  // a signed 32-bit raw in units of 2^-24 kHz: within +-128 kHz
// The largest raw value, 65535, prints as 6553.5 and just fills the six characters.
constexpr int kElevWidth = 6;  // an unsigned 16-bit raw in tenths of a degree

// A GLONASS channel byte above 24 stands for a negative channel (channel + 32).
int glonassChannel(unsigned lit) { return lit > 24 ? static_cast<int>(lit) - 32 : static_cast<int>(lit); }

// The longer word has seven characters, which is the width the frame line reserves for either
// mark.
const char* okMark(bool ok) { return ok ? "ok" : "invalid"; }

// An empty text would leave a hole in the line and shift the count of fields; the dash keeps one
// word in its place.
std::string orDash(const std::string& s) { return s.empty() ? "-" : s; }

// Rounds to the given number of decimals: 2.5 with 3 gives 2.500. snprintf cuts a text longer than
// the buffer instead of writing past it.
std::string fixed(double v, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

// What the closing summary reports.
struct Summary {
  // Counts frames of other types too; printSummary finds their number as frames minus measurement.
  std::size_t frames = 0;
  std::size_t measurement = 0;  // of type 0x0C
  std::size_t notUnpacked = 0;  // of type 0x0C with bit 7 of byte 0 set
  // Includes the frames counted in notUnpacked, so the two figures overlap and must not be added
  // up.
  std::size_t withoutSatellites = 0;
  // 0 means that no frame with a time has been seen yet, so a tag of 0 is never stored here.
  unsigned firstTag = 0;
  // The last nonzero tag in file order, not the largest one.
  unsigned lastTag = 0;
  unsigned maxSatellites = 0;
  std::set<unsigned> glonass;  // slots seen
  std::set<unsigned> gps;      // PRNs seen
  // Together with meteoInvalid this adds up to measurement minus notUnpacked, as each unpacked
  // measurement frame raises one of the two.
  std::size_t meteoOk = 0;
  std::size_t meteoInvalid = 0;
  std::set<unsigned> gpsUtc;  // differences seen in valid records
};

// Gives the count, then the members in ascending order, which is the order of std::set: {1, 5, 24}
// becomes "3: 1 5 24", and an empty set becomes "0".
std::string numberList(const std::set<unsigned>& s) {
  std::string out = std::to_string(s.size());
  if (!s.empty()) out += ":";
  for (unsigned n : s) {
    out += ' ';
    out += std::to_string(n);
  }
  return out;
}

// The date function chooses the time scale, so the same two tags can be printed as GLONASS time or
// as UTC. Testing firstTag is enough, because runDump sets lastTag whenever it sets firstTag.
std::string timeSpan(const Summary& s, std::string (*date)(unsigned)) {
  if (s.firstTag == 0) return "-";
  return date(s.firstTag) + " .. " + date(s.lastTag);
}

// Reads the counters as runDump left them. The subtraction for other types cannot wrap below zero,
// since a frame is counted in frames before it can be counted in measurement.
void printSummary(std::FILE* out, const std::string& name, std::size_t fileSize, const Summary& s) {
  std::fprintf(out, "# qel dump summary of %s: %zu bytes\n", name.c_str(), fileSize);
  std::fprintf(out, "frames      %zu: %zu measurement (%zu not unpacked, %zu without satellites), %zu of other types\n",
               s.frames, s.measurement, s.notUnpacked, s.withoutSatellites, s.frames - s.measurement);
  std::fprintf(out, "time        %s GLONASS\n", timeSpan(s, glonassDate).c_str());
  std::fprintf(out, "            %s UTC\n", timeSpan(s, utcDate).c_str());
  std::fprintf(out, "satellites  up to %u per frame\n", s.maxSatellites);
  std::fprintf(out, "GLONASS     %s\n", numberList(s.glonass).c_str());
  std::fprintf(out, "GPS         %s\n", numberList(s.gps).c_str());
  std::fprintf(out, "meteo       ok in %zu frames, invalid in %zu\n", s.meteoOk, s.meteoInvalid);
  // Joins the differences with blanks and puts the unit once at the end: {17, 18} gives "17 18 s",
  // and no valid record gives "-".
  std::string dt;
  for (unsigned v : s.gpsUtc) {
    if (!dt.empty()) dt += ' ';
    dt += std::to_string(v);
  }
  dt += dt.empty() ? "-" : " s";
  std::fprintf(out, "gps-utc     %s\n", dt.c_str());
}

// fileSize 0: a stream, whose length is not known before its end.
void printLegend(std::FILE* out, const std::string& name, std::size_t fileSize) {
  if (fileSize != 0)
    std::fprintf(out, "# qel dump of %s: %zu bytes\n", name.c_str(), fileSize);
  else
    std::fprintf(out, "# qel dump of %s: a stream\n", name.c_str());
  std::fprintf(out, "# frame INDEX at byte OFFSET, length, time (GLONASS, UTC), satellites per system,\n");
  std::fprintf(out, "#   meteo ok|invalid temperature pressure humidity, gps-utc ok|invalid difference\n");
  // These widths mirror the formats in printSatellite, with "# " standing where a row has two
  // blanks, so change both together. The status column is 11 wide plus two blanks, which equals
  // the 8 characters of three hex bytes plus the 5 blanks after them in a row.
  std::fprintf(out, "# %-3s %3s %3s  %-11s  %*s %*s %*s %*s %*s %*s  %-11s  %s\n", "sys", "num", "ch", "signals",
               kPsrWidth, "C1 m", kPsrWidth, "C2 m", kPsrWidth, "B1 m", kPsrWidth, "B2 m", kDopWidth, "dop C1 Hz",
               kElevWidth, "elev", "status", "tables");
  std::fprintf(out, "#   status: navigation status bytes (hex) of the standard-accuracy string or GPS subframe,\n"
                    "#   the high-accuracy string and the L3 string; tables: 1 = actual, - = not, for the\n"
                    "#   ephemeris E, time parameters T, almanac A and ionosphere I (GLONASS: standard, then\n"
                    "#   high-accuracy message)\n");
}

// Any nonzero value counts as actual, not just 1.
char flag(unsigned char actual) { return actual != 0 ? '1' : '-'; }

// Index 0 is the standard-accuracy message and index 1 the high-accuracy one, so "E 1- T 1- A --"
// means standard ephemeris and time parameters without an almanac. The six table pointers are
// followed untested and must be set.
std::string gloTables(const tblSatGlo_t& s) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "E %c%c T %c%c A %c%c", flag(s.oprGlo[0]->actual), flag(s.oprGlo[1]->actual),
                flag(s.tmPrmGlo[0]->actual), flag(s.tmPrmGlo[1]->actual), flag(s.almGlo[0]->actual),
                flag(s.almGlo[1]->actual));
  return buf;
}

// GPS has one flag per table where GLONASS has two; the double blanks keep the letters E, T and A
// under those of gloTables.
std::string gpsTables(const tblSatGps_t& s) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "E %c  T %c  A %c  I %c", flag(s.oprGps->actual), flag(s.tmPrmGps->actual),
                flag(s.almGps->actual), flag(s.ionGps->actual));
  return buf;
}

// Prints one row for either system. The caller builds the tables text, since the two systems keep
// different tables; obs.actual decides signal by signal whether a value or a dash is shown.
void printSatellite(std::FILE* out, char sys, const tblHdr_t& hdr, const tblObs_t& obs, const std::string& tables) {
  std::string signals;
  // The text is 11 characters long whichever signals are present, for example "C1 -- B1 --", so
  // the columns after it stay aligned.
  for (int i = 0; i < 4; ++i) {
    if (i > 0) signals += ' ';
    signals += obs.actual[i] != 0 ? kSignalLabels[i] : "--";
  }
  // The channel byte has a meaning for GLONASS alone: a byte of 26 prints as -6 and one of 5 as 5.
  // GPS rows get a dash.
  const std::string channel = sys == 'R' ? std::to_string(glonassChannel(hdr.lit)) : "-";
  std::fprintf(out, "  %-3c %3u %3s  %-11s ", sys, static_cast<unsigned>(hdr.num), channel.c_str(),
               signals.c_str());
  for (int i = 0; i < 4; ++i)
    std::fprintf(out, " %*s", kPsrWidth, obs.actual[i] != 0 ? fixed(obs.psvd[i], 3).c_str() : "-");
  const bool c1 = obs.actual[0] != 0;  // Doppler and elevation both come with signal 0
  std::fprintf(out, " %*s %*s", kDopWidth, c1 ? fixed(obs.dop[0], 3).c_str() : "-", kElevWidth,
               c1 ? fixed(hdr.elevation, 1).c_str() : "-");
  // GLONASS shows three status bytes. GPS has a single one, and dashes fill the other two places
  // so that the tables text starts in the same column.
  if (sys == 'R') {
    std::fprintf(out, "  %02X %02X %02X     %s\n", hdr.badNavInfCt, hdr.badNavInfVt, hdr.badNavInfL3, tables.c_str());
  } else {
    std::fprintf(out, "  %02X -- --     %s\n", hdr.badNavInfCt, tables.c_str());
  }
}

// The satellite's tables in the library's fixed text forms (qel::prntTbl_t).
void printGloTables(std::FILE* out, const tblSatGlo_t& s, const qel::AlmGloCtView_t& view, unsigned i) {
  using qel::prntTbl_t;
  // This call covers the header and the observations, so there is no separate tblObs call as in
  // printGpsTables.
  prntTbl_t::tblSatGlo(out, s);
  prntTbl_t::tblAddInf(out, *s.addInf);
  // Ephemerides and time parameters are handed over as the pair of both accuracies, while the
  // almanacs below take one call per accuracy.
  prntTbl_t::tblOprGlo(out, s.oprGlo);
  prntTbl_t::tblTmPrmGlo(out, s.tmPrmGlo);
  prntTbl_t::tblAlmGlo(out, *s.almGlo[0]);
  prntTbl_t::tblAlmGlo(out, *s.almGlo[1]);
  // The view's list is the converter's, entry for entry: the same code on the same frames.
  const qel::AlmGloCt_t* collection = view.almGloCt(i);
  // The index is tested before the view's list is read, so a shorter list gives null and not a
  // read past its end.
  const tblHdr_t* twin = i < view.list().numGlo ? view.list().glo[i].hdr : nullptr;
  // Slot number and channel must both agree with the entry being printed. Otherwise the collection
  // of one satellite could appear under the line of another.
  if (collection != nullptr && twin->num == s.hdr->num && twin->lit == s.hdr->lit)
    collection->print(out);
  else
    std::fprintf(out, "numPageNow=- (no almanac collection for this entry)\n");
}

// The order of the calls is the layout that the help text promises. tblSatGps covers the header
// and the almanac, so no almanac call follows.
void printGpsTables(std::FILE* out, const tblSatGps_t& s) {
  using qel::prntTbl_t;
  prntTbl_t::tblSatGps(out, s);
  prntTbl_t::tblObs(out, *s.obs);
  prntTbl_t::tblAddInf(out, *s.addInf);
  prntTbl_t::tblOprGps(out, *s.oprGps);
  prntTbl_t::tblTmPrmGps(out, *s.tmPrmGps);
  prntTbl_t::tblIonGps(out, *s.ionGps);
}

// Column widths of the coordinate lines.
constexpr int kCrdWidth = 15;  // a satellite coordinate within +-30 000 km, 3 decimals

// ref is the reference point in Earth-centred metres, the same one given to the coordinate
// service. The elevation is worked out here from each satellite position.
void printCoordinates(std::FILE* out, const lsttblCrdSat_t& crd, const double* ref) {
  for (unsigned i = 0; i < crd.num; ++i) {
    const tblCrdSat_t& e = crd.tbl[i];
    double elevation = 0.0, azimuth = 0.0;
    // lookAngles delivers both angles at once; the azimuth is needed for the call but not printed.
    lookAngles(ref, e.crd, elevation, azimuth);
    std::fprintf(out, "  crd %c %3u  %*.3f %*.3f %*.3f  %7.2f  %*.3f%s\n", e.sys == 0 ? 'R' : 'G',
                 static_cast<unsigned>(e.num), kCrdWidth, e.crd[0], kCrdWidth, e.crd[1], kCrdWidth, e.crd[2],
                 elevation, kPsrWidth, e.psvd, e.onExcl == 1 ? "  excl" : "");
  }
}

// Satellite coordinate service handle, released on every way out.
class CoordinateService {
 public:
  CoordinateService() : h_(crdsat_init()) {}
  // A copy would hold the same handle, and both destructors would release it; hence no copying.
  CoordinateService(const CoordinateService&) = delete;
  CoordinateService& operator=(const CoordinateService&) = delete;
  // A failed crdsat_init leaves a null handle, for which there is nothing to release.
  ~CoordinateService() {
    if (h_ != nullptr) crdsat_finit(h_);
  }
  // Lends the handle while ownership stays with the object: the caller must not release it or keep
  // it longer than the object.
  int* get() const { return h_; }

 private:
  int* h_;
};

// Frame converter handle, released on every way out.
class Converter {
 public:
  Converter() : h_(cnvx0c_init()) {}
  // One object owns one handle; a second owner would release it again.
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  ~Converter() {
    if (h_ != nullptr) cnvx0c_finit(h_);
  }
  // The pointer is not const even from a const object, so runDump can hold a const Converter and
  // still unpack frames with it. Null means that creation failed.
  int* get() const { return h_; }

 private:
  int* h_;
};

}  // namespace

// Checks the arguments before opening anything, then opens input and output, creates the library
// handles and handles one frame per pass. Statistics are gathered in both modes, and the text per
// frame is skipped for a summary. Bad arguments end through usageError; trouble with files,
// handles or frames returns kExitInput.
int runDump(std::span<const std::string_view> args) {
  bool help = false;
  bool summaryOnly = false;
  bool quiet = false;
  bool sat = false;
  bool tables = false;
  std::string outPath;
  std::string refText;
  std::string refLlhText;
  std::string leapText;
  bool hasRef = false;
  bool hasRefLlh = false;
  bool hasLeap = false;
  // A switch fills a bool and an option with a value fills a string. The has flags record that an
  // option was given at all, so the checks below need not judge by its text.
  const Option options[] = {
      {'o', "output", nullptr, &outPath},
      {'s', "summary", &summaryOnly, nullptr},
      {'q', "quiet", &quiet, nullptr},
      {0, "sat", &sat, nullptr},
      {0, "tables", &tables, nullptr},
      {0, "ref", nullptr, &refText, &hasRef},
      {0, "ref-llh", nullptr, &refLlhText, &hasRefLlh},
      {0, "leap", nullptr, &leapText, &hasLeap},
      {'h', "help", &help, nullptr},
  };
  std::vector<std::string> operands;
  std::string message;
  if (!parseOptions(args, options, operands, message)) return usageError("dump", "dump: " + message);
  // Comes before the operand check, so that help can be asked for without naming a recording.
  if (help) {
    std::fwrite(kHelp.data(), 1, kHelp.size(), stdout);
    return kExitOk;
  }
  if (operands.size() != 1)
    return usageError("dump", operands.empty() ? "dump: no recording given" : "dump: more than one recording given");
  if (tables && summaryOnly) return usageError("dump", "dump: --tables and --summary given together");
  double ref[3] = {};
  // Stays at 18 unless parseLeap replaces it.
  int defaultLeap = 18;
  if (sat) {
    if (!hasRef && !hasRefLlh)
      return usageError("dump", "dump: --sat needs a reference point: --ref X,Y,Z or --ref-llh LAT,LON,H");
    if (hasRef && hasRefLlh) return usageError("dump", "dump: --ref and --ref-llh given together");
    // The two checks above leave one form of the point, so exactly one of the two pointers is not
    // null. An empty result means success, and ref then holds Earth-centred coordinates whichever
    // form was given.
    const std::string bad = parseReferencePoint(hasRef ? &refText : nullptr, hasRef ? nullptr : &refLlhText, ref);
    if (!bad.empty()) return usageError("dump", "dump: " + bad);
    if (hasLeap && !parseLeap(leapText, defaultLeap))
      return usageError("dump", "dump: --leap '" + leapText + "': expected whole seconds 0..255");
  } else if (hasRef || hasRefLlh || hasLeap) {
    // Refused instead of silently ignored, since without --sat these options would have no effect
    // on the output.
    return usageError("dump", "dump: --ref, --ref-llh and --leap need --sat");
  }

  const std::string& path = operands[0];
  const std::string name = displayName(path);
  // Must come before openRun, while the recording is still untouched.
  if (sameFile(path, outPath)) return usageError("dump", "dump: " + outPath + ": output would overwrite the input");

  std::string why;
  // Frame by frame: memory stays one frame whatever the recording's length, and a stream is
  // printed as its frames come.
  FrameStream reader;
  Output out;
  if (!openRun(reader, path, out, outPath, why)) {
    error(why);
    return kExitInput;
  }
  // One converter serves the whole recording, because almanacs are collected over many frames; a
  // new one per frame would lose what earlier frames brought.
  const Converter conv;
  if (conv.get() == nullptr) {
    error("cannot create a frame converter: out of memory");
    return kExitInput;
  }

  const CoordinateService crdsat;
  if (crdsat.get() == nullptr) {
    error("cannot create a satellite coordinate service: out of memory");
    return kExitInput;
  }
  // The library gets a copy, so ref stays as parsed for the header line and the look angles.
  double point[3] = {ref[0], ref[1], ref[2]};
  if (sat) crdsat_setPnt(crdsat.get(), point, 0, 0);
  const bool printCrd = sat && !summaryOnly;

  // The tables are printed from a view that unpacks the same frames with a converter of its
  // own, so that the almanac collection of each GLONASS entry can be shown.
  std::unique_ptr<qel::AlmGloCtView_t> view;
  // Without --tables the pointer stays null, and the loop uses that as its test for printing
  // tables.
  if (tables) {
    try {
      view = std::make_unique<qel::AlmGloCtView_t>();
    } catch (const std::bad_alloc&) {
      // Here a lack of memory arrives as an exception and not as a null handle; it ends in the
      // same message and exit status as for conv.
      error("cannot create a frame converter: out of memory");
      return kExitInput;
    }
  }

  std::FILE* f = out.get();
  if (!summaryOnly) printLegend(f, name, reader.sizeHint());
  if (printCrd) {
    std::fprintf(f, "# satellite coordinates from %.3f,%.3f,%.3f (WGS-84, m), GPS-UTC %d s while not valid\n",
                 ref[0], ref[1], ref[2], defaultLeap);
    std::fprintf(f, "# crd %-3s %3s  %*s %*s %*s  %7s  %*s  %s\n", "sys", "num", kCrdWidth, "X m", kCrdWidth, "Y m",
                 kCrdWidth, "Z m", "elev", kPsrWidth, "psr m", "excl");
  }

  // A stream (a pipe, a device) is followed as it comes: each frame's lines are written out
  // as soon as the frame is complete.
  const bool live = reader.sizeHint() == 0;
  Summary sum;
  // An empty result from next() ends the loop both at the end of the input and on trouble. Which
  // of them it was is asked after the loop.
  for (;;) {
    // Out before waiting for the next frame.
    if (live) std::fflush(f);
    const std::optional<Frame> frame = reader.next();
    if (!frame) break;
    ++sum.frames;
    // The view gets the frame as it came; the library may write a corrected bit into its copy.
    if (view) view->upx0c(frame->bytes.data(), frame->bytes.size());
    // The reader's buffer holds the frame until the next call: the library may write there.
    auto* bytes = const_cast<std::uint8_t*>(frame->bytes.data());
    // The list belongs to the converter and changes with later calls, so everything taken from it
    // must be used within this pass.
    auto* list = static_cast<lsttblSat_t*>(cnvx0c_upx0c(conv.get(), bytes));
    const auto* gpsUtc = static_cast<const tblGpsUtc_t*>(cnvx0c_getTblGpsUtc(conv.get()));

    const std::size_t len = frame->bytes.size();
    // Begins the line without ending it. One of three texts completes it below: the note on
    // another type, the note on bit 7, or the full record.
    if (!summaryOnly) std::fprintf(f, "frame %5zu at byte %8zu  len %5zu  ", frame->index, frame->offset, len);
    if (!frame->isMeasurement()) {
      // The converter leaves its list as the previous frame left it.
      if (!summaryOnly) std::fprintf(f, "type %u, not a measurement frame: ignored\n", frame->type());
      continue;
    }
    ++sum.measurement;
    // Such a frame is counted and noted, and the list is not read for it, so no satellites, time
    // or weather enter the summary from here.
    if ((frame->bytes[0] & 0x80) != 0) {
      ++sum.notUnpacked;
      ++sum.withoutSatellites;
      if (!summaryOnly) std::fprintf(f, "not unpacked: bit 7 of byte 0 is set\n");
      continue;
    }

    const unsigned tag = getTmQel(list);
    const unsigned numSats = list->numGlo + list->numGps;
    const tblMeteo_t& meteo = *list->meteo;
    if (numSats == 0) ++sum.withoutSatellites;
    // A tag of 0 carries no time and must not touch the span: tags 0, 500, 0, 600 give 500 to 600.
    if (tag != 0) {
      if (sum.firstTag == 0) sum.firstTag = tag;
      sum.lastTag = tag;
    }
    if (numSats > sum.maxSatellites) sum.maxSatellites = numSats;
    // The sets drop repeats, so a satellite present in a thousand frames is still listed once.
    for (unsigned i = 0; i < list->numGlo; ++i) sum.glonass.insert(list->glo[i].hdr->num);
    for (unsigned i = 0; i < list->numGps; ++i) sum.gps.insert(list->gps[i].hdr->num);
    ++(meteo.actual != 0 ? sum.meteoOk : sum.meteoInvalid);
    if (gpsUtc->actual != 0) sum.gpsUtc.insert(gpsUtc->dtGpsUtc);
    // Whatever the summary reports has to be gathered above this line.
    if (summaryOnly) continue;

    // The weather values and the GPS-UTC difference are printed even when marked invalid, so the
    // mark must be read along with them.
    std::fprintf(f, "%-*s GLONASS  %-*s UTC  glo %2u gps %2u  meteo %-7s %5.1f C %6.1f hPa %5.1f %%  gps-utc %-7s %3u s\n",
                 kDateWidth, orDash(glonassDate(tag)).c_str(), kDateWidth, orDash(utcDate(tag)).c_str(), list->numGlo,
                 list->numGps, okMark(meteo.actual != 0), meteo.temp, meteo.press, meteo.humid,
                 okMark(gpsUtc->actual != 0), gpsUtc->dtGpsUtc);
    for (unsigned i = 0; i < list->numGlo; ++i) {
      printSatellite(f, 'R', *list->glo[i].hdr, *list->glo[i].obs, gloTables(list->glo[i]));
      if (view) printGloTables(f, list->glo[i], *view, i);
    }
    for (unsigned i = 0; i < list->numGps; ++i) {
      printSatellite(f, 'G', *list->gps[i].hdr, *list->gps[i].obs, gpsTables(list->gps[i]));
      if (view) printGpsTables(f, list->gps[i]);
    }
    // Coordinates are computed for the time of the frame, so a frame without a time gets none.
    if (printCrd && tag != 0) {
      // A valid record wins over the option: with --leap 17 and a valid 18 in the frame, 18 is
      // used.
      const int leap = gpsUtc->actual != 0 ? static_cast<int>(gpsUtc->dtGpsUtc) : defaultLeap;
      const auto* crd = static_cast<const lsttblCrdSat_t*>(crdsat_get(crdsat.get(), list, tag, leap));
      if (crd != nullptr) printCoordinates(f, *crd, ref);
    }
  }

  const std::optional<Problem>& problem = reader.problem();
  // If the reader stopped at a problem, the size comes from the problem's record; otherwise the
  // offset reached at the end is the size, which also works for a stream.
  if (summaryOnly) printSummary(f, name, problem ? problem->totalSize : reader.offset(), sum);
  // Closed before any error is reported, because a failed write may show up only when buffered
  // text is written out.
  const bool wrote = out.close(why);
  if (problem) error(name + ": " + problem->describe());
  if (!reader.readError().empty()) error(name + ": " + reader.readError());
  if (!wrote) error(why);
  // The messages above are independent, so one run can report several causes, and any one of them
  // is enough for the failing status. The lines already printed are kept.
  if (problem || !reader.readError().empty() || !wrote) return kExitInput;
  // Goes to standard error, so the dump text on standard output stays the same with or without
  // --quiet.
  if (!quiet && !summaryOnly) {
    std::fprintf(stderr, "qel: %s: %zu frames (%zu measurement), %s GLONASS, up to %u satellites\n", name.c_str(),
                 sum.frames, sum.measurement, timeSpan(sum, glonassDate).c_str(), sum.maxSatellites);
  }
  return kExitOk;
}

}  // namespace qeltool
