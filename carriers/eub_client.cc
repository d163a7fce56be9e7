// China Post EUB: the account settings, orders as XML and the label PDFs.

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "carriers/carrier_clients.h"
#include "carriers/http_client.h"
#include "carriers/internal/carrier_text.h"
#include "carriers/label_store.h"
#include "carriers/label_worker.h"
#include "core/config.h"
#include "core/pool.h"
#include "pricing/country.h"
#include "util/codepage.h"
#include "util/md5.h"
#include "util/text.h"

using namespace tw::carrier;

namespace {

constexpr char kOrderPath[] = "/partner/api/public/p/order/";
constexpr char kLabelPathFormat[] = "/partner/api/public/p/static/label/download/%s/%s.pdf";
constexpr char kOrderHeader[] =
    "POST %s HTTP/1.1\r\nAccept: */*\r\nAccept-Language: zh-cn\r\nAccept-Encoding: gzip, deflate\r\nHost: %s:%d\r\n"
    "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)\r\nversion: %s\r\nauthenticate: %s\r\n"
    "Content-Length: %zu\r\nContent-Type: text/xml; charset=utf-8\r\nCache-Control: no-cache\r\nConnection: "
    "Close\r\n\r\n";
constexpr size_t kReplyHeaderOffset = 100000;  // the reply header lies this far into the work buffer
constexpr size_t kDescriptionMax = 254;
constexpr char kReturnBlock[] =
    "<retreat>\r\n<name></name>\r\n<postcode>3043</postcode>\r\n<phone></phone>\r\n<mobile></mobile>\r\n"
    "<country>AUSTRALIA</country>\r\n<province>VIC</province>\r\n<city>Tullamarine</city>\r\n<county></county>\r\n"
    "<street>StarTrack International,38 Annandale Road</street>\r\n</retreat>\r\n";

// Fills the fields of one address from the text between the two markers; when the block is
// missing, every field keeps its old value.
void ReadAddress(const char* text, const char* start, const char* end, EubAddress& a) {
  std::string block;
  if (!SettingsBlock(text, start, end, block)) return;
  const char* b = block.c_str();
  Setting("姓名=", b, a.name, 1, 31);
  Setting("公司=", b, a.company, 0, 126);
  Setting("邮编=", b, a.postcode, 1, 15);
  Setting("电话=", b, a.phone, 1, 31);
  Setting("手机=", b, a.mobile, 1, 31);
  Setting("国家=", b, a.country, 1, 15);
  Setting("省份代码=", b, a.province, 1, 15);
  Setting("城市代码=", b, a.city, 1, 15);
  Setting("区县代码=", b, a.county, 1, 15);
  Setting("街道=", b, a.street, 1, 126);
  Setting("电子邮箱=", b, a.email, 1, 63);
}

// Stores the code and the message (cut to the message buffer) in the order and returns 0, so each
// refusal in CreateOrder is a single return; server failures use code 0 and carry the reason in
// the message.
int Refuse(EubOrder& order, int code, const char* message) {
  order.result = code;
  std::snprintf(order.message, sizeof order.message, "%s", message);
  return 0;
}

// The trim works in place on the bytes, so the string's length is taken again up to the first NUL
// it leaves.
std::string Trimmed(const std::string& s) {
  std::string t = s;
  tw::TrimBlanksGbk(t.data());
  t.resize(std::strlen(t.c_str()));
  return t;
}

// The receiver's address as street and county: split at its first line break, else at its last
// blank, else in its middle (never inside a two-byte character).
void SplitAddress(const std::string& address, std::string& street, std::string& county) {
  // Carriage returns are dropped first, so a CR LF break counts as one line break. Example: "12
  // Main St Springfield" has no line break, so it splits at its last blank into street "12 Main
  // St" and county "Springfield".
  std::string a;
  for (char c : address) {
    if (c != '\r') a += c;
  }
  a = Trimmed(a);
  size_t at = a.find('\n');
  size_t skip = 1;
  if (at == std::string::npos) at = a.rfind(' ');
  if (at == std::string::npos) {
    // No line break and no blank: the split point is the GBK-safe prefix of about half the text,
    // and no separator byte is skipped.
    at = tw::GbkPrefixLength(a.c_str(), a.size(), a.size() / 2);
    skip = 0;
  }
  street = a.substr(0, at);
  // When the split point is the last byte, the county is empty rather than read past the end.
  county = at + skip <= a.size() ? a.substr(at + skip) : "";
  for (std::string* s : {&street, &county}) {
    for (char& c : *s) {
      if (c == '\n') c = ' ';
    }
    *s = Trimmed(*s);
  }
}

// Drops every blank and puts a hyphen after the third character unless one is there: "100 0001"
// becomes "100-0001".
std::string JapanesePostcode(const char* postcode) {
  std::string p;
  for (const char* c = postcode; *c != '\0'; ++c) {
    if (*c != ' ') p += *c;
  }
  if (p.size() > 3 && p[3] != '-') p.insert(3, "-");
  return p;
}

// Two destinations map to fixed English names; any other uses its country code when one is found,
// else the order's own country in capitals.
std::string ReceiverCountry(const EubOrder& order) {
  const std::string destination = order.destination;
  if (destination == "美国") return "UNITED STATES OF AMERICA";
  if (destination == "澳大利亚") return "AUSTRALIA";
  const char* code = CountryCodeOf(order.destination);
  if (code != nullptr && code[0] != '\0') return code;
  return UpperAscii(order.country);
}

// Country and company are passed apart from the address: the sender block uses "CN" with the
// pickup company, the collect block the pickup's own country.
void AddressElements(std::string& xml, const EubAddress& a, const char* country, const char* company) {
  Element(xml, "name", a.name);
  Element(xml, "postcode", a.postcode);
  Element(xml, "phone", a.phone);
  Element(xml, "mobile", a.mobile);
  Element(xml, "country", country);
  Element(xml, "province", a.province);
  Element(xml, "city", a.city);
  Element(xml, "county", a.county);
  Element(xml, "company", company);
  Element(xml, "street", a.street);
  Element(xml, "email", a.email);
}

// Local time as year-month-day, 'T', hours:minutes:seconds; used for the order's start date and
// for an end date ten days later.
std::string TimeText(time_t t) {
  tm local{};
  localtime_r(&t, &local);
  char out[32];
  std::strftime(out, sizeof out, "%Y-%m-%dT%H:%M:%S", &local);
  return out;
}

}  // namespace

