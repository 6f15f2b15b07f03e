// Writes Touchstone S files of the analytic band-pass filters of the tests
// (support/bandpass_filter.h), for the table of whole `tesk-cli fit` runs
// (scripts/global_figures.sh).
//
//   tesk_filter_files FOLDER
// writes FOLDER/<name>.s2p for every filter, 1,000 frequencies from 1 MHz,
// S in magnitude and angle, 50 Ω.
#include <cstdio>
#include <string>

#include "support/bandpass_filter.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  for (const tesk::testing::BandpassFilter& filter : tesk::testing::kBandpassFilters) {
    const std::string path = std::string(argv[1]) + "/" + filter.name + ".s2p";
    std::string reason;
    if (!tesk::testing::write_filter_touchstone(path, tesk::testing::sample_filter(filter),
                                                &reason)) {
      std::fprintf(stderr, "%s: %s\n", path.c_str(), reason.c_str());
      return 1;
    }
    std::printf("%s\n", path.c_str());
  }
  return 0;
}
