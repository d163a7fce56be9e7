// "EPostUpload" and "EPostPdf" through the DoApi door of a running host, with fake carrier servers on
// 127.0.0.1 for all three carriers: orders for each, the refusals of the door's steps and of the
// carriers, and labels answered as stored, fetched on demand, or not yet there. Client 930811.

#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "core/numbering.h"
#include "tests/carriers/carrier_fixtures.h"
#include "tests/support/e2e.h"
#include "tests/support/fake_carrier.h"
#include "tests/support/http_client.h"

namespace {

using twtest::FakeCarrierServer;
using twtest::FakeReply;
using twtest::HostConfig;
using twtest::HttpClient;
using twtest::HttpReply;
using twtest::TestDb;
using twtest::TestHost;

constexpr int kClient = 930811;
constexpr char kPartnerKey[] = "PartnerKey01";

// Literals in this file go through this before they enter a request or an expected reply, so every
// comparison is made in the UTF-8 form the host sends and receives.
std::string Utf8(const std::string& gbk) { return twtest::GbkToUtf8Text(gbk); }

// Wraps an SF reply document as the text of a SOAP Return element. Each character is handled once,
// so an '&' in the input becomes "&amp;" without the entities added for other characters being
// escaped again. For example, "<Head>" goes out as "&lt;Head&gt;".
FakeReply SfSoap(const std::string& inner) {
  std::string escaped;
  for (char c : inner) {
    escaped += c == '<' ? "&lt;" : c == '>' ? "&gt;" : c == '"' ? "&quot;" : c == '&' ? "&amp;" : std::string(1, c);
  }
  FakeReply r = FakeReply::Ok("<soap:Envelope><soap:Body><Return>" + escaped + "</Return></soap:Body></soap:Envelope>");
  // Asks the fake to send an interim continue before its reply, as the SF exchanges in these tests
  // are scripted.
  r.sendContinue = true;
  return r;
}

class CarrierLabelRequestsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!twtest::DatabaseConfigured()) GTEST_SKIP() << "no test database (run ./test.sh)";
    // Every fake is started before any host so that its port is known when Config writes the
    // carrier settings.
    for (FakeCarrierServer* s : {&eub, &eubLabels, &au, &auLabels, &sf}) ASSERT_TRUE(s->Start());
    // Grade 119 rows are the label rows (placeholders and stored PDFs); clearing them first keeps
    // the counts and lists checked below limited to this test's rows.
    ASSERT_TRUE(db.Exec("DELETE FROM dbo.file_share WHERE ngrade=119"));
  }

  // Australia Post's order port is a parameter so that a test can point it at a port where nothing
  // listens.
  HostConfig Config(uint16_t auPort) {
    HostConfig config;
    config.moduleFiles["EPostApi_set_1.txt"] = twcarrier::EubSettings(eub.port(), eubLabels.port());
    config.moduleFiles["AUPostxApi_set_1.txt"] = twcarrier::AuSettings(auPort);
    config.moduleFiles["SFExApi_set_1.txt"] = twcarrier::SfSettings(sf.port());
    return config;
  }

  // A signed DoApi request with the partner key.
  static std::string Api(HttpClient& http, const std::string& name, const std::string& more) {
    // The stamp is in milliseconds and is taken fresh on each call, and the MD5 field is derived
    // from client, stamp and partner key.
    const long long stamp = static_cast<long long>(time(nullptr)) * 1000;
    // `more` is inserted after the MD5 field and before the closing brace, so it must start with a
    // comma or be empty.
    HttpReply r = http.Post("/cgi-bin/Tarnwick.dll?DoApi",
                            "{\"RequestName\":\"" + name + "\",\"xSetx\":1,\"icID\":" + std::to_string(kClient) +
                                ",\"TimeStamp\":" + std::to_string(stamp) + ",\"MD5\":\"" +
                                twtest::RequestSignature(kClient, stamp, kPartnerKey) + "\"" + more + "}");
    // Only the body is returned; ApiReply below keeps the status and headers, which the PDF checks
    // need.
    return r.body;
  }
  static HttpReply ApiReply(HttpClient& http, const std::string& name, const std::string& more) {
    const long long stamp = static_cast<long long>(time(nullptr)) * 1000;
    return http.Post("/cgi-bin/Tarnwick.dll?DoApi",
                     "{\"RequestName\":\"" + name + "\",\"xSetx\":1,\"icID\":" + std::to_string(kClient) +
                         ",\"TimeStamp\":" + std::to_string(stamp) + ",\"MD5\":\"" +
                         twtest::RequestSignature(kClient, stamp, kPartnerKey) + "\"" + more + "}");
  }

  // The receiver text "Ann &amp; Lee" is sent as it stands; the EUB check further down expects
  // exactly that text inside the name element. Country and destination are always the same value.
  static std::string Shipment(const std::string& kind, const std::string& destination) {
    return ",\"cEmsKind\":\"" + kind + "\",\"cNum\":\"TW0000811\",\"cDes\":\"" + Utf8(destination) +
           "\",\"cReceiver\":\"Ann &amp; Lee\",\"cRAddr\":\"1 Main St\",\"cRCity\":\"Melbourne\","
           "\"cRProvince\":\"VIC\",\"cRCountry\":\"" + Utf8(destination) +
           "\",\"cRPostcode\":\"3000\",\"fWeight\":1.2,\"cGoods\":\"" + Utf8("衣服衣服") +
           "\",\"cGoodsA\":\"shirt\",\"iQuantity\":1,\"fPrice\":2,\"cRSms\":\"0400\"";
  }

  FakeCarrierServer eub, eubLabels, au, auLabels, sf;
  TestDb db;
};