// Returns 0 for no text or no kinds block; settings read before the kinds block stay set either
// way.
int CEubClient::LoadSettings(unsigned n, const char* text) {
  if (text == nullptr) return 0;
  accountNumber = n;
  Setting("公司名称=", text, company, 2, 254);
  Setting("大客户代码=", text, customerCode, 1, 62);
  Setting("服务器=", text, host, 4, 60);
  Setting("密钥=", text, key, 1, 60);
  Setting("接口版本=", text, version, 3, 60);
  Setting("标签纸张=", text, labelPaper, 2, 7);
  // Only "01" remains of these three paper codes as an account default, so the print code fallback
  // below never sends "00" or "03" from the settings.
  if (std::strcmp(labelPaper, "00") == 0 || std::strcmp(labelPaper, "03") == 0) std::strcpy(labelPaper, "01");
  Setting("退回类型=", text, returnType, 1, 30);
  if (returnType[0] == '\0') std::strcpy(returnType, "Returned");
  pickupType = GetSettingInt("揽收类型=", text, 0);
  if (pickupType > 1 || pickupType < 0) pickupType = 0;
  port = SettingPort("端口=", text, 80);
  Setting("标签服务器=", text, labelHost, 4, 60);
  // No label server given: labels are fetched from the order server's host.
  if (labelHost[0] == '\0') std::memcpy(labelHost, host, sizeof labelHost);
  labelPort = SettingPort("标签端口=", text, 80);
  // The gate is named "EUB n" in its log lines; a limit below 1 falls back to the gate's default.
  gate.Configure("EUB " + std::to_string(n), GetSettingInt("并发数=", text, kCarrierCallLimit));
  ReadAddress(text, "<揽收地址信息设定开始>", "<揽收地址信息设定结束>", pickup);
  ReadAddress(text, "<发件地址信息设定开始>", "<发件地址信息设定结束>", sender);
  std::string block;
  if (SettingsBlock(text, "<目的地与邮编前缀关联开始>", "<目的地与邮编前缀关联结束>", block)) {
    size_t at = 0;
    while (at < block.size()) {
      size_t eol = block.find('\n', at);
      std::string line = Trimmed(block.substr(at, eol == std::string::npos ? std::string::npos : eol - at));
      at = eol == std::string::npos ? block.size() : eol + 1;
      const size_t eq = line.find('=');
      // Each line splits at its first '='; lines without one, or starting with it, are skipped.
      if (eq != std::string::npos && eq > 0) postcodePrefixes.emplace_back(line.substr(0, eq), line.substr(eq + 1));
    }
  }
  if (!SettingsBlock(text, "<关联快递类别开始>", "<关联快递类别结束>", block)) return 0;
  kinds = ReadKinds(block, 1, true);
  return 1;
}

