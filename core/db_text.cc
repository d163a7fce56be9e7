#include "core/db_text.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "util/codepage.h"

namespace {

constexpr unsigned char kCp936Euro = 0x80;
constexpr char kServerEuro[] = "\xA2\xE3";  // GB18030's two bytes of U+20AC

// The index of the first byte of s[from..n) that is 0x80 or more, or NUL; n when there is none.
// Eight bytes at a time: most text is ASCII.
size_t NextNonAscii(const unsigned char* s, size_t n, size_t from) {
  constexpr uint64_t kHigh = 0x8080808080808080ull;
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  size_t i = from;
  while (i + 8 <= n) {
    uint64_t w;
    std::memcpy(&w, s + i, sizeof w);
    // A byte with its high bit set, or a zero byte ((w - 1) & ~w sets the high bit of the first).
    if (((w | ((w - kOnes) & ~w)) & kHigh) != 0) break;
    i += 8;
  }
  while (i < n && s[i] != 0 && s[i] < 0x80) ++i;
  return i;
}

// Whether the bytes A2 E3 stand anywhere in the text (as a character or not).
bool HasServerEuro(std::string_view text) {
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p + 1 < end) {
    const void* at = std::memchr(p, kServerEuro[0], static_cast<size_t>(end - 1 - p));
    if (at == nullptr) return false;
    p = static_cast<const char*>(at) + 1;
    if (*p == kServerEuro[1]) return true;
  }
  return false;
}

}  // namespace

DbTextCheck DbTextToServer(std::string_view text, std::string* out, char* state, std::string* message) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  bool translated = false;
  size_t copied = 0;  // the bytes of text already in *out
  char bytes[32];
  for (size_t i = NextNonAscii(s, n, 0); i < n; i = NextNonAscii(s, n, i)) {
    const unsigned char b = s[i];
    if (b == 0) break;  // the server never sees what follows a NUL
    if (b == kCp936Euro) {
      if (!translated) out->clear();
      translated = true;
      out->append(text.data() + copied, i - copied);
      out->append(kServerEuro, 2);
      copied = ++i;
      continue;
    }
    // Every other byte of 0x80 or more leads a pair, as the server's GBK reads it.
    if (i + 1 >= n || s[i + 1] == 0) {
      std::snprintf(state, 6, "22021");
      std::snprintf(bytes, sizeof bytes, "0x%02x", b);
      *message = std::string("invalid byte sequence for encoding \"GBK\": ") + bytes;
      return DbTextCheck::kRefused;
    }
    if (tw::UnitOfGbkPair(b, s[i + 1]) == 0) {
      std::snprintf(state, 6, "22P05");
      std::snprintf(bytes, sizeof bytes, "0x%02x 0x%02x", b, s[i + 1]);
      *message = std::string("character with byte sequence ") + bytes +
                 " in encoding \"GBK\" has no equivalent in encoding \"UTF8\"";
      return DbTextCheck::kRefused;
    }
    i += 2;
  }
  if (!translated) return DbTextCheck::kAsIs;
  out->append(text.data() + copied, n - copied);
  return DbTextCheck::kTranslated;
}

const char* DbSqlToServer(const char* sql, std::string* storage, char* state, std::string* message) {
  switch (DbTextToServer(sql, storage, state, message)) {
    case DbTextCheck::kAsIs:
      return sql;
    case DbTextCheck::kTranslated:
      return storage->c_str();
    case DbTextCheck::kRefused:
      break;
  }
  return nullptr;
}

bool DbTextFromServer(std::string_view text, std::string* out) {
  if (!HasServerEuro(text)) return false;
  // The bytes may stand across two characters ("...xx A2" "E3 yy..."): only a whole character counts.
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  std::string result;
  bool found = false;
  size_t copied = 0;
  for (size_t i = 0; i < n;) {
    const unsigned char b = s[i];
    if (b < 0x81 || b == 0xFF || i + 1 >= n) {
      ++i;
      continue;
    }
    if (b == 0xA2 && s[i + 1] == 0xE3) {
      result.append(text.data() + copied, i - copied);
      result.push_back(static_cast<char>(kCp936Euro));
      i += 2;
      copied = i;
      found = true;
      continue;
    }
    // GB18030 writes four bytes when the second is a digit, else two.
    i += (s[i + 1] >= 0x30 && s[i + 1] <= 0x39) ? 4 : 2;
  }
  if (!found) return false;
  result.append(text.data() + copied, n - copied);
  *out = std::move(result);
  return true;
}