TEST_F(CarrierLabelRequestsTest, UploadsToEachCarrier) {
  // Eleven fixed digits plus the weighted check digit of 12345 make the twelve-digit SF number
  // that the SF reply hands back as mailno.
  const std::string sfMail = "44400012345" + std::to_string(CheckDigitWeighted(12345));
  // Scripted replies are used in order: the first EUB upload gets the mail number, and the second
  // EUB upload, made after the AU and SF ones, gets the refusal.
  eub.Script("POST", "/partner/api/public/p/order/",
             {FakeReply::Ok("<response><mailnum>LX000000811CN</mailnum></response>"),
              FakeReply::Ok(Utf8("<response><status>error</status><description>地址不详</description></response>"))});
  // The expected cNo AP00000001234500 is the sixteen characters of this barcode from its ninth
  // character on, and the whole barcode comes back in cBy1.
  au.Script("POST", "/ay/service.asmx/ayorder",
            {FakeReply::Ok("<response><status>OK</status><barcode_number>01993300AP000000012345000AU01"
                           "</barcode_number><bookid>BOOK9</bookid></response>")});
  sf.Script("POST", "/CBTA/ws/sfexpressService",
            {SfSoap("<Response><Head>OK</Head><Body><OrderResponse mailno=\"" + sfMail + "\"/></Body></Response>")});
  TestHost host;
  ASSERT_TRUE(host.Start(Config(au.port()))) << host.error();
  HttpClient http(host.port());

  // This is the common tail of replies whose carrier sends no extra values.
  const std::string fields = "\"cReserve\":\"\",\"cBy1\":\"\",\"cBy2\":\"\",\"cBy3\":\"\",\"cBy4\":\"\",\"cBy5\":\"\"}";
  EXPECT_EQ(Api(http, "EPostUpload", Shipment("E8EUB", "美国")),
            "{\"ReturnValue\":1,\"cNum\":\"TW0000811\",\"cNo\":\"LX000000811CN\",\"cMess\":\"\"," + fields);
  // The receiver's keys reach the EUB order.
  ASSERT_EQ(eub.RequestCount(), 1u);
  EXPECT_NE(eub.Requests()[0].body.find("<name>Ann &amp; Lee</name>"), std::string::npos);
  EXPECT_NE(eub.Requests()[0].body.find("<street>1 Main</street>"), std::string::npos);
  EXPECT_EQ(Api(http, "EPostUpload", Shipment("A8AUP", "澳大利亚")),
            "{\"ReturnValue\":1,\"cNum\":\"TW0000811\",\"cNo\":\"AP00000001234500\",\"cMess\":\"\",\"cReserve\":\"\","
            "\"cBy1\":\"01993300AP000000012345000AU01\",\"cBy2\":\"\",\"cBy3\":\"\",\"cBy4\":\"\",\"cBy5\":\"\"}");
  EXPECT_EQ(Api(http, "EPostUpload", Shipment("S8SF", "美国")),
            "{\"ReturnValue\":1,\"cNum\":\"TW0000811\",\"cNo\":\"" + sfMail + "\",\"cMess\":\"\"," + fields);
  // A carrier's refusal: -12 and its reason.
  EXPECT_EQ(Api(http, "EPostUpload", Shipment("E8EUB", "美国")),
            "{\"ReturnValue\":-12,\"cNum\":\"TW0000811\",\"cNo\":\"\",\"cMess\":\"" + Utf8("地址不详") + "\"," + fields);
  // Each upload left its placeholder.
  EXPECT_EQ(db.Scalar("SELECT string_agg(ckind, ',' ORDER BY ckind) FROM dbo.file_share WHERE ngrade=119"),
            "AUPOSTX_Lbl,EUB_Label,SFEX_Label");

  // Each case holds a label for failure output, the extra request keys, and the exact expected
  // reply. The first case sends no shipment keys at all.
  const struct {
    const char* what;
    std::string more;
    std::string reply;
  } refusals[] = {
      {"no kind", ",\"cEmsKind\":\"\"", "{\"ReturnValue\":-810}"},
      {"carrier code 3", Shipment("E8EUB", "美国") + ",\"iSP_Type\":3", "{\"ReturnValue\":-820}"},
      {"a kind no carrier lists", Shipment("Z8NONE", "美国"), "{\"ReturnValue\":-820}"},
      {"SF for a kind it does not serve", Shipment("E8EUB", "美国") + ",\"iSP_Type\":2",
       "{\"ReturnValue\":-810,\"cMess\":\"SFE_null\"}"},
      {"Australia Post likewise", Shipment("E8EUB", "美国") + ",\"iSP_Type\":1",
       "{\"ReturnValue\":-810,\"cMess\":\"AUPost_null\"}"},
  };
  for (const auto& c : refusals) EXPECT_EQ(Api(http, "EPostUpload", c.more), c.reply) << c.what;
  EXPECT_EQ(host.Stop(), 0);
}

