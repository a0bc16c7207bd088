#pragma once
// Round-trip checks the record tests share.

#include <string_view>

#include <gtest/gtest.h>

#include "records/records.hpp"

namespace boundary_test {

// Writes `v`, compares with `json`, and reads `json` back to `v`.
template <class T>
void expect_written(const T& v, std::string_view json) {
  auto text = records::to_text(v);
  ASSERT_TRUE(text) << text.error().message();
  EXPECT_EQ(*text, json);
  auto back = records::from_text<T>(json);
  ASSERT_TRUE(back) << json << ": " << back.error().message();
  EXPECT_TRUE(*back == v) << json;
}

}  // namespace boundary_test
