// `qel convert`: a recording as RINEX 3.04 observation and navigation files.
//
// Two passes over the recording. The first runs every frame through the library's frame
// converter to learn what the header needs (the signals each system has, the GLONASS channels,
// the first and last epoch and their spacing, the first fix of a GPS+GLONASS solution for the
// approximate position) and keeps the ephemerides and the tables the navigation file is made
// of; the second writes each frame's observations as an epoch. Both files are written by the
// writers the composer's RINEX twin uses (qelsim/rinexwrite.hpp): the observations as frames
// through RinexFrameWriter, the navigation data through writeRinexNavigation.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "cli.hpp"
#include "pipeline.hpp"
#include "qel.h"
#include "qelsim/rinex.hpp"
#include "qelsim/rinexcompose.hpp"
#include "qelsim/rinexwrite.hpp"
#include "qelsim/time.hpp"
#include "recording.hpp"
#include "solution.hpp"

namespace qeltool {

namespace {

constexpr std::string_view kHelp =
    "Usage: qel convert [OPTIONS] RECORDING -o OBS.rnx [--nav NAV.rnx]\n"
    "\n"
    "Writes the observations of the recording as a RINEX 3.04 observation file and, with\n"
    "--nav, the GPS and GLONASS ephemerides the library decoded from it as a RINEX 3.04\n"
    "navigation file, for programs that read RINEX. RECORDING \"-\" reads standard input.\n"
    "\n"
    "Observations: one epoch per frame that lists a satellite, at its GPS time; per satellite\n"
    "the four types C, L, D, S of each signal the frame's slots carry: GPS C1C (L1 C/A), C2X\n"
    "(L2C), C1W and C2W (L1 and L2 P(Y)); GLONASS C1C, C2C (L1 and L2 standard accuracy), C1P\n"
    "and C2P (high accuracy). A system or signal that no frame carries is left out of the\n"
    "header. Pseudorange in m, phase in cycles, Doppler in Hz, S in dB-Hz as 20 log10 of the\n"
    "frame's amplitude; a phase, Doppler or S of 0 is written blank. The header gives the\n"
    "GLONASS SLOT / FRQ # of every GLONASS satellite seen, the first and last epoch, the\n"
    "interval when the epochs are evenly spaced, and as APPROX POSITION XYZ the first\n"
    "GPS+GLONASS fix of the library (0 0 0 when there is none).\n"
    "\n"
    "Navigation: every GPS ephemeris (subframes 1-3) and GLONASS ephemeris (strings 1-4) the\n"
    "library decoded, each record once, by satellite and then time; the header's IONOSPHERIC\n"
    "CORR (GPSA, GPSB), TIME SYSTEM CORR (GPUT, GLUT, GLGP) and LEAP SECONDS from the first\n"
    "decoded ionosphere, GPS-UTC and GLONASS time tables (the future leap second only while\n"
    "one is announced).\n"
    "\n"
    "Options:\n"
    "  -o, --output FILE  the observation file to write (required)\n"
    "      --nav FILE     also write the navigation file FILE\n"
    "      --leap N       GPS-UTC seconds while no frame's GPS-UTC record is valid (default\n"
    "                     18); a valid record is always used\n"
    "  -q, --quiet        no closing summary on standard error\n"
    "  -h, --help         show this help and exit\n"
    "\n"
    "Exit status: 0 success, 1 input unreadable or corrupt (the message gives the byte\n"
    "offset), no frame with a satellite, or output not writable, 2 bad arguments.\n";

// The RINEX pseudorange code of each of the frame's signal slots (C1, C2, B1, B2 of qel.h).
// The frame says which signal, not which tracking mode: GPS L2C is written X (M+L), P(Y) as
// W (the semi-codeless tracking a civil receiver has), as RINEX 3.04 Table 4 names them.
const std::map<char, std::array<std::string, 4>> kCodes = {
    {'G', {"C1C", "C2X", "C1W", "C2W"}},
    {'R', {"C1C", "C2C", "C1P", "C2P"}},
};

// A GLONASS channel byte above 24 stands for a negative channel (channel + 32).
int glonassChannel(unsigned lit) { return lit > 24 ? static_cast<int>(lit) - 32 : static_cast<int>(lit); }

// The nearest instant to `near` that is congruent to `value` modulo `period`.
std::int64_t nearest(std::int64_t value, std::int64_t period, std::int64_t near) {
  std::int64_t d = (value - near) % period;
  if (d < 0) d += period;
  if (d > period / 2) d -= period;
  return near + d;
}

std::int64_t floorDiv(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0 && (a < 0) != (b < 0)) ? 1 : 0); }

