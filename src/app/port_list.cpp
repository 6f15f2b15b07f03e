#include "app/port_list.h"

#include <algorithm>
#include <string_view>
#include <vector>

namespace tesk {
namespace {

// The leading integer of a token, saturated well above any port count so that
// a long run of digits cannot overflow.
long long leading_integer(std::string_view token) {
  constexpr long long kSaturation = 1'000'000'000'000LL;
  std::size_t i = 0;
  bool negative = false;
  if (i < token.size() && (token[i] == '+' || token[i] == '-')) {
    negative = token[i] == '-';
    ++i;
  }
  long long value = 0;
  for (; i < token.size() && token[i] >= '0' && token[i] <= '9'; ++i) {
    value = std::min(value * 10 + (token[i] - '0'), kSaturation);
  }
  return negative ? -value : value;
}

}  // namespace

IntVector parse_port_list(const std::string& text, int port_total) {
  const std::string_view typed =
      std::string_view(text).substr(0, static_cast<std::size_t>(kPortListCapacity));
  std::vector<int> taken;
  std::size_t pos = 0;
  while (pos < typed.size()) {
    if (typed[pos] == ' ') {
      ++pos;
      continue;
    }
    const std::size_t end = std::min(typed.find(' ', pos), typed.size());
    const long long value = leading_integer(typed.substr(pos, end - pos));
    if (value >= 1 && value <= port_total) taken.push_back(static_cast<int>(value));
    pos = end;
  }
  IntVector list = ivector(1, static_cast<int>(taken.size()));
  for (std::size_t i = 0; i < taken.size(); ++i) list[static_cast<int>(i) + 1] = taken[i];
  return list;
}

IntVector all_ports(int port_total) {
  IntVector list = ivector(1, port_total);
  for (int i = 1; i <= port_total; ++i) list[i] = i;
  return list;
}

}  // namespace tesk
