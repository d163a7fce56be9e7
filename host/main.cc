// tarnwick-host: the web server that loads Tarnwick.so and serves it at /cgi-bin/Tarnwick.dll.
//
//   tarnwick-host --listen 127.0.0.1:8080 --extension PATH/Tarnwick.so [--threads N [--workers N]]
//                 [--per-address-limit N] [--idle-timeout SECONDS] [--connection-limit N]
//                 [--max-body-bytes N] [--body-budget-bytes N]
//
// It loads the library, calls GetFilterVersion and GetExtensionVersion, prints one line when it is
// ready and then serves every request of /cgi-bin/Tarnwick.dll through HttpExtensionProc, with the
// whole request body read first. On SIGTERM or SIGINT (however they were set when it started) it lets
// the requests in flight finish and answer (at most 8 s; requests that begin meanwhile, on open
// connections or new ones, are answered 503 and stored nothing), calls TerminateExtension (which cuts
// the extension's calls to other servers and cancels its database statements that are still
// waiting), gives the requests so cut a second to answer, ends every connection, stops the daemon,
// unloads the library (so that its teardown runs) and exits 0. Requests still running a second after
// the cut (a database that answers nothing) are given up on: the host names their number on standard
// error and exits 3 at once, without unloading the library under them; whatever else holds a stop
// meets the same end 12 s after the signal.
//
// Threads: one thread per connection by default (the extension's handlers block on the database);
// --threads N serves from a pool of N threads instead. In pool mode those threads wait on the sockets
// and run only the requests that wait on nothing (the about page, DoBarCode): every other runs on one
// of --workers N request workers (50 by default, one for each of the database pool's slots), its
// connection suspended meanwhile, so a request that waits (a carrier call, a database lock) holds one
// worker and never the connections of the others. A request that finds every worker busy waits in a
// queue of 16 requests per worker; past that it is answered 503 and stores nothing. Both modes wait
// on their sockets with poll or epoll,
// so any number of connections the system allows is served (the open-file limit is raised to its
// hard limit at start). One address holds at most --per-address-limit connections (256), a
// connection idle for --idle-timeout seconds (120) is closed.
//
// Bodies: a request declaring more than --max-body-bytes (16 MB) is answered 413 before its body is
// read; the bodies held at once may declare --body-budget-bytes in all (256 MB), past which a new
// request with a body is answered 503.
//
// Framing: a request target past 8 KB or 128 query parameters is answered 414, header lines past
// 8 KB or 64 lines 431 (what a connection's memory cannot hold at all gets libmicrohttpd's own 414 or
// 431), a transfer coding other than chunked 501, two different Content-Length values or one beside
// a transfer coding 400; each at once, and the connection is closed after it. The options are parsed
// by host/options.cc.

#include <arpa/inet.h>
#include <dlfcn.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <signal.h>
#include <strings.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "host/connections.h"
#include "host/options.h"
#include "host/panic.h"
#include "host/workers.h"
#include "platform/isapi.h"

