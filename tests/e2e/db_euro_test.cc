// The euro sign on every way text travels between the library and the database: statement texts,
// "?" parameters, prepared statements with values (one at a time, built at run time, and in one round
// trip), procedure calls with a text output, bound columns (whole, cut, and read part by part) and the
// server's messages. The database holds U+20AC; the library reads the byte 0x80 of code page 936.
// Byte sequences code page 936 does not assign are refused as the server's GBK refused them.
//
// The table dbo.tw_test_euro and the function dbo.tw_test_euro_echo are this test's own.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/db.h"
#include "core/pool.h"
#include "tests/support/e2e.h"

namespace {

// Code page 936 texts: "€", "价格€5" (价格 = BC DB B8 F1) and a euro sign after a pair whose trail
// byte is 0x80 (亐 = 81 80).
const std::string kEuro = "\x80";
const std::string kPrice = "\xBC\xDB\xB8\xF1\x80" "5";
const std::string kAfterTrail = "\x81\x80\x80";

// The UTF-8 the database must hold for each, as hex.
std::string ServerHex(const std::string& gbk) {
  if (gbk == kEuro) return "e282ac";
  if (gbk == kPrice) return "e4bbb7e6a0bce282ac35";
  if (gbk == kAfterTrail) return "e4ba90e282ac";
  return "?";
}

class DbEuroTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!twtest::DatabaseConfigured()) return;
    twtest::TestDb db;
    ASSERT_TRUE(db.Exec("CREATE TABLE IF NOT EXISTS dbo.tw_test_euro (iid integer PRIMARY KEY, ctext varchar(20))"))
        << db.error();
    ASSERT_TRUE(db.Exec("CREATE OR REPLACE FUNCTION dbo.tw_test_euro_echo(p_c text, OUT ret integer, OUT otext "
                        "varchar) LANGUAGE plpgsql AS $$ BEGIN ret := length(p_c); otext := p_c; END $$"))
        << db.error();
    ASSERT_TRUE(db.Exec("CREATE OR REPLACE FUNCTION dbo.tw_test_euro_raise() RETURNS integer LANGUAGE plpgsql AS "
                        "$$ BEGIN RAISE EXCEPTION 'refused at %', chr(8364); END $$"))
        << db.error();
    twtest::OdbcDir();
    char why[1024];
    ASSERT_TRUE(ConnectPool("dorvane", std::getenv("PGUSER"), std::getenv("PGPASSWORD"), why, sizeof why)) << why;
    OpenPool();
  }
  static void TearDownTestSuite() {
    if (!twtest::DatabaseConfigured()) return;
    twtest::TestDb db;
    db.Exec("DROP TABLE IF EXISTS dbo.tw_test_euro");
    db.Exec("DROP FUNCTION IF EXISTS dbo.tw_test_euro_echo(text)");
    db.Exec("DROP FUNCTION IF EXISTS dbo.tw_test_euro_raise()");
  }
  void SetUp() override {
    if (!twtest::DatabaseConfigured()) GTEST_SKIP() << "no test database (run ./test.sh)";
    twtest::TestDb db;
    ASSERT_TRUE(db.Exec("DELETE FROM dbo.tw_test_euro"));
  }

  // What the database holds in row iid, as the hex of its UTF-8 (no client encoding involved).
  static std::string Held(int iid) {
    twtest::TestDb db;
    return db.Scalar("SELECT encode(convert_to(ctext, 'UTF8'), 'hex') FROM dbo.tw_test_euro WHERE iid = " +
                     std::to_string(iid));
  }

  // Row iid's text read through a bound column.
  static std::string ReadBack(int iid) {
    PoolSlotGuard slot;
    DbStatement st(slot.dbc());
    char text[21] = "";
    st.BindText(1, text, sizeof text);
    const std::string sql = "SELECT ctext FROM dorvane.dbo.tw_test_euro WHERE iid = " + std::to_string(iid);
    if (!DbOk(st.ExecDirect(sql.c_str())) || !DbOk(st.Fetch())) return "(no row) " + st.Diagnostic();
    return text;
  }
};

DbPreparedSql kInsertSql("INSERT INTO dorvane.dbo.tw_test_euro (iid, ctext) VALUES ($1, $2)");
DbPreparedSql kCountSql("SELECT count(*) FROM dorvane.dbo.tw_test_euro WHERE iid = $1 AND ctext = $2");

