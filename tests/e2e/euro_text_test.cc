// The euro sign through the requests that store text and read it back: "PreInputSet" and
// "PreInputData" (memo, goods name, address and a goods line), the PDA's "pdaRecAdd" read back by
// "RecList", and the warehouse partner's "wOrderSet" read back by "PreInputData". The text arrives as
// UTF-8 ("€" is E2 82 AC), as code page 936 (the byte 0x80, which the reader keeps as it stands when no
// other byte of 0x80 or more stands beside it) or in the system's escape form ("\x80"). The database
// holds U+20AC; every reply, UTF-8, gives it back as E2 82 AC.
//
// Fields the reader takes in its table mode (addresses, receivers) write a character sent as
// UTF-8 that has no two-byte code as its reference "&#8364;", the euro sign included: that is the
// table mode's rule, and those fields keep it (the replies turn the reference back into "€"); sent
// as code page 936 the byte is kept there too.
//
// Rows of this test: clients 944001-944003 (account "EUACC3"), the PDA user "EUPDA1", the kind EUK1
// and numbers beginning "EU", which no other test uses.

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "tests/support/e2e.h"
#include "tests/support/http_client.h"

namespace {

using twtest::HttpClient;
using twtest::HttpReply;
using twtest::ReplyInts;
using twtest::ReplyTexts;
using twtest::TestDb;
using twtest::TestHost;

constexpr int kClient = 944001;     // PreInputSet
constexpr int kPartner = 944002;    // wOrderSet
constexpr int kPdaClient = 944003;  // pdaRecAdd
constexpr char kPda[] = "EUPDA1";

// One way of writing a text into a request, with what the system keeps (code page 936) and what the
// database holds (UTF-8, as hex).
struct EuroText {
  const char* why;
  std::string sent;    // as it stands in the JSON body
  std::string kept;    // code page 936
  std::string held;    // hex of the stored UTF-8
  std::string reply;   // as a UTF-8 reply writes it
  std::string tableHeld;  // what the database holds for a field read in table mode
};

const char kReference[] = "2623383336343b";  // "&#8364;"

const EuroText kTexts[] = {
    {"UTF-8, alone", "\xE2\x82\xAC", "\x80", "e282ac", "\xE2\x82\xAC", kReference},
    {"UTF-8, inside Chinese text (价格€5)", "\xE4\xBB\xB7\xE6\xA0\xBC\xE2\x82\xAC" "5", "\xBC\xDB\xB8\xF1\x80" "5",
     "e4bbb7e6a0bce282ac35", "\xE4\xBB\xB7\xE6\xA0\xBC\xE2\x82\xAC" "5",
     std::string("e4bbb7e6a0bc") + kReference + "35"},
    {"code page 936, alone", "\x80", "\x80", "e282ac", "\xE2\x82\xAC", "e282ac"},
    {"code page 936, inside ASCII text", "fee 5\x80 net", "fee 5\x80 net", "6665652035e282ac206e6574",
     "fee 5\xE2\x82\xAC net", "6665652035e282ac206e6574"},
    {"the escape form, inside ASCII text", "fee\\x80", "fee\x80", "666565e282ac", "fee\xE2\x82\xAC", "666565e282ac"},
};

class EuroTextTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!twtest::DatabaseConfigured()) return;
    TestDb db;
    ASSERT_TRUE(db.ok());
    RemoveRows(db);
    ASSERT_TRUE(twtest::UsePdaKey(db)) << db.error();
    for (const char* sql : {
             "INSERT INTO dbo.client_arc (icid, capikey, caccount) VALUES (944001, 'EuKey944001', 'EUACC1'), "
             "(944002, 'EuKey944002', 'EUACC2'), (944003, 'EuKey944003', 'EUACC3')",
             "INSERT INTO dbo.man_main (cpda, mcname, mcstation) VALUES ('EUPDA1', 'EU', '')",
             "INSERT INTO dbo.ems_kind (cemskind, b1price, faddons, fcustoms, nwtypec, nweights) VALUES "
             "('EUK1', 1, 0, 0, 0, 0)",
         }) {
      ASSERT_TRUE(db.Exec(sql)) << db.error() << "\n" << sql;
    }
  }
  static void TearDownTestSuite() {
    if (!twtest::DatabaseConfigured()) return;
    TestDb db;
    RemoveRows(db);
  }
  static void RemoveRecords(TestDb& db) {
    for (const char* sql : {
             "DELETE FROM dbo.client_rec_weight_detail WHERE irid IN (SELECT irid FROM dbo.client_rec WHERE icid "
             "BETWEEN 944001 AND 944003)",
             "DELETE FROM dbo.client_rec_goods WHERE irid IN (SELECT irid FROM dbo.client_rec WHERE icid BETWEEN "
             "944001 AND 944003)",
             "DELETE FROM dbo.client_rec WHERE icid BETWEEN 944001 AND 944003",
             "DELETE FROM dbo.rec_pre_input_goods WHERE iid IN (SELECT iid FROM dbo.rec_pre_input WHERE icid "
             "BETWEEN 944001 AND 944003)",
             "DELETE FROM dbo.rec_pre_input WHERE icid BETWEEN 944001 AND 944003",
         }) {
      EXPECT_TRUE(db.Exec(sql)) << db.error() << "\n" << sql;
    }
  }
  static void RemoveRows(TestDb& db) {
    RemoveRecords(db);
    for (const char* sql : {
             "DELETE FROM dbo.client_arc WHERE icid BETWEEN 944001 AND 944003",
             "DELETE FROM dbo.man_main WHERE cpda = 'EUPDA1'",
             "DELETE FROM dbo.ems_kind WHERE cemskind = 'EUK1'",
         }) {
      EXPECT_TRUE(db.Exec(sql)) << db.error() << "\n" << sql;
    }
  }
  void SetUp() override {
    if (!twtest::DatabaseConfigured()) GTEST_SKIP() << "no test database (run ./test.sh)";
    TestDb db;
    RemoveRecords(db);
    twtest::HostConfig config;
    config.iniText = twtest::DefaultIni() + "启用Ostrum容器=1\r\n";
    ASSERT_TRUE(host_.Start(config)) << host_.error();
  }
  void TearDown() override { EXPECT_EQ(host_.Stop(), 0); }

  // A request of the trusted Do door.
  std::string Do(const std::string& name, int client, const std::string& more) {
    HttpClient http(host_.port());
    const HttpReply r = http.Post("/cgi-bin/Tarnwick.dll?Do", "{\"RequestName\":\"" + name + "\",\"icID\":" +
                                                                  std::to_string(client) + more + "}");
    EXPECT_EQ(r.status, 200) << name;
    return r.body;
  }
  // A request signed with the key of `id` (a client's number, or a PDA user) through `door`.
  std::string Signed(const char* door, const std::string& name, const std::string& idKey, const std::string& id,
                     const std::string& key, const std::string& more) {
    HttpClient http(host_.port());
    const HttpReply stamp = http.Post("/cgi-bin/Tarnwick.dll?DoApp", "{\"RequestName\":\"TimeStamp\"}");
    long long ts = 0;
    EXPECT_EQ(std::sscanf(stamp.body.c_str(), "{\"ReturnValue\":%lld}", &ts), 1) << stamp.body;
    const std::string idText = idKey == "icID" ? id : "\"" + id + "\"";
    const HttpReply r = http.Post(std::string("/cgi-bin/Tarnwick.dll?") + door,
                                  "{\"RequestName\":\"" + name + "\",\"" + idKey + "\":" + idText +
                                      ",\"TimeStamp\":" + std::to_string(ts) + ",\"MD5\":\"" +
                                      twtest::RequestSignature(id, ts, key) + "\"" + more + "}");
    EXPECT_EQ(r.status, 200) << name;
    return r.body;
  }

  // The hex of the UTF-8 the database holds in each column of the row, in order.
  static std::vector<std::string> Held(const std::string& table, const std::string& where,
                                       const std::vector<std::string>& columns) {
    std::string sql = "SELECT ";
    for (size_t i = 0; i < columns.size(); ++i) {
      sql += (i > 0 ? ", " : "") + ("encode(convert_to(" + columns[i] + ", 'UTF8'), 'hex')");
    }
    TestDb db;
    const auto rows = db.Query(sql + " FROM " + table + " WHERE " + where);
    EXPECT_TRUE(db.error().empty()) << db.error();
    return rows.size() == 1 ? rows[0] : std::vector<std::string>{"(" + std::to_string(rows.size()) + " rows)"};
  }

  TestHost host_;
};

