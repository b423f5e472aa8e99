// make_sample: writes the recording of a synthetic scenario (qelsim/scenario.hpp).
//
//   make_sample OUT.x0c [--minutes N] [--start YYYY-MM-DDTHH:MM:SS] [--truth FILE]
//               [--gps-only | --glonass-only] [--mask DEGREES] [--seed N] [--no-nav]
//
// --start is UTC (default 2023-06-14T10:05:00), --minutes the duration at 1 Hz (default 15).
// --truth writes the receiver's true position (ECEF and geodetic, WGS-84) and clock model as
// text. Every block carries the navigation data its satellite broadcasts at that second
// (navpayload.hpp: GLONASS standard- and high-accuracy strings, GPS LNAV subframes); --no-nav
// leaves the payloads empty. One line describing the scenario goes to stderr. The output is the same byte for byte
// on every run and every compiler.
//
// Exit codes: 0 written, 1 an output file could not be written, 2 bad arguments.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <set>
#include <string>

#include "qelsim/navpayload.hpp"
#include "qelsim/recording.hpp"
#include "qelsim/scenario.hpp"

namespace {

constexpr int kExitWriteFailed = 1;
constexpr int kExitBadArguments = 2;

int usage(const char* why) {
  std::fprintf(stderr,
               "make_sample: %s\n"
               "usage: make_sample OUT.x0c [--minutes N] [--start YYYY-MM-DDTHH:MM:SS] "
               "[--truth FILE] [--gps-only | --glonass-only] [--mask DEGREES] [--seed N] "
               "[--no-nav]\n",
               why);
  return kExitBadArguments;
}

bool parseInteger(const std::string& text, long long lo, long long hi, long long& out) {
  char* end = nullptr;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || v < lo || v > hi) return false;
  out = v;
  return true;
}

bool parseStart(const std::string& text, qelsim::CalendarTime& out) {
  qelsim::CalendarTime t;
  char sep = 0;
  char tail = 0;
  if (std::sscanf(text.c_str(), "%4d-%2d-%2d%c%2d:%2d:%2d%c", &t.year, &t.month, &t.day, &sep,
                  &t.hour, &t.minute, &t.second, &tail) != 7 ||
      (sep != 'T' && sep != ' ')) {
    return false;
  }
  try {
    (void)qelsim::secondsSinceGpsEpochDate(t);  // validates the date and time of day
  } catch (const std::out_of_range&) {
    return false;
  }
  out = t;
  return true;
}

bool writeTruth(const std::string& path, const qelsim::Scenario& s) {
  std::ofstream f(path, std::ios::binary);
  if (!f) return false;
  const qelsim::Vec3& r = s.receiverEcef();
  const qelsim::Geodetic& g = s.receiverGeodetic();
  const qelsim::ScenarioConfig& c = s.config();
  char buf[512];
  std::snprintf(buf, sizeof buf,
                "# receiver truth of a qelsim scenario: %s\n"
                "# static antenna; ECEF and geodetic in WGS-84 (PZ-90 taken as identical)\n"
                "ecef_m %.4f %.4f %.4f\n"
                "llh_deg_deg_m %.9f %.9f %.4f\n"
                "# receiver clock offset from GPS time: bias_s + drift_s_per_s * (t - first epoch)\n"
                "clock_bias_s %.9e\n"
                "clock_drift_s_per_s %.9e\n",
                s.describe().c_str(), r.x, r.y, r.z, g.latitude, g.longitude, g.height, c.clockBias,
                c.clockDrift);
  f << buf;
  return static_cast<bool>(f.flush());
}

}  // namespace

int main(int argc, char** argv) {
  qelsim::ScenarioConfig config;
  std::string out;
  std::string truth;
  bool navigation = true;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool hasValue = i + 1 < argc;
    long long v = 0;
    if (a == "--minutes") {
      if (!hasValue || !parseInteger(argv[++i], 1, 7 * 24 * 60, v)) return usage("bad --minutes");
      config.durationSeconds = v * 60;
    } else if (a == "--start") {
      if (!hasValue || !parseStart(argv[++i], config.startUtc)) return usage("bad --start");
    } else if (a == "--truth") {
      if (!hasValue) return usage("--truth needs a file");
      truth = argv[++i];
    } else if (a == "--gps-only") {
      config.glonass = false;
    } else if (a == "--no-nav") {
      navigation = false;
    } else if (a == "--glonass-only") {
      config.gps = false;
    } else if (a == "--mask") {
      if (!hasValue || !parseInteger(argv[++i], 0, 89, v)) return usage("bad --mask");
      config.elevationMask = static_cast<double>(v);
    } else if (a == "--seed") {
      if (!hasValue || !parseInteger(argv[++i], 0, 0x7FFFFFFFFFFFFFFFLL, v)) return usage("bad --seed");
      config.seed = static_cast<std::uint64_t>(v);
    } else if (!a.empty() && a[0] == '-') {
      return usage(("unknown option " + a).c_str());
    } else if (out.empty()) {
      out = a;
    } else {
      return usage("more than one output file");
    }
  }
  if (out.empty()) return usage("no output file");
  if (!config.gps && !config.glonass) return usage("--gps-only and --glonass-only exclude each other");

  try {
    qelsim::Scenario scenario(config);
    if (navigation) scenario.setPayloadProvider(qelsim::navigationPayloadProvider());
    qelsim::RecordingWriter writer;
    std::set<qelsim::SatelliteId> tracked;
    std::size_t gps = 0, glonass = 0;
    for (std::int64_t k = 0; k < scenario.epochCount(); ++k) {
      const qelsim::Epoch epoch = scenario.observe(k);
      for (const auto& sat : epoch.satellites) tracked.insert(sat.id);
      writer.append(scenario.frame(epoch));
    }
    for (const auto& id : tracked) (id.system == qelsim::System::Gps ? gps : glonass)++;
    try {
      writer.writeFile(out);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "make_sample: %s\n", e.what());
      return kExitWriteFailed;
    }
    if (!truth.empty() && !writeTruth(truth, scenario)) {
      std::fprintf(stderr, "make_sample: cannot write %s\n", truth.c_str());
      return kExitWriteFailed;
    }
    std::fprintf(stderr, "%s: %s; tracked %zu GPS + %zu GLONASS, %zu frames, %zu bytes\n",
                 out.c_str(), scenario.describe().c_str(), gps, glonass, writer.frameCount(),
                 writer.bytes().size());
  } catch (const std::invalid_argument& e) {
    return usage(e.what());
  }
  return 0;
}
