// Writes Touchstone Y files of known models (the generator of the tests:
// stable poles, symmetric positive definite residues, constant and s-term),
// for measuring whole `tesk-cli fit` runs by hand (scripts/global_figures.sh).
//
//   tesk_known_models FOLDER
// writes FOLDER/known_4port_order17.s4p, known_16port_order44.s16p and
// known_32port_order44.s32p, each at 1,000 frequencies from 10 MHz to 10 GHz;
//   tesk_known_models FOLDER N ORDER NF
// writes the one file FOLDER/known_<N>port_order<ORDER>.s<N>p at NF
// frequencies over the same band (the seed is N), for the large runs of the
// README's table (64 ports at order 44, 128 ports at order 100).
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "output/touchstone_y_writer.h"
#include "support/known_model.h"

namespace {

struct Case {
  int N;
  int order;
  int nf;
  unsigned seed;
};

constexpr Case kCases[] = {{4, 17, 1000, 17}, {16, 44, 1000, 44}, {32, 44, 1000, 32}};

// A whole number of at least `least`, or -1.
int whole_number(const char* text, int least) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || value < least || value > 100000) return -1;
  return static_cast<int>(value);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 5) {
    std::fprintf(stderr, "usage: %s FOLDER [N ORDER NF]\n", argv[0]);
    return 2;
  }
  std::vector<Case> cases(std::begin(kCases), std::end(kCases));
  if (argc == 5) {
    const int N = whole_number(argv[2], 1);
    const int order = whole_number(argv[3], 0);
    const int nf = whole_number(argv[4], 1);
    if (N < 0 || order < 0 || nf < 0) {
      std::fprintf(stderr, "N, ORDER and NF must be whole numbers (N, NF at least 1)\n");
      return 2;
    }
    cases = {{N, order, nf, static_cast<unsigned>(N)}};
  }
  for (const Case& c : cases) {
    const tesk::testing::KnownModel known =
        tesk::testing::make_known_model(c.N, c.order, c.nf, 1e7, 1e10, c.seed);
    const std::string path = std::string(argv[1]) + "/known_" + std::to_string(c.N) + "port_order" +
                             std::to_string(c.order) + ".s" + std::to_string(c.N) + "p";
    std::string reason;
    const tesk::Macromodel& m = known.model;
    if (!tesk::write_touchstone_y(path, c.N, known.frequencies, c.nf, m, &reason)) {
      std::fprintf(stderr, "%s: %s\n", path.c_str(), reason.c_str());
      return 1;
    }
    std::printf("%s\n", path.c_str());
  }
  return 0;
}
