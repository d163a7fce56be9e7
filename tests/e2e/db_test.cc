// The database conventions on a pool connection: bound columns that come back NULL read as empty,
// procedure calls with output parameters, long binary data sent at execution time, and statements
// that do not fit their buffer are never run; values as the server writes them, texts cut at a whole
// GBK character, numbers out of range refused, SQL_NO_DATA for changes that touched nothing, texts of
// several statements, transactions and prepared statements; at the stop, statements waiting on the
// server are cancelled and no new one is sent.

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/db.h"
#include "core/pool.h"
#include "tests/support/e2e.h"

namespace {

// The fixture shares one table and three functions across its tests. SetUpTestSuite creates them
// through a separate test connection and only then connects and opens the pool, so the pool's
// statements find them. SetUp puts back what tests change: row 1's text and number, and any row
// above 2.
class DbTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!twtest::DatabaseConfigured()) return;
    twtest::TestDb db;
    ASSERT_TRUE(db.Exec("CREATE TABLE IF NOT EXISTS dbo.tw_test_db (iid integer PRIMARY KEY, ctext varchar(20), "
                        "inum integer, vdata bytea)"));
    ASSERT_TRUE(db.Exec("DELETE FROM dbo.tw_test_db"));
    // Row 1 carries values and row 2 is NULL in every column but the key. Tests rely on this pair:
    // a row with data followed by a row of NULLs, read in key order.
    ASSERT_TRUE(db.Exec("INSERT INTO dbo.tw_test_db VALUES (1, 'first', 11, NULL), (2, NULL, NULL, NULL)"));
    // The result is the input's length plus 2, so a call with '中' yields 3. It also returns a NULL
    // text output and the two bytes AB CD, so a caller can check NULL and binary outputs in one
    // call.
    ASSERT_TRUE(db.Exec("CREATE OR REPLACE FUNCTION dbo.tw_test_outputs(p_c text, OUT ret integer, OUT otext "
                        "varchar, OUT obytes bytea) LANGUAGE plpgsql AS $$ BEGIN ret := length(p_c) + 2; "
                        "otext := NULL; obytes := '\\xabcd'::bytea; END $$"));
    ASSERT_TRUE(db.Exec("CREATE OR REPLACE FUNCTION dbo.tw_test_void(p_a integer) RETURNS void LANGUAGE plpgsql "
                        "AS $$ BEGIN UPDATE dbo.tw_test_db SET inum = p_a WHERE iid = 1; END $$"));
    // outnum is 9000000000, beyond the int32 range, so only a 64-bit output can hold it. ret
    // doubles p_a and outtext upper-cases p_b.
    ASSERT_TRUE(db.Exec("CREATE OR REPLACE FUNCTION dbo.tw_test_proc(p_a integer, p_b text, OUT ret integer, "
                        "OUT outtext varchar, OUT outnum bigint) LANGUAGE plpgsql AS $$ BEGIN ret := p_a * 2; "
                        "outtext := upper(p_b); outnum := 9000000000; END $$"));
    twtest::OdbcDir();
    char why[1024];
    // The user and password come from the environment. On failure, `why` holds the reason, which
    // the assertion prints.
    ASSERT_TRUE(ConnectPool("dorvane", std::getenv("PGUSER"), std::getenv("PGPASSWORD"), why, sizeof why)) << why;
    OpenPool();
  }
  static void TearDownTestSuite() {
    if (!twtest::DatabaseConfigured()) return;
    twtest::TestDb db;
    db.Exec("DROP TABLE IF EXISTS dbo.tw_test_db");
    // PostgreSQL identifies a function by its input argument types only, so the OUT parameters are
    // left out of these signatures.
    db.Exec("DROP FUNCTION IF EXISTS dbo.tw_test_proc(integer, text)");
    db.Exec("DROP FUNCTION IF EXISTS dbo.tw_test_void(integer)");
    db.Exec("DROP FUNCTION IF EXISTS dbo.tw_test_outputs(text)");
  }
  void SetUp() override {
    if (!twtest::DatabaseConfigured()) GTEST_SKIP() << "no test database (run ./test.sh)";
    twtest::TestDb db;
    // Several tests update row 1 (the void procedure writes 31; the failing-text test tries 77).
    // Resetting it keeps each test's expected 'first' and 11 true.
    ASSERT_TRUE(db.Exec("UPDATE dbo.tw_test_db SET ctext = 'first', inum = 11 WHERE iid = 1"));
    // Rows above 2 are the ones tests insert (10, 14, 20, 30 and others). Deleting them lets a
    // later test insert the same keys without a duplicate-key error.
    ASSERT_TRUE(db.Exec("DELETE FROM dbo.tw_test_db WHERE iid > 2"));
  }
};

// The text one column of one row reads as in a buffer of `size` bytes, with the statement's result.
struct TextRead {
  // This starts as SQL_ERROR, so a text that fails to execute reports an error without Fetch ever
  // running.
  SQLRETURN rc = SQL_ERROR;
  std::string text;
  SQLLEN length = 0;
};

TextRead ReadText(const std::string& sql, size_t size) {
  PoolSlotGuard slot;
  DbStatement st(slot.dbc());
  // With the buffer prefilled with 0x7f instead of zeros, the compared text ends only where the
  // driver wrote its NUL.
  std::vector<char> buffer(size, '\x7f');
  TextRead out;
  // The column is bound before execution. The indicator is written straight into out.length, so
  // callers see the full value length the driver reports even when the text is cut.
  st.BindColumn(1, SQL_C_CHAR, buffer.data(), static_cast<SQLLEN>(size), &out.length);
  if (!DbOk(st.ExecDirect(sql.c_str()))) return out;
  out.rc = st.Fetch();
  out.text = buffer.data();
  return out;
}

