// The text of the database connection: code page 936 on our side, GB18030 on the wire. The euro sign
// (0x80) travels as A2 E3 and comes back as 0x80; every sequence code page 936 does not assign is
// refused with the words the server's GBK used; everything else passes untouched.

#include "core/db_text.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <string>

namespace {

// sent is checked only for kTranslated, and state and message only for kRefused; kAsIs means the
// text can go to the server unchanged.
struct ToServerRow {
  const char* why;
  std::string text;
  DbTextCheck check;
  std::string sent;     // kTranslated: what goes to the server
  const char* state;    // kRefused
  const char* message;  // kRefused
};

TEST(DbTextTest, ToServerTranslatesTheEuroSignAndRefusesWhatCodePage936Lacks) {
  // Worked cases: in 81 80 80, the first 0x80 is the trail of the pair 81 80, so only the last
  // byte becomes A2 E3. A refusal's message names the two bytes starting at the offending lead.
  // The scan stops at the first NUL, so bytes after it are never looked at, but a lead byte right
  // before a NUL is an incomplete sequence (22021).
  const ToServerRow rows[] = {
      {"empty", "", DbTextCheck::kAsIs, "", "", ""},
      {"ASCII", "SELECT 'plain text, longer than eight bytes'", DbTextCheck::kAsIs, "", "", ""},
      {"GBK pairs (中文, 丂 = 81 40, 亐 = 81 80)", "\xD6\xD0\xCE\xC4\x81\x40\x81\x80", DbTextCheck::kAsIs, "", "",
       ""},
      {"the euro sign alone", "\x80", DbTextCheck::kTranslated, "\xA2\xE3", "", ""},
      {"after nine ASCII bytes (past the first eight-byte word)", "123456789\x80x", DbTextCheck::kTranslated,
       "123456789\xA2\xE3x", "", ""},
      {"between pairs, twice, before a quote", "\xD6\xD0\x80\xCE\xC4\x80'", DbTextCheck::kTranslated,
       "\xD6\xD0\xA2\xE3\xCE\xC4\xA2\xE3'", "", ""},
      {"0x80 as the trail byte of a pair is no euro sign", "\x81\x80\x80", DbTextCheck::kTranslated,
       "\x81\x80\xA2\xE3", "", ""},
      {"GB18030's own euro bytes are no code page 936 character", "x\xA2\xE3", DbTextCheck::kRefused, "", "22P05",
       "character with byte sequence 0xa2 0xe3 in encoding \"GBK\" has no equivalent in encoding \"UTF8\""},
      {"a four-byte GB18030 sequence", "\x81\x30\x81\x30", DbTextCheck::kRefused, "", "22P05",
       "character with byte sequence 0x81 0x30 in encoding \"GBK\" has no equivalent in encoding \"UTF8\""},
      {"a lead byte before a quote", "'\x81''", DbTextCheck::kRefused, "", "22P05",
       "character with byte sequence 0x81 0x27 in encoding \"GBK\" has no equivalent in encoding \"UTF8\""},
      {"0xFF", "\xFF\x41", DbTextCheck::kRefused, "", "22P05",
       "character with byte sequence 0xff 0x41 in encoding \"GBK\" has no equivalent in encoding \"UTF8\""},
      {"a lead byte at the end, after a euro sign", "\x80\x81", DbTextCheck::kRefused, "", "22021",
       "invalid byte sequence for encoding \"GBK\": 0x81"},
      {"a lead byte before a NUL", std::string("a\xB0\0b", 4), DbTextCheck::kRefused, "", "22021",
       "invalid byte sequence for encoding \"GBK\": 0xb0"},
      {"the server reads no further than a NUL", std::string("a\0\x80\x81", 4), DbTextCheck::kAsIs, "", "", ""},
  };
  for (const ToServerRow& row : rows) {
    SCOPED_TRACE(row.why);
    // out starts non-empty, so the equality on translation shows it is replaced, not appended to.
    std::string out = "left over";
    // Six bytes hold a five-character SQLSTATE and its terminator.
    char state[6] = "";
    std::string message;
    ASSERT_EQ(DbTextToServer(row.text, &out, state, &message), row.check);
    if (row.check == DbTextCheck::kTranslated) {
      EXPECT_EQ(out, row.sent);
    }
    if (row.check == DbTextCheck::kRefused) {
      EXPECT_STREQ(state, row.state);
      EXPECT_EQ(message, row.message);
    }
  }
}

// Every pair of code page 936 (lead 0x81..0xFE, any trail) is taken exactly when the C library's
// CP936 conversion, an independent table, assigns it, and never changed on the way.
TEST(DbTextTest, ToServerTakesExactlyThePairsTheCLibrarysCp936Assigns) {
  // The C library's iconv serves as the reference table; UTF-16LE is only a target that every
  // assigned pair can reach.
  iconv_t cd = iconv_open("UTF-16LE", "CP936");
  ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
  int taken = 0;
  for (int lead = 0x81; lead <= 0xFE; ++lead) {
    // Trail 0x00 is left out: a NUL ends the text as the server reads it, as the last ToServer row
    // shows.
    for (int trail = 0x01; trail <= 0xFF; ++trail) {
      char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
      char16_t unit[2];
      char* in = pair;
      size_t inLeft = 2;
      char* out = reinterpret_cast<char*>(unit);
      size_t outLeft = sizeof unit;
      // The converter is reset before each pair, so a failed pair cannot carry state into the
      // next.
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      // A pair counts as assigned only if the conversion succeeds and consumes both bytes;
      // converting just the lead would leave one byte.
      const bool assigned = iconv(cd, &in, &inLeft, &out, &outLeft) != static_cast<size_t>(-1) && inLeft == 0;
      std::string sent;
      char state[6] = "";
      std::string message;
      const DbTextCheck check = DbTextToServer(std::string_view(pair, 2), &sent, state, &message);
      ASSERT_EQ(check, assigned ? DbTextCheck::kAsIs : DbTextCheck::kRefused) << std::hex << lead << " " << trail;
      taken += assigned ? 1 : 0;
    }
  }
  iconv_close(cd);
  // The fixed count keeps the test from passing against an iconv that assigns nothing, where both
  // sides would refuse every pair alike.
  EXPECT_EQ(taken, 21791);
}

// A statement's text goes as the caller's own pointer unless it needed translating: the hot path
// copies nothing.
TEST(DbTextTest, SqlToServerSendsTheCallersTextUnlessTranslated) {
  const struct {
    const char* why;
    const char* sql;
    const char* sent;   // null: refused
    bool ownText;       // the caller's own pointer comes back
    const char* state;  // when refused
  } rows[] = {
      {"ASCII and GBK pairs", "SELECT '\xD6\xD0\xCE\xC4'", "SELECT '\xD6\xD0\xCE\xC4'", true, ""},
      {"the euro sign", "SELECT 'a\x80'", "SELECT 'a\xA2\xE3'", false, ""},
      {"a pair code page 936 lacks", "SELECT '\x81\x30'", nullptr, false, "22P05"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.why);
    std::string storage = "left over";
    char state[6] = "";
    std::string message;
    const char* sent = DbSqlToServer(row.sql, &storage, state, &message);
    if (row.sent == nullptr) {
      EXPECT_EQ(sent, nullptr);
      EXPECT_STREQ(state, row.state);
      EXPECT_FALSE(message.empty());
      continue;
    }
    ASSERT_NE(sent, nullptr);
    EXPECT_STREQ(sent, row.sent);
    // Comparing pointers, not text, shows whether the caller's string went out uncopied.
    EXPECT_EQ(sent == row.sql, row.ownText);
    if (!row.ownText) {
      // Translated text lives in storage, so the returned pointer stays valid only while storage
      // lives unchanged.
      EXPECT_EQ(sent, storage.c_str());
    }
  }
}

// Worked case: in C4 A2 E3 A1 the bytes A2 E3 appear, but they straddle the characters C4 A2 and
// E3 A1, so nothing changes. The scan walks whole characters from the start, four-byte ones
// included.
TEST(DbTextTest, FromServerTurnsWholeEuroCharactersBackIntoTheSingleByte) {
  const struct {
    const char* why;
    std::string text;
    bool found;
    std::string back;
  } rows[] = {
      {"empty", "", false, ""},
      {"ASCII and pairs", "ab\xD6\xD0\xCE\xC4", false, ""},
      {"the euro sign alone", "\xA2\xE3", true, "\x80"},
      {"after ASCII, twice", "a\xA2\xE3 b\xA2\xE3", true, "a\x80 b\x80"},
      {"the bytes across two characters (A2 trails C4, E3 leads E3 A1)", "\xC4\xA2\xE3\xA1", false, ""},
      {"across two characters and then whole", "\xC4\xA2\xA2\xE3", true, "\xC4\xA2\x80"},
      {"after a four-byte character", "\x81\x30\x81\x30\xA2\xE3", true, "\x81\x30\x81\x30\x80"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.why);
    std::string out = "untouched";
    ASSERT_EQ(DbTextFromServer(row.text, &out), row.found);
    // out is written only when a euro character was found; otherwise it keeps its old text.
    EXPECT_EQ(out, row.found ? row.back : std::string("untouched"));
  }
}

}  // namespace