TEST_F(EuroTextTest, PreInputSetStoresItAndPreInputDataGivesItBack) {
  int n = 0;
  for (const EuroText& t : kTexts) {
    SCOPED_TRACE(t.why);
    const std::string num = "EUS000000" + std::to_string(++n);
    const std::string body =
        Do("PreInputSet", kClient,
           ",\"RecList\":[{\"iID\":0,\"cNum\":\"" + num + "\",\"cEmsKind\":\"EUK1\",\"cDes\":\"US\",\"cMemo\":\"" +
               t.sent + "\",\"cGoods\":\"" + t.sent + "\",\"cRAddr\":\"" + t.sent + "\",\"GoodsList\":[{\"cxGoods\":\"" +
               t.sent + "\",\"ixQuantity\":1,\"fxPrice\":2},{\"cxGoods\":\"x\",\"ixQuantity\":1}]}]");
    ASSERT_EQ(ReplyInts(body, "OK"), std::vector<long long>{1}) << body;
    const long long iid = ReplyInts(body, "iID").at(0);
    const std::string id = std::to_string(iid);
    EXPECT_EQ(Held("dbo.rec_pre_input", "iid = " + id, {"cmemo", "cgoods", "caddr"}),
              (std::vector<std::string>{t.held, t.held, t.tableHeld}));
    EXPECT_EQ(Held("dbo.rec_pre_input_goods", "iid = " + id + " AND wpos = 0", {"cgoods"}),
              std::vector<std::string>{t.held});
    TestDb db;
    EXPECT_EQ(db.Scalar("SELECT cmemo FROM dbo.rec_pre_input WHERE iid = " + id), t.kept)
        << "the test's own connection reads code page 936";

    // Read back through the plain door and the signed one.
    for (const std::string& data :
         {Do("PreInputData", kClient, ",\"iID\":" + id),
          Signed("DoApp", "PreInputData", "icID", std::to_string(kClient), "EuKey944001", ",\"iID\":" + id)}) {
      EXPECT_EQ(ReplyTexts(data, "cMemo"), std::vector<std::string>{t.reply}) << data;
      EXPECT_EQ(ReplyTexts(data, "cGoods"), std::vector<std::string>{t.reply}) << data;
      EXPECT_EQ(ReplyTexts(data, "cRAddr"), std::vector<std::string>{t.reply}) << data;
      EXPECT_EQ(ReplyTexts(data, "cxGoods"), (std::vector<std::string>{t.reply, "x"})) << data;
    }
  }
}