// Row 2 is NULL in both columns. The text and int bindings must clear their buffers to "" and 0
// rather than keep row 1's 'first' and 11.
TEST_F(DbTest, NullColumnsNeverShowThePreviousRow) {
  PoolSlotGuard slot;
  ASSERT_TRUE(slot.ok());
  DbStatement st(slot.dbc());
  char text[21] = "";
  int32_t num = -1;
  st.BindText(1, text, sizeof text);
  st.BindInt(2, &num);
  ASSERT_TRUE(DbOk(st.ExecDirect("SELECT ctext, inum FROM dorvane.dbo.tw_test_db ORDER BY iid")));
  ASSERT_TRUE(DbOk(st.Fetch()));
  EXPECT_STREQ(text, "first");
  EXPECT_EQ(num, 11);
  ASSERT_TRUE(DbOk(st.Fetch()));
  EXPECT_STREQ(text, "");
  EXPECT_EQ(num, 0);
  EXPECT_EQ(st.Fetch(), SQL_NO_DATA);
}

TEST_F(DbTest, ProceduresAnswerThroughOutputParameters) {
  PoolSlotGuard slot;
  DbStatement st(slot.dbc());
  int32_t ret = -1;
  char out[16] = "";
  int64_t big = 0;
  // Markers are numbered in text order: 1 is the return value and 2 and 3 are the two markers in
  // the argument list. With 21 and 'abc' the results are 42, 'ABC' and the 64-bit 9000000000.
  st.BindOutInt(1, &ret);
  st.BindOutText(2, out, 10, sizeof out);
  st.BindOutInt64(3, &big);
  ASSERT_TRUE(DbOk(st.ExecDirect("{?=CALL dorvane.dbo.tw_test_proc(21,'abc',?,?)}"))) << st.Diagnostic();
  EXPECT_EQ(ret, 42);
  EXPECT_STREQ(out, "ABC");
  EXPECT_EQ(big, 9000000000LL);
}

TEST_F(DbTest, LongBinaryDataGoesAtExecution) {
  std::string pdf(300000, '\0');
  // Because 7919 is odd, every run of 256 consecutive bytes holds each byte value once, zero and
  // backslash included. For example, i = 1 gives 7919 & 255 = 239, which is 0xEF.
  for (size_t i = 0; i < pdf.size(); ++i) pdf[i] = static_cast<char>((i * 7919) & 0xFF);
  {
    PoolSlotGuard slot;
    DbStatement st(slot.dbc());
    SQLRETURN rc = st.ExecWithLongBinary("UPDATE dorvane.dbo.tw_test_db SET vdata=? WHERE iid=1", pdf.data(),
                                         pdf.size(), 100);
    ASSERT_TRUE(DbOk(rc)) << st.Diagnostic();
  }
  twtest::TestDb db;
  EXPECT_EQ(db.Scalar("SELECT length(vdata) FROM dbo.tw_test_db WHERE iid = 1"), "300000");
  // The stored value's md5 is compared with the md5 the server computes from a hex literal of the
  // same bytes. That literal is 600000 characters, two per byte.
  EXPECT_EQ(db.Scalar("SELECT md5(vdata) FROM dbo.tw_test_db WHERE iid = 1"),
            db.Scalar("SELECT md5(decode('" + [&] {
                        static const char kHex[] = "0123456789abcdef";
                        std::string hex;
                        for (unsigned char c : pdf) {
                          // The high nibble comes first: 0xEF becomes "e" then "f", the order
                          // decode(..., 'hex') expects.
                          hex.push_back(kHex[c >> 4]);
                          hex.push_back(kHex[c & 15]);
                        }
                        return hex;
                      }() + "', 'hex'))"));
}

// The fetched text must match character for character. Examples: the scale of numeric is kept
// (12.50), char(n) is space-padded, true reads as "1", and bytea is hex without its \x prefix.
TEST_F(DbTest, ValuesReadAsTheServerWritesThem) {
  // Each expectation is the server's own text form of the value (client encoding GBK).
  const struct {
    const char* sql;
    const char* text;
  } cases[] = {
      {"SELECT DATE '2026-12-10'", "2026-12-10"},
      {"SELECT TIMESTAMP '2026-12-10 08:05:03'", "2026-12-10 08:05:03"},
      {"SELECT TIMESTAMP '2026-12-10 08:05:03.25'", "2026-12-10 08:05:03.25"},
      {"SELECT 12.5::numeric(10,2)", "12.50"},
      {"SELECT -0.125::numeric(12,3)", "-0.125"},
      {"SELECT 0.1::float8", "0.1"},
      {"SELECT 1::float8 / 3", "0.3333333333333333"},
      {"SELECT 0.1::float4", "0.1"},
      {"SELECT 'ab'::char(5)", "ab   "},
      {"SELECT '中文'::char(4)", "中文  "},
      {"SELECT true", "1"},
      {"SELECT 9000000000::bigint", "9000000000"},
      {"SELECT '\\x0aff'::bytea", "0aff"},
  };
  for (const auto& c : cases) {
    // A 64-byte buffer holds every case with its NUL, so each fetch must be a plain SQL_SUCCESS.
    // The length indicator must equal the text's byte count: '中文  ' is 4 GBK bytes plus 2 spaces,
    // 6 in all.
    const TextRead r = ReadText(c.sql, 64);
    EXPECT_EQ(r.rc, SQL_SUCCESS) << c.sql;
    EXPECT_EQ(r.text, c.text) << c.sql;
    EXPECT_EQ(r.length, static_cast<SQLLEN>(std::strlen(c.text))) << c.sql;
  }
}

