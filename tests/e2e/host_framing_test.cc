// The host's answers to request framing it does not serve: a transfer coding other than chunked
// (501), two different body lengths (400), a request target or header block past the host's limits
// (414, 431). Each comes at once, and the connection is closed after it, since where the request ends
// is not known. A request within the limits, the longest included, reaches the extension and gets the
// answer its short form gets.
//
// The refused requests are in framing_refusals.h, which the stop tests share. The requests read
// nothing of the database (DoApp without a body, DoBarCode), so they use no ids.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/framing_refusals.h"
#include "tests/support/e2e.h"

namespace {

using twtest::Exchange;
using twtest::Get;
using twtest::HostConfig;
using twtest::kDoor;
using twtest::kJson;
using twtest::PadLines;
using twtest::Post;
using twtest::Repeat;
using twtest::Send;
using twtest::TestHost;

class HostFramingTest : public ::testing::TestWithParam<std::vector<std::string>> {
 protected:
  void SetUp() override {
    if (!twtest::DatabaseConfigured()) GTEST_SKIP() << "no test database (run ./test.sh)";
    HostConfig config;
    config.extraArgs = GetParam();
    ASSERT_TRUE(host_.Start(config)) << host_.error();
  }
  TestHost host_;
};

TEST_P(HostFramingTest, FramingTheHostDoesNotServeIsAnsweredAtOnceAndClosed) {
  ASSERT_EQ(twtest::Target8k().size(), 8192u);
  for (const auto& c : twtest::FramingRefusals()) {
    const Exchange e = Send(host_.port(), c.request, true);
    EXPECT_EQ(e.status, c.status) << c.what;
    EXPECT_GE(e.ms, 0) << c.what;
    EXPECT_LT(e.ms, 1000) << c.what << ": answered at once";
    EXPECT_TRUE(e.closed) << c.what << ": the connection is closed after the answer";
  }
  EXPECT_EQ(host_.Stop(), 0);
}

TEST_P(HostFramingTest, ARequestWithinTheLimitsGetsTheAnswerOfItsShortForm) {
  const std::string door = kDoor;
  // The longest target within the limits: 8 KB holding 128 parameters, and 64 header lines (the Host
  // line and 63 more) of nearly 8 KB.
  std::string longest = door + "?DoApp" + std::string(126, '&') + "&z=";
  longest += std::string(8192 - longest.size(), '0');
  ASSERT_EQ(longest.size(), 8192u);
  const std::string longestHeaders = PadLines(63, 117);
  const struct {
    const char* what;
    std::string shortForm;
    std::string request;
  } cases[] = {
      {"DoBarCode with 128 parameters, GET", Get(door + "?DoBarCode&ccode=12345&x=1"),
       Get(door + "?DoBarCode&ccode=12345" + Repeat("&x=1", 126))},
      {"DoBarCode with 128 parameters, POST", Post(door + "?DoBarCode&ccode=12345&x=1", kJson),
       Post(door + "?DoBarCode&ccode=12345" + Repeat("&x=1", 126), kJson)},
      {"DoApp and 127 '&', GET", Get(door + "?DoApp&"), Get(door + "?DoApp" + std::string(127, '&'))},
      {"DoApp and 127 '&', POST", Post(door + "?DoApp&", kJson), Post(door + "?DoApp" + std::string(127, '&'), kJson)},
      {"8 KB of target with 128 parameters and 64 header lines of nearly 8 KB", Get(door + "?DoApp&z=0"),
       Get(longest, longestHeaders)},
      {"the same length twice", Post(door + "?DoApp", kJson), Post(door + "?DoApp", kJson, "Content-Length: 19\r\n")},
  };
  for (const auto& c : cases) {
    const Exchange expected = Send(host_.port(), c.shortForm, false);
    ASSERT_NE(expected.status, 0) << c.what << ": the short form is answered";
    const Exchange e = Send(host_.port(), c.request, false);
    EXPECT_EQ(e.status, expected.status) << c.what;
    EXPECT_EQ(e.body, expected.body) << c.what;
  }
  EXPECT_EQ(host_.Stop(), 0);
}

INSTANTIATE_TEST_SUITE_P(BothModes, HostFramingTest,
                         ::testing::Values(std::vector<std::string>{}, std::vector<std::string>{"--threads", "4"}),
                         [](const ::testing::TestParamInfo<std::vector<std::string>>& info) {
                           return info.param.empty() ? std::string("ThreadPerConnection") : std::string("Pool");
                         });

}  // namespace
