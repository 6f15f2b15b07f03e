/*
 * Evaluates a symmetric three-branch network in closed form, as an admittance and as a scattering
 * matrix, and writes the scattering samples to a text file. Both matrices start from the same
 * element values, so the Y and S of one sample describe one circuit. Sampling fills 1-based
 * tables, which the writer then reads; nothing is kept between calls.
 */
#include "support/bandpass_filter.h"

#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>

namespace tesk::testing {

namespace {

using C = std::complex<double>;

struct Elements {
  double ls, cs, lm, cm;
};

// x to four significant digits, as a part list states it.
double four_digits(double x) {
  // unit is the place value of the fourth digit. For 4.97151e-9 the logarithm floors to -9, unit
  // is 1e-12, and 4971.51 rounds to 4972, giving 4.972e-9. x must not be zero, since its logarithm
  // is minus infinity.
  const double unit = std::pow(10.0, std::floor(std::log10(std::abs(x))) - 3.0);
  return std::round(x / unit) * unit;
}

Elements design(const BandpassFilter& filter) {
  const double w0 = 2.0 * M_PI * filter.f0;
  const double fractional = filter.bandwidth / filter.f0;
  const double ls = kFilterReference * fractional / w0;
  const double lm = 2.0 * kFilterReference / (w0 * fractional);
  if (!filter.rounded) return {ls, 1.0 / (w0 * w0 * ls), lm, 1.0 / (w0 * w0 * lm)};
  // Each capacitor is derived from the unrounded inductor and then rounded by itself, so ls·cs and
  // lm·cm each miss 1/w0² by a little and the resonances move slightly off f0.
  return {four_digits(ls), four_digits(1.0 / (w0 * w0 * ls)), four_digits(lm),
          four_digits(1.0 / (w0 * w0 * lm))};
}

Complex to_tesk(C z) {
  return {z.real(), z.imag()};
}

}  // namespace

void filter_admittance(const BandpassFilter& filter, double f, Complex y[4]) {
  const Elements e = design(filter);
  const C s{0.0, 2.0 * M_PI * f};
  // f must not be zero: the series branch divides by s·cm, and without resistance this term
  // divides by s·ls.
  const C shunt = 1.0 / (filter.resistance + s * e.ls) + s * e.cs;
  const C series = 1.0 / (filter.resistance + s * e.lm + 1.0 / (s * e.cm));
  y[0] = y[3] = to_tesk(shunt + series);
  y[1] = y[2] = to_tesk(-series);
}

FilterData sample_filter(const BandpassFilter& filter, int nf) {
  FilterData d;
  d.nf = nf;
  d.frequencies = fcvector(1, nf);
  d.y = fcmatrix(1, nf, 1, 4);
  d.s = fcmatrix(1, nf, 1, 4);
  // A single sample sits at f_min. With 1000 samples from 1 MHz to 1 GHz the step is 999 MHz / 999
  // = 1 MHz, so sample 490 lies at 490 MHz.
  const double step = nf > 1 ? (filter.f_max - filter.f_min) / (nf - 1) : 0.0;
  const Elements e = design(filter);
  for (int k = 1; k <= nf; ++k) {
    const double f = filter.f_min + (k - 1) * step;
    d.frequencies[k] = {0.0, f};
    Complex y[4];
    filter_admittance(filter, f, y);
    for (int m = 0; m < 4; ++m) d.y[k][m + 1] = y[m];
    // S from the chain matrix of shunt Y_p, series Z_s, shunt Y_p, which
    // stays finite where the series resonator shorts (Z_s = 0, Y infinite):
    // A = D = 1 + Z_s·Y_p, B = Z_s, C = Y_p·(2 + Z_s·Y_p);
    // S11 = S22 = (B/z0 − C·z0)/Δ, S21 = S12 = 2/Δ, Δ = 2A + B/z0 + C·z0.
    const C sv{0.0, 2.0 * M_PI * f};
    const C yp = 1.0 / (filter.resistance + sv * e.ls) + sv * e.cs;
    const C zs = filter.resistance + sv * e.lm + 1.0 / (sv * e.cm);
    const C a = 1.0 + zs * yp;
    const C c = yp * (2.0 + zs * yp);
    const C delta = 2.0 * a + zs / kFilterReference + c * kFilterReference;
    const C reflection = (zs / kFilterReference - c * kFilterReference) / delta;
    const C transmission = 2.0 / delta;
    d.s[k][1] = d.s[k][4] = to_tesk(reflection);
    d.s[k][2] = d.s[k][3] = to_tesk(transmission);
  }
  return d;
}

bool write_filter_touchstone(const std::string& path, const FilterData& data, std::string* reason) {
  std::FILE* file = std::fopen(path.c_str(), "w");
  if (file == nullptr) {
    if (reason != nullptr) *reason = std::strerror(errno);
    return false;
  }
  std::fprintf(file, "! Analytic band-pass filter of three resonators, 50 ohm\n");
  std::fprintf(file, "# Hz S MA R 50\n");
  for (int k = 1; k <= data.nf; ++k) {
    std::fprintf(file, "%.12e", data.frequencies[k].im);
    // Touchstone 1 two-port order: S11 S21 S12 S22.
    for (const int m : {1, 3, 2, 4}) {
      const Complex v = data.s[k][m];
      // Magnitude and angle in degrees, as the MA of the option line announces.
      std::fprintf(file, " %.15e %.15e", std::hypot(v.re, v.im),
                   std::atan2(v.im, v.re) * 180.0 / M_PI);
    }
    std::fprintf(file, "\n");
  }
  // Buffered output may reach the disk only at the close, so a full disk can first show up here.
  const bool ok = std::fclose(file) == 0;
  if (!ok && reason != nullptr) *reason = std::strerror(errno);
  return ok;
}

}  // namespace tesk::testing