TEST_F(DbTest, ALongTextIsCutAtAWholeGbkCharacterAndReportedTruncated) {
  // "a中b" is the four GBK bytes 61 D6 D0 62.
  const struct {
    size_t size;
    const char* text;
    SQLRETURN rc;
  } cases[] = {
      {5, "a中b", SQL_SUCCESS},           // all four bytes and the NUL
      {4, "a中", SQL_SUCCESS_WITH_INFO},  // room for three: the character stays whole
      {3, "a", SQL_SUCCESS_WITH_INFO},    // room for two: never half of 中
      {2, "a", SQL_SUCCESS_WITH_INFO},
      {1, "", SQL_SUCCESS_WITH_INFO},
  };
  for (const auto& c : cases) {
    // Sizes include the NUL. At size 3 there is room for two bytes, 61 and D6, but D6 alone is
    // half of 中, so only "a" is kept.
    const TextRead r = ReadText("SELECT 'a中b'::varchar", c.size);
    EXPECT_EQ(r.rc, c.rc) << c.size;
    EXPECT_EQ(r.text, c.text) << c.size;
    EXPECT_EQ(r.length, 4) << "the length counts the whole value";
  }
}

TEST_F(DbTest, NumbersAreParsedAndAnOutOfRangeIntegerIsAnError) {
  const struct {
    const char* sql;
    bool ok;
    int32_t value;
  } cases[] = {
      {"SELECT 2147483647", true, 2147483647},
      {"SELECT -2147483648", true, INT32_MIN},
      {"SELECT 2147483648::bigint", false, 0},
      {"SELECT -9000000000::bigint", false, 0},
      {"SELECT 12.75::numeric(10,2)", true, 12},  // the fraction goes, as a C conversion would
      {"SELECT '0042'::varchar", true, 42},
      {"SELECT 'x1'::varchar", false, 0},
      {"SELECT false", true, 0},
  };
  // value starts at -7, so a fetch that wrote nothing cannot pass for a correct 0. ExecDirect
  // succeeds in every case; an out-of-range or non-numeric value fails only at Fetch, when the
  // bound column is filled.
  for (const auto& c : cases) {
    PoolSlotGuard slot;
    DbStatement st(slot.dbc());
    int32_t value = -7;
    st.BindInt(1, &value);
    ASSERT_TRUE(DbOk(st.ExecDirect(c.sql))) << c.sql;
    const SQLRETURN rc = st.Fetch();
    EXPECT_EQ(DbOk(rc), c.ok) << c.sql;
    if (c.ok) {
      EXPECT_EQ(value, c.value) << c.sql;
    }
  }
  PoolSlotGuard slot;
  DbStatement st(slot.dbc());
  int64_t big = 0;
  double d = 0;
  st.BindInt64(1, &big);
  st.BindDouble(2, &d);
  // 9000000000 would overflow the int binding above but fits int64. 12.34 has no exact double,
  // which is why the check allows a few units in the last place.
  ASSERT_TRUE(DbOk(st.ExecDirect("SELECT 9000000000::bigint, 12.34::numeric(10,2)")));
  ASSERT_TRUE(DbOk(st.Fetch()));
  EXPECT_EQ(big, 9000000000LL);
  EXPECT_DOUBLE_EQ(d, 12.34);
}

TEST_F(DbTest, BinaryColumnsReadTheirBytesWithTheirLength) {
  {
    PoolSlotGuard slot;
    DbStatement st(slot.dbc());
    // 5C 78 is the text "\x", the prefix of bytea's hex form, and 00 is a NUL. Reading them back
    // unchanged shows the column arrives as raw bytes.
    const unsigned char bytes[] = {0x00, 0x01, 0xFF, 0x5C, 0x78};
    ASSERT_TRUE(DbOk(st.ExecWithLongBinary("UPDATE dorvane.dbo.tw_test_db SET vdata=? WHERE iid=2", bytes,
                                           sizeof bytes, 100)))
        << st.Diagnostic();
  }
  PoolSlotGuard slot;
  DbStatement st(slot.dbc());
  unsigned char got[8];
  unsigned char small[2];
  // One value is bound three ways: into a buffer with room, into a two-byte buffer that cuts it,
  // and as a NULL column.
  SQLLEN length = 0, smallLength = 0, nullLength = 0;
  unsigned char none[4] = {9, 9, 9, 9};
  st.BindBinary(1, got, sizeof got, &length);
  st.BindBinary(2, small, sizeof small, &smallLength);
  st.BindBinary(3, none, sizeof none, &nullLength);
  ASSERT_TRUE(DbOk(st.ExecDirect("SELECT vdata, vdata, NULL::bytea FROM dorvane.dbo.tw_test_db WHERE iid=2")));
  EXPECT_EQ(st.Fetch(), SQL_SUCCESS_WITH_INFO);  // the two-byte buffer holds only the start
  // The indicator gives the whole length, 5, in both bindings. The two-byte one holds only 00 01.
  EXPECT_EQ(length, 5);
  EXPECT_EQ(0, std::memcmp(got, "\x00\x01\xff\x5c\x78", 5));
  EXPECT_EQ(smallLength, 5);
  EXPECT_EQ(small[0], 0x00);
  EXPECT_EQ(small[1], 0x01);
  EXPECT_EQ(nullLength, SQL_NULL_DATA);
  // none was preset to 9s; a NULL binary column leaves its first byte at 0 as well as reporting
  // SQL_NULL_DATA.
  EXPECT_EQ(none[0], 0);
}