TEST_F(CarrierLabelRequestsTest, ACarrierThatIsDownIsARefusal) {
  // The port is taken and released at once, so the host's connection to it is refused rather than
  // left to time out.
  FakeCarrierServer closed;
  ASSERT_TRUE(closed.Start());
  const uint16_t down = closed.port();
  closed.Stop();
  TestHost host;
  ASSERT_TRUE(host.Start(Config(down))) << host.error();
  HttpClient http(host.port());
  EXPECT_EQ(Api(http, "EPostUpload", Shipment("A8AUP", "澳大利亚")),
            "{\"ReturnValue\":-12,\"cNum\":\"TW0000811\",\"cNo\":\"\",\"cMess\":\"" +
                Utf8("澳邮服务器断线!iRet:-123,sState:400") +
                "\",\"cReserve\":\"\",\"cBy1\":\"\",\"cBy2\":\"\",\"cBy3\":\"\",\"cBy4\":\"\",\"cBy5\":\"\"}");
  EXPECT_EQ(host.Stop(), 0);
}

TEST_F(CarrierLabelRequestsTest, ACarrierThatStallsIsARefusalWithinItsTimeOut) {
  // The carrier accepts the connection and the order but never answers: the request ends after the
  // 30 s receive time-out of an order, with the carrier's refusal.
  FakeReply stall = FakeReply::Ok("<response><mailnum>LX000000811CN</mailnum></response>");
  // The delay is far beyond the host's receive time-out, so the reply never arrives in time.
  stall.delayMs = 120000;
  eub.Script("POST", "/partner/api/public/p/order/", {stall});
  TestHost host;
  ASSERT_TRUE(host.Start(Config(au.port()))) << host.error();
  // time() counts whole seconds; the bounds below of 29 to 40 allow for that rounding and for
  // slack around a 30 s limit.
  const time_t t0 = time(nullptr);
  const long long stamp = static_cast<long long>(t0) * 1000;
  EXPECT_EQ(twtest::PostAndWait(host.port(), "/cgi-bin/Tarnwick.dll?DoApi",
                     "{\"RequestName\":\"EPostUpload\",\"xSetx\":1,\"icID\":" + std::to_string(kClient) +
                         ",\"TimeStamp\":" + std::to_string(stamp) + ",\"MD5\":\"" +
                         twtest::RequestSignature(kClient, stamp, kPartnerKey) + "\"" + Shipment("E8EUB", "美国") + "}"),
            "{\"ReturnValue\":-12,\"cNum\":\"TW0000811\",\"cNo\":\"\",\"cMess\":\"" +
                Utf8("邮政服务器断线!iRet:-102,sState:400") +
                "\",\"cReserve\":\"\",\"cBy1\":\"\",\"cBy2\":\"\",\"cBy3\":\"\",\"cBy4\":\"\",\"cBy5\":\"\"}");
  const time_t took = time(nullptr) - t0;
  EXPECT_GE(took, 29);
  EXPECT_LE(took, 40);
  EXPECT_EQ(host.Stop(), 0);
}

