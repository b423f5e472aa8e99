// RINEX 3.04 observation and navigation writers; see qelsim/rinexwrite.hpp.
#include "qelsim/rinexwrite.hpp"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "qelsim/time.hpp"

namespace qelsim {

namespace {

// What F14.3 still holds: ten integer digits, or nine and the sign.
constexpr double kFieldMax = 9999999999.9995;
constexpr double kFieldMin = -999999999.9995;
// Six leading columns and 13 types of four columns each make 58, within the 60 content columns
// that headerLine() keeps.
constexpr std::size_t kTypesPerLine = 13;         // SYS / # / OBS TYPES
// Three columns for the count and eight entries of seven, such as " R03 -5", make 59 of the 60
// columns.
constexpr std::size_t kSlotsPerLine = 8;          // GLONASS SLOT / FRQ #

// A header line: the content in columns 1-60, the label in 61-80.
std::string headerLine(const std::string& content, const char* label) {
  // Content past column 60 is cut, so a long comment or marker name loses its tail instead of
  // pushing the label out of column 61.
  std::string s = content.substr(0, 60);
  s.resize(60, ' ');
  s += label;
  s.resize(80, ' ');
  s += '\n';
  return s;
}

// The values travel through C varargs, so each must match its conversion exactly, as a size_t does
// with %zu. A negative return from snprintf becomes an empty string.
std::string formatted(const char* format, auto... values) {
  char buf[128];
  const int n = std::snprintf(buf, sizeof buf, format, values...);
  return std::string(buf, static_cast<std::size_t>(n < 0 ? 0 : n));
}

// Cuts as well as pads: a program name of 25 characters keeps its first 20, so the fields after it
// stay in their columns.
std::string padded(std::string s, std::size_t width) {
  s.resize(width, ' ');
  return s;
}

// "  yyyy mm dd hh mm ss" of a navigation record's first line (after the satellite).
std::string recordEpoch(std::int64_t seconds) {
  const CalendarTime c = calendarFromSecondsSinceGpsEpoch(seconds);
  // The leading blank is part of the result, which is 20 columns wide. With the three of the
  // satellite it fills 23, leaving 57 for three values of 19.
  return formatted(" %04d %02d %02d %02d %02d %02d", c.year, c.month, c.day, c.hour, c.minute, c.second);
}

std::string timeLine(std::int64_t gpsSeconds, const char* label) {
  const CalendarTime c = calendarFromSecondsSinceGpsEpoch(gpsSeconds);
  return headerLine(formatted("  %04d    %02d    %02d    %02d    %02d   %010.7f     GPS", c.year, c.month, c.day, c.hour,
                              c.minute, static_cast<double>(c.second)),
                    label);
}

// Builds the header as one string, so the caller writes it with a single put(). Lines for unset
// optional fields are left out, while unknown but expected ones, such as the antenna, stay as
// blank lines.
std::string headerText(const RinexObservationHeader& h) {
  std::string s;
  s += headerLine(formatted("%9.2f           %-20s%-20s", 3.04, "OBSERVATION DATA", "M: Mixed"), "RINEX VERSION / TYPE");
  s += headerLine(padded(h.program, 20) + padded(h.runBy, 20) + padded(h.date, 20), "PGM / RUN BY / DATE");
  for (const std::string& c : h.comments) s += headerLine(c, "COMMENT");
  s += headerLine(h.markerName, "MARKER NAME");
  s += headerLine("", "OBSERVER / AGENCY");
  s += headerLine(std::string(20, ' ') + padded(h.receiverType, 20), "REC # / TYPE / VERS");
  s += headerLine("", "ANT # / TYPE");
  const Vec3& p = h.approximatePosition;
  s += headerLine(formatted("%14.4f%14.4f%14.4f", p.x, p.y, p.z), "APPROX POSITION XYZ");
  s += headerLine(formatted("%14.4f%14.4f%14.4f", 0.0, 0.0, 0.0), "ANTENNA: DELTA H/E/N");
  for (const auto& [system, types] : h.types) {
    std::string line = formatted("%c  %3zu", system, types.size());
    for (std::size_t i = 0; i < types.size(); ++i) {
      // A full line is flushed only when another type follows, so exactly 13 types leave no empty
      // continuation line. With 16 types the first line holds the count and 13 types, the second
      // six blanks and the other three.
      if (i > 0 && i % kTypesPerLine == 0) {
        s += headerLine(line, "SYS / # / OBS TYPES");
        line = std::string(6, ' ');
      }
      line += ' ' + padded(types[i], 3);
    }
    s += headerLine(line, "SYS / # / OBS TYPES");
  }
  if (h.interval) s += headerLine(formatted("%10.3f", *h.interval), "INTERVAL");
  s += timeLine(h.firstGps, "TIME OF FIRST OBS");
  if (h.lastGps) s += timeLine(*h.lastGps, "TIME OF LAST OBS");
  // Phase alignment not known: one line per phase type without a correction.
  for (const auto& [system, types] : h.types) {
    for (const std::string& t : types) {
      if (!t.empty() && t[0] == 'L') s += headerLine(formatted("%c %s", system, t.c_str()), "SYS / PHASE SHIFT");
    }
  }
  // Depends on the observation types, not on the channels: with GLONASS types but an empty channel
  // map, a single line with the count 0 is still written.
  if (h.types.count('R') != 0) {
    std::string line = formatted("%3zu", h.glonassChannels.size());
    std::size_t k = 0;
    for (const auto& [slot, channel] : h.glonassChannels) {
      if (k > 0 && k % kSlotsPerLine == 0) {
        s += headerLine(line, "GLONASS SLOT / FRQ #");
        line = std::string(3, ' ');
      }
      line += formatted(" R%02d %2d", slot, channel);
      ++k;
    }
    s += headerLine(line, "GLONASS SLOT / FRQ #");
    s += headerLine("", "GLONASS COD/PHS/BIS");  // code-phase biases not known
  }
  s += headerLine("", "END OF HEADER");
  return s;
}

}  // namespace

RinexObservationWriter::RinexObservationWriter(const std::string& path, const RinexObservationHeader& header)
    : path_(path) {
  // The systems are checked before the file is opened, so a rejected header neither creates a file
  // nor truncates an existing one. The counts kept here are what epoch() holds each satellite
  // against.
  for (const auto& [system, types] : header.types) {
    if (system != 'G' && system != 'R') throw std::invalid_argument(path + ": system " + system + " not written");
    typeCounts_[system] = types.size();
  }
  // Binary mode keeps each line end a single '\n' on platforms that would translate it in text
  // mode.
  file_ = std::fopen(path.c_str(), "wb");
  if (file_ == nullptr) throw std::runtime_error(path + ": cannot create: " + std::strerror(errno));
  put(headerText(header));
}

// A failure to flush the last data goes unreported here, since the result of fclose is dropped.
// Call close() first to learn of it.
RinexObservationWriter::~RinexObservationWriter() {
  if (file_ != nullptr) std::fclose(file_);
}

void RinexObservationWriter::put(const std::string& text) {
  if (file_ == nullptr) throw std::runtime_error(path_ + ": written after close");
  if (std::fwrite(text.data(), 1, text.size(), file_) != text.size()) {
    throw std::runtime_error(path_ + ": cannot write: " + std::strerror(errno));
  }
}

// The epoch is assembled in buffer_ and handed to put() at the end, so a satellite rejected
// halfway leaves nothing of its epoch in the file.
void RinexObservationWriter::epoch(std::int64_t gpsSeconds, const std::vector<RinexSatelliteObservations>& satellites) {
  const CalendarTime c = calendarFromSecondsSinceGpsEpoch(gpsSeconds);
  buffer_.clear();
  buffer_ += formatted("> %04d %02d %02d %02d %02d %010.7f  0%3zu\n", c.year, c.month, c.day, c.hour, c.minute,
                       static_cast<double>(c.second), satellites.size());
  const auto where = [&](const RinexSatelliteObservations& s) {
    return formatted("epoch %04d-%02d-%02d %02d:%02d:%02d GPST, %c%02d", c.year, c.month, c.day, c.hour, c.minute,
                     c.second, s.system, s.number);
  };
  for (const RinexSatelliteObservations& s : satellites) {
    const auto n = typeCounts_.find(s.system);
    if (n == typeCounts_.end()) throw std::invalid_argument(path_ + ": " + where(s) + ": no observation types");
    // Values are matched to types by position alone, in the order of the header's type list. This
    // catches a missing value but not a swapped one.
    if (s.values.size() != n->second) {
      throw std::invalid_argument(path_ + ": " + where(s) + ": " + std::to_string(s.values.size()) +
                                  " values for " + std::to_string(n->second) + " types");
    }
    if (s.number < 0 || s.number > 99) throw std::invalid_argument(path_ + ": " + where(s) + ": no such satellite");
    std::string line = formatted("%c%02d", s.system, s.number);
    for (const std::optional<double>& v : s.values) {
      if (!v) {
        // A missing value still takes its 16 columns, or the values after it would be read as
        // those of earlier types.
        line.append(16, ' ');
        continue;
      }
      if (!(*v < kFieldMax && *v > kFieldMin)) {  // NaN too
        throw std::invalid_argument(path_ + ": " + where(s) + ": value " + formatted("%g", *v) + " does not fit F14.3");
      }
      // Fourteen columns of value, then two blanks where RINEX has the loss-of-lock and signal
      // strength indicators.
      line += formatted("%14.3f  ", *v);
    }
    while (line.size() > 3 && line.back() == ' ') line.pop_back();
    // Trailing blanks are gone by now, but the three columns of the satellite are kept: one with
    // no values at all is written as just "G05".
    buffer_ += line;
    buffer_ += '\n';
  }
  put(buffer_);
}

void RinexObservationWriter::close() {
  if (file_ == nullptr) return;
  std::FILE* f = file_;
  // Cleared before anything can throw, so neither the destructor nor a second close() closes the
  // stream again. The error flag must be read before fclose, after which the stream is no longer
  // valid.
  file_ = nullptr;
  const bool failed = std::ferror(f) != 0;
  if (std::fclose(f) != 0 || failed) throw std::runtime_error(path_ + ": cannot write: " + std::strerror(errno));
}

// ---------------------------------------------------------------------------------------------

RinexFrameWriter::RinexFrameWriter(std::string path, std::string program, std::string date,
                                   std::vector<std::string> comments)
    : path_(std::move(path)), program_(std::move(program)), date_(std::move(date)), comments_(std::move(comments)) {}

// The file is created here, not in the constructor, so begin() has to come before frame(). It also
// keeps the layout's codes, which frame() needs to put values in the order of the header's types.
void RinexFrameWriter::begin(const CompositionLayout& layout) {
  RinexObservationHeader h;
  h.program = program_;
  h.date = date_;
  h.comments = comments_;
  h.markerName = layout.markerName;
  h.receiverType = layout.receiverType;
  h.approximatePosition = layout.receiverPosition;
  codes_ = layout.codes;
  for (const auto& [system, codes] : codes_) {
    std::vector<std::string> types;
    for (const std::string& code : codes) {
      if (code.empty()) continue;
      // The first character of the code is replaced by each kind in turn: "C1C" gives C1C, L1C,
      // D1C and S1C. frame() pushes its four values in this same order, so the two must change
      // together.
      for (const char kind : {'C', 'L', 'D', 'S'}) types.push_back(kind + code.substr(1));
    }
    // A system whose codes are all empty gets no header line, and a satellite of that system is
    // then refused by epoch().
    if (!types.empty()) h.types[system] = types;
  }
  h.glonassChannels = layout.glonassChannels;
  h.firstGps = layout.firstGps;
  h.lastGps = layout.lastGps;
  h.interval = layout.interval;
  writer_.emplace(path_, h);
}

void RinexFrameWriter::frame(const FrameObservations& frame) {
  if (!writer_) throw std::logic_error(path_ + ": frame before begin");
  row_.resize(frame.satellites.size());
  // A zero phase, Doppler or C/N0 counts as not measured and becomes a blank field. The
  // pseudorange does not pass through here, so a zero there is written as 0.000.
  const auto nonZero = [](double v) { return v != 0.0 ? std::optional<double>(v) : std::nullopt; };
  for (std::size_t k = 0; k < frame.satellites.size(); ++k) {
    const FrameSatellite& sat = frame.satellites[k];
    RinexSatelliteObservations& r = row_[k];
    r.system = sat.system;
    r.number = sat.number;
    // The entries of row_ are reused from frame to frame, so the values of the previous one must
    // go first.
    r.values.clear();
    const auto codes = codes_.find(sat.system);
    if (codes == codes_.end()) throw std::logic_error(path_ + ": a satellite of a system the layout does not hold");
    for (std::size_t i = 0; i < 4; ++i) {
      // Skips the same empty slots as begin(). With codes in slots 0 and 2 only, each satellite
      // gets eight values, matching the eight types in the header.
      if (codes->second[i].empty()) continue;
      const std::optional<FrameSignal>& sig = sat.signals[i];
      if (!sig) {
        // A signal not received still needs four empty values to satisfy the count check in
        // epoch() and to keep later signals in place.
        r.values.insert(r.values.end(), 4, std::nullopt);
        continue;
      }
      r.values.push_back(sig->pseudorange);
      r.values.push_back(nonZero(sig->phase));
      r.values.push_back(nonZero(sig->doppler));
      r.values.push_back(nonZero(sig->cn0));
    }
  }
  try {
    writer_->epoch(frame.gpsSeconds, row_);
  } catch (const std::invalid_argument& e) {
    throw std::runtime_error(e.what());  // the composition's data, not the caller's arguments
  }
  // Reached only when the epoch was written without an exception, so failed ones are not counted.
  ++epochs_;
}

// Does nothing before begin(). The writer object remains afterwards, so a later frame() gets past
// the begin check and fails in put() instead.
void RinexFrameWriter::close() {
  if (writer_) writer_->close();
}

// ---------------------------------------------------------------------------------------------

namespace {

constexpr double kTransmissionUnknown = 0.9999e9;  // RINEX 3.04 Table A6 note
constexpr double kKilometre = 1e3;                 // GLONASS records are in km, km/s, km/s^2

// Lines of a navigation record: the first with the satellite and epoch and three values, the
// others indented four columns with up to four; each value D19.12 (written with an E).
class NavRecord {
 public:
  // The path is held by reference and must outlive the record. where_ is set before the number is
  // checked because the message uses it.
  NavRecord(const std::string& path, char system, int number, std::int64_t epoch) : path_(path) {
    where_ = formatted("%c%02d", system, number) + " of" + recordEpoch(epoch);
    if (number < 1 || number > 99) throw std::invalid_argument(path_ + ": record " + where_ + ": no such satellite");
    text_ = formatted("%c%02d", system, number) + recordEpoch(epoch);
  }
  NavRecord& operator<<(double v) {
    if (!std::isfinite(v)) throw std::invalid_argument(path_ + ": record " + where_ + ": value not finite");
    // Breaks come from the running count alone: before the 4th, 8th and 12th value and so on. A
    // value left out by the caller therefore shifts all that follow.
    if (count_ >= 3 && (count_ - 3) % 4 == 0) text_ += "\n    ";
    text_ += formatted("%19.12E", v);
    ++count_;
    return *this;
  }
  std::string text() const { return text_ + '\n'; }