TEST_F(DbTest, GetDataReadsALongValuePartByPart) {
  PoolSlotGuard slot;
  DbStatement st(slot.dbc());
  ASSERT_TRUE(DbOk(st.ExecDirect("SELECT 'abcdefgh'::varchar, '\\x0102030405'::bytea")));
  ASSERT_TRUE(DbOk(st.Fetch()));
  // Text: each part ends with its NUL; the indicator counts what is left.
  std::string text;
  char part[4];
  SQLLEN left = 0;
  std::vector<SQLLEN> lefts;
  SQLRETURN rc;
  // Each call fills three characters and a NUL, and `left` is what remained before the call. "abc"
  // comes with 8, "def" with 5, "gh" with 2, and then SQL_NO_DATA ends the loop.
  while ((rc = SQLGetData(st.handle(), 1, SQL_C_CHAR, part, sizeof part, &left)) != SQL_NO_DATA) {
    ASSERT_TRUE(DbOk(rc));
    text += part;
    lefts.push_back(left);
  }
  EXPECT_EQ(text, "abcdefgh");
  EXPECT_EQ(lefts, (std::vector<SQLLEN>{8, 5, 2}));
  // Binary: parts of the buffer's size.
  std::string bytes;
  unsigned char chunk[2];
  while ((rc = SQLGetData(st.handle(), 2, SQL_C_BINARY, chunk, sizeof chunk, &left)) != SQL_NO_DATA) {
    ASSERT_TRUE(DbOk(rc));
    // Binary parts carry no NUL, and `left` is the remaining total. 5 bytes come as 2, 2 and 1,
    // the last part taking only `left` bytes.
    bytes.append(reinterpret_cast<char*>(chunk), left < 2 ? static_cast<size_t>(left) : 2);
  }
  EXPECT_EQ(bytes, std::string("\x01\x02\x03\x04\x05", 5));
}

TEST_F(DbTest, AChangeThatTouchedNoRowIsNoDataTheFirstStatementDeciding) {
  const struct {
    const char* sql;
    SQLRETURN rc;
  } cases[] = {
      {"UPDATE dorvane.dbo.tw_test_db SET inum = 5 WHERE iid = 999", SQL_NO_DATA},
      {"DELETE FROM dorvane.dbo.tw_test_db WHERE iid = 999", SQL_NO_DATA},
      {"UPDATE dorvane.dbo.tw_test_db SET inum = 11 WHERE iid = 1", SQL_SUCCESS},
      {"INSERT INTO dorvane.dbo.tw_test_db (iid) SELECT 5 WHERE false", SQL_SUCCESS},
      {"UPDATE dorvane.dbo.tw_test_db SET inum = 5 WHERE iid = 999; UPDATE dorvane.dbo.tw_test_db SET inum = 11 "
       "WHERE iid = 1",
       SQL_NO_DATA},
      {"UPDATE dorvane.dbo.tw_test_db SET inum = 11 WHERE iid = 1; DELETE FROM dorvane.dbo.tw_test_db WHERE iid = "
       "999",
       SQL_SUCCESS},
      {"SELECT 1 WHERE false", SQL_SUCCESS},
  };
  // An UPDATE or DELETE matching nothing gives SQL_NO_DATA. An INSERT of no rows and an empty
  // SELECT do not. In a text of two statements, the first statement's row count decides the
  // result, whatever the second did.
  for (const auto& c : cases) {
    PoolSlotGuard slot;
    DbStatement st(slot.dbc());
    EXPECT_EQ(st.ExecDirect(c.sql), c.rc) << c.sql << " " << st.Diagnostic();
  }
}

TEST_F(DbTest, ATextWhoseSecondStatementFailsIsAnErrorAndChangesNothing) {
  {
    PoolSlotGuard slot;
    DbStatement st(slot.dbc());
    // PostgreSQL runs a text of several statements as one transaction, so the failing SELECT also
    // undoes the UPDATE to 77. The check at the end still finds 11.
    const SQLRETURN rc = st.ExecDirect(
        "UPDATE dorvane.dbo.tw_test_db SET inum = 77 WHERE iid = 1; SELECT * FROM dorvane.dbo.no_such_table");
    EXPECT_EQ(rc, SQL_ERROR);
    // 42P01 is PostgreSQL's state for a table that does not exist.
    EXPECT_EQ(std::string(st.State()), "42P01") << st.Diagnostic();
    // The connection goes on working.
    int32_t one = 0;
    st.BindInt(1, &one);
    ASSERT_TRUE(DbOk(st.ExecDirect("SELECT 1")));
    ASSERT_TRUE(DbOk(st.Fetch()));
    EXPECT_EQ(one, 1);
  }
  twtest::TestDb db;
  EXPECT_EQ(db.Scalar("SELECT inum FROM dbo.tw_test_db WHERE iid = 1"), "11");
}

