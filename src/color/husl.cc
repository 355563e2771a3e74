/*
 * Converts between sRGB and HUSL by a chain of small steps: linear RGB, XYZ, LUV, then lightness,
 * chroma and hue. Each direction is one nested call read from the inside out, and each step has a
 * counterpart that undoes it up to rounding. Saturation is relative: it is the chroma as a
 * percentage of the largest chroma that sRGB can show at that lightness and hue, so both
 * directions depend on maxChromaForLH. The two methods at the end only add alpha, which takes no
 * part in the conversion.
 */
#include "color/husl.h"

#include <cmath>
#include <limits>

#include "color/color.h"

// Every step keeps the published reference order of operations (the build
// disables fused multiply-add), so results agree with other implementations
// of the same chain to the last places.

namespace quorbel::color {

namespace {

using Vec = std::array<double, 3>;

// XYZ to linear sRGB; its rows also bound the gamut.
constexpr double m[3][3] = {
    {3.240969941904521, -1.537383177570093, -0.498610760293},
    {-0.96924363628087, 1.87596750150772, 0.041555057407175},
    {0.055630079696993, -0.20397695888897, 1.056971514242878},
};
// Linear sRGB to XYZ.
constexpr double m_inv[3][3] = {
    {0.41239079926595, 0.35758433938387, 0.18048078840183},
    {0.21263900587151, 0.71516867876775, 0.072192315360733},
    {0.019330818715591, 0.11919477979462, 0.95053215224966},
};

constexpr double kRefY = 1.0;
constexpr double kRefU = 0.19783000664283;
constexpr double kRefV = 0.46831999493879;
constexpr double kKappa = 903.2962962;
// kEpsilon * kKappa is very nearly 8, so the two branches of f meet at the same lightness where
// fInv switches. Change these constants and that 8 together.
constexpr double kEpsilon = 0.0088564516;
constexpr double kDegToRad = 0.017453292519943295;
constexpr double kRadToDeg = 57.29577951308232;
constexpr double kWhiteL = 99.9999999;
// Beyond kWhiteL and kBlackL the chroma limit is not used. At L = 0, for example, getBounds would
// divide 0 by 0 for t = 0.
constexpr double kBlackL = 1e-8;

// Summed left to right from 0, as the reference does.
double Dot(const double (&row)[3], const Vec& v) {
  double sum = 0;
  for (int i = 0; i < 3; ++i) sum += row[i] * v[i];
  return sum;
}

struct Line {
  double slope, intercept;
};

// Gives the edges of the sRGB gamut in the U, V plane at lightness L, two lines for each row of m:
// t = 0 is where that channel is 0, t = 1 where it is 1.
std::array<Line, 6> getBounds(double L) {
  // 1560896 is 116 cubed, so sub1 is the cube that fInv computes; the next line falls back to the
  // linear part for dark colours.
  const double sub1 = std::pow(L + 16, 3) / 1560896;
  const double sub2 = sub1 > kEpsilon ? sub1 : L / kKappa;
  std::array<Line, 6> lines;
  int n = 0;
  for (const auto& row : m) {
    const double m1 = row[0], m2 = row[1], m3 = row[2];
    for (int t = 0; t < 2; ++t) {
      const double bottom = (632260 * m3 - 126452 * m2) * sub2 + 126452 * t;
      const double slope = (284517 * m1 - 94839 * m3) * sub2 / bottom;
      const double intercept =
          ((838422 * m3 + 769860 * m2 + 731718 * m1) * L * sub2 - 769860 * t * L) / bottom;
      lines[n++] = {slope, intercept};
    }
  }
  return lines;
}

// The point (len * cos, len * sin) lies on v = slope * u + intercept; solving for len gives this
// quotient. A negative result means the line is met behind the origin.
double lengthOfRayUntilIntersect(double angle, double slope, double intercept) {
  return intercept / (std::sin(angle) - slope * std::cos(angle));
}

double maxChromaForLH(double L, double H) {
  const double angle = H * kDegToRad;
  double min = std::numeric_limits<double>::max();
  for (const Line& line : getBounds(L)) {
    const double len = lengthOfRayUntilIntersect(angle, line.slope, line.intercept);
    // Lines behind the ray are skipped, and so is NaN, which fails both comparisons. With a NaN
    // hue no line passes and the largest double is returned.
    if (len >= 0 && len < min) min = len;
  }
  return min;
}

double f(double Y) {
  if (Y > kEpsilon) return 116 * std::pow(Y / kRefY, 1.0 / 3) - 16;
  return Y / kRefY * kKappa;
}

double fInv(double L) {
  if (L > 8) return kRefY * std::pow((L + 16) / 116, 3);
  return kRefY * L / kKappa;
}

double toLinear(double c) {
  if (c > 0.04045) return std::pow((c + 0.055) / (1 + 0.055), 2.4);
  return c / 12.92;
}

// Slightly negative values from the matrix take the linear branch and stay slightly negative; pow
// would turn them into NaN.
double fromLinear(double c) {
  if (c <= 0.0031308) return 12.92 * c;
  return 1.055 * std::pow(c, 0.4166666666666667) - 0.055;
}

Vec rgb2xyz(const Vec& rgb) {
  const Vec lin = {toLinear(rgb[0]), toLinear(rgb[1]), toLinear(rgb[2])};
  return {Dot(m_inv[0], lin), Dot(m_inv[1], lin), Dot(m_inv[2], lin)};
}

Vec xyz2rgb(const Vec& xyz) {
  return {fromLinear(Dot(m[0], xyz)), fromLinear(Dot(m[1], xyz)), fromLinear(Dot(m[2], xyz))};
}

Vec xyz2luv(const Vec& xyz) {
  const double X = xyz[0], Y = xyz[1], Z = xyz[2];
  // Black would make divider 0 and the two quotients NaN.
  if (X == 0 && Y == 0 && Z == 0) return {0, 0, 0};
  const double divider = 15 * Y + X + 3 * Z;
  const double varU = 4 * X / divider;
  const double varV = 9 * Y / divider;
  const double L = f(Y);
  if (L == 0) return {0, 0, 0};
  const double U = 13 * L * (varU - kRefU);
  const double V = 13 * L * (varV - kRefV);
  return {L, U, V};
}

Vec luv2xyz(const Vec& luv) {
  const double L = luv[0], U = luv[1], V = luv[2];
  // Guards the divisions by 13 * L. husl2lch sets L to exactly 0 near black, so such colours end
  // up here.
  if (L == 0) return {0, 0, 0};
  const double Y = fInv(L);
  const double varU = U / (13 * L) + kRefU;
  const double varV = V / (13 * L) + kRefV;
  // The divisor reduces to -4 * varV, but the long form is kept because a shorter one could round
  // differently.
  const double X = 0 - (9 * Y * varU) / ((varU - 4) * varV - varU * varV);
  const double Z = (9 * Y - 15 * varV * Y - varV * X) / (3 * varV);
  return {X, Y, Z};
}

Vec luv2lch(const Vec& luv) {
  const double L = luv[0], U = luv[1], V = luv[2];
  const double C = std::pow(std::pow(U, 2) + std::pow(V, 2), 0.5);
  double H = std::atan2(V, U) * kRadToDeg;
  // atan2 gives -180 to 180 degrees; a hue of -90 becomes 270.
  if (H < 0) H = 360 + H;
  return {L, C, H};
}

Vec lch2luv(const Vec& lch) {
  const double L = lch[0], C = lch[1], H = lch[2];
  const double h = H * kDegToRad;
  return {L, std::cos(h) * C, std::sin(h) * C};
}

// Besides scaling the chroma, this reverses the order from L, C, H to H, S, L; husl2lch turns it
// back.
Vec lch2husl(const Vec& lch) {
  const double L = lch[0], C = lch[1], H = lch[2];
  if (L > kWhiteL) return {H, 0, 100};
  if (L < kBlackL) return {H, 0, 0};
  return {H, C / maxChromaForLH(L, H) * 100, L};
}

Vec husl2lch(const Vec& husl) {
  const double H = husl[0], S = husl[1], L = husl[2];
  if (L > kWhiteL) return {100, 0, H};
  if (L < kBlackL) return {0, 0, H};
  // S = 50 takes half of the largest chroma. S is not limited, so a value above 100 leaves the
  // gamut.
  return {L, maxChromaForLH(L, H) / 100 * S, H};
}

}  // namespace

std::array<double, 3> rgb2husl(double r, double g, double b) {
  return lch2husl(luv2lch(xyz2luv(rgb2xyz({r, g, b}))));
}

std::array<double, 3> husl2rgb(double h, double s, double l) {
  return xyz2rgb(luv2xyz(lch2luv(husl2lch({h, s, l}))));
}

HuSLA RGBA::HuSL() const {
  const auto [h, s, l] = rgb2husl(R, G, B);
  return HuSLA{h, s, l, A};
}

RGBA HuSLA::RGB() const {
  const auto [r, g, b] = husl2rgb(H, S, L);
  return RGBA{r, g, b, A};
}

}  // namespace quorbel::color
