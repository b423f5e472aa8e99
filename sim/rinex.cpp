// RINEX observation and navigation reader; see qelsim/rinex.hpp.
#include "qelsim/rinex.hpp"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "qelsim/time.hpp"

namespace qelsim {

namespace {

// The lines of a file with their numbers, and the error every malformed line turns into.
class LineReader {
 public:
  explicit LineReader(const std::string& path) : path_(path), in_(path) {
    if (!in_) throw std::runtime_error(path + ": cannot open");
    // A directory opens as a stream whose first read fails: not an empty file.
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) throw std::runtime_error(path + ": cannot read: Is a directory");
  }
  // Takes one line without its line ending, so files with CR LF read the same as files with LF.
  // The number grows only when a line was delivered; after the end of the file, fail() still names
  // the last line read.
  bool next(std::string& line) {
    if (!std::getline(in_, line)) {
      // getline fails both at the end of the file and on a read error; only the second may not
      // pass for a normal end.
      if (in_.bad()) throw std::runtime_error(path_ + ": cannot read");
      return false;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    ++number_;
    return true;
  }
  std::size_t number() const { return number_; }
  [[noreturn]] void fail(const std::string& what) const {
    failAt(number_, what);
  }
  // For errors found after the reader has moved on: a record is checked when the next one begins,
  // so its own first line has to be named.
  [[noreturn]] void failAt(std::size_t line, const std::string& what) const {
    throw std::runtime_error(path_ + ":" + std::to_string(line) + ": " + what);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::ifstream in_;
  std::size_t number_ = 0;
};

// Columns [start, start + width) of a line, 0-based; past the end of the line they are blank.
std::string field(const std::string& line, std::size_t start, std::size_t width) {
  // substr throws for a start beyond the end, and writers often drop trailing blanks. A width that
  // reaches past the end is cut by substr itself.
  if (start >= line.size()) return {};
  return line.substr(start, width);
}

std::string trimmed(const std::string& s) {
  std::size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a])) != 0) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1])) != 0) --b;
  return s.substr(a, b - a);
}

bool blank(const std::string& s) { return trimmed(s).empty(); }

// A number in Fortran notation ('D' exponents too); empty for a blank field.
std::optional<double> number(const LineReader& r, const std::string& text, const char* what) {
  std::string t = trimmed(text);
  if (t.empty()) return std::nullopt;
  for (char& c : t) {
    if (c == 'D' || c == 'd') c = 'E';
  }
  // strtod sets errno on a range error but does not clear it on success, so an old ERANGE would
  // spoil a good number.
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(t.c_str(), &end);
  // The whole text must be consumed, so "1.2 3" is refused. strtod also accepts "inf" and "nan",
  // which the finiteness test rejects.
  if (end != t.c_str() + t.size() || errno == ERANGE || !std::isfinite(v)) {
    r.fail(std::string("cannot read ") + what + " from '" + t + "'");
  }
  return v;
}

// Only a blank field counts as missing; a written zero is a value like any other.
double required(const LineReader& r, const std::string& text, const char* what) {
  const std::optional<double> v = number(r, text, what);
  if (!v) r.fail(std::string("missing ") + what);
  return *v;
}

// The number is read as a double first, so "2.0" passes as 2 and "2.5" fails. The 1e9 bound keeps
// the cast inside the range of a 32-bit int.
int integer(const LineReader& r, const std::string& text, const char* what) {
  const double v = required(r, text, what);
  if (v != std::floor(v) || std::fabs(v) > 1e9) r.fail(std::string(what) + " is not a whole number");
  return static_cast<int>(v);
}

std::vector<std::string> tokens(const std::string& s) {
  std::istringstream in(s);
  std::vector<std::string> out;
  std::string t;
  while (in >> t) out.push_back(t);
  return out;
}

// Header lines carry their label in columns 60 to 79, after the data.
std::string label(const std::string& line) { return trimmed(field(line, 60, 20)); }

// Whole seconds and fraction of a calendar instant with fractional seconds, in its own scale.
Instant instantOf(const LineReader& r, int year, int month, int day, int hour, int minute,
                  double second) {
  // Values from 60 up to 61 are let through for a leap second.
  if (!(second >= 0.0 && second < 61.0)) r.fail("seconds outside 0..60");
  const double whole = std::floor(second);
  try {
    // The date is converted with zero seconds and the whole seconds are added afterwards. So
    // 23:59:60 gives the same count as 00:00:00 of the next day instead of being refused as a time
    // of day.
    const std::int64_t s = secondsSinceGpsEpochDate({year, month, day, hour, minute, 0});
    return {s + static_cast<std::int64_t>(whole), second - whole};
  } catch (const std::out_of_range&) {
    r.fail("no such date or time of day");
  }
}

// Two-digit years split at 80: 80 to 99 become 1980 to 1999, and 0 to 79 become 2000 to 2079.
// Numbers from 100 on are taken as full years.
int fullYear(int yy) { return yy < 80 ? 2000 + yy : (yy < 100 ? 1900 + yy : yy); }

