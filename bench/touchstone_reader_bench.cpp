// Loading a 16-port S file of 5,000 frequencies in RI format with "%.16e"
// numbers (about 60 MB): the whole load from the file to the Y table, the
// reading, both passes and the conversion of every point. Bytes are those of
// the file. Target: at least 50 MB/s.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include "input/touchstone_reader.h"

namespace tesk {
namespace {

constexpr int kPorts = 16;
constexpr int kFrequencies = 5000;

// Written once per run into the temporary folder and removed at exit.
class BenchFile {
 public:
  BenchFile() {
    path_ = (std::filesystem::temp_directory_path() /
             ("tesk-bench-" + std::to_string(std::random_device{}()) + ".s16p"))
                .string();
    write();
  }
  ~BenchFile() {
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }
  const std::string& path() const { return path_; }
  std::int64_t bytes() const {
    return static_cast<std::int64_t>(std::filesystem::file_size(path_));
  }

 private:
  // Entries of modulus below 0.05 keep I + S far from singular. Four pairs
  // per line and every matrix row on a new line, as instruments write it.
  void write() {
    std::FILE* file = std::fopen(path_.c_str(), "w");
    if (file == nullptr) return;
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> part(-0.035, 0.035);
    std::fprintf(file, "! generated for the reader benchmark\n# GHz S RI R 50\n");
    for (int k = 1; k <= kFrequencies; ++k) {
      std::fprintf(file, "%.16e", 0.01 * k);
      for (int i = 1; i <= kPorts; ++i) {
        for (int j = 1; j <= kPorts; ++j) {
          std::fprintf(file, " %.16e %.16e", part(rng), part(rng));
          if (j % 4 == 0) std::fputc('\n', file);
        }
      }
    }
    std::fclose(file);
  }

  std::string path_;
};

void BM_load_touchstone(benchmark::State& state) {
  static const BenchFile file;
  for (auto _ : state) {
    TouchstoneData data;
    const TouchstoneStatus status = load_touchstone(file.path(), kPorts, data);
    if (!status.ok()) {
      state.SkipWithError(status.message.c_str());
      break;
    }
    benchmark::DoNotOptimize(data.y_all.data());
  }
  state.SetBytesProcessed(state.iterations() * file.bytes());
  state.counters["file_MB"] = static_cast<double>(file.bytes()) / 1e6;
}
BENCHMARK(BM_load_touchstone)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
}  // namespace tesk
