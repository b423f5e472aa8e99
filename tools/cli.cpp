// Shared pieces of the qel host; see cli.hpp.
#include "cli.hpp"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "geodesy.hpp"
#include "recording.hpp"
#include "qel.h"

namespace qeltool {

std::string_view version() { return QEL_VERSION; }

void error(const std::string& message) { std::fprintf(stderr, "qel: %s\n", message.c_str()); }

int usageError(std::string_view command, const std::string& message) {
  error(message);
  // A string_view need not end in a null character, so %s gets a std::string copy. An empty
  // command prints "Try 'qel --help'".
  const std::string cmd(command);
  std::fprintf(stderr, "Try 'qel %s%s--help'.\n", cmd.c_str(), cmd.empty() ? "" : " ");
  return kExitUsage;
}

namespace {

const Option* findLong(std::span<const Option> options, std::string_view name) {
  // The emptiness test matters for an argument such as "--=x": its name part is empty and would
  // otherwise match the first option that has no long form.
  for (const Option& o : options)
    if (!o.longName.empty() && o.longName == name) return &o;
  return nullptr;
}

const Option* findShort(std::span<const Option> options, char name) {
  for (const Option& o : options)
    if (o.shortName != 0 && o.shortName == name) return &o;
  return nullptr;
}

}  // namespace

// Walks args once, so options and operands may be mixed. Operands are appended, and option targets
// are written as they are met, so a failure leaves the earlier ones set. When a value option is
// repeated, the last value wins.
bool parseOptions(std::span<const std::string_view> args, std::span<const Option> options,
                  std::vector<std::string>& operands, std::string& message) {
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view a = args[i];
    // The size test lets "" and "-" through as operands. Any longer argument with a leading dash,
    // even "-5", is an option until "--" has been seen.
    if (optionsEnded || a.size() < 2 || a[0] != '-') {
      operands.emplace_back(a);
      continue;
    }
    if (a == "--") {
      optionsEnded = true;
      continue;
    }
    const Option* opt = nullptr;
    std::string_view name;  // as the user spelled it, for messages
    std::string_view attached;
    bool hasAttached = false;
    if (a.starts_with("--")) {
      const std::string_view body = a.substr(2);
      const std::size_t eq = body.find('=');
      // eq counts from after the dashes, so eq + 2 is the position of '=' in a. For "--output=a=b"
      // eq is 6, name is the first 8 characters, "--output", and attached is "a=b".
      name = a.substr(0, eq == std::string_view::npos ? a.size() : eq + 2);
      opt = findLong(options, body.substr(0, eq));
      if (eq != std::string_view::npos) {
        attached = body.substr(eq + 1);
        // Kept apart from attached because "--name=" carries an argument that is empty: a value
        // option stores "", a flag option is refused.
        hasAttached = true;
      }
    } else {
      name = a.substr(0, 2);
      // Short options do not bundle: "-ab" is option a with the argument "b".
      opt = findShort(options, a[1]);
      if (a.size() > 2) {
        attached = a.substr(2);
        hasAttached = true;
      }
    }
    if (opt == nullptr) {
      message = "unknown option '" + std::string(name) + "'";
      return false;
    }
    if (opt->count != nullptr) ++*opt->count;
    if (opt->flag != nullptr) {
      if (hasAttached) {
        message = "option '" + std::string(name) + "' takes no argument";
        return false;
      }
      *opt->flag = true;
      continue;
    }
    if (opt->given != nullptr) *opt->given = true;
    // A detached value is the next argument whatever it looks like, so "-o -x" stores "-x"; the
    // ++i keeps the loop from parsing it again.
    if (hasAttached) {
      *opt->value = std::string(attached);
    } else if (i + 1 < args.size()) {
      *opt->value = std::string(args[++i]);
    } else {
      message = "option '" + std::string(name) + "' needs an argument";
      return false;
    }
  }
  return true;
}

Output::~Output() {
  // The result of fclose is dropped here, so a caller that must know whether its data was written
  // has to call close() first.
  if (owned_) std::fclose(file_);
}

bool Output::open(const std::string& path, std::string& message) {
  if (path.empty() || path == "-") return true;
  std::FILE* f = std::fopen(path.c_str(), "w");
  if (f == nullptr) {
    message = path + ": cannot open for writing: " + std::strerror(errno);
    return false;
  }
  file_ = f;
  name_ = path;
  owned_ = true;
  return true;
}