const CarrierKind* CEubClient::FindKind(const char* kind) const { return FindKindIn(kinds, kind); }

// Thirteen bytes: the first two and last two may be any byte from '0' to 'Z', the nine between
// must be digits, so "RR123456789CN" passes.
bool IsEubMailNumber(const char* text) {
  if (text == nullptr || std::strlen(text) != 13) return false;
  for (int i = 0; i < 13; ++i) {
    const char c = text[i];
    const bool letterPlace = i < 2 || i >= 11;
    if (letterPlace ? (c < '0' || c > 'Z') : (c < '0' || c > '9')) return false;
  }
  return true;
}

int CEubSession::CreateOrder(EubOrder& order) {
  order.result = 0;
  order.mailNumber[0] = '\0';
  order.message[0] = '\0';
  if (client_ == nullptr) return Refuse(order, 12, "类别不支持");
  const CEubClient& c = *client_;
  const CarrierKind* kind = c.FindKind(order.kind);
  if (kind == nullptr) return Refuse(order, 12, "类别不支持");
  // The first byte of the kind's code is sent as the operation type and picks the postcode rule,
  // whether a province is required and the weight cap.
  const char op = kind->code[0];
  // Type '2' checks the postcode against the destination; every other type only needs more than
  // three bytes.
  if (op == '2' ? IsPostcodeValidForCountry(order.postcode, order.destination) == 0 : std::strlen(order.postcode) <= 3) {
    return Refuse(order, 3, "收件邮编错");
  }
  const std::string receiverCountry = Trimmed(CleanField(order.country));
  if (receiverCountry.empty()) return Refuse(order, 3, "收件国家空");
  const std::string province = Trimmed(CleanField(order.province));
  if (op == '0' && province.empty()) return Refuse(order, 3, "收件省州空");
  const std::string city = Trimmed(CleanField(order.city));
  if (city.empty()) return Refuse(order, 3, "收件城市空");
  const std::string address = CleanField(order.address);
  // Only the trimmed copy is tested; the untrimmed text goes to SplitAddress, which trims it
  // itself.
  if (Trimmed(address).empty()) return Refuse(order, 4, "收件地址空");
  std::string name = Trimmed(CleanField(order.receiver));
  if (name.empty()) name = Trimmed(CleanField(order.receiver2));
  if (name.empty()) return Refuse(order, 5, "收件人空");
  // The larger of the two weights is sent.
  double weight = order.weight > order.weight2 ? order.weight : order.weight2;
  if (weight < 0.01) return Refuse(order, 6, "重量错");
  if (std::strlen(order.goods) <= 3) return Refuse(order, 14, "物品空或太短");
  // For type '0', a weight over 2 is sent as 1.9.
  if (op == '0' && weight > 2) weight = 1.9;

  // The order id: the shipment's own, else "KMWT" + account number + local time + counter.
  std::string orderId = order.orderId;
  if (orderId.size() < 4) {
    const time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    // The local offset in whole hours is added to the UTC seconds, so the id carries local time.
    const long offset = local.tm_gmtoff / 3600 * 3600;
    char id[48];
    // The shared counter gives three digits that wrap at 1000: account 2 with 1000 local seconds
    // and the counter's fifth call gives "KMWT21000005".
    std::snprintf(id, sizeof id, "KMWT%u%lld%03u", c.accountNumber, static_cast<long long>(now) + offset,
                  (c.orderCounter.fetch_add(1) + 1) % 1000);
    orderId = id;
  }
  Copy(order.sentOrderId, orderId);

  // At least one piece, so the per-piece weight never divides by zero.
  const int32_t pieces = order.pieces >= 1 ? order.pieces : 1;
  int length = 0, width = 0, height = 0;
  double volume = 0;
  if (tw::ParseDimensions(order.dimensions, &length, &width, &height) == 1 && height > 0) {
    // Volume weight is length × width × height / 6000: 30 × 20 × 10 gives 1.0.
    volume = static_cast<double>(length) * width * height / 6000.0;
  }
  // The larger of real and volume weight, rounded to a whole number when sent: 0.4 with 30×20×10
  // sends 1.
  const double volWeight = weight > volume ? weight : volume;
  const time_t now = time(nullptr);

  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<orders xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
      "\r\n<order>\r\n<orderid>\r\n" +
      XmlEscape(orderId) + "</orderid>\r\n";
  Element(xml, "operationtype", std::string(1, op));
  if (kind->product > '0') Element(xml, "producttype", std::string(1, kind->product));
  char number[64];
  // The record id as "X" and ten zero-padded digits: 42 becomes "X0000000042".
  std::snprintf(number, sizeof number, "X%010u", order.recordId);
  Element(xml, "customercode", number);
  Element(xml, "vipcode", c.customerCode);
  Element(xml, "clcttype", std::to_string(c.pickupType));
  xml += "<pod>false</pod>\r\n";
  Element(xml, "untread", c.returnType);
  std::snprintf(number, sizeof number, "%u", static_cast<unsigned>(std::lround(volWeight)));
  xml += std::string("<volweight>") + number + "</volweight>\r\n<startdate>" + TimeText(now) +
         "</startdate>\r\n<enddate>" + TimeText(now + 10 * 86400) + "</enddate>\r\n";
  const std::string printCode = order.printCode;
  // The shipment's print code is used only when it is "00", "01" or "03"; otherwise the account's
  // label paper.
  Element(xml, "printcode",
          printCode == "00" || printCode == "01" || printCode == "03" ? printCode : std::string(c.labelPaper));
  xml += "<sender>\r\n";
  AddressElements(xml, c.sender, "CN", c.pickup.company);
  xml += "</sender>\r\n<receiver>\r\n";
  Element(xml, "name", name);
  Element(xml, "postcode",
          std::strcmp(order.destination, "日本") == 0 ? JapanesePostcode(order.postcode) : std::string(order.postcode));
  Element(xml, "phone", CleanField(order.phone));
  Element(xml, "mobile", CleanField(order.mobile));
  Element(xml, "country", UpperAscii(ReceiverCountry(order)));
  Element(xml, "province", province);
  Element(xml, "city", city);
  std::string street, county;
  SplitAddress(address, street, county);
  Element(xml, "county", county);
  Element(xml, "street", street);
  xml += "</receiver>\r\n<collect>\r\n";
  AddressElements(xml, c.pickup, c.pickup.country, c.pickup.company);
  xml += "</collect>\r\n";
  // The same fixed return address goes with every order, between the collect block and the items.
  xml += kReturnBlock;
  xml += "<items>\r\n<item>\r\n";
  Element(xml, "cnname", CleanField(order.goods));
  Element(xml, "enname", UpperAscii(EnglishName(CleanField(order.goodsEn).c_str(), order.goods)));
  Element(xml, "count", std::to_string(order.quantity > 0 ? order.quantity : 0));
  // Weight per piece with three decimals: 1.9 over 2 pieces gives "0.950".
  std::snprintf(number, sizeof number, "%.3f", weight / pieces);
  xml += std::string("<weight>") + number + "</weight>\r\n";
  double declared = order.quantity * order.unitPrice;
  // A value that is not positive, NaN included, is sent as 10.00.
  if (!(declared > 0)) declared = 10.0;
  std::snprintf(number, sizeof number, "%.2f", declared);
  Element(xml, "delcarevalue", number);
  xml += "<origin>CN</origin>\r\n</item>\r\n</items>\r\n";
  Element(xml, "remark", CleanField(order.remark));
  xml += "</order>\r\n</orders>\r\n";

  // The XML declares UTF-8, so the GBK text is converted before sending, and Content-Length counts
  // the converted bytes.
  const std::string body = ToUtf8(xml);
  char header[1024];
  const int hn = std::snprintf(header, sizeof header, kOrderHeader, kOrderPath, c.host, c.port, c.version, c.key,
                               body.size());
  // The header is built here and passed as the prebuilt header, which HttpExecute sends unchanged
  // instead of building its own.
  if (hn < 0 || static_cast<size_t>(hn) >= sizeof header) return Refuse(order, 0, "邮政服务器断线!iRet:-900,sState:0");

  HttpRequest r;
  r.host = c.host;
  r.port = c.port;
  r.path = kOrderPath;
  r.body = body.c_str();
  r.prebuiltHeader = header;
  r.bAcceptEncoding = 1;
  r.connectTimeoutS = kConnectTimeoutS;
  r.sendTimeoutMs = kOrderTimeoutMs;
  r.recvTimeoutMs = kOrderTimeoutMs;
  UseSessionWork(r, slot_, kReplyHeaderOffset);
  // Every call goes through the account's gate, so a busy or open-breaker refusal shows up below
  // as iRet -130 or -131 in the message.
  const int n = c.gate.Execute(r);
  // An empty body counts as a failure as well as a negative result; the message carries the result
  // and the HTTP status.
  if (n < 1) {
    char message[128];
    std::snprintf(message, sizeof message, "邮政服务器断线!iRet:%d,sState:%d", n, r.status);
    return Refuse(order, 0, message);
  }
  // The n body bytes from where HttpExecute placed them, converted to GBK before they are
  // searched.
  const std::string reply = ToGbk(std::string(r.bodyStart, static_cast<size_t>(n)));
  const size_t error = reply.find(">error<");
  if (error != std::string::npos) {
    std::string description;
    const size_t d = reply.find("<description>", error);
    if (d != std::string::npos) {
      const size_t e = reply.find("</description>", d);
      // 13 is the length of "<description>"; a missing closing tag takes the rest of the reply.
      description = reply.substr(d + 13, e == std::string::npos ? std::string::npos : e - d - 13);
    }
    // Cut to at most 254 bytes without splitting a two-byte character.
    description.resize(tw::GbkPrefixLength(description.c_str(), description.size(), kDescriptionMax));
    if (description.empty()) description = "邮政服务器异常!";
    return Refuse(order, 0, description.c_str());
  }
  const size_t m = reply.find("<mailnum>");
  if (m == std::string::npos) return Refuse(order, 0, "邮政服务器异常!");
  const size_t e = reply.find('<', m + 9);
  // 9 is the length of "<mailnum>"; the number runs to the next tag and must pass IsEubMailNumber,
  // else the reply counts as faulty.
  const std::string mail = Trimmed(reply.substr(m + 9, e == std::string::npos ? std::string::npos : e - m - 9));
  if (!IsEubMailNumber(mail.c_str())) return Refuse(order, 0, "邮政服务器异常!");
  Copy(order.mailNumber, mail);

  // The label placeholder and its job; the job goes also when the row could not be made (the
  // label is then stored in a new row).
  const int id = CreateLabelPlaceholder(slot_, 0, std::to_string(order.recordId).c_str(), c.key, nullptr,
                                        mail.c_str(), time(nullptr));
  LabelJob job;
  job.kind = 0;
  job.id = id > 0 ? id : 0;
  Copy(job.account, c.key);
  Copy(job.mailNumber, mail);
  PushLabelJob(job);
  // The order is created either way; result holds the placeholder's id only when that row was
  // made, else stays 0.
  if (id > 0) order.result = id;
  return 1;
}

