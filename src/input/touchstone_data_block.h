// The network data of a Touchstone file: the layout of one frequency point's
// block, the pass that counts and checks the blocks, and the pass that reads
// their values.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "input/touchstone_header.h"
#include "model/storage.h"

namespace tesk::touchstone {

// The factor from the file's unit ('H', 'K', 'M', 'G', 'T') to Hz.
double unit_factor(char unit);

// One value pair of the file as a complex number; angles in degrees. `format`
// is 'D' (dB, angle), 'M' (magnitude, angle) or 'R' (real, imaginary).
Complex pair_value(char format, double a, double b);

// Where the value pairs of one block go: pair p (0-based) fills column
// target[p] of the N×N row-by-row matrix and, for a half matrix, also
// mirror[p] (0: none).
struct BlockLayout {
  int N = 0;
  std::vector<int> target;
  std::vector<int> mirror;
  std::int64_t numbers() const { return 1 + 2 * static_cast<std::int64_t>(target.size()); }
};

// The layout of N ports under the header's version, [Matrix Format] and
// [Two-Port Data Order].
BlockLayout make_layout(int N, const Header& header);

// Where one frequency point's block stands: its frequency token (past any
// later option line), the frequency as written (before the unit factor), and
// the scanner right after that token, at the block's first value. Pass 2
// reads the blocks from there, each on its own, so that the values of many
// blocks can be read at once.
struct BlockStart {
  Token token;
  double written = 0.0;
  Scanner values;
};

// Pass 1: counts the frequency points and checks the structure and the
// frequencies; the other numbers are read in pass 2. `starts`, when given,
// receives every counted block's start, in file order.
Status count_points(Scanner scanner, const std::string& name, const BlockLayout& layout,
                    const Header& header, int& nf, std::vector<BlockStart>* starts = nullptr);

// The frequency that starts a block, past any later option line.
Status next_frequency(Scanner& scanner, const std::string& name, const Header& header, Token& token,
                      double& frequency);

// The value pairs of one block into `row` [1..N²], as complex numbers in
// absolute units (version 1 Y·R and Z/R scaled back). `digits`, when given,
// receives the most significant digits any of the block's values is
// written with (significant_digits).
Status read_block_values(Scanner& scanner, const std::string& name, const BlockLayout& layout,
                         const Header& header, Complex* row, int* digits = nullptr);

// The significant digits of a number as written: the digits of its mantissa
// from the first that is not 0 ("-2.290151e-001": 7, "75.0": 3, "0.0": 0).
int significant_digits(std::string_view text);

// Before anything of a declared size is built: the bytes after the option
// line or [Network Data] must be able to hold one block of the declared port
// count, and [Number of Frequencies] of them (every number takes at least one
// character and a separator).
Status check_declared_sizes(std::string_view text, const std::string& name, int ports,
                            const Header& header);

// When the numbers of a version 1 file that does not fit its port count fit
// another one, the message says so: the name is then likely wrong.
Status with_port_count_hint(Status status, int ports, const Header& header);

}  // namespace tesk::touchstone
