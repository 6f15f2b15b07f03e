// The complex number of the whole program: two doubles, real part first.
//
// Not std::complex: its division scales differently and would change results in
// the last bits. Division here is Smith's method, the first form whenever
// |Im d| <= |Re d|. There is no guard against a zero divisor; 0/0 gives NaN and
// x/0 gives infinities, which callers are expected to judge (error measures).
#pragma once

namespace tesk {

struct Complex {
  double re = 0.0;
  double im = 0.0;
};

inline Complex operator+(Complex a, Complex b) {
  return {a.re + b.re, a.im + b.im};
}
inline Complex operator-(Complex a, Complex b) {
  return {a.re - b.re, a.im - b.im};
}
inline Complex operator*(Complex a, Complex b) {
  return {a.re * b.re - a.im * b.im, a.im * b.re + a.re * b.im};
}
inline Complex operator*(double k, Complex a) {
  return {k * a.re, k * a.im};
}
inline Complex& operator+=(Complex& a, Complex b) {
  return a = a + b;
}
inline Complex& operator-=(Complex& a, Complex b) {
  return a = a - b;
}
inline bool operator==(Complex a, Complex b) {
  return a.re == b.re && a.im == b.im;
}

inline Complex conjugate(Complex a) {
  return {a.re, -a.im};
}
inline double squared_modulus(Complex a) {
  return a.re * a.re + a.im * a.im;
}
// A value counts as zero when its squared modulus is exactly 0.0 (so 1e-200
// underflows to zero here, on purpose: the pivot rules depend on it).
inline bool is_zero(Complex a) {
  return squared_modulus(a) == 0.0;
}

// u / d by Smith's method.
inline Complex operator/(Complex u, Complex d) {
  const double abs_re = d.re < 0 ? -d.re : d.re;
  const double abs_im = d.im < 0 ? -d.im : d.im;
  if (abs_im <= abs_re) {
    const double t = d.im / d.re;
    const double den = d.re + t * d.im;
    return {(u.re + t * u.im) / den, (u.im - t * u.re) / den};
  }
  const double t = d.re / d.im;
  const double den = d.im + t * d.re;
  return {(t * u.re + u.im) / den, (t * u.im - u.re) / den};
}

// 1 / d by the same method: (1/den, -t/den) or (t/den, -1/den).
inline Complex reciprocal(Complex d) {
  const double abs_re = d.re < 0 ? -d.re : d.re;
  const double abs_im = d.im < 0 ? -d.im : d.im;
  if (abs_im <= abs_re) {
    const double t = d.im / d.re;
    const double den = d.re + t * d.im;
    return {1.0 / den, -t / den};
  }
  const double t = d.re / d.im;
  const double den = d.im + t * d.re;
  return {t / den, -1.0 / den};
}

// pi as the program has always used it; 2*pi is formed as pi + pi.
inline constexpr double kPi = 3.141592653589793;
inline constexpr double kTwoPi = kPi + kPi;

}  // namespace tesk