TEST_F(DbTest, SeveralSelectsAreReadResultByResult) {
  PoolSlotGuard slot;
  DbStatement st(slot.dbc());
  int32_t a = 0;
  char text[8] = "";
  st.BindInt(1, &a);
  ASSERT_TRUE(DbOk(st.ExecDirect("SELECT 1 UNION ALL SELECT 2 ORDER BY 1; SELECT 'x'::varchar, 3")));
  ASSERT_TRUE(DbOk(st.Fetch()));
  EXPECT_EQ(a, 1);
  ASSERT_TRUE(DbOk(st.Fetch()));
  EXPECT_EQ(a, 2);
  EXPECT_EQ(st.Fetch(), SQL_NO_DATA);
  // The first result's binding of column 1 is dropped before the second result's columns are bound
  // with other types.
  SQLFreeStmt(st.handle(), SQL_UNBIND);
  ASSERT_EQ(SQLMoreResults(st.handle()), SQL_SUCCESS);
  st.BindText(1, text, sizeof text);
  st.BindInt(2, &a);
  ASSERT_TRUE(DbOk(st.Fetch()));
  EXPECT_STREQ(text, "x");
  EXPECT_EQ(a, 3);
  EXPECT_EQ(st.Fetch(), SQL_NO_DATA);
  EXPECT_EQ(SQLMoreResults(st.handle()), SQL_NO_DATA);
}

TEST_F(DbTest, ProcedureCallsInEveryForm) {
  PoolSlotGuard slot;
  {
    // Outputs by SQLBindParameter, a NULL text output and a binary one.
    DbStatement st(slot.dbc());
    int32_t ret = -1;
    // The preset "zz" shows that a NULL output overwrites the buffer with "" and reports
    // SQL_NULL_DATA in its indicator.
    char text[8] = "zz";
    unsigned char bytes[4] = {};
    SQLLEN textLength = 0, byteLength = 0;
    st.BindOutInt(1, &ret);
    SQLBindParameter(st.handle(), 2, SQL_PARAM_OUTPUT, SQL_C_CHAR, SQL_CHAR, 7, 0, text, sizeof text, &textLength);
    SQLBindParameter(st.handle(), 3, SQL_PARAM_OUTPUT, SQL_C_BINARY, SQL_VARBINARY, sizeof bytes, 0, bytes,
                     sizeof bytes, &byteLength);
    // Marker 1 is the return value and markers 2 and 3 are the text and binary outputs. '中' is the
    // one input: length 1 plus 2 gives 3.
    ASSERT_TRUE(DbOk(st.ExecDirect("{?=CALL dorvane.dbo.tw_test_outputs(?,?,'中')}"))) << st.Diagnostic();
    EXPECT_EQ(ret, 3);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(textLength, SQL_NULL_DATA);
    EXPECT_EQ(byteLength, 2);
    EXPECT_EQ(bytes[0], 0xAB);
    EXPECT_EQ(bytes[1], 0xCD);
  }
  {
    // An input marker among the outputs goes as a value.
    DbStatement st(slot.dbc());
    int32_t ret = -1, in = 5;
    char text[8] = "";
    int64_t big = 0;
    st.BindOutInt(1, &ret);
    // An input marker bound with the value 5 is sent as p_a, so ret is 10. The outputs then take
    // markers 3 and 4.
    SQLBindParameter(st.handle(), 2, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &in, 0, nullptr);
    st.BindOutText(3, text, 7, sizeof text);
    st.BindOutInt64(4, &big);
    ASSERT_TRUE(DbOk(st.ExecDirect("{?=CALL dorvane.dbo.tw_test_proc(?,'x y',?,?)}"))) << st.Diagnostic();
    EXPECT_EQ(ret, 10);
    EXPECT_STREQ(text, "X Y");
    EXPECT_EQ(big, 9000000000LL);
  }
  {
    // {CALL ...} without outputs runs the procedure.
    DbStatement st(slot.dbc());
    ASSERT_TRUE(DbOk(st.ExecDirect("{CALL dorvane.dbo.tw_test_void(31)}"))) << st.Diagnostic();
  }
  twtest::TestDb db;
  // The third call ran through the pool connection in autocommit, so the separate test connection
  // already sees 31 in row 1.
  EXPECT_EQ(db.Scalar("SELECT inum FROM dbo.tw_test_db WHERE iid = 1"), "31");
  DbStatement st(slot.dbc());
  // A call to a function that does not exist and an escape left unclosed both end as SQL_ERROR.
  EXPECT_EQ(st.ExecDirect("{?=CALL dorvane.dbo.tw_no_such_proc(?)}"), SQL_ERROR);
  EXPECT_EQ(st.ExecDirect("{?=CALL dorvane.dbo.tw_test_proc(1,'a'"), SQL_ERROR);
}