// Fields of a subframe image of tblOprGps_t that the table leaves out. The image is the
// subframe as the 0x0C frame carries it: ten 24-bit words without parity, word 10 first, each
// least significant byte first, so that subframe bit p (1..240, IS-GPS-200 numbering) is bit
// 240 - p of the image counted from bit 0 of byte 0.
unsigned imageField(const unsigned char* image, unsigned firstBit, unsigned width) {
  unsigned v = 0;
  for (unsigned p = firstBit; p < firstBit + width; ++p) {
    const unsigned bit = 240 - p;
    v = (v << 1) | ((image[bit / 8] >> (bit % 8)) & 1u);
  }
  return v;
}
// IS-GPS-200 20.3.3.3 and 20.3.3.4: subframe bit numbers of the fields (word w bit b is
// 24 (w - 1) + b).
constexpr unsigned kHowTowBit = 25, kHowTowWidth = 17;     // word 2 bits 1-17, of the next subframe
constexpr unsigned kL2CodeBit = 59, kL2CodeWidth = 2;      // subframe 1 word 3 bits 11-12
constexpr unsigned kIodcMsbBit = 71, kIodcMsbWidth = 2;    // subframe 1 word 3 bits 23-24
constexpr unsigned kL2pFlagBit = 73;                       // subframe 1 word 4 bit 1
constexpr unsigned kFitFlagBit = 233;                      // subframe 2 word 10 bit 17
constexpr std::int64_t kSubframeSeconds = 6;

// Curve-fit interval in hours (IS-GPS-200 20.3.4.4, Table 20-XII): 4 h with the fit flag
// clear, else by IODC.
double fitHours(bool flag, int iodc) {
  if (!flag) return 4.0;
  if (iodc >= 240 && iodc <= 247) return 8.0;
  if ((iodc >= 248 && iodc <= 255) || iodc == 496) return 14.0;
  if ((iodc >= 497 && iodc <= 503) || (iodc >= 1021 && iodc <= 1023)) return 26.0;
  if (iodc >= 504 && iodc <= 510) return 50.0;
  if (iodc == 511 || (iodc >= 752 && iodc <= 756)) return 74.0;
  if (iodc == 757) return 98.0;
  return 6.0;
}

// A GPS ephemeris table as a RINEX record, its 10-bit week and seconds of week made
// continuous around the frame's instant.
qelsim::RinexGpsRecord gpsRecord(int prn, const tblOprGps_t& t, std::int64_t frameGps) {
  qelsim::RinexGpsRecord r;
  qelsim::GpsEphemeris& e = r.eph;
  e.prn = prn;
  const std::int64_t frameWeek = floorDiv(frameGps, qelsim::kSecondsPerWeek);
  const std::int64_t week = nearest(t.wn, 1024, frameWeek);  // of the transmission
  const std::int64_t tow = static_cast<std::int64_t>(imageField(t.sf1, kHowTowBit, kHowTowWidth)) * kSubframeSeconds;
  const std::int64_t sent = week * qelsim::kSecondsPerWeek + tow - kSubframeSeconds;  // start of subframe 1
  const std::int64_t toe = nearest(t.toe, qelsim::kSecondsPerWeek, sent);
  e.week = static_cast<int>(floorDiv(toe, qelsim::kSecondsPerWeek));
  e.toe = t.toe;
  e.toc = t.toc;
  e.sqrtA = t.sqrtA;
  e.e = t.e;
  e.i0 = t.i0;
  e.omega0 = t.omega0;
  e.omega = t.omega;
  e.m0 = t.m0;
  e.dn = t.dn;
  e.omegaDot = t.omegaDot;
  e.idot = t.idot;
  e.cuc = t.cuc;
  e.cus = t.cus;
  e.crc = t.crc;
  e.crs = t.crs;
  e.cic = t.cic;
  e.cis = t.cis;
  e.af0 = t.af0;
  e.af1 = t.af1;
  e.af2 = t.af2;
  e.tgd = t.tgd;
  e.iode = t.iode;
  e.iodc = static_cast<int>(imageField(t.sf1, kIodcMsbBit, kIodcMsbWidth) << 8 | t.iodc);
  e.uraIndex = qelsim::uraIndexFromMetres(t.ura);
  e.health = t.health;
  e.l2Code = static_cast<int>(imageField(t.sf1, kL2CodeBit, kL2CodeWidth));
  e.l2pDataFlag = imageField(t.sf1, kL2pFlagBit, 1) != 0;
  e.fitFlag = imageField(t.sf2, kFitFlagBit, 1) != 0;
  r.accuracy = t.ura;
  r.fitHours = fitHours(e.fitFlag, e.iodc);
  r.transmission = sent;
  return r;
}

