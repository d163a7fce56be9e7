/*
 * Fills a GoodsDefineRecord from a JSON request body in two steps. ReadGoodsDefineKeys reads the
 * identifying fields and returns a nonzero code when they are incomplete.
 * ReadGoodsDefineAttributes then reads everything else and, when no goods code was sent, builds
 * one from icid and cccode. It therefore needs ReadGoodsDefineKeys to have run first.
 */
#include "warehouse/internal/goods.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/result_codes.h"
#include "util/datetime.h"
#include "util/json.h"
#include "util/text.h"

namespace tw::warehouse {

namespace {

constexpr int kSideScale = 10000;
constexpr int32_t kQcMax = 100;
constexpr size_t kDefaultCodeClientCodeMax = 50;

// Caps max at N - 1, so a caller's limit can never let the string overrun the buffer or its
// terminator.
template <size_t N>
void ReadText(std::string_view body, const char* key, char (&out)[N], size_t max) {
  tw::JsonGetString(key, body, out, std::min(max, N - 1), tw::kJsonModeCodePage);
}

}  // namespace

int ReadGoodsDefineKeys(std::string_view body, GoodsDefineRecord& r, char account[31]) {
  r.icid = tw::JsonGetInt("icID", body, 0);
  tw::JsonGetString("cAccount", body, account, 30, tw::kJsonModeCodePage);
  ReadText(body, "cgCode", r.cgcode, 63);
  ReadText(body, "ccCode", r.cccode, 63);
  ReadText(body, "cgName", r.cname, 63);
  // Either code is enough, because ReadGoodsDefineAttributes can derive cgcode from cccode. The
  // code check runs before the name check.
  if (r.cgcode[0] == '\0' && r.cccode[0] == '\0') return MissingKeyCode(1);
  if (r.cname[0] == '\0') return MissingKeyCode(2);
  // The client is identified by a positive icID or, failing that, a non-empty account.
  if (r.icid <= 0 && account[0] == '\0') return kRcBadClientId;
  return 0;
}

void ReadGoodsDefineAttributes(std::string_view body, GoodsDefineRecord& r) {
  r.bshare = tw::JsonGetBool("bShare", body, 0);
  // Any nonzero type is normalized to 1.
  r.ntype = tw::JsonGetInt("nType", body, 0) != 0 ? 1 : 0;
  r.ilong = tw::ScaleToInt(tw::JsonGetDouble("fLong", body, 0), kSideScale);
  r.iwidth = tw::ScaleToInt(tw::JsonGetDouble("fWidth", body, 0), kSideScale);
  r.iheight = tw::ScaleToInt(tw::JsonGetDouble("fHeight", body, 0), kSideScale);
  // Keeps the low byte, then caps it at 100. For example, 300 & 0xFF is 44, which stays 44, while
  // 200 becomes 100.
  r.nqc = std::min<int32_t>(tw::JsonGetInt("nQC", body, 0) & 0xFF, kQcMax);
  r.iedays = tw::JsonGetInt("iEDays", body, 0);
  r.freedays = tw::JsonGetInt("iFreeDays", body, 0);
  r.fweight = tw::JsonGetDouble("fWeight", body, 0);
  r.iweightdiff = tw::JsonGetInt("iWeightDiff", body, 0);
  r.fwpu = tw::JsonGetDouble("fWPU", body, 0);
  ReadText(body, "cHSCode", r.chscode, 15);
  ReadText(body, "cGPCCode", r.cgpccode, 63);
  ReadText(body, "cKind", r.ckind, 30);
  ReadText(body, "cgNameE", r.cnamee, 254);
  ReadText(body, "cProducer", r.cproducer, 63);
  ReadText(body, "cColor", r.ccolor, 15);
  ReadText(body, "cSize", r.csize, 15);
  ReadText(body, "cBrand", r.cbrand, 15);
  ReadText(body, "cModel", r.cmodel, 63);
  ReadText(body, "cOrigin", r.corigin, 3);
  ReadText(body, "cUnit", r.cunit, 15);
  ReadText(body, "cMark", r.cmark, 15);
  ReadText(body, "cMemo", r.cmemo, 254);
  if (r.cgcode[0] == '\0') {
    // With icid 42 and cccode "AB", the code becomes "000042AB". A client code longer than 50
    // characters is copied alone, without the id prefix.
    if (std::strlen(r.cccode) <= kDefaultCodeClientCodeMax) {
      // The precision repeats the length checked above, so the compiler sees the code fits.
      std::snprintf(r.cgcode, sizeof r.cgcode, "%06u%.*s", static_cast<unsigned>(r.icid),
                    static_cast<int>(kDefaultCodeClientCodeMax), r.cccode);
    } else {
      tw::CopyTextLimited(r.cgcode, r.cccode, sizeof r.cgcode - 1);
    }
  }
}

}  // namespace tw::warehouse