namespace {

constexpr char kExtensionPath[] = "/cgi-bin/Tarnwick.dll";
// A connection's memory, libmicrohttpd's own default. It holds the request line and header lines as
// they came, 64 bytes for each query parameter and header line, and the reply's header block; after
// each request libmicrohttpd clears all of it, so every connection that served a request keeps all of
// it in use. The request limits (host/options.h) keep the largest request they let through within it.
constexpr size_t kConnectionMemoryBytes = 32 * 1024;
// On SIGTERM the requests in flight have this long to finish.
constexpr int kDrainMilliseconds = 8000;
// After the drain, requests whose calls to other servers were cut have this long to answer.
constexpr int kCutAnswerMilliseconds = 1000;
// Pool mode: the requests that may wait for a worker, for each worker.
constexpr size_t kQueuedPerWorker = 16;
// After the workers have ended, the connections they resumed have this long to be taken back by the
// polling threads before the daemon stops.
constexpr int kResumeMilliseconds = 1000;
// Then every connection is ended; their threads have this long to close them.
constexpr int kCloseMilliseconds = 1000;
// From the signal, the longest a stop takes: whatever still holds it then is given up on.
constexpr int kStopBoundMilliseconds = 12000;
// The exit status of a stop that gave up on something still running (a clean stop exits 0).
constexpr int kGaveUpStatus = 3;

HostOptions g_options;
// Requests begun and not yet completed (their reply sent or their connection gone).
std::atomic<int64_t> g_inFlight{0};
// Requests inside the extension (HttpExtensionProc has not returned).
std::atomic<int64_t> g_inExtension{0};
// The bytes the bodies being held have declared.
std::atomic<uint64_t> g_bodyBytes{0};
// Set on SIGTERM: requests that begin from now on are refused.
std::atomic<bool> g_draining{false};
// Set once the drain is over: connections that come from now on are closed as they are accepted.
std::atomic<bool> g_closing{false};
// The connections libmicrohttpd holds open; the daemon is stopped only once there are none.
COpenConnections g_open;
// Pool mode's request workers (null with a thread per connection).
CWorkerPool* g_workers = nullptr;
// Connections suspended while their request is queued or runs on a worker; none may be left when the
// daemon stops.
std::atomic<int64_t> g_suspended{0};
// Set by whichever ends the stop first: the stop itself once it has unloaded the library, or a giving
// up (the stop's bound, or requests the cut did not end).
std::atomic<bool> g_stopEnded{false};

struct Extension {
  void* handle = nullptr;
  PFN_GetExtensionVersion getExtensionVersion = nullptr;
  PFN_HttpExtensionProc httpExtensionProc = nullptr;
  PFN_TerminateExtension terminateExtension = nullptr;
  PFN_GetFilterVersion getFilterVersion = nullptr;
  PFN_HttpFilterProc httpFilterProc = nullptr;
};

Extension g_ext;

// Where a request handed to a worker stands (pool mode).
enum class Work : uint8_t { kNone, kQueued, kDone, kRefused };

// One request as the host collects it.
//
// Pool mode: from the hand-over until the worker resumes the connection, the request and its
// connection belong to the worker alone. libmicrohttpd neither times out nor closes a suspended
// connection (it does not even see the client go), and the daemon is stopped only once every
// connection is resumed, so the worker may read the request's header values through `connection`.
// Its last touch is the resume; from then on the polling thread queues the reply, or completes the
// request of a client that has gone.
struct Request {
  std::string uri;          // the raw request target, query included
  std::string body;
  bool started = false;
  bool lengthKnown = false;
  bool tooLarge = false;
  bool counted = false;          // in g_inFlight
  uint64_t reservedBytes = 0;    // in g_bodyBytes
  uint64_t declaredLength = 0;
  MHD_Connection* connection = nullptr;
  // The reply.
  std::string status = "200 OK";
  std::string headers;
  std::string reply;
  std::string remoteAddr;
  std::string method;
  // Pool mode.
  std::atomic<Work> work{Work::kNone};  // set by the worker before it resumes the connection
  bool suspended = false;               // counted in g_suspended
  DWORD extensionRc = 0;                // what HttpExtensionProc returned
};

// Whether a request target is within the host's limits: its length and its query's parameters.
bool TargetFits(const char* uri) {
  const size_t length = std::strlen(uri);
  if (length > kMostRequestTargetBytes) return false;
  const char* query = std::strchr(uri, '?');
  if (query == nullptr) return true;
  return static_cast<size_t>(std::count(query, uri + length, '&')) + 1 <= kMostQueryParameters;
}

// Answers 414 on the connection's socket itself and ends the connection: the status goes out before
// libmicrohttpd reads the header lines that follow (beside a target this long they may not fit the
// connection's memory), and the socket is shut, so libmicrohttpd sees the end and closes it. Nothing
// else is written on the connection before (its previous reply is out) and the request is dropped
// after (OnRequest closes the connection).
void RefuseTarget(MHD_Connection* connection) {
  static const std::string kBody = "<html><body><h1>414 URI Too Long</h1></body></html>\r\n";
  static const std::string kReply = "HTTP/1.1 414 URI Too Long\r\nConnection: close\r\nContent-Type: text/html\r\n"
                                    "Content-Length: " + std::to_string(kBody.size()) + "\r\n\r\n" + kBody;
  const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
  if (info == nullptr) return;
  // A fresh reply of a few hundred bytes fits the socket's buffer: it never waits. A client that is
  // gone misses nothing.
  send(info->connect_fd, kReply.data(), kReply.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  shutdown(info->connect_fd, SHUT_RDWR);
}

void* OnUri(void*, const char* uri, MHD_Connection* connection) {
  if (uri != nullptr && !TargetFits(uri)) {
    // The query of a refused target is cut off in libmicrohttpd's own buffer (`uri` points into the
    // connection's memory, where the request line lies) before libmicrohttpd parses it, right after
    // this callback: parameters that do not fit would leave the connection in a state it mishandles
    // (it queues an error answer of its own, then reads on over it).
    if (char* query = std::strchr(const_cast<char*>(uri), '?'); query != nullptr) query[1] = '\0';
    RefuseTarget(connection);
    return nullptr;
  }
  auto* req = new Request;
  req->uri = uri != nullptr ? uri : "";
  req->connection = connection;
  return req;
}

void OnCompleted(void*, MHD_Connection*, void** conCls, MHD_RequestTerminationCode) {
  auto* req = static_cast<Request*>(*conCls);
  if (req != nullptr) {
    if (req->suspended) g_suspended.fetch_sub(1);
    if (req->reservedBytes > 0) g_bodyBytes.fetch_sub(req->reservedBytes);
    if (req->counted) g_inFlight.fetch_sub(1);
  }
  delete req;
  *conCls = nullptr;
}

void OnConnection(void*, MHD_Connection* connection, void** socketContext, MHD_ConnectionNotificationCode code) {
  const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
  if (code == MHD_CONNECTION_NOTIFY_STARTED) {
    if (info != nullptr) g_open.Add(info->connect_fd);
    return;
  }
  if (g_ext.httpFilterProc != nullptr) {
    HTTP_FILTER_CONTEXT fc{};
    fc.cbSize = sizeof fc;
    fc.ServerContext = socketContext;
    g_ext.httpFilterProc(&fc, SF_NOTIFY_END_OF_NET_SESSION, nullptr);
  }
  if (info != nullptr) g_open.Remove(info->connect_fd);
}

// Once the drain is over, a connection is closed as it is accepted (libmicrohttpd closes it before it
// makes a connection of it).
MHD_Result OnAccept(void*, const sockaddr*, socklen_t) { return g_closing.load() ? MHD_NO : MHD_YES; }

bool CopyVariable(const std::string& value, void* buffer, DWORD* size) {
  if (size == nullptr) return false;
  DWORD need = static_cast<DWORD>(value.size() + 1);
  if (buffer == nullptr || *size < need) {
    *size = need;
    return false;
  }
  std::memcpy(buffer, value.c_str(), need);
  *size = need;
  return true;
}

BOOL GetServerVariable(HCONN conn, const char* name, void* buffer, DWORD* size) {
  auto* req = static_cast<Request*>(conn);
  if (req == nullptr || name == nullptr) return FALSE;
  std::string value;
  if (std::strcmp(name, "REMOTE_ADDR") == 0 || std::strcmp(name, "REMOTE_HOST") == 0) {
    value = req->remoteAddr;
  } else if (std::strcmp(name, "REQUEST_METHOD") == 0) {
    value = req->method;
  } else if (std::strcmp(name, "QUERY_STRING") == 0) {
    size_t q = req->uri.find('?');
    value = q == std::string::npos ? "" : req->uri.substr(q + 1);
  } else if (std::strcmp(name, "URL") == 0 || std::strcmp(name, "SCRIPT_NAME") == 0) {
    value = kExtensionPath;
  } else if (std::strcmp(name, "CONTENT_LENGTH") == 0) {
    value = std::to_string(req->body.size());
  } else if (std::strcmp(name, "CONTENT_TYPE") == 0) {
    const char* v = MHD_lookup_connection_value(req->connection, MHD_HEADER_KIND, "Content-Type");
    value = v != nullptr ? v : "";
  } else if (std::strncmp(name, "HTTP_", 5) == 0) {
    std::string header = name + 5;
    for (char& c : header) c = c == '_' ? '-' : c;
    const char* v = MHD_lookup_connection_value(req->connection, MHD_HEADER_KIND, header.c_str());
    if (v == nullptr) return FALSE;
    value = v;
  } else {
    return FALSE;
  }
  return CopyVariable(value, buffer, size) ? TRUE : FALSE;
}

BOOL WriteClient(HCONN conn, const void* buffer, DWORD* bytes, DWORD) {
  auto* req = static_cast<Request*>(conn);
  if (req == nullptr || bytes == nullptr) return FALSE;
  if (*bytes > 0 && buffer != nullptr) req->reply.append(static_cast<const char*>(buffer), *bytes);
  return TRUE;
}

BOOL ReadClient(HCONN, void*, DWORD* size) {
  if (size != nullptr) *size = 0;
  return FALSE;
}

BOOL ServerSupportFunction(HCONN conn, DWORD request, void* buffer, DWORD*, DWORD*) {
  auto* req = static_cast<Request*>(conn);
  if (req == nullptr) return FALSE;
  if (request == HSE_REQ_SEND_RESPONSE_HEADER_EX && buffer != nullptr) {
    const auto* info = static_cast<const HSE_SEND_HEADER_EX_INFO*>(buffer);
    if (info->pszStatus != nullptr) req->status = info->pszStatus;
    if (info->pszHeader != nullptr) req->headers = info->pszHeader;
    return TRUE;
  }
  return FALSE;
}

void FreeBody(void* cls) { delete static_cast<std::string*>(cls); }

// Queues the reply; the body is handed to libmicrohttpd without a copy.
MHD_Result Queue(MHD_Connection* connection, unsigned status, std::string&& body, const std::string& headers) {
  auto* owned = new std::string(std::move(body));
  MHD_Response* response =
      MHD_create_response_from_buffer_with_free_callback_cls(owned->size(), owned->data(), &FreeBody, owned);
  if (response == nullptr) {
    delete owned;
    return MHD_NO;
  }
  // Header lines of the extension; the host computes Content-Length from the body itself.
  size_t pos = 0;
  while (pos < headers.size()) {
    size_t eol = headers.find('\n', pos);
    std::string line = headers.substr(pos, eol == std::string::npos ? std::string::npos : eol - pos);
    pos = eol == std::string::npos ? headers.size() : eol + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t colon = line.find(':');
    if (line.empty() || colon == std::string::npos) continue;
    std::string name = line.substr(0, colon);
    size_t v = colon + 1;
    while (v < line.size() && line[v] == ' ') ++v;
    if (strcasecmp(name.c_str(), "Content-Length") == 0) continue;
    MHD_add_response_header(response, name.c_str(), line.c_str() + v);
  }
  MHD_Result rc = MHD_queue_response(connection, status, response);
  MHD_destroy_response(response);
  return rc;
}

// A refusal of the host itself; with `close` the connection ends after it (a body not read stays
// unread).
MHD_Result QueueText(MHD_Connection* connection, unsigned status, const char* text, bool close = false) {
  return Queue(connection, status, std::string(text),
               close ? "Content-Type: text/html\r\nConnection: close\r\n" : "Content-Type: text/html\r\n");
}

std::string RemoteAddress(MHD_Connection* connection) {
  const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
  if (info == nullptr || info->client_addr == nullptr || info->client_addr->sa_family != AF_INET) return "";
  char text[INET_ADDRSTRLEN] = {0};
  const auto* in = reinterpret_cast<const sockaddr_in*>(info->client_addr);
  inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
  return text;
}

// Runs the extension on a whole request; the reply is collected in the request. Returns what
// HttpExtensionProc returned. REQUIRES: remoteAddr and method are set.
DWORD RunExtension(Request* req) {
  size_t q = req->uri.find('?');
  std::string query = q == std::string::npos ? "" : req->uri.substr(q + 1);
  std::string contentType;
  if (const char* ct = MHD_lookup_connection_value(req->connection, MHD_HEADER_KIND, "Content-Type")) {
    contentType = ct;
  }

  EXTENSION_CONTROL_BLOCK ecb{};
  ecb.cbSize = sizeof ecb;
  ecb.dwVersion = 0x00060000;
  ecb.ConnID = req;
  ecb.lpszMethod = req->method.c_str();
  ecb.lpszQueryString = query.c_str();
  ecb.lpszPathInfo = kExtensionPath;
  ecb.lpszPathTranslated = "";
  const bool isPost = req->method == "POST";
  ecb.cbTotalBytes = isPost && !req->lengthKnown ? kUnknownContentLength : static_cast<DWORD>(req->declaredLength);
  ecb.cbAvailable = static_cast<DWORD>(req->body.size());
  ecb.lpbData = reinterpret_cast<unsigned char*>(req->body.data());
  ecb.lpszContentType = contentType.c_str();
  ecb.GetServerVariable = GetServerVariable;
  ecb.WriteClient = WriteClient;
  ecb.ReadClient = ReadClient;
  ecb.ServerSupportFunction = ServerSupportFunction;
  g_inExtension.fetch_add(1);
  const DWORD rc = g_ext.httpExtensionProc(&ecb);
  g_inExtension.fetch_sub(1);
  return rc;
}

// Queues the reply the extension wrote (or the host's 500 when it failed without one).
MHD_Result QueueExtensionReply(MHD_Connection* connection, Request* req) {
  if (req->extensionRc == HSE_STATUS_ERROR && req->reply.empty()) {
    return QueueText(connection, MHD_HTTP_INTERNAL_SERVER_ERROR, "<html><body>Extension error</body></html>\r\n");
  }
  unsigned status = static_cast<unsigned>(std::atoi(req->status.c_str()));
  if (status < 100 || status > 599) status = 200;
  // While stopping, a connection ends after its reply.
  if (g_draining.load()) req->headers += "Connection: close\r\n";
  return Queue(connection, status, std::move(req->reply), req->headers);
}

constexpr char kStopping[] =
    "<html><body><h1>503 Service Unavailable</h1>The server is stopping.</body></html>\r\n";

// A worker's job: runs the request (unless the pool was closed before it came to it), then gives the
// connection back to libmicrohttpd, which calls OnRequest again for the reply. The resume is the
// job's last touch of the request: the polling thread may complete and free it at once.
void RunOnWorker(Request* req, bool run) {
  if (run) req->extensionRc = RunExtension(req);
  MHD_Connection* connection = req->connection;
  req->work.store(run ? Work::kDone : Work::kRefused, std::memory_order_release);
  MHD_resume_connection(connection);
}

// Pool mode, on a polling thread: the first time, the request goes to a worker with its connection
// suspended; when the worker has resumed it, the reply is queued. With every worker busy and the
// queue full the request is answered 503 (it stores nothing); once the pool is closed at a stop, as
// at a stop.
MHD_Result HandToWorker(MHD_Connection* connection, Request* req, const char* method) {
  if (req->suspended) {
    req->suspended = false;
    g_suspended.fetch_sub(1);
  }
  switch (req->work.load(std::memory_order_acquire)) {
    case Work::kDone:
      return QueueExtensionReply(connection, req);
    case Work::kRefused:
      return QueueText(connection, MHD_HTTP_SERVICE_UNAVAILABLE, kStopping, true);
    case Work::kQueued:
      return MHD_YES;  // not reached: the connection of a queued request is suspended
    case Work::kNone:
      break;
  }
  switch (g_workers->Reserve()) {
    case CWorkerPool::Place::kFull:
      return QueueText(connection, MHD_HTTP_SERVICE_UNAVAILABLE,
                       "<html><body><h1>503 Service Unavailable</h1>The server is busy.</body></html>\r\n");
    case CWorkerPool::Place::kClosed:
      return QueueText(connection, MHD_HTTP_SERVICE_UNAVAILABLE, kStopping, true);
    case CWorkerPool::Place::kTaken:
      break;
  }
  req->remoteAddr = RemoteAddress(connection);
  req->method = method;
  req->work.store(Work::kQueued, std::memory_order_relaxed);
  req->suspended = true;
  g_suspended.fetch_add(1);
  MHD_suspend_connection(connection);
  g_workers->Submit([req](bool run) { RunOnWorker(req, run); });
  return MHD_YES;
}

// Whether the extension answers the request without waiting on anything (the database, a carrier, a
// lock another request may hold): the about page (no command, nothing posted), which a load balancer
// polls, and the barcode door, which only draws. Pool mode runs these on the polling thread that read
// them, as a handing over to a worker and back would cost more than the request itself.
bool WaitsOnNothing(const Request& req) {
  const size_t q = req.uri.find('?');
  if (q == std::string::npos || q + 1 == req.uri.size()) return req.body.empty();
  static constexpr std::string_view kBarcodeCommand = "DoBarCode";
  const std::string_view query = std::string_view(req.uri).substr(q + 1);
  return query.substr(0, query.find('&')) == kBarcodeCommand;
}

// What the first call of a request learns from its header lines.
struct HeaderFraming {
  size_t bytes = 0;           // names and values, with ": " and the line end
  size_t lines = 0;
  bool otherCoding = false;   // a transfer coding other than one "chunked"
  bool lengthsDiffer = false;  // Content-Length lines with different values
  const char* length = nullptr;  // the first Content-Length value
  int codings = 0;               // Transfer-Encoding lines
};

MHD_Result ReadFraming(void* cls, MHD_ValueKind, const char* key, const char* value) {
  auto* framing = static_cast<HeaderFraming*>(cls);
  if (value == nullptr) value = "";
  framing->bytes += std::strlen(key) + std::strlen(value) + 4;
  ++framing->lines;
  if (strcasecmp(key, MHD_HTTP_HEADER_TRANSFER_ENCODING) == 0) {
    // libmicrohttpd reads a chunked body only for this one value (leading blanks dropped).
    if (++framing->codings > 1 || strcasecmp(value, "chunked") != 0) framing->otherCoding = true;
  } else if (strcasecmp(key, MHD_HTTP_HEADER_CONTENT_LENGTH) == 0) {
    if (framing->length == nullptr) {
      framing->length = value;
    } else if (std::strcmp(framing->length, value) != 0) {
      framing->lengthsDiffer = true;
    }
  }
  return MHD_YES;
}

MHD_Result OnRequest(void*, MHD_Connection* connection, const char* url, const char* method, const char*,
                     const char* uploadData, size_t* uploadSize, void** conCls) {
  auto* req = static_cast<Request*>(*conCls);
  if (req == nullptr) return MHD_NO;
  if (!req->started) {
    req->started = true;
    // Counted before the drain flag is read: the stopping thread sees either this request or the
    // request sees the flag.
    g_inFlight.fetch_add(1);
    req->counted = true;
    if (g_draining.load()) {
      return QueueText(connection, MHD_HTTP_SERVICE_UNAVAILABLE, kStopping, true);
    }
    // The framing the host serves: header lines within its limits, no transfer coding but chunked
    // (libmicrohttpd would read any other till the client closes), one body length. Each refusal
    // closes the connection, as the body's end is not known.
    HeaderFraming framing;
    MHD_get_connection_values(connection, MHD_HEADER_KIND, &ReadFraming, &framing);
    if (framing.bytes > kMostHeaderBytes || framing.lines > kMostHeaderLines) {
      return QueueText(connection, MHD_HTTP_REQUEST_HEADER_FIELDS_TOO_LARGE,
                       "<html><body><h1>431 Request Header Fields Too Large</h1></body></html>\r\n", true);
    }
    if (framing.otherCoding) {
      return QueueText(connection, MHD_HTTP_NOT_IMPLEMENTED,
                       "<html><body><h1>501 Not Implemented</h1></body></html>\r\n", true);
    }
    // A body length beside a transfer coding is one framing too many: a peer in front of the host
    // that reads the other one would see another request in the body.
    if (framing.lengthsDiffer || (framing.codings > 0 && framing.length != nullptr)) {
      return QueueText(connection, MHD_HTTP_BAD_REQUEST, "<html><body><h1>400 Bad Request</h1></body></html>\r\n",
                       true);
    }
    if (const char* length = framing.length; length != nullptr) {
      char* end = nullptr;
      errno = 0;
      unsigned long long n = std::strtoull(length, &end, 10);
      req->lengthKnown = errno == 0 && end != length;
      req->declaredLength = n;
      if (errno == ERANGE || n > g_options.maxBodyBytes) {
        // Refused before a byte of the body is read; the connection closes after the reply.
        return QueueText(connection, MHD_HTTP_CONTENT_TOO_LARGE,
                         "<html><body><h1>413 Request Entity Too Large</h1></body></html>\r\n", true);
      }
      if (req->lengthKnown && n > 0) {
        const uint64_t held = g_bodyBytes.fetch_add(n) + n;
        req->reservedBytes = n;
        if (held > g_options.bodyBudgetBytes) {
          return QueueText(connection, MHD_HTTP_SERVICE_UNAVAILABLE,
                           "<html><body><h1>503 Service Unavailable</h1>Too many request bodies at once."
                           "</body></html>\r\n",
                           true);
        }
        req->body.reserve(static_cast<size_t>(n));
      }
    }
    return MHD_YES;
  }
  if (*uploadSize > 0) {
    // A body without a length is not kept: the extension refuses such a request.
    if (req->lengthKnown && !req->tooLarge) {
      if (req->body.size() + *uploadSize > req->declaredLength) {
        req->tooLarge = true;  // more than it declared
      } else {
        req->body.append(uploadData, *uploadSize);
      }
    }
    *uploadSize = 0;
    return MHD_YES;
  }

  std::string path = url != nullptr ? url : "";
  if (strcasecmp(path.c_str(), kExtensionPath) != 0) {
    return QueueText(connection, MHD_HTTP_NOT_FOUND, "<html><body><h1>404 Not Found</h1></body></html>\r\n");
  }
  if (req->tooLarge) {
    return QueueText(connection, MHD_HTTP_CONTENT_TOO_LARGE,
                     "<html><body><h1>413 Request Entity Too Large</h1></body></html>\r\n");
  }
  if (g_ext.httpExtensionProc == nullptr) {
    return QueueText(connection, MHD_HTTP_SERVICE_UNAVAILABLE, "<html><body>No extension</body></html>\r\n");
  }

  if (g_workers != nullptr && !WaitsOnNothing(*req)) return HandToWorker(connection, req, method);
  req->remoteAddr = RemoteAddress(connection);
  req->method = method;
  req->extensionRc = RunExtension(req);
  return QueueExtensionReply(connection, req);
}

bool LoadExtension(const char* path) {
  g_ext.handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (g_ext.handle == nullptr) {
    std::fprintf(stderr, "tarnwick-host: cannot load %s: %s\n", path, dlerror());
    return false;
  }
  g_ext.getExtensionVersion = reinterpret_cast<PFN_GetExtensionVersion>(dlsym(g_ext.handle, "GetExtensionVersion"));
  g_ext.httpExtensionProc = reinterpret_cast<PFN_HttpExtensionProc>(dlsym(g_ext.handle, "HttpExtensionProc"));
  g_ext.terminateExtension = reinterpret_cast<PFN_TerminateExtension>(dlsym(g_ext.handle, "TerminateExtension"));
  g_ext.getFilterVersion = reinterpret_cast<PFN_GetFilterVersion>(dlsym(g_ext.handle, "GetFilterVersion"));
  g_ext.httpFilterProc = reinterpret_cast<PFN_HttpFilterProc>(dlsym(g_ext.handle, "HttpFilterProc"));
  if (g_ext.getExtensionVersion == nullptr || g_ext.httpExtensionProc == nullptr ||
      g_ext.terminateExtension == nullptr || g_ext.getFilterVersion == nullptr || g_ext.httpFilterProc == nullptr) {
    std::fprintf(stderr, "tarnwick-host: %s lacks the extension entry points\n", path);
    return false;
  }
  return true;
}

// Lets the host hold as many sockets as the system allows it.
void RaiseFileLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
}

int64_t NowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Gives up on what still runs: writes `line` on standard error and ends the process at once with
// kGaveUpStatus, unloading nothing (threads still run the library's code) and flushing nothing (a
// thread given up on may hold a stream's lock). Returns only when the stop has ended otherwise first.
void GiveUp(const char* line) {
  if (g_stopEnded.exchange(true)) return;
  (void)!write(STDERR_FILENO, line, std::strlen(line));
  _exit(kGaveUpStatus);
}

// The stop's bound, on a thread of its own from the signal on: at `deadline` the stop is given up on
// unless it has ended.
void BoundTheStop(int64_t deadline) {
  for (int64_t now = NowMs(); now < deadline; now = NowMs()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(deadline - now));
  }
  char line[200];
  std::snprintf(line, sizeof line,
                "tarnwick-host: the stop has not ended %d ms after the signal; giving up on %lld requests still "
                "running and exiting (status %d)\n",
                kStopBoundMilliseconds, static_cast<long long>(g_inExtension.load()), kGaveUpStatus);
  GiveUp(line);
}

}  // namespace