// Has to see the first line of the file. It accepts versions from 2.0 up to but not including 5.0;
// the callers narrow this further where they read less.
double readVersion(const LineReader& r, const std::string& line) {
  if (label(line) != "RINEX VERSION / TYPE") r.fail("no RINEX VERSION / TYPE line");
  const double v = required(r, field(line, 0, 9), "RINEX version");
  if (v < 2.0 || v >= 5.0) r.fail("RINEX version " + trimmed(field(line, 0, 9)) + " not supported");
  return v;
}

}  // namespace

// The index also fits the values and lossOfLock of a satellite of that system, because the reader
// stores one entry per listed type, even for types it reads past. The result is -1 for an unknown
// system or type.
int RinexObservations::typeIndex(char system, const std::string& type) const {
  const auto it = types.find(system);
  if (it == types.end()) return -1;
  for (std::size_t i = 0; i < it->second.size(); ++i) {
    if (it->second[i] == type) return static_cast<int>(i);
  }
  return -1;
}

int uraIndexFromMetres(double metres) {
  // IS-GPS-200 20.3.3.3.1.3: upper bounds of the URA ranges of N = 0..14.
  static constexpr double kUpper[15] = {2.4,   3.4,   4.85,  6.85,   9.65,   13.65,  24.0,  48.0,
                                        96.0,  192.0, 384.0, 768.0,  1536.0, 3072.0, 6144.0};
  // The bounds are inclusive and the first that holds wins: 2.4 m gives 0, 4.0 m gives 2, and
  // anything above 6144 m falls through to 15.
  for (int i = 0; i < 15; ++i) {
    if (metres <= kUpper[i]) return i;
  }
  return 15;
}

// ---------------------------------------------------------------------------------------------
// Observations (RINEX 3.0x, 5.1 and Table A2; RINEX 4.00 keeps their layout).

