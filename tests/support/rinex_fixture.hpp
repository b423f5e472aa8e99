// Small RINEX fixtures made at run time from the real files of tests/data (which
// the tests read, never change): a real header with a few of its epochs, columns removed or
// added, another version number, navigation records of a few hours or moved to another day.
// The edits work on the text, column by column as RINEX 3 lays it out, so that a fixture
// differs from its source only in what the test changes.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "qelsim/time.hpp"

namespace qeltest {

// A fresh directory under the system's temporary directory for a test's fixtures, removed
// with its contents.
class FixtureDir {
 public:
  FixtureDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "qel-fixture-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("cannot create a fixture directory");
    dir_ = tmpl;
  }
  FixtureDir(const FixtureDir&) = delete;
  FixtureDir& operator=(const FixtureDir&) = delete;
  ~FixtureDir() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }

 private:
  std::filesystem::path dir_;
};

namespace fixture_detail {

inline std::vector<std::string> readLines(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error(path + ": cannot open");
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
    lines.push_back(l);
  }
  return lines;
}

inline void writeLines(const std::filesystem::path& path, const std::vector<std::string>& lines) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (const std::string& l : lines) out << l << '\n';
  out.close();
  if (!out) throw std::runtime_error(path.string() + ": cannot write");
}

inline std::string label(const std::string& line) {
  std::string l = line.size() > 60 ? line.substr(60) : std::string();
  while (!l.empty() && l.back() == ' ') l.pop_back();
  return l;
}

inline std::string padded(std::string s, std::size_t width) {
  if (s.size() < width) s.append(width - s.size(), ' ');
  return s;
}

}  // namespace fixture_detail

// A RINEX 3 observation file as text: its header lines and its epochs, each the epoch line and
// the lines of its satellites.
struct RinexObsText {
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> epochs;

  static RinexObsText read(const std::string& path) {
    RinexObsText t;
    bool inHeader = true;
    for (const std::string& l : fixture_detail::readLines(path)) {
      if (inHeader) {
        t.header.push_back(l);
        inHeader = fixture_detail::label(l) != "END OF HEADER";
      } else if (!l.empty() && l[0] == '>') {
        t.epochs.push_back({l});
      } else if (!t.epochs.empty()) {
        t.epochs.back().push_back(l);
      }
    }
    return t;
  }

  void write(const std::filesystem::path& path) const {
    std::vector<std::string> lines = header;
    for (const auto& e : epochs) lines.insert(lines.end(), e.begin(), e.end());
    fixture_detail::writeLines(path, lines);
  }

  // Epoch records [first, first + count).
  RinexObsText& keepEpochs(std::size_t first, std::size_t count) {
    if (first >= epochs.size()) throw std::out_of_range("fixture: no such epoch");
    epochs.erase(epochs.begin(), epochs.begin() + static_cast<std::ptrdiff_t>(first));
    if (count < epochs.size()) epochs.resize(count);
    return *this;
  }

  // The observation types of each system, in the header's order.
  std::map<char, std::vector<std::string>> types() const {
    std::map<char, std::vector<std::string>> out;
    char sys = 0;
    std::size_t left = 0;
    for (const std::string& l : header) {
      if (fixture_detail::label(l) != "SYS / # / OBS TYPES") continue;
      if (l[0] != ' ') {
        sys = l[0];
        left = static_cast<std::size_t>(std::stoi(l.substr(3, 3)));
      }
      for (std::size_t k = 0; k < 13 && left > 0; ++k, --left) {
        std::string t = l.substr(7 + 4 * k, 3);
        while (!t.empty() && t.back() == ' ') t.pop_back();
        out[sys].push_back(t);
      }
    }
    return out;
  }

  // Removes every observation type whose first letter is `kind` ('D': the Dopplers), from the
  // header and from every satellite line.
  RinexObsText& removeKind(char kind) {
    const auto all = types();
    for (const auto& [sys, list] : all) {
      for (std::size_t i = list.size(); i-- > 0;) {
        if (!list[i].empty() && list[i][0] == kind) removeColumn(sys, i);
      }
    }
    return *this;
  }

