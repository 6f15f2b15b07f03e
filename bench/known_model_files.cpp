// Writes Touchstone Y files of known models (the generator of the tests:
// stable poles, symmetric positive definite residues, constant and s-term),
// for measuring whole `tesk-cli fit` runs by hand (scripts/global_figures.sh).
//
//   tesk_known_models FOLDER
// writes FOLDER/known_4port_order17.s4p, known_16port_order44.s16p and
// known_32port_order44.s32p, each at 1,000 frequencies from 10 MHz to 10 GHz.
#include <cstdio>
#include <string>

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

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  for (const Case& c : kCases) {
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
