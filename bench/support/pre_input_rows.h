#pragma once
// The rows that the signed "PreInputData" benchmarks read and the request that reads them: client
// 990101 with its key, and pre-input record 990101 (one shipment to the United States with three
// goods lines, a reply of about 1.8 KB). Header-only; each benchmark program that sends the request
// includes it.

#include <cstdio>
#include <ctime>
#include <string>

#include "tests/support/e2e.h"

namespace twbench {

inline constexpr int kPreInputClient = 990101;
inline constexpr int kPreInputRecord = 990101;
inline constexpr char kPreInputKey[] = "BenchKey0101";
inline constexpr char kPreInputTarget[] = "/cgi-bin/Tarnwick.dll?DoApp";

// PreparePreInputRows: gives the client its key and writes the record and its goods anew (whatever
// an earlier run left), then compacts both tables and refreshes their statistics. False, with the
// failed statement's diagnostic on standard error, when a statement fails.
inline bool PreparePreInputRows(twtest::TestDb& db) {
  const char* statements[] = {
      "INSERT INTO dbo.client_arc (icid, capikey) VALUES (990101, 'BenchKey0101') ON CONFLICT (icid) DO UPDATE SET "
      "capikey = EXCLUDED.capikey",
      "DELETE FROM dbo.rec_pre_input_goods WHERE iid = 990101",
      "DELETE FROM dbo.rec_pre_input WHERE iid = 990101",
      "INSERT INTO dbo.rec_pre_input (iid, icid, cemskind, cdes, fweight, famount, cunitname, caddr, ccity, "
      "cpostcode, ccountry, creceiver, cphone, cnum, csender, clwh, cgoods, iquantity, iprice, cmoney, idvalue, "
      "csunitname, csaddr, csphone, cscity, creserve, cgoodsa, cgcodea, fgcustom, fgcrate) VALUES (990101, 990101, "
      "'EMS', '美国', 2.35, 268, 'Acme Imports LLC', '1200 Market St, Suite 400', 'San Francisco', '94102', "
      "'United States', 'John Carter', '+1 415 555 0134', 'TWBENCH000001', '李明', '30*20*15', '丝绸围巾', 1, 8800, "
      "'USD', 17600, '深圳示例贸易有限公司', '深圳市南山区科技园南路 88 号', '0755-86001234', '深圳', 'R2026', "
      "'Silk scarf', '6214.40', 176, 0.13)",
      "INSERT INTO dbo.rec_pre_input_goods (iid, wpos, cgoods, iquantity, fprice, cgoodsa, cgcodea, fgcustom, fgcrate) "
      "VALUES (990101, 0, '丝绸围巾', 2, 38, 'Silk scarf', '6214.40', 76, 0.13), (990101, 1, '陶瓷茶杯', 4, 15.5, "
      "'Ceramic cup', '6912.00', 62, 0.1), (990101, 2, '竹制筷子', 5, 7.6, 'Bamboo chopsticks', '4419.90', 38, 0.08)",

      // Compact tables and fresh statistics, so that the plans do not depend on what other benchmarks
      // left behind (a goods table emptied by one is read whole instead of through its index).
      "VACUUM FULL ANALYZE dbo.rec_pre_input, dbo.rec_pre_input_goods",
  };
  for (const char* sql : statements) {
    if (!db.Exec(sql)) {
      std::fprintf(stderr, "cannot prepare the rows: %s\n", db.error().c_str());
      return false;
    }
  }
  return true;
}

// RemovePreInputRows: removes the record and its goods. The client's key stays: every run writes
// the same one.
inline void RemovePreInputRows(twtest::TestDb& db) {
  db.Exec("DELETE FROM dbo.rec_pre_input_goods WHERE iid = 990101");
  db.Exec("DELETE FROM dbo.rec_pre_input WHERE iid = 990101");
}

// SignedPreInputBody: the JSON body of a PreInputData request for the record, signed with the
// client's key and stamped now, so that it is accepted for the door's whole time window (two hours):
// one body serves a whole run.
inline std::string SignedPreInputBody() {
  const long long stamp = static_cast<long long>(std::time(nullptr)) * 1000;
  return "{\"RequestName\":\"PreInputData\",\"icID\":" + std::to_string(kPreInputClient) +
         ",\"TimeStamp\":" + std::to_string(stamp) + ",\"MD5\":\"" +
         twtest::RequestSignature(kPreInputClient, stamp, kPreInputKey) + "\",\"iID\":" +
         std::to_string(kPreInputRecord) + "}";
}

// IsPreInputReply: whether a reply body is the record with its goods list (and not a refusal code).
inline bool IsPreInputReply(const std::string& body) { return body.find("\"GoodsList\":[") != std::string::npos; }

}  // namespace twbench