TEST_F(CarrierLabelRequestsTest, PdfStoredFetchedOrNotYet) {
  // The two sizes differ so that ilen alone shows which label a row holds.
  const std::string stored = twcarrier::SamplePdf(50000);
  const std::string fetched = twcarrier::SamplePdf(7000);
  // A stored label (the worker's placeholder of another row of the same number, older and empty,
  // must not hide it), an old placeholder to fetch on demand, a young one, one whose label server
  // sends an error page.
  std::string hex;
  // There are three bytes so that two hex digits fit with their terminating NUL.
  char b[3];
  // Each byte becomes two lowercase hex digits (0x25 gives "25"), which is the form the SQL
  // decode(...,'hex') below turns back into the PDF bytes.
  for (unsigned char c : stored) {
    std::snprintf(b, sizeof b, "%02x", c);
    hex += b;
  }
  const long long now = static_cast<long long>(time(nullptr));
  // The part of ctitle after "EubKey-01:" is in seconds. The rows are: a placeholder and a stored
  // label for number 001, both stamped 1, so very old; number 002 stamped 100 s ago; number 003
  // stamped now; and number 004 stamped 100 s ago.
  ASSERT_TRUE(db.Exec("INSERT INTO dbo.file_share (ngrade,ckind,ctitle,ckey,ilen,cfilename,vdata) VALUES "
                      "(119,'EUB_Label','EubKey-01:1','LX000000001CN',0,'',NULL),"
                      "(119,'EUB_Label','EubKey-01:1','LX000000001CN'," + std::to_string(stored.size()) +
                      ",'LX000000001CN.pdf',decode('" + hex + "','hex')),"
                      "(119,'EUB_Label','EubKey-01:" + std::to_string(now - 100) + "','LX000000002CN',0,'',NULL),"
                      "(119,'EUB_Label','EubKey-01:" + std::to_string(now) + "','LX000000003CN',0,'',NULL),"
                      "(119,'EUB_Label','EubKey-01:" + std::to_string(now - 100) + "','LX000000004CN',0,'',NULL)"))
      << db.error();
  // Only 002 and 004 have label-server scripts: 001 must be answered from the table, and 003 must
  // not be fetched.
  eubLabels.Script("GET", twcarrier::EubLabelPath("EubKey-01", "LX000000002CN"), {FakeReply::Ok(fetched, "application/pdf")});
  eubLabels.Script("GET", twcarrier::EubLabelPath("EubKey-01", "LX000000004CN"), {FakeReply::Ok("<html>busy</html>", "text/html")});
  TestHost host;
  ASSERT_TRUE(host.Start(Config(au.port()))) << host.error();
  HttpClient http(host.port());

  // The number is sent in lowercase; the header checks show the reply uses the stored uppercase
  // file name.
  HttpReply r = ApiReply(http, "EPostPdf", ",\"cEmsKind\":\"E8EUB\",\"cqNo\":\"lx000000001cn\"");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.Header("content-type"), "application/pdf");
  EXPECT_EQ(r.Header("content-disposition"), "attachment; filename=LX000000001CN.pdf");
  EXPECT_EQ(r.Header("content-length"), std::to_string(stored.size()));
  EXPECT_TRUE(r.body == stored) << r.body.size();

  // No stored label exists for this number, so the PDF comes from the label server, and the ilen
  // check shows it was written back to the placeholder row.
  r = ApiReply(http, "EPostPdf", ",\"cEmsKind\":\"E8EUB\",\"cqNo\":\"LX000000002CN\"");
  EXPECT_EQ(r.Header("content-type"), "application/pdf");
  EXPECT_TRUE(r.body == fetched) << r.body.substr(0, 100);
  EXPECT_EQ(db.Scalar("SELECT ilen FROM dbo.file_share WHERE ckey='LX000000002CN'"), std::to_string(fetched.size()));

  // Numbers 003 and 004 both give -10, the "not yet" answer. One is too young to fetch; for the
  // other, the HTML page is not accepted as a label.
  const struct {
    const char* what;
    std::string more;
    std::string reply;
  } cases[] = {
      {"a placeholder of 20 s or less", ",\"cEmsKind\":\"E8EUB\",\"cqNo\":\"LX000000003CN\"", "{\"ReturnValue\":-10}"},
      {"an error page is no label", ",\"cEmsKind\":\"E8EUB\",\"cqNo\":\"LX000000004CN\"", "{\"ReturnValue\":-10}"},
      {"an unknown number", ",\"cEmsKind\":\"E8EUB\",\"cqNo\":\"LX000000009CN\"", "{\"ReturnValue\":-2}"},
      {"not an EUB number", ",\"cEmsKind\":\"E8EUB\",\"cqNo\":\"LX00000001CN\"", "{\"ReturnValue\":-3}"},
      {"not an SF number", ",\"iSP_Type\":2,\"cqNo\":\"444000123450\"", "{\"ReturnValue\":-3}"},
      {"no carrier", ",\"cEmsKind\":\"Z8NONE\",\"cqNo\":\"LX000000001CN\"", "{\"ReturnValue\":-820}"},
  };
  for (const auto& c : cases) EXPECT_EQ(Api(http, "EPostPdf", c.more), c.reply) << c.what;
  EXPECT_EQ(host.Stop(), 0);
}

