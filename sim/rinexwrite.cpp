// RINEX 3.04 observation writer; see qelsim/rinexwrite.hpp.
#include "qelsim/rinexwrite.hpp"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "qelsim/time.hpp"

namespace qelsim {

namespace {

// What F14.3 still holds: ten integer digits, or nine and the sign.
constexpr double kFieldMax = 9999999999.9995;
constexpr double kFieldMin = -999999999.9995;
constexpr std::size_t kTypesPerLine = 13;         // SYS / # / OBS TYPES
constexpr std::size_t kSlotsPerLine = 8;          // GLONASS SLOT / FRQ #

// A header line: the content in columns 1-60, the label in 61-80.
std::string headerLine(const std::string& content, const char* label) {
  std::string s = content.substr(0, 60);
  s.resize(60, ' ');
  s += label;
  s.resize(80, ' ');
  s += '\n';
  return s;
}

std::string formatted(const char* format, auto... values) {
  char buf[128];
  const int n = std::snprintf(buf, sizeof buf, format, values...);
  return std::string(buf, static_cast<std::size_t>(n < 0 ? 0 : n));
}

std::string padded(std::string s, std::size_t width) {
  s.resize(width, ' ');
  return s;
}

std::string timeLine(std::int64_t gpsSeconds, const char* label) {
  const CalendarTime c = calendarFromSecondsSinceGpsEpoch(gpsSeconds);
  return headerLine(formatted("  %04d    %02d    %02d    %02d    %02d   %010.7f     GPS", c.year, c.month, c.day, c.hour,
                              c.minute, static_cast<double>(c.second)),
                    label);
}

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
  for (const auto& [system, types] : header.types) {
    if (system != 'G' && system != 'R') throw std::invalid_argument(path + ": system " + system + " not written");
    typeCounts_[system] = types.size();
  }
  file_ = std::fopen(path.c_str(), "wb");
  if (file_ == nullptr) throw std::runtime_error(path + ": cannot create: " + std::strerror(errno));
  put(headerText(header));
}

RinexObservationWriter::~RinexObservationWriter() {
  if (file_ != nullptr) std::fclose(file_);
}

void RinexObservationWriter::put(const std::string& text) {
  if (file_ == nullptr) throw std::runtime_error(path_ + ": written after close");
  if (std::fwrite(text.data(), 1, text.size(), file_) != text.size()) {
    throw std::runtime_error(path_ + ": cannot write: " + std::strerror(errno));
  }
}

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
    if (s.values.size() != n->second) {
      throw std::invalid_argument(path_ + ": " + where(s) + ": " + std::to_string(s.values.size()) +
                                  " values for " + std::to_string(n->second) + " types");
    }
    if (s.number < 0 || s.number > 99) throw std::invalid_argument(path_ + ": " + where(s) + ": no such satellite");
    std::string line = formatted("%c%02d", s.system, s.number);
    for (const std::optional<double>& v : s.values) {
      if (!v) {
        line.append(16, ' ');
        continue;
      }
      if (!(*v < kFieldMax && *v > kFieldMin)) {  // NaN too
        throw std::invalid_argument(path_ + ": " + where(s) + ": value " + formatted("%g", *v) + " does not fit F14.3");
      }
      line += formatted("%14.3f  ", *v);
    }
    while (line.size() > 3 && line.back() == ' ') line.pop_back();
    buffer_ += line;
    buffer_ += '\n';
  }
  put(buffer_);
}

void RinexObservationWriter::close() {
  if (file_ == nullptr) return;
  std::FILE* f = file_;
  file_ = nullptr;
  const bool failed = std::ferror(f) != 0;
  if (std::fclose(f) != 0 || failed) throw std::runtime_error(path_ + ": cannot write: " + std::strerror(errno));
}

// ---------------------------------------------------------------------------------------------

RinexFrameWriter::RinexFrameWriter(std::string path, std::string program, std::string date,
                                   std::vector<std::string> comments)
    : path_(std::move(path)), program_(std::move(program)), date_(std::move(date)), comments_(std::move(comments)) {}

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
      for (const char kind : {'C', 'L', 'D', 'S'}) types.push_back(kind + code.substr(1));
    }
    if (!types.empty()) h.types[system] = types;
  }
  h.glonassChannels = layout.glonassChannels;
  h.firstGps = layout.firstGps;
  h.lastGps = layout.lastGps;
  h.interval = 1.0;
  writer_.emplace(path_, h);
}

void RinexFrameWriter::frame(const FrameObservations& frame) {
  if (!writer_) throw std::logic_error(path_ + ": frame before begin");
  row_.resize(frame.satellites.size());
  const auto nonZero = [](double v) { return v != 0.0 ? std::optional<double>(v) : std::nullopt; };
  for (std::size_t k = 0; k < frame.satellites.size(); ++k) {
    const FrameSatellite& sat = frame.satellites[k];
    RinexSatelliteObservations& r = row_[k];
    r.system = sat.system;
    r.number = sat.number;
    r.values.clear();
    const auto codes = codes_.find(sat.system);
    if (codes == codes_.end()) throw std::logic_error(path_ + ": a satellite of a system the layout does not hold");
    for (std::size_t i = 0; i < 4; ++i) {
      if (codes->second[i].empty()) continue;
      const std::optional<FrameSignal>& sig = sat.signals[i];
      if (!sig) {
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
  ++epochs_;
}

void RinexFrameWriter::close() {
  if (writer_) writer_->close();
}

}  // namespace qelsim