TEST_F(DbEuroTest, EveryWayOfStoringTextKeepsTheEuroSign) {
  // Each way stores `text` as row iid; false when it failed.
  const struct {
    const char* way;
    std::function<bool(DbStatement&, int, const std::string&)> store;
  } ways[] = {
      {"in the statement text",
       [](DbStatement& st, int iid, const std::string& text) {
         const std::string sql =
             "INSERT INTO dorvane.dbo.tw_test_euro (iid, ctext) VALUES (" + std::to_string(iid) + ", '" + text + "')";
         return DbOk(st.ExecDirect(sql.c_str()));
       }},
      {"a \"?\" parameter",
       [](DbStatement& st, int iid, const std::string& text) {
         std::vector<char> value(text.begin(), text.end());
         value.push_back('\0');
         SQLLEN nts = SQL_NTS;
         st.BindParameter(1, SQL_PARAM_INPUT, SQL_C_CHAR, value.data(), static_cast<SQLLEN>(value.size()), &nts);
         const std::string sql = "INSERT INTO dorvane.dbo.tw_test_euro (iid, ctext) VALUES (" + std::to_string(iid) +
                                 ", ?)";
         return DbOk(st.ExecDirect(sql.c_str()));
       }},
      {"a prepared statement's value",
       [](DbStatement& st, int iid, const std::string& text) {
         return DbOk(st.ExecPrepared(kInsertSql, DbParams().Int(iid).Text(text)));
       }},
      {"a text built at run time, run twice (prepared the second time)",
       [](DbStatement& st, int iid, const std::string& text) {
         const char* sql = "INSERT INTO dorvane.dbo.tw_test_euro (iid, ctext) SELECT $1, $2 WHERE $1 > 0";
         return DbOk(st.ExecPrepared(sql, DbParams().Int(-iid).Text(text))) &&
                DbOk(st.ExecPrepared(sql, DbParams().Int(iid).Text(text)));
       }},
      {"one round trip of two statements",
       [](DbStatement& st, int iid, const std::string& text) {
         const DbParams insert = DbParams().Int(iid).Text(text), count = DbParams().Int(iid).Text(text);
         return DbOk(st.ExecPrepared({{kInsertSql, insert}, {kCountSql, count}}));
       }},
  };
  int iid = 0;
  for (const auto& way : ways) {
    for (const std::string& text : {kEuro, kPrice, kAfterTrail}) {
      SCOPED_TRACE(std::string(way.way) + ", " + ServerHex(text));
      ++iid;
      {
        PoolSlotGuard slot;
        ASSERT_TRUE(slot.ok());
        DbStatement st(slot.dbc());
        ASSERT_TRUE(way.store(st, iid, text)) << st.Diagnostic();
      }
      EXPECT_EQ(Held(iid), ServerHex(text));
      EXPECT_EQ(ReadBack(iid), text);
      PoolSlotGuard slot;
      DbStatement st(slot.dbc());
      int32_t n = 0;
      st.BindInt(1, &n);
      ASSERT_TRUE(DbOk(st.ExecPrepared(kCountSql, DbParams().Int(iid).Text(text)))) << st.Diagnostic();
      ASSERT_TRUE(DbOk(st.Fetch()));
      EXPECT_EQ(n, 1) << "a value compares equal to the stored text";
    }
  }
}

TEST_F(DbEuroTest, ProcedureCallsTakeAndGiveTheEuroSign) {
  PoolSlotGuard slot;
  DbStatement st(slot.dbc());
  int32_t length = -1;
  char out[16] = "";
  st.BindOutInt(1, &length);
  st.BindOutText(2, out, 10, sizeof out);
  const std::string sql = "{?=CALL dorvane.dbo.tw_test_euro_echo('" + kPrice + "',?)}";
  ASSERT_TRUE(DbOk(st.ExecDirect(sql.c_str()))) << st.Diagnostic();
  EXPECT_EQ(length, 4) << "价, 格, € and 5 are four characters to the database";
  EXPECT_EQ(std::string(out), kPrice);
}