RinexObservations readRinexObservations(const std::string& path, const RinexTypeFilter& used) {
  // The header is read first, since its type lists decide how satellite lines are cut into
  // columns. Then come the notes on unused types, and last the epochs.
  LineReader r(path);
  RinexObservations obs;
  obs.path = path;
  std::string line;
  if (!r.next(line)) r.fail("empty file");
  obs.version = readVersion(r, line);
  if (obs.version < 3.0) r.fail("RINEX 2 observation files are not supported");
  if (field(line, 20, 1) != "O") r.fail("not an observation file");

  // These two carry over from one header line to the next, because a long type list continues on
  // lines that do not repeat the system.
  char typesSystem = 0;
  std::size_t typesLeft = 0;
  std::map<char, std::size_t> typesLine;  // of each system's SYS / # / OBS TYPES
  // Negative until the first GLONASS SLOT / FRQ # line has given the count; continuation lines
  // hold only pairs.
  int channelsLeft = -1;
  bool ended = false;
  while (r.next(line)) {
    const std::string l = label(line);
    if (l == "END OF HEADER") {
      ended = true;
      break;
    }
    if (l == "MARKER NAME") {
      obs.markerName = trimmed(field(line, 0, 60));
    } else if (l == "REC # / TYPE / VERS") {
      obs.receiverType = trimmed(field(line, 20, 20));
    } else if (l == "APPROX POSITION XYZ") {
      obs.approximatePosition = {required(r, field(line, 0, 14), "X"),
                                 required(r, field(line, 14, 14), "Y"),
                                 required(r, field(line, 28, 14), "Z")};
    } else if (l == "INTERVAL") {
      obs.interval = required(r, field(line, 0, 10), "interval");
    } else if (l == "SYS / # / OBS TYPES") {
      const std::string sys = field(line, 0, 1);
      if (sys != " " && !sys.empty()) {
        typesSystem = sys[0];
        const int n = integer(r, field(line, 3, 3), "number of observation types");
        if (n < 0 || n > 999) r.fail("bad number of observation types");
        typesLeft = static_cast<std::size_t>(n);
        // A system listed again replaces its earlier list and line number rather than adding to
        // them, so the indices stay those of one list.
        obs.types[typesSystem].clear();
        typesLine[typesSystem] = r.number();
      } else if (typesLeft == 0) {
        r.fail("continuation of SYS / # / OBS TYPES without a system");
      }
      // A line holds up to 13 types, starting at columns 7, 11 and so on to 55. A list of 18 takes
      // 13 from its first line and leaves typesLeft at 5 for the continuation.
      for (std::size_t k = 0; k < 13 && typesLeft > 0; ++k, --typesLeft) {
        // Types of other lengths than three (a receiver's "X1" channel number) are the
        // filter's to refuse.
        const std::string t = trimmed(field(line, 7 + 4 * k, 3));
        if (t.empty()) r.fail("observation type missing");
        obs.types[typesSystem].push_back(t);
      }
    } else if (l == "GLONASS SLOT / FRQ #") {
      std::vector<std::string> t = tokens(field(line, 0, 60));
      std::size_t i = 0;
      // Only the first such line starts with the number of satellites, so the pairs begin at token
      // 1 there and at token 0 on later lines.
      if (channelsLeft < 0) {
        if (t.empty()) r.fail("GLONASS SLOT / FRQ # without a count");
        channelsLeft = integer(r, t[0], "number of GLONASS satellites");
        i = 1;
      }
      // Tokens are taken in pairs of slot and channel. For "2 R01 1 R02 -4" the loop takes tokens
      // 1 and 2, then 3 and 4, and ends with i = 5, the token count.
      for (; i + 1 < t.size() && channelsLeft > 0; i += 2, --channelsLeft) {
        if (t[i].size() != 3 || t[i][0] != 'R') r.fail("bad GLONASS slot '" + t[i] + "'");
        const int slot = integer(r, t[i].substr(1), "GLONASS slot");
        const int k = integer(r, t[i + 1], "GLONASS frequency channel");
        if (k < -7 || k > 13) r.fail("GLONASS frequency channel outside -7..13");
        obs.glonassChannels[slot] = k;
      }
      // Tokens remain when the last slot has no channel, and also when the line lists more pairs
      // than the count announced.
      if (i < t.size()) r.fail("GLONASS slot without a channel");
    } else if (l == "TIME OF FIRST OBS") {
      obs.firstObservation = instantOf(
          r, integer(r, field(line, 0, 6), "year"), integer(r, field(line, 6, 6), "month"),
          integer(r, field(line, 12, 6), "day"), integer(r, field(line, 18, 6), "hour"),
          integer(r, field(line, 24, 6), "minute"), required(r, field(line, 30, 13), "second"));
      const std::string sys = trimmed(field(line, 48, 3));
      // A blank field leaves the time system at whatever RinexObservations starts with.
      if (!sys.empty()) obs.timeSystem = sys;
    }
  }
  if (!ended) r.fail("no END OF HEADER");

  // Per system, whether each type's values are read; one note per type read past, naming the
  // systems that list it and the type line of the first of them.
  std::map<char, std::vector<bool>> read;
  std::map<std::string, std::pair<std::string, std::size_t>> skipped;  // type -> systems, line
  std::vector<std::string> skippedOrder;
  for (const auto& [sys, list] : obs.types) {
    std::vector<bool>& keep = read[sys];
    for (const std::string& t : list) {
      // Without a filter every type is kept. The flags stand in the order of the type list, so the
      // epoch loop can use one index for both.
      keep.push_back(!used || used(sys, t));
      // Satellites of other systems are skipped as a whole further down, so their unused types get
      // no note.
      if (keep.back() || (sys != 'G' && sys != 'R')) continue;
      // A type refused for both systems gives one note: S1C would be reported with "GPS, GLONASS".
      // The map visits 'G' before 'R', so the line named is then the GPS one.
      auto it = skipped.find(t);
      if (it == skipped.end()) {
        skippedOrder.push_back(t);
        it = skipped.emplace(t, std::make_pair(std::string(), typesLine[sys])).first;
      }
      std::string& systems = it->second.first;
      const std::string name = sys == 'G' ? "GPS" : "GLONASS";
      // The search keeps a system from being named twice when its list repeats a type.
      if (systems.find(name) == std::string::npos) systems += (systems.empty() ? "" : ", ") + name;
    }
  }
  // The skipped map is sorted by type name, so this separate list preserves the order in which the
  // types were first met.
  for (const std::string& t : skippedOrder) {
    const auto& [systems, at] = skipped.at(t);
    obs.messages.push_back({RinexMessage::Kind::note, path + ":" + std::to_string(at) + ": observation type " + t +
                                                          " (" + systems + ") is not used: its values are read past"});
  }

  while (r.next(line)) {
    if (blank(line)) continue;
    if (line[0] != '>') r.fail("epoch record expected");
    // The epoch line is split at blanks, not columns: six tokens of time, then the flag and the
    // count. Further tokens are ignored.
    const std::vector<std::string> t = tokens(line.substr(1));
    if (t.size() < 8) r.fail("incomplete epoch record");
    RinexEpoch ep;
    ep.line = r.number();
    ep.time = instantOf(r, integer(r, t[0], "year"), integer(r, t[1], "month"),
                        integer(r, t[2], "day"), integer(r, t[3], "hour"),
                        integer(r, t[4], "minute"), required(r, t[5], "second"));
    ep.flag = integer(r, t[6], "epoch flag");
    const int n = integer(r, t[7], "number of satellites");
    if (ep.flag < 0 || ep.flag > 6) r.fail("epoch flag outside 0..6");
    if (n < 0 || n > 999) r.fail("bad number of satellites");
    // The count tells how many lines belong to this epoch, whether they are satellites or event
    // lines. Exactly that many must be consumed, or the next pass would not start on a '>' line.
    for (int k = 0; k < n; ++k) {
      if (!r.next(line)) r.fail("file ends inside an epoch");
      if (ep.flag >= 2 && ep.flag <= 5) continue;  // event records: header lines, read past
      if (line.size() < 3 || line[0] == '>') r.fail("satellite record expected");
      const char sys = line[0];
      // Skipping comes before the type lookup, so a satellite of another system needs no type list
      // in the header.
      if (sys != 'G' && sys != 'R') continue;
      const auto types = obs.types.find(sys);
      if (types == obs.types.end()) r.fail(std::string("no observation types for system ") + sys);
      RinexSatelliteObservations so;
      so.system = sys;
      so.number = integer(r, field(line, 1, 2), "satellite number");
      // The entry exists whenever the types lookup succeeded, because read was filled from the
      // same map.
      const std::vector<bool>& keep = read.at(sys);
      for (std::size_t i = 0; i < types->second.size(); ++i) {
        // Each observation takes 16 columns after the three of the satellite: 14 for the value,
        // then one digit for loss of lock and one that is not read. The second value starts at
        // column 19 and its loss-of-lock digit is at column 33. Blank and unused values are stored
        // as empty to hold their place.
        so.values.push_back(keep[i] ? number(r, field(line, 3 + 16 * i, 14), "observation") : std::nullopt);
        const std::string lli = keep[i] ? field(line, 3 + 16 * i + 14, 1) : std::string();
        // A blank or any other character than a digit counts as 0.
        so.lossOfLock.push_back(lli.size() == 1 && lli[0] >= '0' && lli[0] <= '9' ? static_cast<std::uint8_t>(lli[0] - '0') : 0);
      }
      // Records under flag 6 are parsed and checked like observations but not kept.
      if (ep.flag <= 1) ep.satellites.push_back(std::move(so));
    }
    // Event epochs are stored too, with their flag and no satellites.
    obs.epochs.push_back(std::move(ep));
  }
  return obs;
}

