// libFuzzer target of the setup-information (plan) reader. Input: one byte
// giving the number of data frequencies (1 + byte), then the file's text.
// Contract: the plan is accepted and every step is one the engine can run
// (band inside the data, low <= high, orders and drop-pick counts within
// their bounds, known action and selector characters as read), or it is
// refused with a message naming the file and leaving the plan empty.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "input/fitting_plan.h"
#include "input/setup_information.h"

namespace {

constexpr const char* kName = "fuzz.fss";

void check_accepted(const tesk::FittingPlan& plan, int nf) {
  using tesk::fuzz::require;
  require(plan.steps >= 0, "a negative step count");
  for (int i = 1; i <= plan.steps; ++i) {
    const int low = plan.bands[i][1];
    const int high = plan.bands[i][2];
    require(low >= 1 && high <= nf && low <= high, "a band outside the data");
    require(plan.orders[i][1] >= 0 && plan.orders[i][2] >= 0, "a negative order");
    require(plan.orders[i][1] <= tesk::max_plan_order(0, high - low + 1),
            "an order the band cannot determine");
    require(plan.drop_picks[i] >= 0 && plan.drop_picks[i] <= tesk::kMaxDropPicks,
            "a drop-pick count out of bounds");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tesk::fuzz::install_harness(std::size_t{64} << 20);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  const tesk::fuzz::SplitInput input = tesk::fuzz::split_input(bytes, size);
  const int nf = 1 + static_cast<int>(input.selector);
  tesk::FittingPlan plan;
  try {
    const std::string message = tesk::parse_setup_information(input.text, kName, nf, plan);
    if (message.empty()) {
      check_accepted(plan, nf);
    } else {
      tesk::fuzz::require_sound_message(message, kName);
      tesk::fuzz::require(plan.steps == 0, "a refused plan that is not empty");
    }
  } catch (const tesk::fuzz::FatalPathTaken& fatal) {
    tesk::fuzz::require(!fatal.message.empty(), "a fatal path without a message");
  }
  tesk::free_plan(plan);
  return 0;
}