  // Inserts a type into a system's list at index `at`; each satellite line of the system gets
  // the field value(satellite number) there (14 characters, right-aligned, blank for none).
  RinexObsText& insertType(char sys, std::size_t at, const std::string& type,
                           const std::function<std::string(int)>& value) {
    auto all = types();
    auto& list = all.at(sys);
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), type);
    setTypes(all);
    for (auto& e : epochs) {
      for (std::size_t k = 1; k < e.size(); ++k) {
        std::string& l = e[k];
        if (l.empty() || l[0] != sys) continue;
        const std::size_t width = 3 + 16 * (list.size() - 1);
        l = fixture_detail::padded(l, width);
        std::string v = value(std::stoi(l.substr(1, 2)));
        if (v.size() < 14) v.insert(0, 14 - v.size(), ' ');
        l.insert(3 + 16 * at, fixture_detail::padded(v, 16));
        while (!l.empty() && l.back() == ' ') l.pop_back();
      }
    }
    return *this;
  }

  // Rewrites the field of `type` (14 characters of value, then the loss-of-lock indicator) in
  // the line of satellite `sat` ("G05") of epoch `epoch`: edit(value, lli) -> (value, lli).
  RinexObsText& editValue(std::size_t epoch, const std::string& sat, const std::string& type,
                          const std::function<void(double&, int&)>& edit) {
    const auto all = types();
    const auto& list = all.at(sat.at(0));
    std::size_t index = 0;
    while (index < list.size() && list[index] != type) ++index;
    if (index == list.size()) throw std::out_of_range("fixture: no type " + type);
    for (std::size_t k = 1; k < epochs.at(epoch).size(); ++k) {
      std::string& l = epochs[epoch][k];
      if (l.compare(0, 3, sat) != 0) continue;
      l = fixture_detail::padded(l, 3 + 16 * (index + 1));
      double v = std::stod(l.substr(3 + 16 * index, 14));
      int lli = l[3 + 16 * index + 14] == ' ' ? 0 : l[3 + 16 * index + 14] - '0';
      edit(v, lli);
      char field[32];
      std::snprintf(field, sizeof field, "%14.3f%c", v, lli == 0 ? ' ' : static_cast<char>('0' + lli));
      l.replace(3 + 16 * index, 15, field);
      while (!l.empty() && l.back() == ' ') l.pop_back();
      return *this;
    }
    throw std::out_of_range("fixture: no satellite " + sat + " in the epoch");
  }

  // The version field of the first line ("4.00").
  RinexObsText& setVersion(const std::string& version) {
    header.at(0).replace(0, 9, std::string(9 - version.size(), ' ') + version);
    return *this;
  }

 private:
  void removeColumn(char sys, std::size_t index) {
    auto all = types();
    auto& list = all.at(sys);
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
    setTypes(all);
    for (auto& e : epochs) {
      for (std::size_t k = 1; k < e.size(); ++k) {
        std::string& l = e[k];
        if (l.empty() || l[0] != sys) continue;
        const std::size_t at = 3 + 16 * index;
        if (at < l.size()) l.erase(at, 16);
        while (!l.empty() && l.back() == ' ') l.pop_back();
      }
    }
  }

  // Rewrites the SYS / # / OBS TYPES lines (13 types a line) in place of the old ones.
  void setTypes(const std::map<char, std::vector<std::string>>& all) {
    std::vector<std::string> lines;
    for (const auto& [sys, list] : all) {
      for (std::size_t k = 0; k == 0 || k < list.size(); k += 13) {
        char head[8];
        if (k == 0) {
          std::snprintf(head, sizeof head, "%c  %3zu", sys, list.size());
        } else {
          std::snprintf(head, sizeof head, "      ");
        }
        std::string l = head;
        for (std::size_t j = k; j < list.size() && j < k + 13; ++j) {
          l.push_back(' ');
          l.append(fixture_detail::padded(list[j], 3));
        }
        l = fixture_detail::padded(l, 60);
        l.append("SYS / # / OBS TYPES");
        lines.push_back(l);
      }
    }
    std::vector<std::string> out;
    bool placed = false;
    for (const std::string& l : header) {
      if (fixture_detail::label(l) == "SYS / # / OBS TYPES") {
        if (!placed) out.insert(out.end(), lines.begin(), lines.end());
        placed = true;
        continue;
      }
      out.push_back(l);
    }
    header = out;
  }
};