// A GLONASS ephemeris table as a RINEX record: tb and tk (seconds of the GLONASS day) made
// continuous around the frame's instant; the message frame time as seconds of the UTC week.
// Bn and E_n are not in the table: health is 4 (the unhealthy bit of Bn) when the frame's
// header marks the string unhealthy, else 0, and the age 0.
qelsim::RinexGloRecord glonassRecord(int slot, int channel, bool unhealthy, const tblOprGlo_t& t,
                                     std::int64_t frameGlonass) {
  qelsim::RinexGloRecord r;
  qelsim::GloEphemeris& e = r.eph;
  e.slot = slot;
  e.channel = channel;
  e.tbTime = nearest(t.tb, qelsim::kSecondsPerDay, frameGlonass);
  e.tb = t.tb;
  e.nt = t.nt;
  e.x = t.x;
  e.y = t.y;
  e.z = t.z;
  e.vx = t.vx;
  e.vy = t.vy;
  e.vz = t.vz;
  e.ax = t.ax;
  e.ay = t.ay;
  e.az = t.az;
  e.tauN = t.tau;
  e.gammaN = t.gamma;
  e.dTauN = t.dTau;
  e.m = t.m;
  e.bn = unhealthy ? 4 : 0;
  e.en = 0;
  const std::int64_t tkUtc = nearest(t.tk, qelsim::kSecondsPerDay, e.tbTime) - qelsim::kGlonassMinusUtcSeconds;
  r.utc.seconds = e.tbTime - qelsim::kGlonassMinusUtcSeconds;
  r.frameTime = static_cast<double>(tkUtc - floorDiv(tkUtc, qelsim::kSecondsPerWeek) * qelsim::kSecondsPerWeek);
  return r;
}

// What the first pass learns.
struct Survey {
  std::size_t frames = 0, epochs = 0;
  std::optional<std::int64_t> first, last;
  std::optional<std::int64_t> step;  // seconds between consecutive epochs, when always the same
  bool uneven = false;
  std::map<char, std::array<bool, 4>> slots;  // signal slots carried, per system
  std::map<int, int> glonassChannels;
  std::optional<std::array<double, 3>> firstFix;  // WGS-84, m
  std::int64_t firstFixGps = 0;
  // Navigation data, keyed so that each record is kept once.
  std::map<std::tuple<int, std::int64_t, int>, qelsim::RinexGpsRecord> gps;  // PRN, toe, IODE
  std::map<std::pair<int, std::int64_t>, qelsim::RinexGloRecord> glonass;    // slot, tb
  qelsim::RinexNavigation tables;  // header values only
};

bool sent(const tblObs_t* obs, int i) { return obs != nullptr && obs->actual[i] == 1 && obs->psvd[i] != 0.0; }

// The frame's satellites as the observation writer takes them, GPS then GLONASS, each by number.
qelsim::FrameObservations observationsOf(const lsttblSat_t& list, std::int64_t gps) {
  qelsim::FrameObservations f;
  f.gpsSeconds = gps;
  const auto add = [&](char system, const tblHdr_t* hdr, const tblObs_t* obs) {
    if (hdr == nullptr || obs == nullptr) return;
    qelsim::FrameSatellite s;
    s.system = system;
    s.number = hdr->num;
    s.channel = system == 'R' ? glonassChannel(hdr->lit) : 0;
    bool any = false;
    for (int i = 0; i < 4; ++i) {
      if (!sent(obs, i)) continue;
      const double amplitude = static_cast<double>(obs->ampl[i]);
      s.signals[static_cast<std::size_t>(i)] =
          qelsim::FrameSignal{obs->psvd[i], obs->faze[i], obs->dop[i], amplitude > 0.0 ? 20.0 * std::log10(amplitude) : 0.0};
      any = true;
    }
    if (any) f.satellites.push_back(s);
  };
  for (unsigned k = 0; k < list.numGps && k < QEL_NUM_SLOTS; ++k) add('G', list.gps[k].hdr, list.gps[k].obs);
  for (unsigned k = 0; k < list.numGlo && k < QEL_NUM_SLOTS; ++k) add('R', list.glo[k].hdr, list.glo[k].obs);
  std::stable_sort(f.satellites.begin(), f.satellites.end(), [](const auto& a, const auto& b) {
    return std::make_pair(a.system != 'G', a.number) < std::make_pair(b.system != 'G', b.number);
  });
  return f;
}

