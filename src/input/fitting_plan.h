// The fitting plan: a numbered list of steps the engine follows. Each step
// names a band of data-frequency indices, a model order, which pole kinds to
// fit, which poles to remove or filter before and after the fit, how many
// drop-pick cycles follow it and whether its increment must lower the error.
//
// Codes, one ASCII character each:
//   actions[i][1..4]  act on the model's L, B, H, A groups before the fit,
//   actions[i][5..8]  on the fitted increment's L, B, H, A groups after it:
//                     positions 1, 3, 4, 5, 7, 8: 'R' empties the group,
//                     anything else does nothing; positions 2 and 6: any
//                     letter but '-' is a band-pass filter code
//                     (see filter_band_pass).
//   selectors[i][1..4] fit the kind when the position holds its own letter
//                     ('L', 'B', 'H', 'A'); anything else ('-') leaves it out.
#pragma once

#include <string>

#include "kernels/kernel_options.h"
#include "model/storage.h"

namespace tesk {

struct FittingPlan {
  int steps = 0;         // 0: no plan; then every table is absent
  IntMatrix bands;       // [1..steps][1..2]: low, high data-frequency index (1-based)
  IntMatrix orders;      // [1..steps][1..2]: column 1 the fit's order; column 2 kept, unused
  CharMatrix actions;    // [1..steps][1..8]
  CharMatrix selectors;  // [1..steps][1..4]
  IntVector drop_picks;  // [1..steps]: drop-pick cycles after the step
  IntVector accept;      // [1..steps]: 1 keep the increment only if it lowers the error
  // Where a plan read from a setup-information file came from, so that a
  // failure during a step can name the line: the file's path (empty for a
  // planned pass) and [1..steps] each step's line number (0 when unknown).
  std::string source;
  IntVector source_lines;
};

// The most drop-pick cycles one step may ask for. A cycle refits the model
// once, so the bound keeps a plan's run time in reach (a thousand cycles of
// a typical model take seconds to minutes, not weeks).
inline constexpr int kMaxDropPicks = 1000;

// The largest order a step over nb data frequencies determines for an N-port
// (largest_determined_order of the least-squares fit: the unknowns of the fit may
// not outnumber its real equations). N = 0 stands for a port count not yet
// known and gives the largest over every port count, 2·nb - 3 (0 at least).
int max_plan_order(int N, int nb);

// The groups step i fits: the selector positions that hold their own letter
// ('L', 'B', 'H', 'A'). The letters are read here and nowhere else.
GroupSelection step_groups(const FittingPlan& plan, int i);

// Releases the tables (when steps != 0), forgets the source and sets steps to 0.
void free_plan(FittingPlan& plan);

// Replaces the plan by one of `steps` steps with all tables allocated and
// zero-filled (characters '\0'); steps <= 0 gives the empty plan.
void allocate_plan(FittingPlan& plan, int steps);

// Writes step i of an allocated plan. `actions` holds the eight action
// characters and `selectors` the four selector characters, in position order
// (e.g. "-R---B--", "-B--"); order fills both order columns.
void set_plan_step(FittingPlan& plan, int i, int low, int high, int order, const char* actions,
                   const char* selectors, int drop_picks, int accept);

}  // namespace tesk