namespace fixture_detail {

// A 19-character field of a navigation record, Fortran style (D19.12 written with E).
inline std::string navField(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%19.12E", v);
  return buf;
}

inline double navValue(std::string text) {
  for (char& c : text) {
    if (c == 'D' || c == 'd') c = 'E';
  }
  return std::stod(text);
}

// "yyyy mm dd hh mm ss" of seconds since 1980-01-06 00:00 of a scale.
inline std::string navEpoch(std::int64_t seconds) {
  const qelsim::CalendarTime t = qelsim::calendarFromSecondsSinceGpsEpoch(seconds);
  char buf[96];
  std::snprintf(buf, sizeof buf, "%04d %02d %02d %02d %02d %02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
  return buf;
}

inline std::int64_t navEpochSeconds(const std::string& firstLine) {
  return qelsim::secondsSinceGpsEpochDate({std::stoi(firstLine.substr(4, 4)), std::stoi(firstLine.substr(9, 2)),
                                           std::stoi(firstLine.substr(12, 2)), std::stoi(firstLine.substr(15, 2)),
                                           std::stoi(firstLine.substr(18, 2)), std::stoi(firstLine.substr(21, 2))});
}

}  // namespace fixture_detail

// A RINEX 3 navigation file as text: its header lines and its records, each a first line
// ("G01 2020 06 25 04 00 00 ...") and the continuation lines after it.
struct RinexNavText {
  struct Record {
    std::vector<std::string> lines;
    char system() const { return lines.front()[0]; }
    std::string satellite() const { return lines.front().substr(0, 3); }
    // The record's epoch, seconds since 1980-01-06 of its own scale (UTC for GLONASS).
    std::int64_t epoch() const { return fixture_detail::navEpochSeconds(lines.front()); }
    // Value k of the record (0..2 on the first line, then four a line).
    double value(std::size_t k) const {
      const auto [line, column] = place(k);
      return fixture_detail::navValue(lines.at(line).substr(column, 19));
    }
    void setValue(std::size_t k, double v) {
      const auto [line, column] = place(k);
      std::string& l = lines.at(line);
      l = fixture_detail::padded(l, column + 19);
      l.replace(column, 19, fixture_detail::navField(v));
    }

   private:
    static std::pair<std::size_t, std::size_t> place(std::size_t k) {
      if (k < 3) return {0, 23 + 19 * k};
      return {1 + (k - 3) / 4, 4 + 19 * ((k - 3) % 4)};
    }
  };
  std::vector<std::string> header;
  std::vector<Record> records;

  static RinexNavText read(const std::string& path) {
    RinexNavText t;
    bool inHeader = true;
    for (const std::string& l : fixture_detail::readLines(path)) {
      if (inHeader) {
        t.header.push_back(l);
        inHeader = fixture_detail::label(l) != "END OF HEADER";
      } else if (l.size() >= 3 && l.compare(0, 3, "   ") != 0) {
        t.records.push_back({{l}});
      } else if (!t.records.empty() && !l.empty()) {
        t.records.back().lines.push_back(l);
      }
    }
    return t;
  }

  void write(const std::filesystem::path& path) const {
    std::vector<std::string> lines = header;
    for (const Record& r : records) lines.insert(lines.end(), r.lines.begin(), r.lines.end());
    fixture_detail::writeLines(path, lines);
  }

  // The records of epoch within [from, to] (seconds since 1980-01-06, each in its own scale).
  RinexNavText& keepWithin(std::int64_t from, std::int64_t to) {
    std::vector<Record> kept;
    for (const Record& r : records) {
      if (r.epoch() >= from && r.epoch() <= to) kept.push_back(r);
    }
    records = kept;
    return *this;
  }

