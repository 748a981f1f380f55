// Summaries of a figure taken once per round of a benchmark that runs several receivers back
// to back: the median and the range over the rounds, as one line of text.
#pragma once

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace lmvx::bench {

inline double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t half = values.size() / 2;
  return values.size() % 2 ? values[half] : (values[half - 1] + values[half]) / 2;
}

// "median (lowest-highest, N rounds)", or "not measured" without values.
inline std::string Spread(const std::vector<double>& values, int decimals = 2) {
  if (values.empty()) return "not measured";
  const auto [low, high] = std::minmax_element(values.begin(), values.end());
  char text[128];
  std::snprintf(text, sizeof text, "%.*f (%.*f-%.*f, %zu rounds)", decimals, Median(values), decimals, *low, decimals,
                *high, values.size());
  return text;
}

}  // namespace lmvx::bench