 private:
  const std::string& path_;
  std::string where_, text_;
  int count_ = 0;
};

std::string navigationHeader(const RinexNavigation& nav, const RinexNavigationHeader& h) {
  std::string s;
  s += headerLine(formatted("%9.2f           %-20s%-20s", 3.04, "N: GNSS NAV DATA", "M: Mixed"), "RINEX VERSION / TYPE");
  s += headerLine(padded(h.program, 20) + padded(h.runBy, 20) + padded(h.date, 20), "PGM / RUN BY / DATE");
  for (const std::string& c : h.comments) s += headerLine(c, "COMMENT");
  if (nav.klobuchar) {
    const auto coefficients = [](const char* kind, const std::array<double, 4>& v) {
      return formatted("%s %12.4E%12.4E%12.4E%12.4E", kind, v[0], v[1], v[2], v[3]);
    };
    s += headerLine(coefficients("GPSA", nav.klobuchar->alpha), "IONOSPHERIC CORR");
    s += headerLine(coefficients("GPSB", nav.klobuchar->beta), "IONOSPHERIC CORR");
  }
  // A4,1X,D17.10,D16.9,1X,I6,1X,I4: a0, a1, reference time and week.
  const auto correction = [](const char* kind, double a0, double a1, std::uint32_t t, int w) {
    return headerLine(formatted("%s %17.10E%16.9E %6u %4d", kind, a0, a1, t, w), "TIME SYSTEM CORR");
  };
  if (nav.gpsUtc) s += correction("GPUT", nav.gpsUtc->a0, nav.gpsUtc->a1, nav.gpsUtc->tot, nav.gpsUtc->wnt);
  // Only a constant offset is known for the two GLONASS corrections, so the rate, reference time
  // and week are written as zeros.
  if (nav.glonassUtc) s += correction("GLUT", *nav.glonassUtc, 0.0, 0, 0);
  if (nav.glonassGps) s += correction("GLGP", *nav.glonassGps, 0.0, 0, 0);
  if (nav.leapSeconds) {
    const RinexLeapSeconds& l = *nav.leapSeconds;
    std::string line = formatted("%6d", l.deltaTls);
    // The three further fields go out together or not at all, as a single one could not be told
    // apart by its column.
    if (l.deltaTlsf && l.wnLsf && l.dn) line += formatted("%6d%6d%6d", *l.deltaTlsf, *l.wnLsf, *l.dn);
    s += headerLine(line, "LEAP SECONDS");
  }
  s += headerLine("", "END OF HEADER");
  return s;
}

std::string gpsRecord(const std::string& path, const RinexGpsRecord& g) {
  const GpsEphemeris& e = g.eph;
  NavRecord r(path, 'G', e.prn, e.tocTime());
  const std::int64_t weekStart = std::int64_t{e.week} * kSecondsPerWeek;
  // Counted from the start of the ephemeris week, so it turns negative for a message sent before
  // it: with week 2300 starting at 1391040000, a transmission at 1391039970 gives -30.
  const double ttr = g.transmission ? static_cast<double>(*g.transmission - weekStart) : kTransmissionUnknown;
  // Each statement is one line of the file: three values, six lines of four, then two, 29 in all.
  // Integer and flag fields are written as floating-point numbers like the rest.
  r << e.af0 << e.af1 << e.af2;
  r << e.iode << e.crs << e.dn << e.m0;
  r << e.cuc << e.e << e.cus << e.sqrtA;
  r << e.toe << e.cic << e.omega0 << e.cis;
  r << e.i0 << e.crc << e.omega << e.omegaDot;
  r << e.idot << e.l2Code << e.week << (e.l2pDataFlag ? 1.0 : 0.0);
  r << g.accuracy << e.health << e.tgd << e.iodc;
  r << ttr << g.fitHours;
  return r.text();
}

std::string glonassRecord(const std::string& path, const RinexGloRecord& g) {
  const GloEphemeris& e = g.eph;
  // The offset is taken off because RINEX gives GLONASS record epochs in UTC.
  NavRecord r(path, 'R', e.slot, e.tbTime - kGlonassMinusUtcSeconds);
  // RINEX stores the clock bias as minus TauN, hence the sign, while GammaN goes in unchanged.
  r << -e.tauN << e.gammaN << g.frameTime;
  // Position, velocity and acceleration are all divided by 1000: an x of 12345678 m is written as
  // 12345.678 km.
  r << e.x / kKilometre << e.vx / kKilometre << e.ax / kKilometre << e.bn;
  r << e.y / kKilometre << e.vy / kKilometre << e.ay / kKilometre << e.channel;
  r << e.z / kKilometre << e.vz / kKilometre << e.az / kKilometre << e.en;
  return r.text();
}

}  // namespace

void writeRinexNavigation(const std::string& path, const RinexNavigation& nav, const RinexNavigationHeader& header) {
  // The whole text first, so that a record that cannot be written leaves no file behind.
  std::string text = navigationHeader(nav, header);
  for (const RinexGpsRecord& g : nav.gps) text += gpsRecord(path, g);
  for (const RinexGloRecord& g : nav.glonass) text += glonassRecord(path, g);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) throw std::runtime_error(path + ": cannot create: " + std::strerror(errno));
  const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  // Saved at once because fclose may overwrite errno. The file is closed even after a short write,
  // and the message then reports the write's error rather than that of the close.
  const int err = errno;
  if (std::fclose(f) != 0 || !written) throw std::runtime_error(path + ": cannot write: " + std::strerror(written ? errno : err));
}

}  // namespace qelsim