TEST_F(DbEuroTest, ColumnsCutAndReadInPartsKeepTheEuroSignWhole) {
  twtest::TestDb db;
  // Written by the server itself: "价€€格" (chr(8364) is U+20AC).
  ASSERT_TRUE(db.Exec("INSERT INTO dbo.tw_test_euro VALUES (1, '" "\xBC\xDB" "' || chr(8364) || chr(8364) || '"
                      "\xB8\xF1" "')"))
      << db.error();
  EXPECT_EQ(db.Scalar("SELECT ctext FROM dbo.tw_test_euro WHERE iid = 1"), "\xBC\xDB\x80\x80\xB8\xF1")
      << "the test's own connection reads code page 936 too";
  PoolSlotGuard slot;
  {
    // Four bytes of room: 价 and both euro signs, the length counted in code page 936 bytes.
    DbStatement st(slot.dbc());
    char text[5];
    SQLLEN length = 0;
    st.BindColumn(1, SQL_C_CHAR, text, sizeof text, &length);
    ASSERT_TRUE(DbOk(st.ExecDirect("SELECT ctext FROM dorvane.dbo.tw_test_euro WHERE iid = 1")));
    EXPECT_EQ(st.Fetch(), SQL_SUCCESS_WITH_INFO);
    EXPECT_STREQ(text, "\xBC\xDB\x80\x80");
    EXPECT_EQ(length, 6);
  }
  {
    // Part by part, three bytes at a time (two of room and the NUL).
    DbStatement st(slot.dbc());
    ASSERT_TRUE(DbOk(st.ExecDirect("SELECT ctext FROM dorvane.dbo.tw_test_euro WHERE iid = 1")));
    ASSERT_TRUE(DbOk(st.Fetch()));
    std::string whole;
    char part[3];
    SQLLEN length = 0;
    SQLRETURN rc;
    while ((rc = st.GetData(1, SQL_C_CHAR, part, sizeof part, &length)) != SQL_NO_DATA) {
      ASSERT_TRUE(DbOk(rc)) << st.Diagnostic();
      whole += part;
    }
    EXPECT_EQ(whole, "\xBC\xDB\x80\x80\xB8\xF1");
  }
}

TEST_F(DbEuroTest, SequencesCodePage936LacksAreRefusedAsBefore) {
  const struct {
    const char* why;
    std::string text;
    const char* state;
    const char* message;
  } rows[] = {
      {"GB18030's own euro bytes", "x\xA2\xE3", "22P05",
       "character with byte sequence 0xa2 0xe3 in encoding \"GBK\" has no equivalent in encoding \"UTF8\""},
      {"a four-byte GB18030 character", "\x81\x30\x81\x30", "22P05",
       "character with byte sequence 0x81 0x30 in encoding \"GBK\" has no equivalent in encoding \"UTF8\""},
      {"a lead byte at the end", "ab\x81", "22021", "invalid byte sequence for encoding \"GBK\": 0x81"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.why);
    PoolSlotGuard slot;
    {
      // As a value inside a transaction: the statement fails and the transaction is over, its earlier
      // row gone with it.
      DbTransaction tx(slot.dbc());
      ASSERT_TRUE(tx.ok());
      DbStatement st(slot.dbc());
      ASSERT_TRUE(DbOk(st.ExecPrepared(kInsertSql, DbParams().Int(7).Text("kept?"))));
      EXPECT_EQ(st.ExecPrepared(kInsertSql, DbParams().Int(8).Text(row.text)), SQL_ERROR);
      EXPECT_STREQ(st.State(), row.state);
      EXPECT_EQ(st.Diagnostic(), std::string(row.state) + " " + row.message +
                                     " CONTEXT:  unnamed portal parameter $2");
      EXPECT_FALSE(tx.Commit());
    }
    EXPECT_EQ(Held(7), "");
    // In a statement text (before a closing quote, so the lead byte at the end takes the quote).
    DbStatement st(slot.dbc());
    const std::string sql = "SELECT '" + row.text + "'";
    EXPECT_EQ(st.ExecDirect(sql.c_str()), SQL_ERROR);
    if (std::strcmp(row.state, "22021") != 0) {
      EXPECT_EQ(st.Diagnostic(), std::string(row.state) + " " + row.message);
    }
    // The connection goes on.
    ASSERT_TRUE(DbOk(st.ExecDirect("SELECT 1"))) << st.Diagnostic();
  }
}

TEST_F(DbEuroTest, TheServersMessagesReadInCodePage936) {
  PoolSlotGuard slot;
  DbStatement st(slot.dbc());
  int32_t value = 0;
  st.BindOutInt(1, &value);
  EXPECT_EQ(st.ExecDirect("{?=CALL dorvane.dbo.tw_test_euro_raise()}"), SQL_ERROR);
  EXPECT_NE(st.Diagnostic().find("refused at \x80"), std::string::npos) << st.Diagnostic();
}

}  // namespace