  RinexNavText& dropSystem(char system) {
    std::vector<Record> kept;
    for (const Record& r : records) {
      if (r.system() != system) kept.push_back(r);
    }
    records = kept;
    return *this;
  }

  // Every record moved by whole days, as the same satellites' broadcast of another day would
  // be: the epoch, and GPS toe, week and transmission time (values 11, 21, 27), GLONASS frame
  // time (value 2, seconds of the UTC week).
  RinexNavText& shiftDays(int days) {
    const std::int64_t shift = std::int64_t{days} * qelsim::kSecondsPerDay;
    for (Record& r : records) {
      std::string& first = r.lines.front();
      first.replace(4, 19, fixture_detail::navEpoch(r.epoch() + shift));
      if (r.system() == 'G') {
        const double week = r.value(21);
        const double toe = r.value(11) + static_cast<double>(shift);
        const double weeks = std::floor(toe / qelsim::kSecondsPerWeek);
        r.setValue(11, toe - weeks * qelsim::kSecondsPerWeek);
        r.setValue(21, week + weeks);
        r.setValue(27, r.value(27) + static_cast<double>(shift) - weeks * qelsim::kSecondsPerWeek);
      } else if (r.system() == 'R') {
        const double tk = std::fmod(r.value(2) + static_cast<double>(shift), qelsim::kSecondsPerWeek);
        r.setValue(2, tk < 0.0 ? tk + qelsim::kSecondsPerWeek : tk);
      }
    }
    return *this;
  }