// Keeps the navigation records and header tables a frame's list holds.
void keepNavigation(const lsttblSat_t& list, unsigned tag, std::int64_t gps, Survey& s) {
  qelsim::RinexNavigation& h = s.tables;
  for (unsigned k = 0; k < list.numGps && k < QEL_NUM_SLOTS; ++k) {
    const tblSatGps_t& g = list.gps[k];
    if (g.hdr == nullptr) continue;
    if (g.oprGps != nullptr && g.oprGps->actual == 1) {
      qelsim::RinexGpsRecord r = gpsRecord(g.hdr->num, *g.oprGps, gps);
      s.gps.try_emplace({r.eph.prn, r.eph.toeTime(), r.eph.iode}, r);
    }
    if (!h.klobuchar && g.ionGps != nullptr && g.ionGps->actual == 1) {
      qelsim::KlobucharParameters p;
      for (int i = 0; i < 4; ++i) p.alpha[static_cast<std::size_t>(i)] = g.ionGps->alpha[i], p.beta[static_cast<std::size_t>(i)] = g.ionGps->beta[i];
      h.klobuchar = p;
    }
    if (!h.gpsUtc && g.tmPrmGps != nullptr && g.tmPrmGps->actual == 1) {
      const tblTimePrmGps_t& u = *g.tmPrmGps;
      // WNt and WN_LSF are broadcast modulo 256; RINEX 3.04 wants continuous weeks. WNt lies
      // within a week or two of the frame. WN_LSF of an announced leap second lies months ahead
      // at most; once it has passed, WN_LSF keeps the week of the last one, years back, which
      // 8 bits cannot place: then only the current count is written.
      const std::int64_t week = floorDiv(gps, qelsim::kSecondsPerWeek);
      h.gpsUtc = qelsim::RinexGpsUtc{u.a0, u.a1, u.tot, static_cast<int>(nearest(u.wnt, 256, week))};
      qelsim::RinexLeapSeconds ls;
      ls.deltaTls = u.dtLs;
      if (u.dtLsf != u.dtLs) {
        ls.deltaTlsf = u.dtLsf;
        ls.wnLsf = static_cast<int>(nearest(u.wnLsf, 256, week));
        ls.dn = static_cast<int>(u.dnLsf);
      }
      h.leapSeconds = ls;
    }
  }
  const std::int64_t glonass = static_cast<std::int64_t>(tag) + qelsim::kTimeTagOffset;
  for (unsigned k = 0; k < list.numGlo && k < QEL_NUM_SLOTS; ++k) {
    const tblSatGlo_t& g = list.glo[k];
    if (g.hdr == nullptr) continue;
    const bool unhealthy = (g.hdr->badNavInfCt & QEL_NAV_UNHEALTHY) != 0;
    for (int m = 0; m < 2; ++m) {  // standard accuracy first, then high accuracy
      if (g.oprGlo[m] == nullptr || g.oprGlo[m]->actual != 1) continue;
      qelsim::RinexGloRecord r = glonassRecord(g.hdr->num, glonassChannel(g.hdr->lit), unhealthy, *g.oprGlo[m], glonass);
      s.glonass.try_emplace({r.eph.slot, r.eph.tbTime}, r);
    }
    // tau_GPS is 0 in the high-accuracy table: the standard one's.
    if (!h.glonassUtc && g.tmPrmGlo[0] != nullptr && g.tmPrmGlo[0]->actual == 1) {
      h.glonassUtc = g.tmPrmGlo[0]->tauC;
      h.glonassGps = g.tmPrmGlo[0]->tauGps;
    }
  }
}