TEST_F(DbTest, TransactionsCommitRollBackAndEndAtTheirFirstFailure) {
  PoolSlotGuard slot;
  // Each call makes a new statement on the same pool connection, so everything run through it
  // belongs to the transaction open on that connection.
  auto exec = [&](const char* sql) {
    DbStatement st(slot.dbc());
    return st.ExecDirect(sql);
  };
  twtest::TestDb db;
  {
    DbTransaction tx(slot.dbc());
    ASSERT_TRUE(tx.ok());
    ASSERT_TRUE(DbOk(exec("INSERT INTO dorvane.dbo.tw_test_db (iid) VALUES (10)")));
    // The test connection is another session, so an uncommitted insert stays hidden from it.
    EXPECT_EQ(db.Scalar("SELECT count(*) FROM dbo.tw_test_db WHERE iid = 10"), "0") << "not visible before commit";
    EXPECT_TRUE(tx.Commit());
  }
  EXPECT_EQ(db.Scalar("SELECT count(*) FROM dbo.tw_test_db WHERE iid = 10"), "1");
  {
    DbTransaction tx(slot.dbc());
    ASSERT_TRUE(DbOk(exec("INSERT INTO dorvane.dbo.tw_test_db (iid) VALUES (11)")));
  }  // left without Commit
  // A transaction destroyed without Commit rolls back its insert.
  EXPECT_EQ(db.Scalar("SELECT count(*) FROM dbo.tw_test_db WHERE iid = 11"), "0");
  {
    DbTransaction tx(slot.dbc());
    ASSERT_TRUE(DbOk(exec("INSERT INTO dorvane.dbo.tw_test_db (iid) VALUES (12)")));
    EXPECT_EQ(exec("INSERT INTO dorvane.dbo.tw_test_db (iid) VALUES (12)"), SQL_ERROR);  // duplicate key
    // The transaction is over: nothing more of it runs, and it does not commit.
    EXPECT_EQ(exec("INSERT INTO dorvane.dbo.tw_test_db (iid) VALUES (13)"), SQL_ERROR);
    // After the duplicate-key error, every later statement fails and Commit reports false. Neither
    // 12 nor 13 remains.
    EXPECT_FALSE(tx.Commit());
  }
  EXPECT_EQ(db.Scalar("SELECT count(*) FROM dbo.tw_test_db WHERE iid IN (12, 13)"), "0");
  // Autocommit again afterwards.
  ASSERT_TRUE(DbOk(exec("INSERT INTO dorvane.dbo.tw_test_db (iid) VALUES (14)")));
  // Once the transaction object is gone, the connection is back in autocommit, so row 14 is
  // visible to the other session at once.
  EXPECT_EQ(db.Scalar("SELECT count(*) FROM dbo.tw_test_db WHERE iid = 14"), "1");
}

DbPreparedSql kPreparedRowSql(
    "SELECT ctext, inum FROM dorvane.dbo.tw_test_db WHERE iid = $1 OR ctext = $2 ORDER BY iid");

TEST_F(DbTest, PreparedStatementsTakeTheirValuesAsParameters) {
  twtest::TestDb db;
  // The quote is doubled in this literal. The prepared statement below gets the same text with a
  // single quote as its $2 value.
  ASSERT_TRUE(db.Exec("INSERT INTO dbo.tw_test_db (iid, ctext, inum) VALUES (20, 'o''neil 中', 20)"));
  // Every slot runs it at least once, some twice: prepared once per connection, then reused.
  for (int round = 0; round < 60; ++round) {
    PoolSlotGuard slot;
    ASSERT_TRUE(slot.ok());
    DbStatement st(slot.dbc());
    char text[21] = "";
    int32_t num = -1;
    st.BindText(1, text, sizeof text);
    st.BindInt(2, &num);
    // $1 = 1 matches row 1 and $2 matches row 20. ORDER BY iid gives 'first' and then the quoted
    // text.
    const SQLRETURN rc = st.ExecPrepared(kPreparedRowSql, DbParams().Int(1).Text("o'neil 中"));
    ASSERT_TRUE(DbOk(rc)) << st.Diagnostic();
    ASSERT_TRUE(DbOk(st.Fetch()));
    EXPECT_STREQ(text, "first");
    ASSERT_TRUE(DbOk(st.Fetch()));
    EXPECT_STREQ(text, "o'neil 中") << "the quote arrives as a value, never pasted";
    EXPECT_EQ(num, 20);
    EXPECT_EQ(st.Fetch(), SQL_NO_DATA);
  }
  PoolSlotGuard slot;
  DbStatement st(slot.dbc());
  // The text "not a number" given for an integer parameter fails with 22P02, invalid text
  // representation.
  EXPECT_EQ(st.ExecPrepared(kPreparedRowSql, DbParams().Text("not a number").Null()), SQL_ERROR);
  EXPECT_EQ(std::string(st.State()), "22P02");
}

// $1 and $2 are the inputs and the two ? are the outputs, numbered after the return marker.
DbPreparedSql kPreparedCallSql("{?=CALL dorvane.dbo.tw_test_proc($1,$2,?,?)}");

