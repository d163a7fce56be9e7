// The request log keeps its files open in a table of the library; when the host stops, it unloads the
// library and the table goes with it. Run in the sanitizer build, the host's leak check at exit would
// report anything the library kept only in its own memory. No database is needed: a host whose
// database cannot be reached still serves and logs.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/support/e2e.h"
#include "tests/support/http_client.h"

namespace {

TEST(ReplyUnloadTest, TheHostStopsCleanlyAfterLoggingARequest) {
  setenv("TARNWICK_BUILD_DIR", TW_TEST_BUILD_DIR, 1);
  twtest::TestHost host;
  ASSERT_TRUE(host.Start()) << host.error();
  twtest::HttpClient http(host.port());
  http.Post("/cgi-bin/Tarnwick.dll?Do", "{\"RequestName\":\"UnloadCheck\"}");
  ASSERT_TRUE(twtest::WaitUntil(
      [&] { return host.LogFile("TARNWICK").find("_UnloadCheck,time:") != std::string::npos; }, 10000))
      << host.LogFile("TARNWICK");
  EXPECT_EQ(host.Stop(), 0) << host.StderrText();
  const std::string errors = host.StderrText();
  EXPECT_EQ(errors.find("Sanitizer"), std::string::npos) << "a leak or other sanitizer report\n" << errors;
  // The log's lines are whole after the table went.
  EXPECT_NE(host.LogFile("TARNWICK").find("]*Do_1_UnloadCheck\r\r\n"), std::string::npos) << host.LogFile("TARNWICK");
}

}  // namespace
