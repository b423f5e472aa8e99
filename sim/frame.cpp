// Composer of the 0x0C frame; layout summary in qelsim/frame.hpp.
#include "qelsim/frame.hpp"

#include <cmath>
#include <stdexcept>
#include <string>
#include <utility>

namespace qelsim {

namespace {

// Sub-block 0 and 2 offsets (common part).
constexpr std::size_t kOffPsr = 1;
// Offsets count from the sub-block's length byte at 0, so each one is the previous offset plus
// that field's width: pseudorange 1 + 6 = 7, doppler 7 + 4 = 11, phase 11 + 8 = 19.
constexpr std::size_t kOffDoppler = 7;
constexpr std::size_t kOffPhase = 11;
constexpr std::size_t kOffAmplitude = 19;
constexpr std::size_t kOffNav = 21;
// Sub-block 0, GLONASS.
constexpr std::size_t kOffGloElevation = 34;
constexpr std::size_t kOffGloAzimuth = 36;
constexpr std::size_t kOffGloAngle = 38;
constexpr std::size_t kOffGloStatus = 40;
// Sub-block 0, GPS.
constexpr std::size_t kOffGpsElevation = 51;
constexpr std::size_t kOffGpsAzimuth = 53;
constexpr std::size_t kOffGpsAngle = 55;
constexpr std::size_t kOffGpsParity = 57;
constexpr std::size_t kOffGpsStatus = 59;
// Sub-block 2 after the common part.
constexpr std::size_t kOffGloHiAngle = 29;
constexpr std::size_t kOffGloHiStatus = 31;
// Equal to kOffNav because a GPS sub-block 2 has no navigation bytes, so the angle directly
// follows the amplitude.
constexpr std::size_t kOffGpsHiAngle = 21;
constexpr std::size_t kOffGpsHiStatus = 23;
// Sub-blocks 1 and 3.
constexpr std::size_t kOffRelPsr = 1;
// The pseudorange difference takes 4 bytes instead of 6, which moves every later field two bytes
// down from the common part.
constexpr std::size_t kOffRelDoppler = 5;
constexpr std::size_t kOffRelPhase = 9;
constexpr std::size_t kOffRelAmplitude = 17;
constexpr std::size_t kOffRelAngle = 19;
constexpr std::size_t kOffRelStatus = 21;
// Sub-block 6.
constexpr std::size_t kOffL3String = 35;
constexpr std::size_t kOffL3Status = 72;
// Sub-block 7.
constexpr std::size_t kOffFull1 = 1;
constexpr std::size_t kOffFull3 = 7;
// Sub-block 10.
constexpr std::size_t kOffKeyExt = 1;
constexpr std::size_t kOffIdentFlags = 3;
// Header.
constexpr std::size_t kOffType = 0;
constexpr std::size_t kOffFrameLength = 1;
constexpr std::size_t kOffHeaderLength = 3;
constexpr std::size_t kOffReceiverTime = 4;
constexpr std::size_t kOffBlockCount = 9;
constexpr std::size_t kOffGpsUtc = 14;
constexpr std::size_t kOffTemperature = 19;
constexpr std::size_t kOffPressure = 21;
constexpr std::size_t kOffHumidity = 23;
// Block.
constexpr std::size_t kOffBlockId = 0;
constexpr std::size_t kOffChannel = 1;
constexpr std::size_t kOffMask = 2;
constexpr std::size_t kBlockHeadSize = 4;

// Value range of an integer field.
struct Range {
  // Both bounds are inclusive.
  std::int64_t lo;
  std::int64_t hi;
  const char* what;
};
// put() drops high bytes silently, so the 48-bit ranges are what stop a too large value from being
// stored as a different number.
constexpr Range kInt48{-(std::int64_t{1} << 47), (std::int64_t{1} << 47) - 1, "signed 48-bit"};
constexpr Range kUint48{0, (std::int64_t{1} << 48) - 1, "unsigned 48-bit"};
constexpr Range kInt32{INT32_MIN, INT32_MAX, "signed 32-bit"};
constexpr Range kInt64{INT64_MIN, INT64_MAX, "signed 64-bit"};
constexpr Range kUint16{0, UINT16_MAX, "unsigned 16-bit"};
constexpr Range kInt16{INT16_MIN, INT16_MAX, "signed 16-bit"};

// Returns v unchanged so that the check can sit inside a put() call; field names the culprit in
// the message. For example, 40000 against kInt16 throws.
std::int64_t checked(std::int64_t v, const Range& r, const std::string& field) {
  if (v < r.lo || v > r.hi) {
    throw std::out_of_range("qelsim: " + field + " = " + std::to_string(v) + " does not fit " +
                            r.what);
  }
  return v;
}

// Halves go away from zero: 2.5 gives 3 and -2.5 gives -3.
std::int64_t roundHalfAway(double x) {
  // 2^63 as a double; llround is defined only when the result fits.
  constexpr double kLimit = 9223372036854775808.0;
  // The comparisons are uneven on purpose: -2^63 is a valid int64 and passes, while 2^63 is one
  // above the maximum and throws. NaN and infinities are caught by isfinite.
  if (!std::isfinite(x) || x >= kLimit || x < -kLimit) {
    throw std::out_of_range("qelsim: value not representable as a 64-bit integer");
  }
  return std::llround(x);
}

// Little-endian store of the low `width` bytes of v (two's complement for negative values).
void put(std::vector<std::uint8_t>& buf, std::size_t off, std::int64_t v, std::size_t width) {
  // The unsigned conversion is modulo 2^64, so the shifts below yield two's complement bytes: -2
  // with width 2 is stored as FE FF.
  const auto u = static_cast<std::uint64_t>(v);
  for (std::size_t i = 0; i < width; ++i) {
    buf.at(off + i) = static_cast<std::uint8_t>(u >> (8 * i));
  }
}

// Appends src to out. (Written out rather than vector::insert, on which g++ 12 raises a false
// -Warray-bounds at -O2.)
void append(std::vector<std::uint8_t>& out, const std::vector<std::uint8_t>& src) {
  // The old size is taken before the resize because it is where src starts. src must not be out
  // itself, as the loop rereads src.size() after the growth.
  const std::size_t n = out.size();
  out.resize(n + src.size());
  for (std::size_t i = 0; i < src.size(); ++i) out[n + i] = src[i];
}

template <std::size_t N>
void putBytes(std::vector<std::uint8_t>& buf, std::size_t off, const std::array<std::uint8_t, N>& a) {
  for (std::size_t i = 0; i < N; ++i) buf.at(off + i) = a[i];
}

// A raw value skips the conversion, not the range check, which callers apply to the result in
// either case.
std::int64_t raw(const Value& v, std::int64_t (*convert)(double)) {
  return v.isRaw() ? v.rawValue() : convert(v.physical());
}

std::string sigName(int i) { return "signal " + std::to_string(i); }

// The signed 32-bit difference a sub-block 1 or 3 carries.
std::int64_t pseudorangeDifferenceRaw(const Block& b, int i) {
  // Needs signal i present, with i being 1 or 3; composeSub() ensures both.
  const Signal& s = *b.signals[static_cast<std::size_t>(i)];
  if (s.pseudorange.isRaw()) return s.pseudorange.rawValue();
  if (!b.signals[static_cast<std::size_t>(i - 1)]) {
    throw std::invalid_argument("qelsim: " + sigName(i) + " pseudorange given in metres but " +
                                sigName(i - 1) +
                                " (its reference) is absent; give the difference as Value::raw");
  }
  // Both ranges are rounded to raw units before subtracting, so reference plus difference gives
  // back exactly the rounded range. With a reference of 1000000 and a range of 1000250 the field
  // holds 250.
  return pseudorangeToRaw(s.pseudorange.physical()) - absolutePseudorangeRaw(b, i - 1);
}

// Shared by sub-blocks 0 and 2, whose pseudorange is absolute; sub-blocks 1 and 3 go through
// composeRelative().
void putCommon(std::vector<std::uint8_t>& sb, const Signal& s, int i) {
  const std::string n = sigName(i) + " ";
  put(sb, kOffPsr, checked(raw(s.pseudorange, pseudorangeToRaw), kInt48, n + "pseudorange raw"), 6);
  put(sb, kOffDoppler, checked(raw(s.doppler, dopplerToRaw), kInt32, n + "doppler raw"), 4);
  put(sb, kOffPhase, checked(raw(s.phase, phaseToRaw), kInt64, n + "phase raw"), 8);
  put(sb, kOffAmplitude, s.amplitude, 2);
}

// The angle is not wrapped: 90 degrees gives 512 and 360 gives 2048, while a negative angle that
// rounds below zero is rejected by the unsigned range.
std::int64_t angleRaw(const Signal& s, int i) {
  return checked(raw(s.angle, angleToRaw), kUint16, sigName(i) + " angle raw");
}

std::vector<std::uint8_t> composeSub0(const Block& b) {
  const Signal& s = *b.signals[0];
  const bool gps = b.system == System::Gps;
  // Zero-filled at full size, so bytes that no field covers go out as 0, and byte 0 waits for
  // composeSub() to set the length.
  std::vector<std::uint8_t> sb(gps ? kSizeSub0Gps : kSizeSub0Glonass, 0);
  putCommon(sb, s, 0);
  const std::int64_t elevation = checked(raw(b.elevation, tenthsToRaw), kUint16, "elevation raw");
  if (gps) {
    putBytes(sb, kOffNav, b.gpsSubframe);
    put(sb, kOffGpsElevation, elevation, 2);
    put(sb, kOffGpsAzimuth, b.azimuth, 2);
    put(sb, kOffGpsAngle, angleRaw(s, 0), 2);
    put(sb, kOffGpsParity, b.parityStatus, 2);
    sb.at(kOffGpsStatus) = s.status;
  } else {
    putBytes(sb, kOffNav, b.glonassString);
    put(sb, kOffGloElevation, elevation, 2);
    put(sb, kOffGloAzimuth, b.azimuth, 2);
    put(sb, kOffGloAngle, angleRaw(s, 0), 2);
    sb.at(kOffGloStatus) = s.status;
  }
  return sb;
}

std::vector<std::uint8_t> composeSub2(const Block& b) {
  const Signal& s = *b.signals[2];
  const bool gps = b.system == System::Gps;
  std::vector<std::uint8_t> sb(gps ? kSizeSub2Gps : kSizeSub2Glonass, 0);
  putCommon(sb, s, 2);
  if (gps) {
    put(sb, kOffGpsHiAngle, angleRaw(s, 2), 2);
    sb.at(kOffGpsHiStatus) = s.status;
  } else {
    // Unlike GPS, GLONASS carries a string here too, which pushes the angle to 29 and the status
    // to 31.
    putBytes(sb, kOffNav, b.glonassHighAccuracyString);
    put(sb, kOffGloHiAngle, angleRaw(s, 2), 2);
    sb.at(kOffGloHiStatus) = s.status;
  }
  return sb;
}

std::vector<std::uint8_t> composeRelative(const Block& b, int i) {
  const Signal& s = *b.signals[static_cast<std::size_t>(i)];
  const std::string n = sigName(i) + " ";
  std::vector<std::uint8_t> sb(kSizeSubRelative, 0);
  put(sb, kOffRelPsr, checked(pseudorangeDifferenceRaw(b, i), kInt32, n + "pseudorange difference raw"),
      4);
  put(sb, kOffRelDoppler, checked(raw(s.doppler, dopplerToRaw), kInt32, n + "doppler raw"), 4);
  put(sb, kOffRelPhase, checked(raw(s.phase, phaseToRaw), kInt64, n + "phase raw"), 8);
  put(sb, kOffRelAmplitude, s.amplitude, 2);
  put(sb, kOffRelAngle, angleRaw(s, i), 2);
  sb.at(kOffRelStatus) = s.status;
  return sb;
}

// Bytes 1 to 34 stay zero; the described content starts with the string at 35.
std::vector<std::uint8_t> composeL3(const L3String& l3) {
  std::vector<std::uint8_t> sb(kSizeSubL3, 0);
  putBytes(sb, kOffL3String, l3.string);
  sb.at(kOffL3Status) = l3.status;
  return sb;
}

// An explicit value wins and, if raw, is taken as an absolute range, not as a difference.
// Otherwise the range is rebuilt from the block's signals, which for a raw difference also needs
// the reference signal.
std::int64_t fullRaw(const Block& b, const std::optional<Value>& v, int i) {
  if (v) return raw(*v, pseudorangeToRaw);
  if (!b.signals[static_cast<std::size_t>(i)]) {
    throw std::invalid_argument("qelsim: sub-block 7 takes " + sigName(i) +
                                "'s pseudorange by default, but that signal is absent");
  }
  return absolutePseudorangeRaw(b, i);
}

std::vector<std::uint8_t> composeFull(const Block& b) {
  const FullPseudoranges& f = *b.fullPseudoranges;
  std::vector<std::uint8_t> sb(kSizeSubFullPseudoranges, 0);
  // The range is unsigned here, so a negative pseudorange that sub-block 0 or 2 would accept
  // throws.
  put(sb, kOffFull1, checked(fullRaw(b, f.signal1, 1), kUint48, "sub-block 7 signal 1 raw"), 6);
  put(sb, kOffFull3, checked(fullRaw(b, f.signal3, 3), kUint48, "sub-block 7 signal 3 raw"), 6);
  return sb;
}

std::vector<std::uint8_t> composeIdent(const Ident& id) {
  std::vector<std::uint8_t> sb(kSizeSubIdent, 0);
  sb.at(kOffKeyExt) = id.keyExt;
  sb.at(kOffIdentFlags) = id.flags;
  return sb;
}

// The described sub-block i of a block, length byte not yet set; nothing when it is absent.
std::optional<std::vector<std::uint8_t>> composeSub(const Block& b, int i) {
  // The chain below sets the precedence: an explicit body replaces described content, and a size
  // on its own counts last.
  const SubBlockOverride& o = b.sub[static_cast<std::size_t>(i)];
  std::optional<std::vector<std::uint8_t>> sb;
  if (o.body) {
    // The body excludes the length byte, so a placeholder goes in front of it.
    sb.emplace(1, 0);
    append(*sb, *o.body);
  } else if (i < 4 && b.signals[static_cast<std::size_t>(i)]) {
    sb = (i == 0) ? composeSub0(b) : (i == 2) ? composeSub2(b) : composeRelative(b, i);
  } else if (i == kSubL3 && b.l3) {
    sb = composeL3(*b.l3);
  } else if (i == kSubFullPseudoranges && b.fullPseudoranges) {
    sb = composeFull(b);
  } else if (i == kSubIdent && b.ident) {
    sb = composeIdent(*b.ident);
  } else if (o.size) {
    // A size alone makes the sub-block present; the resize below then fills it with zeros.
    sb.emplace(1, 0);
  }
  if (!sb) {
    // A length byte does not create a sub-block by itself, so an override with nothing to apply to
    // is an error.
    if (o.lengthByte) {
      throw std::invalid_argument("qelsim: length byte override on absent sub-block " +
                                  std::to_string(i));
    }
    return sb;
  }
  // Cuts or zero-pads before the length byte is computed, so the default length matches the final
  // size: 10 bytes with a size of 12 gain two zeros and length 12.
  if (o.size) sb->resize(*o.size, 0);
  // A size override of 0 leaves no byte to hold a length, yet the sub-block still counts as
  // present and sets its mask bit.
  if (!sb->empty()) {
    // The override also skips the 255 limit, so a longer sub-block can be written with it.
    if (o.lengthByte) {
      (*sb)[0] = *o.lengthByte;
    } else {
      (*sb)[0] = static_cast<std::uint8_t>(
          checked(static_cast<std::int64_t>(sb->size()), Range{0, 255, "a length byte"},
                  "size of sub-block " + std::to_string(i)));
    }
  }
  return sb;
}

std::uint8_t channelByte(int channel) {
  // Negative channels map to 25..31: -7 gives 25 and -1 gives 31. Passing 25 directly therefore
  // yields the same byte as -7.
  if (channel >= -7 && channel <= -1) return static_cast<std::uint8_t>(channel + 32);
  if (channel >= 0 && channel <= 255) return static_cast<std::uint8_t>(channel);
  throw std::out_of_range("qelsim: channel " + std::to_string(channel) +
                          " is neither -7..-1 nor a byte value 0..255");
}

void composeBlock(const Block& b, std::vector<std::uint8_t>& out, BlockLayout& lay) {
  // The block is addressed by offset because out may reallocate as sub-blocks are appended. The
  // head is reserved now and its mask filled in last, once it is known which sub-blocks exist.
  lay.offset = out.size();
  out.resize(out.size() + kBlockHeadSize, 0);
  std::uint8_t id = 0;
  // Replaces the whole byte, so neither the system bit nor the limit on the number applies.
  if (b.byte0) {
    id = *b.byte0;
  } else {
    if (b.number > 127) {
      throw std::out_of_range("qelsim: satellite number " + std::to_string(b.number) +
                              " above 127");
    }
    // The top bit marks GPS, which is why numbers stop at 127: number 5 gives 0x85 for GPS and
    // 0x05 for GLONASS.
    id = static_cast<std::uint8_t>((b.system == System::Gps ? 0x80 : 0x00) | b.number);
  }
  out[lay.offset + kOffBlockId] = id;
  out[lay.offset + kOffChannel] = channelByte(b.channel);
  std::uint16_t mask = 0;
  for (int i = 0; i < kSubBlockCount; ++i) {
    auto sb = composeSub(b, i);
    if (!sb) continue;
    // Bit i stands for sub-block i, so sub-blocks 0 and 2 give mask 5.
    mask = static_cast<std::uint16_t>(mask | (1u << i));
    SubBlockLayout& s = lay.sub[static_cast<std::size_t>(i)];
    s.present = true;
    // Measured from the start of the whole output, not from the block.
    s.offset = out.size();
    s.size = sb->size();
    append(out, *sb);
  }
  // A mask override changes these two bytes alone; the sub-blocks written and the recorded layout
  // stay as they are.
  put(out, lay.offset + kOffMask, b.mask ? *b.mask : mask, 2);
  lay.size = out.size() - lay.offset;
}

std::uint8_t fitByte(std::size_t v, const char* what) {
  if (v > 255) {
    throw std::out_of_range(std::string("qelsim: ") + what + " " + std::to_string(v) +
                            " does not fit its byte; override it");
  }
  return static_cast<std::uint8_t>(v);
}

}  // namespace

// The raw unit is a millisecond of travel time divided by kTwoPow32, so a range of one
// light-millisecond gives kTwoPow32.
std::int64_t pseudorangeToRaw(double metres) {
  return roundHalfAway(metres * 1000.0 / kSpeedOfLight * kTwoPow32);
}
std::int64_t dopplerToRaw(double hertz) { return roundHalfAway(hertz * kTwoPow24 / 1000.0); }
std::int64_t phaseToRaw(double cycles) { return roundHalfAway(cycles * kTwoPow16); }
std::int64_t angleToRaw(double degrees) { return roundHalfAway(degrees * 2048.0 / 360.0); }
// 45.25 becomes 452.5 and rounds to 453.
std::int64_t tenthsToRaw(double value) { return roundHalfAway(value * 10.0); }

// The FromRaw functions do no range check, and they cannot recover what rounding to raw units
// lost.
double pseudorangeFromRaw(std::int64_t r) {
  return static_cast<double>(r) * kSpeedOfLight / kTwoPow32 / 1000.0;
}
double dopplerFromRaw(std::int64_t r) { return static_cast<double>(r) / kTwoPow24 * 1000.0; }
double phaseFromRaw(std::int64_t r) { return static_cast<double>(r) / kTwoPow16; }
double angleFromRaw(std::int64_t r) { return static_cast<double>(r) * (1.0 / 2048.0) * 360.0; }
double tenthsFromRaw(std::int64_t r) { return static_cast<double>(r) / 10.0; }

// Resolves a signal's full range whichever way it was given; sub-blocks 1, 3 and 7 rely on it.
std::int64_t absolutePseudorangeRaw(const Block& b, int i) {
  if (i < 0 || i > 3) throw std::out_of_range("qelsim: signal index " + std::to_string(i));
  const auto& s = b.signals[static_cast<std::size_t>(i)];
  if (!s) throw std::invalid_argument("qelsim: " + sigName(i) + " is absent");
  // A range in metres is already absolute for every signal, so no reference is needed.
  if (!s->pseudorange.isRaw()) return pseudorangeToRaw(s->pseudorange.physical());
  if (i == 0 || i == 2) return s->pseudorange.rawValue();
  if (!b.signals[static_cast<std::size_t>(i - 1)]) {
    throw std::invalid_argument("qelsim: " + sigName(i) +
                                " carries a raw difference and its reference is absent");
  }
  // Recurses at most once, since i - 1 is 0 or 2 here. Signal 2 at raw 5000 and signal 3 at raw
  // -20 give 4980.
  return absolutePseudorangeRaw(b, i - 1) + s->pseudorange.rawValue();
}

Block Block::glonass(std::uint8_t number, int channel) {
  Block b;
  b.system = System::Glonass;
  b.number = number;
  // Not validated until channelByte() runs during composition.
  b.channel = channel;
  return b;
}

Block Block::gps(std::uint8_t prn) {
  Block b;
  b.system = System::Gps;
  b.number = prn;
  b.channel = 0;
  return b;
}

// Creates the signal on first access, so even a call meant for reading makes its sub-block appear
// in the frame.
Signal& Block::signal(int i) {
  if (i < 0 || i > 3) throw std::out_of_range("qelsim: signal index " + std::to_string(i));
  auto& s = signals[static_cast<std::size_t>(i)];
  if (!s) s.emplace();
  return *s;
}

Block& Block::filler(int index, std::size_t size, std::uint8_t fill) {
  // Also keeps size - 1 from wrapping around. The size includes the length byte, so 10 gives a
  // body of 9 bytes.
  if (size < 1) throw std::invalid_argument("qelsim: a filler holds at least its length byte");
  return fillerBody(index, std::vector<std::uint8_t>(size - 1, fill));
}

Block& Block::fillerBody(int index, std::vector<std::uint8_t> body) {
  if (index < 0 || index >= kSubBlockCount) {
    throw std::out_of_range("qelsim: sub-block index " + std::to_string(index));
  }
  // A body takes precedence over the signal or other content described for the same index.
  sub[static_cast<std::size_t>(index)].body = std::move(body);
  return *this;
}

void Header::setUtc(const CalendarTime& utc, int leapSeconds) {
  // Checked first, so a rejected value leaves the header unchanged.
  if (leapSeconds < 0 || leapSeconds > 255) throw std::out_of_range("qelsim: GPS-UTC byte");
  receiverTime = receiverTimeFromUtc(utc);
  gpsMinusUtc = static_cast<std::uint8_t>(leapSeconds);
}

void Header::setGps(int week, std::int64_t towSeconds, int leapSeconds) {
  if (leapSeconds < 0 || leapSeconds > 255) throw std::out_of_range("qelsim: GPS-UTC byte");
  // The leap seconds enter the time conversion as well as the header byte; in setUtc() they affect
  // the byte alone.
  receiverTime = receiverTimeFromGps(week, towSeconds, leapSeconds);
  gpsMinusUtc = static_cast<std::uint8_t>(leapSeconds);
}

Block& Frame::addBlock(Block b) {
  blocks.push_back(std::move(b));
  // Refers to the stored block, not the caller's argument, so edits through it reach the frame.
  return blocks.back();
}

std::vector<std::uint8_t> compose(const Frame& f, Layout* layout) {
  // Built locally and handed over at the end, so an exception leaves the caller's layout
  // untouched.
  Layout lay;
  const Header& h = f.header;
  std::vector<std::uint8_t> out(kHeaderSize, 0);
  // Extra bytes belong to the header and count in its length.
  append(out, h.extra);
  lay.headerSize = out.size();

  out[kOffType] = static_cast<std::uint8_t>(h.type | (h.doNotUnpack ? kDoNotUnpack : 0));
  out[kOffHeaderLength] = f.headerLength ? *f.headerLength : fitByte(out.size(), "header length");
  put(out, kOffReceiverTime, h.receiverTime, 4);
  out[kOffBlockCount] = f.blockCount ? *f.blockCount : fitByte(f.blocks.size(), "block count");
  out[kOffGpsUtc] = h.gpsMinusUtc;
  // Signed, so temperatures below zero fit: -5.5 is stored as -55.
  put(out, kOffTemperature, checked(raw(h.temperature, tenthsToRaw), kInt16, "temperature raw"), 2);
  put(out, kOffPressure, checked(raw(h.pressure, tenthsToRaw), kInt16, "pressure raw"), 2);
  put(out, kOffHumidity, checked(raw(h.humidity, tenthsToRaw), kInt16, "humidity raw"), 2);

  // Sized up front so that each block has its entry, under the same index, before it is composed.
  lay.blocks.resize(f.blocks.size());
  for (std::size_t i = 0; i < f.blocks.size(); ++i) composeBlock(f.blocks[i], out, lay.blocks[i]);

  // Padding is added before the length is taken and so counts in it; the trailing bytes below do
  // not.
  append(out, f.padding);
  lay.frameSize = out.size();
  // The override bypasses the size limit, and the layout still records the real size.
  if (f.frameLength) {
    put(out, kOffFrameLength, *f.frameLength, 2);
  } else {
    if (out.size() > UINT16_MAX) {
      throw std::out_of_range("qelsim: frame of " + std::to_string(out.size()) +
                              " bytes does not fit its length field; override it");
    }
    put(out, kOffFrameLength, static_cast<std::int64_t>(out.size()), 2);
  }

  append(out, f.trailing);
  // Patches run after every field is written, so they overwrite computed values, lengths included,
  // and can reach trailing bytes. If two share an offset, the later one wins.
  for (const Patch& p : f.patches) {
    if (p.offset >= out.size()) {
      throw std::out_of_range("qelsim: patch at " + std::to_string(p.offset) + " past the " +
                              std::to_string(out.size()) + " bytes written");
    }
    out[p.offset] = p.value;
  }
  // Comes last, so patches may hit bytes that are then cut. Neither the length field nor the
  // layout is adjusted to the shorter output.
  if (f.truncate) {
    if (*f.truncate > out.size()) {
      throw std::out_of_range("qelsim: truncation to " + std::to_string(*f.truncate) +
                              " bytes of a " + std::to_string(out.size()) + "-byte output");
    }
    out.resize(*f.truncate);
  }
  if (layout) *layout = std::move(lay);
  return out;
}

}  // namespace qelsim