// The recording read frame by frame, once per pass: a file is opened again, standard input is
// held in memory.
class Passes {
 public:
  bool open(const std::string& path, std::string& why) {
    path_ = path;
    if (path != "-") return true;
    memory_ = Recording::load(path, why);
    return memory_.has_value();
  }
  // Calls f(frame) for every frame; returns false with why set at a problem.
  template <class F>
  bool each(F&& f, std::string& why) {
    if (memory_) {
      FrameReader reader = memory_->frames();
      while (const std::optional<Frame> frame = reader.next()) f(*frame);
      if (reader.problem()) why = reader.problem()->describe();
      return !reader.problem();
    }
    FrameStream stream;
    if (!stream.open(path_, why)) return false;
    while (const std::optional<Frame> frame = stream.next()) f(*frame);
    if (stream.problem()) why = stream.problem()->describe();
    if (!stream.readError().empty()) why = stream.readError();
    return !stream.problem() && stream.readError().empty();
  }

 private:
  std::string path_;
  std::optional<Recording> memory_;
};

// The recording's file name without its extension, as the marker name.
std::string markerOf(const std::string& path) {
  if (path == "-") return "";
  std::string b = baseName(path);
  const std::size_t dot = b.find_last_of('.');
  return dot == std::string::npos || dot == 0 ? b : b.substr(0, dot);
}

}  // namespace