TEST_F(DbTest, PreparedCallsAndTextsBuiltAtRunTime) {
  for (int round = 0; round < 3; ++round) {
    PoolSlotGuard slot;
    DbStatement st(slot.dbc());
    int32_t ret = -1;
    char out[16] = "";
    int64_t big = 0;
    st.BindOutInt(1, &ret);
    st.BindOutText(2, out, 10, sizeof out);
    st.BindOutInt64(3, &big);
    const DbParams values = DbParams().Int(4 + round).Text("ab");  // a copy keeps its own texts
    ASSERT_TRUE(DbOk(st.ExecPrepared(kPreparedCallSql, values))) << st.Diagnostic();
    // Rounds 0, 1 and 2 pass 4, 5 and 6, so ret is 8, 10 and 12.
    EXPECT_EQ(ret, 2 * (4 + round));
    EXPECT_STREQ(out, "AB");
    EXPECT_EQ(big, 9000000000LL);
  }
  PoolSlotGuard slot;
  for (int round = 0; round < 3; ++round) {
    DbStatement st(slot.dbc());
    int32_t sum = 0;
    char text[16] = "";
    st.BindInt(1, &sum);
    st.BindText(2, text, sizeof text);
    // The round number is part of the text, so each round is a different statement with its own
    // SQL.
    const std::string sql = "SELECT $1::integer + " + std::to_string(round) + ", $2::varchar";
    ASSERT_TRUE(DbOk(st.ExecPrepared(sql.c_str(), DbParams().Int(40).SqlText("x y \t\r\n")))) << st.Diagnostic();
    ASSERT_TRUE(DbOk(st.Fetch()));
    EXPECT_EQ(sum, 40 + round);
    EXPECT_STREQ(text, "x y") << "trailing white space goes, as from a quoted text";
  }
  // A text run once stays unprepared; the second run prepares it on the connection.
  auto preparedCount = [&] {
    DbStatement st(slot.dbc());
    int32_t n = -1;
    st.BindInt(1, &n);
    EXPECT_TRUE(DbOk(st.ExecDirect("SELECT count(*) FROM pg_prepared_statements WHERE statement = "
                                   "'SELECT $1::integer * 5'")));
    EXPECT_TRUE(DbOk(st.Fetch()));
    return n;
  };
  for (int round = 0; round < 3; ++round) {
    DbStatement st(slot.dbc());
    int32_t product = 0;
    st.BindInt(1, &product);
    ASSERT_TRUE(DbOk(st.ExecPrepared("SELECT $1::integer * 5", DbParams().Int(round))));
    ASSERT_TRUE(DbOk(st.Fetch()));
    EXPECT_EQ(product, 5 * round);
    // Round 0 runs the text unprepared and finds 0. Round 1 prepares it, and round 2 reuses that
    // one, so both find 1.
    EXPECT_EQ(preparedCount(), round == 0 ? 0 : 1) << round;
  }
}

DbPreparedSql kPipelineFirstSql("SELECT inum FROM dorvane.dbo.tw_test_db WHERE iid = $1");
// With $1 = 7, this yields two rows, 14 and 21. The first statement, with $1 = 1, reads row 1's
// inum, 11.
DbPreparedSql kPipelineSecondSql("SELECT $1::integer * 2 UNION ALL SELECT $1::integer * 3");

TEST_F(DbTest, PreparedStatementsInOneRoundTripReadResultByResult) {
  for (int round = 0; round < 2; ++round) {  // prepared in the pipeline, then already prepared
    PoolSlotGuard slot;
    DbStatement st(slot.dbc());
    int32_t value = 0;
    st.BindInt(1, &value);
    const DbParams first = DbParams().Int(1), second = DbParams().Int(7);
    ASSERT_TRUE(DbOk(st.ExecPrepared({{kPipelineFirstSql, first}, {kPipelineSecondSql, second}})))
        << st.Diagnostic();
    ASSERT_TRUE(DbOk(st.Fetch()));
    EXPECT_EQ(value, 11);
    EXPECT_EQ(st.Fetch(), SQL_NO_DATA);
    // Both results have one int column, so binding 1 stays in place across MoreResults.
    ASSERT_EQ(st.MoreResults(), SQL_SUCCESS);
    ASSERT_TRUE(DbOk(st.Fetch()));
    EXPECT_EQ(value, 14);
    ASSERT_TRUE(DbOk(st.Fetch()));
    EXPECT_EQ(value, 21);
    EXPECT_EQ(st.MoreResults(), SQL_NO_DATA);
  }
  // One failing statement fails the whole, and the connection goes on.
  PoolSlotGuard slot;
  DbStatement st(slot.dbc());
  // "x" given as the integer $1 fails with 22P02 and aborts the whole round trip. The next
  // prepared call on the same statement still succeeds.
  const DbParams bad = DbParams().Text("x"), good = DbParams().Int(1);
  EXPECT_EQ(st.ExecPrepared({{kPipelineSecondSql, bad}, {kPipelineFirstSql, good}}), SQL_ERROR);
  EXPECT_EQ(std::string(st.State()), "22P02");
  ASSERT_TRUE(DbOk(st.ExecPrepared(kPipelineFirstSql, good))) << st.Diagnostic();
}

// These two statements are used only here, so their first use in this test is the one that
// prepares them.
DbPreparedSql kStopPreparedSql("SELECT count(*) FROM dorvane.dbo.tw_test_db WHERE iid > $1");
DbPreparedSql kStopPipelineSql("SELECT count(*) FROM dorvane.dbo.tw_test_db WHERE iid < $1");