// ---------------------------------------------------------------------------------------------
// Navigation (RINEX 3.0x Tables A6, A10, A11; RINEX 2.11 Tables A4, A11; RINEX 4.00: the same
// GPS LNAV and GLONASS FDMA records behind a record header line, ION and STO records).

namespace {

// A record: its first line's satellite and epoch, and every value of its lines in order.
struct RawRecord {
  char system = 'G';
  int number = 0;
  Instant epoch;
  // Blank fields stay in the list as empty entries. The position of a value is its meaning, so
  // dropping a blank would shift everything behind it.
  std::vector<std::optional<double>> values;
  std::size_t line = 0;
};

// Reads one header line of RINEX 3 or 4 and ignores labels it does not know. Alpha and beta stand
// on separate lines, so they are handed back separately and the caller joins them once both are
// there.
void gpsHeader3(const LineReader& r, const std::string& line, RinexNavigation& nav,
                std::optional<std::array<double, 4>>& alpha, std::optional<std::array<double, 4>>& beta) {
  const std::string l = label(line);
  const std::string kind = field(line, 0, 4);
  if (l == "IONOSPHERIC CORR" && (kind == "GPSA" || kind == "GPSB")) {
    std::array<double, 4> v{};
    for (std::size_t i = 0; i < 4; ++i) v[i] = required(r, field(line, 5 + 12 * i, 12), "ionosphere");
    (kind == "GPSA" ? alpha : beta) = v;
  } else if (l == "TIME SYSTEM CORR") {
    const double a0 = required(r, field(line, 5, 17), "a0");
    const double a1 = required(r, field(line, 22, 16), "a1");
    const int t = integer(r, field(line, 38, 7), "reference time");
    const int w = integer(r, field(line, 45, 5), "reference week");
    if (kind == "GPUT") {
      // The range check precedes the cast to unsigned, where a negative time would turn into a
      // huge one.
      if (t < 0 || t >= 604800) r.fail("GPUT reference time outside the week");
      nav.gpsUtc = RinexGpsUtc{a0, a1, static_cast<std::uint32_t>(t), w};
    } else if (kind == "GLUT") {
      // For the two GLONASS offsets only the constant term is kept; the rate and the reference are
      // read but not stored.
      nav.glonassUtc = a0;
    } else if (kind == "GLGP") {
      nav.glonassGps = a0;
    }
  } else if (l == "LEAP SECONDS") {
    RinexLeapSeconds ls;
    ls.deltaTls = integer(r, field(line, 0, 6), "leap seconds");
    // The last three fields are optional; a blank one stays unset, which is different from zero.
    if (!blank(field(line, 6, 6))) ls.deltaTlsf = integer(r, field(line, 6, 6), "future leap seconds");
    if (!blank(field(line, 12, 6))) ls.wnLsf = integer(r, field(line, 12, 6), "leap second week");
    if (!blank(field(line, 18, 6))) ls.dn = integer(r, field(line, 18, 6), "leap second day");
    nav.leapSeconds = ls;
  }
}

// The RINEX 2 counterpart of gpsHeader3, with the same handling of alpha and beta; labels and
// columns differ.
void gpsHeader2(const LineReader& r, const std::string& line, RinexNavigation& nav,
                std::optional<std::array<double, 4>>& alpha, std::optional<std::array<double, 4>>& beta) {
  const std::string l = label(line);
  if (l == "ION ALPHA" || l == "ION BETA") {
    std::array<double, 4> v{};
    for (std::size_t i = 0; i < 4; ++i) v[i] = required(r, field(line, 2 + 12 * i, 12), "ionosphere");
    (l == "ION ALPHA" ? alpha : beta) = v;
  } else if (l == "DELTA-UTC: A0,A1,T,W") {
    const int t = integer(r, field(line, 41, 9), "reference time");
    if (t < 0 || t >= 604800) r.fail("DELTA-UTC reference time outside the week");
    nav.gpsUtc = RinexGpsUtc{required(r, field(line, 3, 19), "A0"), required(r, field(line, 22, 19), "A1"),
                             static_cast<std::uint32_t>(t), integer(r, field(line, 50, 9), "reference week")};
  } else if (l == "CORR TO SYSTEM TIME") {
    nav.glonassUtc = required(r, field(line, 21, 19), "tau_C");
  } else if (l == "LEAP SECONDS") {
    nav.leapSeconds = RinexLeapSeconds{integer(r, field(line, 0, 6), "leap seconds"), {}, {}, {}};
  }
}

// Turns a blank or absent value into 0.0. Where that would hide a gap, the caller has to check the
// entry first, as addGps and addGlonass do for the values they require.
double value(const RawRecord& rec, std::size_t i) {
  return i < rec.values.size() && rec.values[i] ? *rec.values[i] : 0.0;
}

// Values of a GPS record: [0..2] af0 af1 af2 of the first line, then seven lines of four.
void addGps(const LineReader& r, const RawRecord& rec, RinexNavigation& nav) {
  // The 28 required values are three of the first line, six full lines of four, and the first of
  // the seventh line. The fit interval at index 28 may be missing and then reads as 0.
  if (rec.values.size() < 3 + 4 * 6 + 1) r.failAt(rec.line, "GPS record too short");
  for (std::size_t i = 0; i < 3 + 4 * 6 + 1; ++i) {
    if (!rec.values[i]) r.failAt(rec.line, "GPS record with a blank field");
  }
  RinexGpsRecord g;
  g.line = rec.line;
  GpsEphemeris& e = g.eph;
  e.prn = rec.number;
  e.af0 = value(rec, 0);
  e.af1 = value(rec, 1);
  e.af2 = value(rec, 2);
  e.iode = static_cast<int>(value(rec, 3));
  e.crs = value(rec, 4);
  e.dn = value(rec, 5);
  e.m0 = value(rec, 6);
  e.cuc = value(rec, 7);
  e.e = value(rec, 8);
  e.cus = value(rec, 9);
  e.sqrtA = value(rec, 10);
  const double toe = value(rec, 11);
  e.cic = value(rec, 12);
  e.omega0 = value(rec, 13);
  e.cis = value(rec, 14);
  e.i0 = value(rec, 15);
  e.crc = value(rec, 16);
  e.omega = value(rec, 17);
  e.omegaDot = value(rec, 18);
  e.idot = value(rec, 19);
  e.l2Code = static_cast<int>(value(rec, 20));
  const double week = value(rec, 21);
  e.l2pDataFlag = value(rec, 22) != 0.0;
  g.accuracy = value(rec, 23);
  // The file gives the accuracy in metres while the ephemeris holds an index; the metres are kept
  // in the record as well.
  e.uraIndex = uraIndexFromMetres(g.accuracy);
  e.health = static_cast<int>(value(rec, 24));
  e.tgd = value(rec, 25);
  e.iodc = static_cast<int>(value(rec, 26));
  const std::optional<double> ttr = rec.values.size() > 27 ? rec.values[27] : std::nullopt;
  g.fitHours = value(rec, 28);
  // Intervals longer than four hours set the flag: 6 sets it, 4 or a blank field does not.
  e.fitFlag = g.fitHours > 4.0;
  // toe is stored as an unsigned whole number of seconds, so a fraction or a value outside the
  // week is refused rather than cut off.
  if (!(toe >= 0.0 && toe < 604800.0) || toe != std::floor(toe)) r.failAt(rec.line, "GPS toe outside the week");
  if (!(week >= 0.0 && week < 1e5)) r.failAt(rec.line, "bad GPS week");
  // The week must be the full count from the GPS epoch, not reduced modulo 1024, because it is
  // subtracted from an absolute time below. With week 2200 and an epoch at 1330567200 s, toc is
  // 1330567200 - 2200 * 604800 = 7200.
  e.week = static_cast<int>(week);
  e.toe = static_cast<std::uint32_t>(toe);
  // toc: the record's epoch, in seconds of the week of toe (it may lie in the week before).
  const std::int64_t toc = rec.epoch.seconds - std::int64_t{e.week} * kSecondsPerWeek;
  if (toc < 0 || toc >= kSecondsPerWeek) r.failAt(rec.line, "GPS toc not in the week of toe");
  e.toc = static_cast<std::uint32_t>(toc);
  // RINEX keeps the transmission time in seconds of the week of toe, negative or beyond
  // 604800 across a week change; 0.9999e9 means unknown.
  if (ttr && std::fabs(*ttr) < 2.0 * kSecondsPerWeek) {
    // floor rounds towards earlier times for negative values too: -0.5 becomes one second before
    // the week begins, where a plain cast would give its first second.
    g.transmission = std::int64_t{e.week} * kSecondsPerWeek + static_cast<std::int64_t>(std::floor(*ttr));
  }
  nav.gps.push_back(g);
}

// Values of a GLONASS record: [0..2] -tau_n, gamma_n, tk, then lines of X, Y, Z.
void addGlonass(const LineReader& r, const RawRecord& rec, RinexNavigation& nav) {
  // The fifteen values are three of the first line and three lines of four. Anything a fourth line
  // adds is not used here.
  if (rec.values.size() < 15) r.failAt(rec.line, "GLONASS record too short");
  for (std::size_t i = 0; i < 15; ++i) {
    if (!rec.values[i]) r.failAt(rec.line, "GLONASS record with a blank field");
  }
  RinexGloRecord g;
  g.line = rec.line;
  g.utc = rec.epoch;
  GloEphemeris& e = g.eph;
  e.slot = rec.number;
  // The file holds the clock bias with its sign turned, so it is turned back here.
  e.tauN = -value(rec, 0);
  e.gammaN = value(rec, 1);
  g.frameTime = value(rec, 2);
  // Positions, velocities and accelerations come in kilometres and are kept in metres.
  e.x = value(rec, 3) * 1e3;
  e.vx = value(rec, 4) * 1e3;
  e.ax = value(rec, 5) * 1e3;
  e.bn = static_cast<int>(value(rec, 6));
  e.y = value(rec, 7) * 1e3;
  e.vy = value(rec, 8) * 1e3;
  e.ay = value(rec, 9) * 1e3;
  const double k = value(rec, 10);
  if (k != std::floor(k) || k < -7.0 || k > 13.0) r.failAt(rec.line, "GLONASS frequency channel outside -7..13");
  e.channel = static_cast<int>(k);
  e.z = value(rec, 11) * 1e3;
  e.vz = value(rec, 12) * 1e3;
  e.az = value(rec, 13) * 1e3;
  e.en = static_cast<int>(value(rec, 14));
  e.dTauN = 0.0;
  // Moscow time: UTC(SU) + 3 h; the record's epoch is tb.
  e.tbTime = rec.epoch.seconds + kGlonassMinusUtcSeconds;
  // The remainder of a negative time is negative in C++, so a day is added and the remainder taken
  // again. An epoch at 22:45 UTC is 01:45 in Moscow, which makes tb 6300.
  e.tb = static_cast<std::uint32_t>(((e.tbTime % kSecondsPerDay) + kSecondsPerDay) % kSecondsPerDay);
  // The parity of the quarter hour: 6300 / 900 = 7 gives 1, and 01:30, with 5400 / 900 = 6, gives
  // 0.
  e.p2 = static_cast<int>((e.tb / 900) % 2);
  // Works from Moscow time, so the day number changes at 21:00 UTC, in step with tb.
  const GloDayNumber day = glonassDayNumber(e.tbTime);
  e.nt = day.n;
  e.n4 = day.n4;
  nav.glonass.push_back(g);
}

// The epoch of a record's first line, columns 4-22 ("yyyy mm dd hh mm ss"), in RINEX 3 and 4.
Instant epochAt4(const LineReader& r, const std::string& line) {
  return instantOf(r, integer(r, field(line, 4, 4), "year"), integer(r, field(line, 9, 2), "month"),
                   integer(r, field(line, 12, 2), "day"), integer(r, field(line, 15, 2), "hour"),
                   integer(r, field(line, 18, 2), "minute"), required(r, field(line, 21, 2), "second"));
}

// The first line of a RINEX 3 (and 4) GPS or GLONASS record: satellite, epoch, three values.
RawRecord firstLine3(const LineReader& r, const std::string& line) {
  RawRecord next;
  next.line = r.number();
  next.system = line[0];
  next.number = integer(r, field(line, 1, 2), "satellite number");
  next.epoch = epochAt4(r, line);
  // The three values start at columns 23, 42 and 61.
  for (std::size_t i = 0; i < 3; ++i) next.values.push_back(number(r, field(line, 23 + 19 * i, 19), "value"));
  return next;
}

// RINEX 4 records: a record header line "> EPH G01 LNAV" (record type, satellite, message),
// then the record's lines. Read: EPH LNAV of GPS and EPH FDMA of GLONASS (the RINEX 3 records;
// FDMA with its fourth orbit line of status and health flags, read past), ION LNAV of GPS
// (Klobuchar: epoch and alpha0..2, alpha3 beta0..2, beta3), STO (epoch and the offset's code
// at column 24; then the transmission time, A0, A1, A2). Every other record type and message
// (CNAV, EOP, other systems) is read past.
void readRecords4(LineReader& r, RinexNavigation& nav) {
  // Says what the lines now being read belong to: none holds before the first record header, and
  // skip covers records that are read past.
  enum class Kind { none, skip, gps, glonass, ion, sto };
  Kind kind = Kind::none;
  RawRecord rec;
  std::string stoCode;
  bool first = false;
  // Turns the collected lines into a record of its kind. It runs when the next header or the end
  // of the file is reached, since only then is the record complete; errors therefore name rec.line
  // and not the current line.
  auto finish = [&]() {
    if (kind == Kind::gps) {
      addGps(r, rec, nav);
    } else if (kind == Kind::glonass) {
      addGlonass(r, rec, nav);
    } else if (kind == Kind::ion) {
      if (rec.values.size() < 8) r.failAt(rec.line, "ION record too short");
      RinexIonosphereRecord ion;
      ion.epoch = rec.epoch;
      ion.line = rec.line;
      // The eight values run on across the line breaks: entries 0 to 3 are alpha, 4 to 7 are beta.
      for (std::size_t i = 0; i < 4; ++i) {
        if (!rec.values[i] || !rec.values[4 + i]) r.failAt(rec.line, "ION record with a blank field");
        ion.klobuchar.alpha[i] = *rec.values[i];
        ion.klobuchar.beta[i] = *rec.values[4 + i];
      }
      nav.ionosphere.push_back(ion);
    } else if (kind == Kind::sto) {
      // The first line of an STO record adds no values, so entry 0 is the transmission time and
      // entries 1 and 2 are A0 and A1. A blank A2 is taken as 0.
      if (rec.values.size() < 3 || !rec.values[1] || !rec.values[2]) r.failAt(rec.line, "STO record too short");
      nav.timeOffsets.push_back({stoCode, rec.epoch, *rec.values[1], *rec.values[2], value(rec, 3), rec.line});
    }
    kind = Kind::none;
  };
  std::string line;
  while (r.next(line)) {
    if (blank(line)) continue;
    if (line[0] == '>') {
      finish();
      const std::vector<std::string> t = tokens(line.substr(1));
      // Missing tokens become empty strings, which match no known record, so a short header line
      // leads to skip and not to an error.
      const std::string type = t.size() > 0 ? t[0] : "", sv = t.size() > 1 ? t[1] : "", msg = t.size() > 2 ? t[2] : "";
      const char sys = sv.empty() ? 0 : sv[0];
      kind = type == "EPH" && sys == 'G' && msg == "LNAV"   ? Kind::gps
             : type == "EPH" && sys == 'R' && msg == "FDMA" ? Kind::glonass
             : type == "ION" && sys == 'G' && msg == "LNAV" ? Kind::ion
             : type == "STO"                                 ? Kind::sto
                                                             : Kind::skip;
      first = true;
      continue;
    }
    if (kind == Kind::none) r.fail("record line before the first record header ('>')");
    if (kind == Kind::skip) continue;
    if (first) {
      first = false;
      if (kind == Kind::gps || kind == Kind::glonass) {
        // The satellite stands both in the record header and on the first line; the two have to
        // agree on the system, as the header chose how the values will be read.
        if (line[0] != (kind == Kind::gps ? 'G' : 'R')) r.fail("record of another system than its header says");
        rec = firstLine3(r, line);
        if (rec.number < 1) r.fail("satellite number out of range");
        continue;
      }
      rec = RawRecord{};
      rec.line = r.number();
      // Ionosphere and time offset records carry the epoch in the same columns as ephemerides, but
      // this line is parsed here because no satellite number is read from it.
      rec.epoch = epochAt4(r, line);
      if (kind == Kind::ion) {
        for (std::size_t i = 0; i < 3; ++i) rec.values.push_back(number(r, field(line, 23 + 19 * i, 19), "value"));
      } else {
        stoCode = trimmed(field(line, 24, 18));
      }
      continue;
    }
    // Four entries are added for every line, even a short one, so the positions in the list stay
    // fixed.
    for (std::size_t i = 0; i < 4; ++i) rec.values.push_back(number(r, field(line, 4 + 19 * i, 19), "value"));
  }
  finish();
}

}  // namespace

