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
  const double unit = std::pow(10.0, std::floor(std::log10(std::abs(x))) - 3.0);
  return std::round(x / unit) * unit;
}

Elements design(const BandpassFilter& filter) {
  const double w0 = 2.0 * M_PI * filter.f0;
  const double fractional = filter.bandwidth / filter.f0;
  const double ls = kFilterReference * fractional / w0;
  const double lm = 2.0 * kFilterReference / (w0 * fractional);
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
  const double step = nf > 1 ? (filter.f_max - kFilterFirstFrequency) / (nf - 1) : 0.0;
  for (int k = 1; k <= nf; ++k) {
    const double f = kFilterFirstFrequency + (k - 1) * step;
    d.frequencies[k] = {0.0, f};
    Complex y[4];
    filter_admittance(filter, f, y);
    // S = (I − Z0·Y)(I + Z0·Y)⁻¹ for the 2×2 matrix.
    C a[4], b[4];
    for (int m = 0; m < 4; ++m) {
      const C zy = kFilterReference * C{y[m].re, y[m].im};
      const C identity = (m == 0 || m == 3) ? 1.0 : 0.0;
      a[m] = identity - zy;
      b[m] = identity + zy;
      d.y[k][m + 1] = y[m];
    }
    const C det = b[0] * b[3] - b[1] * b[2];
    const C inverse[4] = {b[3] / det, -b[1] / det, -b[2] / det, b[0] / det};
    for (int i = 0; i < 2; ++i) {
      for (int j = 0; j < 2; ++j) {
        d.s[k][2 * i + j + 1] = to_tesk(a[2 * i] * inverse[j] + a[2 * i + 1] * inverse[2 + j]);
      }
    }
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
      std::fprintf(file, " %.15e %.15e", std::hypot(v.re, v.im),
                   std::atan2(v.im, v.re) * 180.0 / M_PI);
    }
    std::fprintf(file, "\n");
  }
  const bool ok = std::fclose(file) == 0;
  if (!ok && reason != nullptr) *reason = std::strerror(errno);
  return ok;
}

}  // namespace tesk::testing