TEST_F(CarrierLabelRequestsTest, AnOnDemandLabelFetchAsksTheAccountsBreaker) {
  // Four old placeholders; the label server cuts every reply short. Three fetches without a whole
  // reply open the label server's breaker: the fourth EPostPdf is answered "not yet" without
  // reaching the label server, and every placeholder stays a placeholder.
  const long long now = static_cast<long long>(time(nullptr));
  std::string rows;
  // Each reply announces 5000 bytes but sends a few, so no fetch ever receives a whole label.
  for (int i = 1; i <= 4; ++i) {
    rows += std::string(i > 1 ? "," : "") + "(119,'EUB_Label','EubKey-01:" + std::to_string(now - 100) +
            "','LX00000002" + std::to_string(i) + "CN',0,'',NULL)";
    eubLabels.Script("GET", twcarrier::EubLabelPath("EubKey-01", "LX00000002" + std::to_string(i) + "CN"),
                     {FakeReply::Raw("HTTP/1.1 200 OK\r\nContent-Type: application/pdf\r\nContent-Length: 5000\r\n"
                                     "\r\n%PDF-1.4 cut")});
  }
  ASSERT_TRUE(db.Exec("INSERT INTO dbo.file_share (ngrade,ckind,ctitle,ckey,ilen,cfilename,vdata) VALUES " + rows))
      << db.error();
  TestHost host;
  ASSERT_TRUE(host.Start(Config(au.port()))) << host.error();
  HttpClient http(host.port());
  for (int i = 1; i <= 4; ++i) {
    const std::string number = "LX00000002" + std::to_string(i) + "CN";
    EXPECT_EQ(Api(http, "EPostPdf", ",\"cEmsKind\":\"E8EUB\",\"cqNo\":\"" + number + "\""), "{\"ReturnValue\":-10}")
        << number;
    // Expected counts are 1, 2 and 3 for the first three calls, then 3 again: the fourth call is
    // answered without a request reaching the label server.
    EXPECT_EQ(eubLabels.RequestCount(), static_cast<size_t>(i < 4 ? i : 3)) << number;
  }
  // None of the cut replies was stored, so all four rows still have length 0.
  EXPECT_EQ(db.Scalar("SELECT count(*) FROM dbo.file_share WHERE ngrade=119 AND ilen=0 AND ckey LIKE 'LX00000002%'"),
            "4");
  EXPECT_EQ(host.Stop(), 0);
  // The label server's breaker is the one named.
  EXPECT_NE(host.StderrText().find("carrier EUB 1 127.0.0.1:" + std::to_string(eubLabels.port()) + ": breaker open"),
            std::string::npos)
      << host.StderrText();
}

}  // namespace
