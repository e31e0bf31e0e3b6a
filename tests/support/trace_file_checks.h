// What both platforms' card trace file tests check: a file opened twice,
// each time one exchange recorded, holds two lines, each the time (UTC, to
// the microsecond) and the exchange's trace line. Portable.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "platform/card_trace_file.h"

namespace qvl::testing_support {

inline std::vector<std::string> FileLines(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A PIN verification: its data is masked in the trace.
inline TracedExchange VerifyExchange() {
  TracedExchange exchange;
  exchange.header = {0x00, 0x20, 0x00, 0x10};
  exchange.data_length = 8;
  exchange.response_length = 2;
  exchange.status = 0x9000;
  return exchange;
}

// Opens the trace at path (UTF-8) twice, records one exchange each time,
// and checks the two timed lines the file then holds.
inline void ExpectTwoTimedLinesAppended(const std::string& path,
                                        const std::filesystem::path& native_path) {
  for (int opening = 0; opening < 2; ++opening) {
    std::string error;
    auto trace = CardTraceFile::Open(path, &error);
    ASSERT_NE(trace, nullptr) << error;
    trace->Record(VerifyExchange());
  }
  const std::vector<std::string> lines = FileLines(native_path);
  ASSERT_EQ(lines.size(), 2u);
  const std::regex timed(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z )");
  for (const std::string& line : lines) {
    std::smatch time;
    ASSERT_TRUE(std::regex_search(line, time, timed, std::regex_constants::match_continuous))
        << line;
    EXPECT_EQ(line.substr(time.length()), TraceLine(VerifyExchange()));
  }
}

}  // namespace qvl::testing_support