  // The same navigation data as RINEX 4.00 (lines of the format's record tables): the header
  // without its ionosphere and time-offset lines, which become ION and STO records before the
  // ephemerides; each GPS record an EPH LNAV record, each GLONASS record an EPH FDMA record
  // with the fourth orbit line RINEX 4 gives it (status flags, L1/L2 delay difference, URAI,
  // health flags) when the RINEX 3 record has none. With `others`, records a reader must read
  // past come too: a CNAV record ahead of each GPS satellite's first LNAV record (its lines
  // with the mean anomaly changed and one line more), a Galileo ionosphere record ahead of
  // GPS's, an EOP record and a Galileo time offset.
  std::vector<std::string> toRinex4(bool others) const {
    std::vector<std::string> out;
    std::vector<std::string> ion, sto;
    std::map<std::string, std::array<double, 4>> iono;
    const Record* firstGps = nullptr;
    const Record* firstGlo = nullptr;
    for (const Record& r : records) {
      if (r.system() == 'G' && firstGps == nullptr) firstGps = &r;
      if (r.system() == 'R' && firstGlo == nullptr) firstGlo = &r;
    }
    const std::string gpsSv = firstGps != nullptr ? firstGps->satellite() : "G01";
    const std::string gloSv = firstGlo != nullptr ? firstGlo->satellite() : "R01";
    for (const std::string& l : header) {
      const std::string lab = fixture_detail::label(l);
      if (lab == "RINEX VERSION / TYPE") {
        out.push_back("     4.00" + l.substr(9));
      } else if (lab == "IONOSPHERIC CORR") {
        std::array<double, 4> v{};
        for (std::size_t i = 0; i < 4; ++i) v[i] = fixture_detail::navValue(l.substr(5 + 12 * i, 12));
        iono[l.substr(0, 4)] = v;
      } else if (lab == "TIME SYSTEM CORR") {
        const std::string code = l.substr(0, 4);
        const double a0 = fixture_detail::navValue(l.substr(5, 17)), a1 = fixture_detail::navValue(l.substr(22, 16));
        const int t = std::stoi(l.substr(38, 7)), w = std::stoi(l.substr(45, 5));
        const bool glonass = code.rfind("GL", 0) == 0;
        const bool galileo = code.rfind("GA", 0) == 0;
        if (galileo && !others) continue;
        sto.push_back("> STO " + (glonass ? gloSv + " FDMA" : galileo ? std::string("E01 IFNV") : gpsSv + " LNAV"));
        const std::string utc = code == "GPUT" ? "UTC(USNO)" : code == "GLUT" ? "UTC(SU)" : "";
        sto.push_back("    " + fixture_detail::navEpoch(std::int64_t{w} * qelsim::kSecondsPerWeek + t) + " " +
                      fixture_detail::padded(code, 18) + " " + std::string(18, ' ') + " " +
                      fixture_detail::padded(utc, 18));
        sto.push_back("    " + fixture_detail::navField(t) + fixture_detail::navField(a0) + fixture_detail::navField(a1) +
                      fixture_detail::navField(0.0));
      } else {
        out.push_back(l);
      }
    }
    const std::string ionEpoch = fixture_detail::navEpoch(firstGps != nullptr ? firstGps->epoch() : 0);
    if (others) {
      ion.push_back("> ION E01 IFNV");
      ion.push_back("    " + ionEpoch + fixture_detail::navField(60.0) + fixture_detail::navField(0.5) +
                    fixture_detail::navField(0.01));
      ion.push_back("    " + fixture_detail::navField(0.0));
    }
    if (iono.count("GPSA") != 0 && iono.count("GPSB") != 0) {
      const auto& a = iono.at("GPSA");
      const auto& b = iono.at("GPSB");
      ion.push_back("> ION " + gpsSv + " LNAV");
      ion.push_back("    " + ionEpoch + fixture_detail::navField(a[0]) + fixture_detail::navField(a[1]) +
                    fixture_detail::navField(a[2]));
      ion.push_back("    " + fixture_detail::navField(a[3]) + fixture_detail::navField(b[0]) +
                    fixture_detail::navField(b[1]) + fixture_detail::navField(b[2]));
      ion.push_back("    " + fixture_detail::navField(b[3]));
    }
    out.insert(out.end(), ion.begin(), ion.end());
    out.insert(out.end(), sto.begin(), sto.end());
    if (others) {
      out.push_back("> EOP " + gpsSv + " LNAV");
      out.push_back("    " + ionEpoch + fixture_detail::navField(0.1) + fixture_detail::navField(1e-4) +
                    fixture_detail::navField(0.0));
      out.push_back(std::string(23, ' ') + fixture_detail::navField(0.3) + fixture_detail::navField(-1e-4) +
                    fixture_detail::navField(0.0));
      out.push_back("    " + fixture_detail::navField(518400.0) + fixture_detail::navField(-0.17) +
                    fixture_detail::navField(1e-4) + fixture_detail::navField(0.0));
    }
    std::map<std::string, bool> cnavWritten;
    for (const Record& r : records) {
      const char sys = r.system();
      if (sys == 'G') {
        if (others && !cnavWritten[r.satellite()]) {
          cnavWritten[r.satellite()] = true;
          Record cnav = r;
          cnav.setValue(6, cnav.value(6) + 0.1);
          cnav.lines.push_back("    " + fixture_detail::navField(0.0) + fixture_detail::navField(0.0));
          out.push_back("> EPH " + r.satellite() + " CNAV");
          out.insert(out.end(), cnav.lines.begin(), cnav.lines.end());
        }
        out.push_back("> EPH " + r.satellite() + " LNAV");
        out.insert(out.end(), r.lines.begin(), r.lines.end());
      } else if (sys == 'R') {
        out.push_back("> EPH " + r.satellite() + " FDMA");
        out.insert(out.end(), r.lines.begin(), r.lines.end());
        if (r.lines.size() < 5) {
          out.push_back("    " + fixture_detail::navField(0.0) + fixture_detail::navField(0.0) +
                        fixture_detail::navField(0.0) + fixture_detail::navField(0.0));
        }
      } else {
        const std::string msg = sys == 'E' ? "INAV" : sys == 'C' ? "D1" : sys == 'S' ? "SBAS" : "LNAV";
        out.push_back("> EPH " + r.satellite() + " " + msg);
        out.insert(out.end(), r.lines.begin(), r.lines.end());
      }
    }
    return out;
  }

  void writeRinex4(const std::filesystem::path& path, bool others = true) const {
    fixture_detail::writeLines(path, toRinex4(others));
  }
};

}  // namespace qeltest