int CEubSession::PrintLabel(LabelJob& job) {
  if (client_ == nullptr || job.account[0] == '\0') return -1;
  // The label's path uses the MD5 hex of the account key followed by the mail number, then the
  // mail number itself.
  const std::string signed_ = std::string(job.account) + job.mailNumber;
  char md5[tw::kMd5HexSize];
  tw::MD5Hex(signed_.data(), signed_.size(), md5);
  char path[256];
  std::snprintf(path, sizeof path, kLabelPathFormat, md5, job.mailNumber);
  const char* body = nullptr;
  // The fetch uses the same gate as the orders, so a stalled label server counts against the
  // account's limit and its own breaker; any negative result is returned unchanged.
  const int n = FetchLabel(slot_, client_->gate, client_->labelHost, client_->labelPort, path, false, &body);
  if (n < 0) return n;
  labelBody = body;
  const int saved = SaveLabel(job.id, job.mailNumber, body, n, job.account, "");
  // A row that was updated reports 1; any other save result is passed through.
  return saved == kLabelRowUpdated ? 1 : saved;
}

int CEubSession::SaveLabel(int32_t id, const char* mailNumber, const char* data, int32_t length, const char* account,
                           const char* reference) {
  const int rc = SaveLabelRow(slot_, 0, id, mailNumber, data, length, account, reference, mailNumber);
  // The stored length is kept for any result except a failed database write.
  if (rc != kLabelDbFailed) labelLength = length;
  return rc;
}