int runConvert(std::span<const std::string_view> args) {
  bool help = false, quiet = false;
  std::string outPath, navPath, leapText;
  bool hasLeap = false, hasNav = false;
  const Option options[] = {
      {'o', "output", nullptr, &outPath},
      {0, "nav", nullptr, &navPath, &hasNav},
      {0, "leap", nullptr, &leapText, &hasLeap},
      {'q', "quiet", &quiet},
      {'h', "help", &help},
  };
  std::vector<std::string> operands;
  std::string message;
  if (!parseOptions(args, options, operands, message)) return usageError("convert", "convert: " + message);
  if (help) {
    std::fputs(std::string(kHelp).c_str(), stdout);
    return kExitOk;
  }
  if (operands.empty()) return usageError("convert", "convert: no recording given");
  if (operands.size() > 1) return usageError("convert", "convert: one recording only ('" + operands[1] + "' too)");
  if (outPath.empty() || outPath == "-") return usageError("convert", "convert: no observation file (-o OBS.rnx)");
  if (hasNav && (navPath.empty() || navPath == "-")) return usageError("convert", "convert: --nav: no file named");
  int leap = 18;
  if (hasLeap && !parseLeap(leapText, leap))
    return usageError("convert", "convert: --leap '" + leapText + "': expected whole seconds 0..255");
  const std::string& path = operands[0];
  const std::string name = displayName(path);
  for (const std::string* out : {&outPath, &navPath}) {
    if (!out->empty() && sameFile(path, *out))
      return usageError("convert", "convert: " + *out + ": output would overwrite the input");
  }
  if (hasNav && (navPath == outPath || sameFile(navPath, outPath)))
    return usageError("convert", "convert: --nav and -o name the same file");

  Passes passes;
  std::string why;
  if (!passes.open(path, why)) {
    error(name + ": " + why);
    return kExitInput;
  }

  // First pass.
  Survey survey;
  std::unique_ptr<Pipeline> unpack, fixer;
  try {
    unpack = std::make_unique<Pipeline>(std::span<const int>(), leap, false);
    const int both[] = {kSysBoth};
    fixer = std::make_unique<Pipeline>(both, leap, false);
  } catch (const std::bad_alloc&) {
    error("out of memory");
    return kExitInput;
  }
  const bool read = passes.each(
      [&](const Frame& frame) {
        ++survey.frames;
        if (!unpack->process(frame.bytes)) return;
        const lsttblSat_t& list = *unpack->satellites();
        const std::int64_t gps = unpack->gpsSeconds();
        keepNavigation(list, unpack->tag(), gps, survey);
        // The solver sees every frame, so that its converter decodes the navigation data.
        if (fixer && fixer->process(frame.bytes) && fixer->epoch(0).fix) {
          const SolutionEpoch& e = fixer->epoch(0);
          survey.firstFix = {e.ecef[0], e.ecef[1], e.ecef[2]};
          survey.firstFixGps = fixer->gpsSeconds();
          fixer.reset();
        }
        const qelsim::FrameObservations f = observationsOf(list, gps);
        if (f.satellites.empty() || (survey.last && gps <= *survey.last)) return;
        if (survey.last) {
          const std::int64_t d = gps - *survey.last;
          if (!survey.step) survey.step = d;
          survey.uneven = survey.uneven || *survey.step != d;
        }
        if (!survey.first) survey.first = gps;
        survey.last = gps;
        ++survey.epochs;
        for (const qelsim::FrameSatellite& s : f.satellites) {
          std::array<bool, 4>& carried = survey.slots[s.system];
          for (std::size_t i = 0; i < 4; ++i) carried[i] = carried[i] || s.signals[i].has_value();
          if (s.system == 'R') survey.glonassChannels.try_emplace(s.number, s.channel);
        }
      },
      why);
  if (!read) {
    error(name + ": " + why);
    return kExitInput;
  }
  if (survey.epochs == 0) {
    error("convert: " + name + ": no frame with a satellite's observations (" + std::to_string(survey.frames) +
          " frames); nothing written");
    return kExitInput;
  }

  // Navigation file.
  const std::string date = rinexCreationTime();
  const std::string program = "qel convert";
  if (hasNav) {
    qelsim::RinexNavigation nav = survey.tables;
    for (const auto& [key, r] : survey.gps) nav.gps.push_back(r);
    for (const auto& [key, r] : survey.glonass) nav.glonass.push_back(r);
    qelsim::RinexNavigationHeader h;
    h.program = program;
    h.date = date;
    h.comments = {"ephemerides the qel library decoded from " + baseName(name)};
    try {
      qelsim::writeRinexNavigation(navPath, nav, h);
    } catch (const std::exception& e) {
      error(std::string("convert: ") + e.what());
      return kExitInput;
    }
  }

  // Second pass: the observations.
  qelsim::CompositionLayout layout;
  layout.firstGps = *survey.first;
  layout.lastGps = *survey.last;
  layout.markerName = markerOf(path);
  if (survey.firstFix) layout.receiverPosition = {(*survey.firstFix)[0], (*survey.firstFix)[1], (*survey.firstFix)[2]};
  layout.glonassChannels = survey.glonassChannels;
  layout.interval = survey.step && !survey.uneven ? std::optional<double>(static_cast<double>(*survey.step)) : std::nullopt;
  for (const auto& [system, carried] : survey.slots) {
    std::array<std::string, 4> codes;
    for (std::size_t i = 0; i < 4; ++i) codes[i] = carried[i] ? kCodes.at(system)[i] : std::string();
    layout.codes[system] = codes;
  }
  std::vector<std::string> comments = {"observations the qel library read from " + baseName(name)};
  if (!survey.firstFix) comments.push_back("APPROX POSITION XYZ: no fix in the recording");
  qelsim::RinexFrameWriter writer(outPath, program, date, comments);
  std::optional<std::int64_t> last;
  try {
    writer.begin(layout);
    unpack = std::make_unique<Pipeline>(std::span<const int>(), leap, false);
    const bool again = passes.each(
        [&](const Frame& frame) {
          if (!unpack->process(frame.bytes)) return;
          const std::int64_t gps = unpack->gpsSeconds();
          const qelsim::FrameObservations f = observationsOf(*unpack->satellites(), gps);
          if (f.satellites.empty() || (last && gps <= *last)) return;
          last = gps;
          writer.frame(f);
        },
        why);
    if (!again) throw std::runtime_error(name + ": " + why);
    writer.close();
  } catch (const std::exception& e) {
    // Neither file stays behind when the observations could not be written.
    if (writer.opened()) std::remove(outPath.c_str());
    if (hasNav) std::remove(navPath.c_str());
    error(std::string("convert: ") + e.what());
    return kExitInput;
  }
  if (!quiet) {
    std::fprintf(stderr, "qel convert: %s: %zu frames, %zu epochs (GPS %s, GLONASS %zu slots)", name.c_str(),
                 survey.frames, writer.epochs(), survey.slots.count('G') != 0 ? "yes" : "no",
                 survey.glonassChannels.size());
    if (survey.firstFix) {
      const qelsim::CalendarTime c = qelsim::calendarFromSecondsSinceGpsEpoch(survey.firstFixGps);
      std::fprintf(stderr, "; first fix %04d-%02d-%02d %02d:%02d:%02d GPST", c.year, c.month, c.day, c.hour, c.minute,
                   c.second);
    } else {
      std::fprintf(stderr, "; no fix");
    }
    if (hasNav)
      std::fprintf(stderr, "; navigation: %zu GPS and %zu GLONASS records", survey.gps.size(), survey.glonass.size());
    std::fputc('\n', stderr);
  }
  return kExitOk;
}

}  // namespace qeltool