TEST_F(EuroTextTest, PdaEntryStoresItAndRecListGivesItBack) {
  int n = 0;
  for (const EuroText& t : kTexts) {
    SCOPED_TRACE(t.why);
    const std::string num = "EUP000000" + std::to_string(++n);
    const std::string body = Signed(
        "DoPda", "pdaRecAdd", "cUserPid", kPda, twtest::kPdaKey,
        ",\"cAccount\":\"EUACC3\",\"cNum\":\"" + num + "\",\"cEmsKind\":\"EUK1\",\"cDes\":\"US\",\"fWeight\":1,"
        "\"cReceiver\":\"" + t.sent + "\",\"cRAddr\":\"" + t.sent + "\",\"GoodsList\":[{\"ixQuantity\":1,"
        "\"fxPrice\":2,\"cxGoods\":\"" + t.sent + "\"},{\"ixQuantity\":1,\"cxGoods\":\"x\"}]");
    TestDb db;
    const std::string irid = db.Scalar("SELECT irid FROM dbo.client_rec WHERE cnum = '" + num + "'");
    ASSERT_FALSE(irid.empty()) << body;
    EXPECT_EQ(ReplyInts(body, "ReturnValue"), std::vector<long long>{std::stoll(irid)}) << body;
    EXPECT_EQ(Held("dbo.client_rec", "irid = " + irid, {"creceiver", "caddr", "cgoods"}),
              (std::vector<std::string>{t.tableHeld, t.tableHeld, t.held}));
    EXPECT_EQ(Held("dbo.client_rec_goods", "irid = " + irid + " AND wpos = 0", {"cgoods"}),
              std::vector<std::string>{t.held});

    const std::string list = Do("RecList", kPdaClient, ",\"cqNum\":\"" + num + "\",\"iPagePer\":10");
    EXPECT_EQ(ReplyTexts(list, "cReceiver"), std::vector<std::string>{t.reply}) << list;
    EXPECT_EQ(ReplyTexts(list, "cGoods"), std::vector<std::string>{t.reply}) << list;
  }
}

TEST_F(EuroTextTest, WarehouseOrdersStoreItAndPreInputDataGivesItBack) {
  int n = 0;
  for (const EuroText& t : kTexts) {
    SCOPED_TRACE(t.why);
    const std::string num = "EUW000000" + std::to_string(++n);
    const std::string body = Signed(
        "DoApi", "wOrderSet", "icID", std::to_string(kPartner), "EuKey944002",
        ",\"OrderList\":[{\"ioID\":" + std::to_string(n) + ",\"cNum\":\"" + num +
            "\",\"cEmsKind\":\"EUK1\",\"cDes\":\"US\",\"cReceiver\":\"" + t.sent + "\",\"cMemo\":\"" + t.sent +
            "\",\"GoodsList\":[{\"cxGoods\":\"" + t.sent + "\",\"ixQuantity\":2},{\"cxGoods\":\"x\",\"ixQuantity\":1}]}]");
    ASSERT_EQ(ReplyInts(body, "OK"), std::vector<long long>{1}) << body;
    TestDb db;
    const std::string iid =
        db.Scalar("SELECT iid FROM dbo.rec_pre_input WHERE icid = 944002 AND cnum = '" + num + "'");
    ASSERT_FALSE(iid.empty()) << body;
    EXPECT_EQ(Held("dbo.rec_pre_input", "iid = " + iid, {"creceiver", "cmemo", "cgoods"}),
              (std::vector<std::string>{t.tableHeld, t.held, t.held}));
    EXPECT_EQ(Held("dbo.rec_pre_input_goods", "iid = " + iid + " AND wpos = 0", {"cgoods"}),
              std::vector<std::string>{t.held});

    const std::string data = Do("PreInputData", kPartner, ",\"iID\":" + iid);
    EXPECT_EQ(ReplyTexts(data, "cReceiver"), std::vector<std::string>{t.reply}) << data;
    EXPECT_EQ(ReplyTexts(data, "cMemo"), std::vector<std::string>{t.reply}) << data;
    EXPECT_EQ(ReplyTexts(data, "cxGoods"), (std::vector<std::string>{t.reply, "x"})) << data;
  }
}

}  // namespace