bool Output::close(std::string& message) {
  // The stream's error flag is sticky, so ferror also reports a write that failed long before this
  // flush.
  bool ok = std::fflush(file_) == 0 && std::ferror(file_) == 0;
  int err = errno;
  if (owned_) {
    // The file is closed even after a failed flush, but the first error is the one kept for the
    // message.
    if (std::fclose(file_) != 0 && ok) {
      ok = false;
      err = errno;
    }
    // Back to standard output, so the destructor does not close the file a second time.
    owned_ = false;
    file_ = stdout;
  }
  // errno may be 0 when only the sticky flag told of the failure; EIO then stands in.
  if (!ok) message = name_ + ": cannot write: " + std::strerror(err != 0 ? err : EIO);
  return ok;
}

bool sameFile(const std::string& a, const std::string& b) {
  struct stat sa {};
  struct stat sb {};
  if (a == "-" || b == "-" || a.empty() || b.empty()) return false;
  // An output that does not exist yet fails stat and so counts as different. Links are followed,
  // so two names of one file compare equal.
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Three comma-separated finite numbers.
bool parseTriple(const std::string& text, double (&v)[3]) {
  const char* p = text.c_str();
  for (int i = 0; i < 3; ++i) {
    // strtod would skip leading blanks, so they are refused here.
    if (*p == '\0' || *p == ',' || std::isspace(static_cast<unsigned char>(*p)) != 0) return false;
    char* end = nullptr;
    errno = 0;
    v[i] = std::strtod(p, &end);
    // strtod also accepts "inf" and "nan", which isfinite turns away.
    if (end == p || errno == ERANGE || !std::isfinite(v[i])) return false;
    p = end;
    if (i < 2) {
      if (*p != ',') return false;
      ++p;
    }
  }
  // Text left after the third number, as in "1,2,3,4", makes the whole triple invalid.
  return *p == '\0';
}

// A whole number of seconds 0..255.
bool parseLeap(const std::string& text, int& leap) {
  // Without this test "" would pass as 0, since strtol stops at once on the terminating null.
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (*end != '\0' || errno == ERANGE || v < 0 || v > 255) return false;
  leap = static_cast<int>(v);
  return true;
}

std::string rinexCreationTime() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  char buf[32] = "";
  // If the conversion fails, buf stays empty and so does the result.
  if (gmtime_r(&now, &tm) != nullptr) std::strftime(buf, sizeof buf, "%Y%m%d %H%M%S UTC", &tm);
  return buf;
}

std::string baseName(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string parseReferencePoint(const std::string* ref, const std::string* refLlh, double (&xyz)[3]) {
  // Parsed into a local, so xyz is written only on success.
  double v[3];
  if (ref != nullptr) {
    if (!parseTriple(*ref, v)) return "--ref '" + *ref + "': expected X,Y,Z in m";
    // The centre and its surroundings first: the geodetic height is not defined there.
    double lat = 0.0, lon = 0.0, height = 0.0;
    // "637813,0,0", a digit short, has a radius below 1.0e6 and is refused without conversion;
    // "6378137,0,0" is converted and has height 0.
    if (std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]) >= 1.0e6) ecefToGeodetic(v, lat, lon, height);
    if (std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]) < 1.0e6 || std::fabs(height) > kMaxReferenceHeight)
      return "--ref '" + *ref + "': point is not near the Earth's surface";
    for (int k = 0; k < 3; ++k) xyz[k] = v[k];
    return "";
  }
  if (refLlh == nullptr) return "no reference point";
  // Longitude may be given as -10 or as 350.
  if (!parseTriple(*refLlh, v) || std::fabs(v[0]) > 90.0 || std::fabs(v[1]) > 360.0)
    return "--ref-llh '" + *refLlh + "': expected LAT,LON,H (latitude -90..90, longitude in degrees, height in m)";
  if (std::fabs(v[2]) > kMaxReferenceHeight)
    return "--ref-llh '" + *refLlh + "': point is not near the Earth's surface";
  geodeticToEcef(v[0], v[1], v[2], xyz);
  return "";
}

bool openRun(FrameStream& reader, const std::string& path, Output& out, const std::string& outPath,
             std::string& message) {
  std::string why;
  // The recording is opened first because opening the output truncates it: a mistyped input name
  // must not cost an existing output file.
  if (!reader.open(path, why)) {
    message = displayName(path) + ": " + why;
    return false;
  }
  return out.open(outPath, message);
}

}  // namespace qeltool
