#include "app/job.h"

namespace tesk {

void Job::release_data() {
  data.release();
  model = Macromodel{};
  selected_ports.reset();
  selected_count = 0;
}

}  // namespace tesk