RinexNavigation readRinexNavigation(const std::string& path) {
  LineReader r(path);
  RinexNavigation nav;
  nav.paths.push_back(path);
  std::string line;
  if (!r.next(line)) r.fail("empty file");
  const double version = readVersion(r, line);
  // Versions 3 and 4 share the header layout and the type letter 'N'. Version 2 names the system
  // by the file type instead, and its record lines carry only a number.
  const bool v3 = version >= 3.0;
  const std::string type = field(line, 20, 1);
  char fileSystem = 0;  // RINEX 2: 'G' for a GPS file ('N'), 'R' for a GLONASS file ('G')
  if (v3) {
    if (type != "N") r.fail("not a navigation file");
  } else if (type == "N") {
    fileSystem = 'G';
  } else if (type == "G") {
    fileSystem = 'R';
  } else {
    r.fail("not a GPS or GLONASS navigation file");
  }
  std::optional<std::array<double, 4>> alpha, beta;
  bool ended = false;
  while (r.next(line)) {
    if (label(line) == "END OF HEADER") {
      ended = true;
      break;
    }
    if (v3) {
      gpsHeader3(r, line, nav, alpha, beta);
    } else {
      gpsHeader2(r, line, nav, alpha, beta);
    }
  }
  if (!ended) r.fail("no END OF HEADER");
  // One half of the coefficients alone is not used.
  if (alpha && beta) nav.klobuchar = KlobucharParameters{*alpha, *beta};
  // Version 4 puts a header line before each record, so the loop below, which finds records by
  // their first columns, does not apply.
  if (version >= 4.0) {
    readRecords4(r, nav);
    return nav;
  }

  // Record lines: a first line with the satellite and epoch, continuation lines whose first
  // three columns are blank.
  std::optional<RawRecord> rec;
  // Stores the pending record, if there is one, and clears it. Records of other systems are
  // dropped here.
  auto finish = [&](void) {
    if (!rec) return;
    if (rec->system == 'G') {
      addGps(r, *rec, nav);
    } else if (rec->system == 'R') {
      addGlonass(r, *rec, nav);
    }
    rec.reset();
  };
  const std::size_t indent = v3 ? 4 : 3;  // columns of the continuation lines before their values
  while (r.next(line)) {
    if (blank(line)) continue;
    // A first line has its satellite in these columns, so blanks there can only mean a
    // continuation.
    const bool continuation = blank(field(line, 0, 3));
    if (continuation) {
      if (!rec) r.fail("continuation line without a record");
      // The lines of other systems are passed over unparsed, so their layout cannot cause an
      // error.
      if (rec->system != 'G' && rec->system != 'R') continue;
      for (std::size_t i = 0; i < 4; ++i) rec->values.push_back(number(r, field(line, indent + 19 * i, 19), "value"));
      continue;
    }
    const std::size_t at = r.number();
    // The pending record must be stored before rec takes the new one.
    finish();
    RawRecord next;
    next.line = at;
    if (v3) {
      next.system = line[0];
      if (next.system != 'G' && next.system != 'R') {
        // The empty record only remembers the system, so that the continuation lines that follow
        // have a record to belong to.
        rec = next;  // another system: its lines are read past
        continue;
      }
      next = firstLine3(r, line);
    } else {
      next.system = fileSystem;
      next.number = integer(r, field(line, 0, 2), "satellite number");
      next.epoch = instantOf(r, fullYear(integer(r, field(line, 3, 2), "year")), integer(r, field(line, 6, 2), "month"),
                             integer(r, field(line, 9, 2), "day"), integer(r, field(line, 12, 2), "hour"),
                             integer(r, field(line, 15, 2), "minute"), required(r, field(line, 17, 5), "second"));
      for (std::size_t i = 0; i < 3; ++i) next.values.push_back(number(r, field(line, 22 + 19 * i, 19), "value"));
    }
    // Real files list GLONASS slots beyond 24 (spare and test satellites, R25-R27); the
    // composer decides what it can use.
    if (next.number < 1) r.fail("satellite number out of range");
    rec = std::move(next);
  }
  // No further first line follows the last record, so it is stored here.
  finish();
  return nav;
}