TEST_F(DbTest, TheStopCancelsStatementsWaitingOnTheServerAndSendsNoNewOne) {
  // Each form of statement, on a slot of its own, waits on a lock another session holds: the stop
  // flag cancels every one of them (a prepared statement's first use waits while being prepared).
  struct Form {
    const char* what;
    std::function<SQLRETURN(DbStatement&, SQLHDBC)> run;
  };
  const Form forms[] = {
      {"a text", [](DbStatement& st, SQLHDBC) { return st.ExecDirect("SELECT count(*) FROM dorvane.dbo.tw_test_db"); }},
      {"a prepared statement's first use",
       [](DbStatement& st, SQLHDBC) { return st.ExecPrepared(kStopPreparedSql, DbParams().Int(0)); }},
      {"a text with parameters",
       [](DbStatement& st, SQLHDBC) {
         return st.ExecPrepared("SELECT count(*) FROM dorvane.dbo.tw_test_db WHERE iid <> $1", DbParams().Int(0));
       }},
      {"a pipeline",
       [](DbStatement& st, SQLHDBC) {
         const DbParams one = DbParams().Int(1);
         return st.ExecPrepared({{kStopPipelineSql, one}, {kStopPipelineSql, one}});
       }},
      {"a change inside a transaction",
       [](DbStatement& st, SQLHDBC dbc) {
         // The insert's result counts only when Commit succeeds. A cancelled insert leaves Commit
         // false, and the lambda then reports SQL_ERROR.
         DbTransaction tx(dbc);
         const SQLRETURN rc = st.ExecDirect("INSERT INTO dorvane.dbo.tw_test_db (iid) VALUES (30)");
         return tx.Commit() ? rc : SQL_ERROR;
       }},
  };
  constexpr size_t kForms = sizeof forms / sizeof forms[0];
  twtest::TestDb locker, db;
  // The locker's exclusive lock, held until its ROLLBACK, blocks every form's access to the table,
  // so each statement waits on the server.
  ASSERT_TRUE(locker.Exec("BEGIN"));
  ASSERT_TRUE(locker.Exec("LOCK TABLE dbo.tw_test_db IN ACCESS EXCLUSIVE MODE"));
  // Each form holds a slot of its own, so all five wait at once on separate connections. The slots
  // stay held for the checks after the stop.
  std::vector<PoolSlotGuard> slots(kForms);
  std::vector<SQLRETURN> results(kForms, SQL_SUCCESS);
  std::vector<std::string> states(kForms);
  std::vector<std::thread> threads;
  std::atomic<size_t> done{0};
  for (size_t i = 0; i < kForms; ++i) {
    ASSERT_TRUE(slots[i].ok());
    // Each thread writes only its own index of results and states, and done is atomic. The main
    // thread reads those vectors only after join.
    threads.emplace_back([&, i] {
      DbStatement st(slots[i].dbc());
      results[i] = forms[i].run(st, slots[i].dbc());
      states[i] = st.State();
      ++done;
    });
  }
  // The pool's sessions carry the application name 'tarnwick:' plus this process id. Counting
  // those waiting on a lock shows when all five statements are blocked, before the stop flag is
  // set.
  const std::string waiting = "SELECT count(*) FROM pg_stat_activity WHERE application_name = 'tarnwick:" +
                              std::to_string(getpid()) + "' AND wait_event_type = 'Lock'";
  EXPECT_TRUE(twtest::WaitUntil([&] { return db.Scalar(waiting) == std::to_string(kForms); }, 10000));
  g_bStopping.store(1);
  // A statement the stop did not end would wait for the lock: it goes after a while.
  EXPECT_TRUE(twtest::WaitUntil([&] { return done.load() == kForms; }, 5000)) << "statements still wait";
  // An uncancelled statement would otherwise wait forever and join would never return. Releasing
  // the lock lets it finish.
  if (done.load() != kForms) locker.Exec("ROLLBACK");
  for (std::thread& t : threads) t.join();
  for (size_t i = 0; i < kForms; ++i) {
    EXPECT_EQ(results[i], SQL_ERROR) << forms[i].what;
    // 57014 is PostgreSQL's state for a cancelled query.
    EXPECT_EQ(states[i], "57014") << forms[i].what;
  }
  {
    // Once stopping, a statement is not sent at all.
    DbStatement st(slots[0].dbc());
    EXPECT_EQ(st.ExecDirect("INSERT INTO dorvane.dbo.tw_test_db (iid) VALUES (31)"), SQL_ERROR);
    EXPECT_EQ(std::string(st.State()), "57014");
  }
  g_bStopping.store(0);
  locker.Exec("ROLLBACK");
  // Neither the cancelled insert of 30 nor the unsent insert of 31 left a row.
  EXPECT_EQ(db.Scalar("SELECT count(*) FROM dbo.tw_test_db WHERE iid IN (30, 31)"), "0");
  // The connections serve again.
  for (size_t i = 0; i < kForms; ++i) {
    DbStatement st(slots[i].dbc());
    // With the flag cleared and the lock released, each form succeeds on its own slot, including
    // the insert of 30, which SetUp removes before the next test.
    EXPECT_TRUE(DbOk(forms[i].run(st, slots[i].dbc()))) << forms[i].what << ": " << st.Diagnostic();
  }
}

TEST_F(DbTest, AStatementThatDoesNotFitIsNotBuilt) {
  char sql[32];
  EXPECT_TRUE(FormatSql(sql, sizeof sql, "SELECT %d", 1));
  // "SELECT * FROM t WHERE c='a value far too long to fit'" is well over 32 bytes. FormatSql then
  // returns false and leaves an empty string rather than a cut statement.
  EXPECT_FALSE(FormatSql(sql, sizeof sql, "SELECT * FROM t WHERE c='%s'", "a value far too long to fit"));
  EXPECT_STREQ(sql, "");
  const unsigned char addr[4] = {192, 168, 1, 10};
  // Each byte becomes two upper-case hex digits: 192 is C0, 168 is A8, 1 is 01 and 10 is 0A.
  EXPECT_EQ(AddressLiteral(addr), "'\\xC0A8010A'::bytea");
}

}  // namespace
