/*
 * Pins the exact JSON text of numbers and object members by dumping each value and comparing
 * strings, so a change in digits, exponent form or member order fails here.
 */
#include "app/cull/json_number.h"

#include <gtest/gtest.h>

#include <limits>

#include "app/link/http_client.h"

namespace pictrail::app {
namespace {

using shell::Json;

TEST(JsonNumber, Float32IsWrittenInItsShortestForm) {
  struct Case {
    float value;
    const char* text;
  } cases[] = {
      {1.5f, "1.5"},
      {4000.0f / 6000.0f, "0.6666667"},
      {4000.0f / 3000.0f, "1.3333334"},
      {0.1f, "0.1"},
      {0.0f, "0.0"},
      {16777216.0f, "16777216.0"},
      {std::numeric_limits<float>::max(), "3.4028235e+38"},
      {std::numeric_limits<float>::denorm_min(), "1e-45"},
      {std::numeric_limits<float>::quiet_NaN(), "null"},
      {std::numeric_limits<float>::infinity(), "null"},
      {-std::numeric_limits<float>::infinity(), "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(float32_json(c.value).dump(), c.text);
    // A value that is not finite was written as null, which holds no number to read back.
    if (std::isfinite(c.value)) {
      EXPECT_EQ(static_cast<float>(Json::parse(c.text).get<double>()), c.value);  // reads back the same
    }
  }
}

TEST(JsonNumber, Float64KeepsItsWidthAndNullsWhatIsNotFinite) {
  EXPECT_EQ(float64_json(0.0).dump(), "0.0");
  // Two thirds takes 16 digits at this width; float32_json would shorten it to 0.6666667.
  EXPECT_EQ(float64_json(2.0 / 3.0).dump(), "0.6666666666666666");
  EXPECT_EQ(float64_json(std::numeric_limits<double>::quiet_NaN()).dump(), "null");
  EXPECT_EQ(float64_json(-std::numeric_limits<double>::infinity()).dump(), "null");
}

TEST(JsonMembers, RecordsKeepTheirOrderAndServiceBodiesAreSorted) {
  Json record{{"done", 1}, {"total", 2}, {"name", "a.jpg"}, {"error", nullptr}};
  EXPECT_EQ(record.dump(), R"({"done":1,"total":2,"name":"a.jpg","error":null})");
  // Given as uploadId, token, parts. json_body sorts at both levels, so ETag also moves ahead of
  // PartNumber inside the array.
  Json body{{"uploadId", "u"}, {"token", "t"}, {"parts", Json::array({Json{{"PartNumber", 1}, {"ETag", "e"}}})}};
  EXPECT_EQ(json_body(body), R"({"parts":[{"ETag":"e","PartNumber":1}],"token":"t","uploadId":"u"})");
}

}  // namespace
}  // namespace pictrail::app