// Header values come from the first file that has them, so the order of the paths matters.
// Ephemerides and the dated records are appended from all files in that order, and repeated ones
// are not removed.
RinexNavigation readRinexNavigation(const std::vector<std::string>& paths) {
  RinexNavigation all;
  for (const std::string& p : paths) {
    RinexNavigation n = readRinexNavigation(p);
    all.paths.push_back(p);
    if (!all.klobuchar) all.klobuchar = n.klobuchar;
    if (!all.gpsUtc) all.gpsUtc = n.gpsUtc;
    if (!all.glonassUtc) all.glonassUtc = n.glonassUtc;
    if (!all.glonassGps) all.glonassGps = n.glonassGps;
    if (!all.leapSeconds) all.leapSeconds = n.leapSeconds;
    all.gps.insert(all.gps.end(), n.gps.begin(), n.gps.end());
    all.glonass.insert(all.glonass.end(), n.glonass.begin(), n.glonass.end());
    all.ionosphere.insert(all.ionosphere.end(), n.ionosphere.begin(), n.ionosphere.end());
    all.timeOffsets.insert(all.timeOffsets.end(), n.timeOffsets.begin(), n.timeOffsets.end());
  }
  return all;
}

// Fills in the ionosphere and time offsets from dated records, taking the one closest to the given
// time. Values that are already set stay untouched, so a header value wins, and a second call with
// another time does not change what the first one filled.
void RinexNavigation::takeRecordsNear(std::int64_t gpsSeconds) {
  const auto distance = [&](const Instant& e) { return std::fabs(e.since(gpsSeconds)); };
  if (!klobuchar) {
    const RinexIonosphereRecord* best = nullptr;
    for (const RinexIonosphereRecord& r : ionosphere) {
      // The strict comparison keeps the earlier entry in the list when two are equally near.
      if (best == nullptr || distance(r.epoch) < distance(best->epoch)) best = &r;
    }
    if (best != nullptr) klobuchar = best->klobuchar;
  }
  const auto nearest = [&](const char* code) -> const RinexTimeOffsetRecord* {
    const RinexTimeOffsetRecord* best = nullptr;
    for (const RinexTimeOffsetRecord& r : timeOffsets) {
      if (r.code == code && (best == nullptr || distance(r.epoch) < distance(best->epoch))) best = &r;
    }
    return best;
  };
  // The lookup is skipped when the value is set; the null pointer then fails the condition just as
  // a missing record does.
  if (const RinexTimeOffsetRecord* r = gpsUtc ? nullptr : nearest("GPUT")) {
    // Division rounds towards zero, so a time just before the GPS epoch would count as week 0; it
    // is marked -1 and not used.
    const std::int64_t week = r->epoch.seconds >= 0 ? r->epoch.seconds / kSecondsPerWeek : -1;
    if (week >= 0) {
      // The record's epoch serves as reference time, split into week and seconds: 1330567200 s
      // becomes week 2200 and 7200 s. The quadratic term is not carried over.
      gpsUtc = RinexGpsUtc{r->a0, r->a1, static_cast<std::uint32_t>(r->epoch.seconds - week * kSecondsPerWeek),
                           static_cast<int>(week)};
    }
  }
  if (const RinexTimeOffsetRecord* r = glonassUtc ? nullptr : nearest("GLUT")) glonassUtc = r->a0;
  if (const RinexTimeOffsetRecord* r = glonassGps ? nullptr : nearest("GLGP")) glonassGps = r->a0;
}

}  // namespace qelsim
