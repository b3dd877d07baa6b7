// Readable names for parameterised test cases, and readable parameters in their
// listings, in place of gtest's byte dumps of the parameter.
#pragma once

#include "DateUtils/CalendarDay.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace ZaDavudTest {

// `text` as a gtest case name: letters and digits kept, every run of other
// characters one '_' ("Self+SD" -> "Self_SD", "header only" -> "header_only").
std::string CaseName(const std::string& text);

// The name generator for rows with a `name` field:
//   INSTANTIATE_TEST_SUITE_P(Edges, SomeTest, ::testing::ValuesIn(kRows), RowName());
struct RowName {
  template <class Row> std::string operator()(const ::testing::TestParamInfo<Row>& info) const {
    return CaseName(info.param.name);
  }
};

} // namespace ZaDavudTest

namespace DateUtils {
// A day parameter as "2004-06-02" (found by gtest beside the type).
void PrintTo(const CalendarDay& day, std::ostream* out);
} // namespace DateUtils
