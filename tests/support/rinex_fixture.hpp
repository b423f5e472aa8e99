// Small RINEX fixtures made at run time from the real files of the shared data folder (which
// stay out of the repository): a real header with a few of its epochs, columns removed or
// added, another version number, navigation records of a few hours or moved to another day.
// The edits work on the text, column by column as RINEX 3 lays it out, so that a fixture
// differs from its source only in what the test changes.
#pragma once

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
#include <vector>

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

}  // namespace qeltest
