#pragma once
// The text of the database connection. Text inside the system is code page 936; the connections
// speak GB18030 (kDbClientEncoding), the one client encoding of PostgreSQL that holds the euro sign.
// The two share every character of code page 936, byte for byte, except one: code page 936 writes
// "€" (U+20AC) as the single byte 0x80, GB18030 as the two bytes A2 E3. PostgreSQL's own GBK takes
// 0x80 for the lead byte of a pair it does not know, so text holding "€" could not be stored at all.
//
// DbTextToServer turns 0x80 into A2 E3 on the way to the server and refuses, as the server's GBK did,
// every byte sequence that code page 936 does not assign (GB18030 would take many of them, and the
// pair A2 E3 itself, which would come back as "€"); DbTextFromServer turns A2 E3 back into 0x80.
// Text without those bytes passes untouched and is never copied.
//
// All functions are reentrant.

#include <string>
#include <string_view>

inline constexpr char kDbClientEncoding[] = "GB18030";

enum class DbTextCheck {
  kAsIs,        // the text goes to the server as it is
  kTranslated,  // the text goes as *out
  kRefused,     // the server would have refused the text: *state and *message say why
};

// DbTextToServer: checks the code-page 936 `text` (up to its first NUL, as the server reads it) and
// gives the form the connection sends. On kRefused, *state is the SQLSTATE ("22021" for a lead byte
// with no byte after it, "22P05" for a pair code page 936 does not assign) and *message the server's
// words for it ("character with byte sequence 0x81 0x30 in encoding \"GBK\" has no equivalent in
// encoding \"UTF8\""). REQUIRES: out, state (6 bytes) and message are not null.
[[nodiscard]] DbTextCheck DbTextToServer(std::string_view text, std::string* out, char* state, std::string* message);

// DbSqlToServer: the NUL-terminated statement text `sql` as the connection sends it: sql itself when
// it needs no translation (nothing is copied), else storage->c_str(). Null, with *state and *message
// as DbTextToServer gives them, when the server would refuse the text. REQUIRES: as DbTextToServer,
// and sql is not null.
[[nodiscard]] const char* DbSqlToServer(const char* sql, std::string* storage, char* state, std::string* message);

// DbTextFromServer: true when the GB18030 `text` the server sent holds the euro sign's two bytes as
// a character; *out then holds the text with each of them as the byte 0x80. False (out untouched)
// when the text is code page 936 as it stands.
[[nodiscard]] bool DbTextFromServer(std::string_view text, std::string* out);
