#include "app/fit_measures.h"

#include <cmath>
#include <limits>

namespace tesk {

double relative_rms_error(const Macromodel& model, const NetworkData& data) {
  const int nf = data.freq_count;
  const int entries = data.port_count * data.port_count;
  const ComplexMatrix response = model_response(model, data.frequencies, nf);
  double difference = 0.0;
  double reference = 0.0;
  for (int k = 1; k <= nf; ++k) {
    for (int m = 1; m <= entries; ++m) {
      difference += squared_modulus(response[k][m] - data.y_table[k][m]);
      reference += squared_modulus(data.y_table[k][m]);
    }
  }
  if (reference == 0.0) return difference == 0.0 ? 0.0 : std::numeric_limits<double>::infinity();
  return std::sqrt(difference / reference);
}

}  // namespace tesk