int main(int argc, char** argv) {
  std::string optionError;
  switch (ParseHostOptions(argc, argv, &g_options, &optionError)) {
    case ParseOutcome::kHelp:
      std::fputs(HostUsage().c_str(), stdout);
      return 0;
    case ParseOutcome::kRefused:
      std::fprintf(stderr, "tarnwick-host: %s\ntarnwick-host --help lists every option and its default\n",
                   optionError.c_str());
      return 2;
    case ParseOutcome::kRun:
      break;
  }
  const std::string& listen = g_options.listen;
  const std::string& extension = g_options.extension;
  const unsigned threads = g_options.threads;
  const unsigned workers = g_options.workers;
  sockaddr_in addr = g_options.listenAddress;
  RaiseFileLimit();

  // The signals are taken by sigwait below; every thread started from here on has them blocked. A
  // program started in the background by a shell inherits SIGINT ignored: the host sets what it
  // waits for itself.
  signal(SIGINT, SIG_DFL);
  signal(SIGTERM, SIG_DFL);
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  // A library that cannot be served is a wrong --extension, refused like every other wrong value.
  if (!LoadExtension(extension.c_str())) return 2;
  HTTP_FILTER_VERSION filterVersion{};
  filterVersion.dwServerFilterVersion = 0x00060000;
  if (!g_ext.getFilterVersion(&filterVersion)) {
    std::fprintf(stderr, "tarnwick-host: the extension did not start fully; requests that need the database "
                         "will be refused\n");
  }
  HSE_VERSION_INFO extensionVersion{};
  g_ext.getExtensionVersion(&extensionVersion);

  InstallPanicReport(HostLogFolder(extension));
  // poll or epoll, never select: sockets numbered 1024 and above are served like the others.
  unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_ITC;
  flags |= threads > 0 ? MHD_USE_EPOLL_INTERNAL_THREAD : (MHD_USE_THREAD_PER_CONNECTION | MHD_USE_POLL);
  MHD_Daemon* daemon = nullptr;
  // Pool mode: the polling threads hand every request of the extension to the workers.
  std::unique_ptr<CWorkerPool> pool;
  if (threads > 0) {
    flags |= MHD_ALLOW_SUSPEND_RESUME;
    pool = std::make_unique<CWorkerPool>(workers, workers * kQueuedPerWorker);
    g_workers = pool.get();
    daemon = MHD_start_daemon(
        flags, 0, &OnAccept, nullptr, &OnRequest, nullptr, MHD_OPTION_SOCK_ADDR, &addr, MHD_OPTION_URI_LOG_CALLBACK,
        &OnUri, nullptr, MHD_OPTION_NOTIFY_COMPLETED, &OnCompleted, nullptr, MHD_OPTION_NOTIFY_CONNECTION,
        &OnConnection, nullptr, MHD_OPTION_CONNECTION_LIMIT, g_options.connectionLimit,
        MHD_OPTION_PER_IP_CONNECTION_LIMIT, g_options.perAddressLimit, MHD_OPTION_CONNECTION_TIMEOUT,
        g_options.idleTimeoutSeconds, MHD_OPTION_LISTEN_BACKLOG_SIZE, 1024u, MHD_OPTION_THREAD_POOL_SIZE, threads,
        MHD_OPTION_CONNECTION_MEMORY_LIMIT, kConnectionMemoryBytes, MHD_OPTION_END);
  } else {
    daemon = MHD_start_daemon(
        flags, 0, &OnAccept, nullptr, &OnRequest, nullptr, MHD_OPTION_SOCK_ADDR, &addr, MHD_OPTION_URI_LOG_CALLBACK,
        &OnUri, nullptr, MHD_OPTION_NOTIFY_COMPLETED, &OnCompleted, nullptr, MHD_OPTION_NOTIFY_CONNECTION,
        &OnConnection, nullptr, MHD_OPTION_CONNECTION_LIMIT, g_options.connectionLimit,
        MHD_OPTION_PER_IP_CONNECTION_LIMIT, g_options.perAddressLimit, MHD_OPTION_CONNECTION_TIMEOUT,
        g_options.idleTimeoutSeconds, MHD_OPTION_LISTEN_BACKLOG_SIZE, 1024u, MHD_OPTION_CONNECTION_MEMORY_LIMIT,
        kConnectionMemoryBytes, MHD_OPTION_END);
  }
  if (daemon == nullptr) {
    g_workers = nullptr;
    pool.reset();
    const std::string why = WhyCannotListen(addr);
    if (why.empty()) {
      std::fprintf(stderr, "tarnwick-host: cannot listen on %s\n", listen.c_str());
    } else {
      std::fprintf(stderr, "tarnwick-host: cannot listen on %s: %s\n", listen.c_str(), why.c_str());
    }
    g_ext.terminateExtension(HSE_TERM_MUST_UNLOAD);
    dlclose(g_ext.handle);
    return 1;
  }
  std::printf("tarnwick-host: serving http://%s%s\n", listen.c_str(), kExtensionPath);
  std::fflush(stdout);

  int sig = 0;
  sigwait(&stopSignals, &sig);
  std::thread(BoundTheStop, NowMs() + kStopBoundMilliseconds).detach();
  // Requests that begin from now on, on open connections or new ones, are refused; those in flight
  // finish. (libmicrohttpd's own way to stop accepting races its polling threads, and one that loses
  // panics: the connections that come during the drain are answered instead.)
  g_draining.store(true);
  const int64_t deadline = NowMs() + kDrainMilliseconds;
  while (g_inFlight.load() > 0 && NowMs() < deadline) {
    usleep(10000);
  }
  if (g_inFlight.load() > 0) {
    std::fprintf(stderr, "tarnwick-host: %lld requests still running after %d ms; stopping anyway\n",
                 static_cast<long long>(g_inFlight.load()), kDrainMilliseconds);
  }
  // Requests still waiting for a worker are answered as at a stop, without running.
  if (pool) pool->Close();
  // The extension is told first, so that a request still waiting on a peer (a carrier call, a
  // database statement) is cut and answers (it has a second more to send its reply); only then are
  // the connection threads stopped and waited for.
  g_ext.terminateExtension(HSE_TERM_MUST_UNLOAD);
  const int64_t answerDeadline = NowMs() + kCutAnswerMilliseconds;
  while (g_inFlight.load() > 0 && NowMs() < answerDeadline) {
    usleep(10000);
  }
  // A request the cut did not end (a database or peer that answers nothing) would hold the stop for
  // as long as it waits, and the library cannot be unloaded under it. (A reply still on its way to a
  // slow client is cut below, with its connection.)
  if (const int64_t running = g_inExtension.load(); running > 0) {
    char line[200];
    std::snprintf(line, sizeof line,
                  "tarnwick-host: giving up on %lld requests still running %d ms after they were cut; exiting "
                  "(status %d) without unloading the extension\n",
                  static_cast<long long>(running), kCutAnswerMilliseconds, kGaveUpStatus);
    GiveUp(line);
  }
  if (pool) {
    // Every worker resumes its connection when its request ends; the daemon must not stop while one
    // is still suspended.
    pool->Join();
    const int64_t resumeDeadline = NowMs() + kResumeMilliseconds;
    while (g_suspended.load() > 0 && NowMs() < resumeDeadline) {
      usleep(10000);
    }
  }
  // The daemon must not stop while one of its threads still works on a connection: the connections
  // that come from now on are closed as they are accepted, and every open one is ended.
  g_closing.store(true);
  const int64_t closeDeadline = NowMs() + kCloseMilliseconds;
  // Done when two looks in a row find none: a connection accepted just before the flag was set is
  // known by the second.
  for (int emptyLooks = 0; emptyLooks < 2 && NowMs() < closeDeadline;) {
    emptyLooks = g_open.ShutAll() == 0 ? emptyLooks + 1 : 0;
    usleep(2000);
  }
  MHD_stop_daemon(daemon);
  g_ext.httpExtensionProc = nullptr;
  g_ext.httpFilterProc = nullptr;
  dlclose(g_ext.handle);
  // The stop's bound may have been reached meanwhile: then the process ends there.
  if (g_stopEnded.exchange(true)) {
    for (;;) pause();
  }
  std::printf("tarnwick-host: stopped\n");
  std::fflush(stdout);
  return 0;
}
