// The extension and filter objects: start-up, the parse map, shutdown.

#include "server/extension.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "carriers/carrier_clients.h"
#include "carriers/label_worker.h"
#include "core/config.h"
#include "core/db.h"
#include "core/numbering.h"
#include "core/pool.h"
#include "core/reply.h"
#include "platform/folders.h"
#include "platform/registry_store.h"
#include "pricing/zone_table.h"
#include "services/handlers.h"
#include "services/kind_aliases.h"

namespace {

// FindFolders refuses to start when the loaded library file has any other name.
constexpr char kModuleFileName[] = "Tarnwick.so";
constexpr char kFilterDescription[] = "Tarnwick Filter";
constexpr char kExtensionDescription[] = "Tarnwick Extension";
// How long the first SignalStop call waits before it sets g_bStopping.
constexpr uint32_t kStopGraceMs = 100;

// The notification flags of the filter: low priority, end of net session, both kinds of port.
constexpr DWORD kFilterPriorityMask = 0xC0000;
// GetFilterVersion clears the kFilterPriorityMask bits of the flags the base class gave and puts
// these flags in their place.
constexpr DWORD kFilterFlags = SF_NOTIFY_ORDER_LOW | SF_NOTIFY_END_OF_NET_SESSION | SF_NOTIFY_NONSECURE_PORT |
                               SF_NOTIFY_SECURE_PORT;

// Only writes to standard error; every caller then returns failure itself.
void StartupFailed(const char* what) { std::fprintf(stderr, "Tarnwick: start-up failed: %s\n", what); }

// The folders: the module folder (of the library file, unless TARNWICK_MODULE_DIR names another), its
// parent, and the log folder (TARNWICK_LOG_DIR, else the parent's Tarnwick_LOG/).
bool FindFolders() {
  Dl_info info{};
  // The address of a function inside this library lets dladdr report the path of the library file
  // that was loaded, whatever its folder.
  if (dladdr(reinterpret_cast<void*>(&FindFolders), &info) == 0 || info.dli_fname == nullptr) {
    StartupFailed("the library cannot find its own file");
    return false;
  }
  std::string file = info.dli_fname;
  size_t slash = file.rfind('/');
  // Only the part after the last '/' is compared with kModuleFileName.
  std::string name = slash == std::string::npos ? file : file.substr(slash + 1);
  if (name != kModuleFileName) {
    std::string why = "the library file is named " + name + ", not " + kModuleFileName;
    StartupFailed(why.c_str());
    return false;
  }
  // The parent and the log folder are both derived from the module folder, so TARNWICK_MODULE_DIR
  // moves all three unless TARNWICK_LOG_DIR names the log folder.
  ExtensionSettings.moduleFolder = ModuleFolderOf(file);
  ExtensionSettings.parentFolder = ParentFolder(ExtensionSettings.moduleFolder);
  ExtensionSettings.logFolder = LogFolderOf(ExtensionSettings.parentFolder);
  // The log folder is made when missing, so that the first entry has somewhere to go.
  ::mkdir(ExtensionSettings.logFolder.c_str(), 0755);
  return true;
}

// Only the first call, made while g_bStopping is still 0, waits kStopGraceMs before setting it.
// Every call sets the label worker's stop event, so a later call still wakes the worker.
void SignalStop() {
  if (g_bStopping.load() == 0) {
    tw::Sleep(kStopGraceMs);
    g_bStopping.store(1);
  }
  g_LabelWorkerStopEvent.SetEvent();
}

}  // namespace

// Does nothing; the start-up steps that call it have no other effect through it.
void StartupTrace(const char*) {}

// What happened to a database connection (lost, reopened): on standard error and in the day's
// "DATABASE" log.
void LogDatabaseEvent(const char* text) {
  // The line goes to standard error even while the log writer is disabled.
  std::fprintf(stderr, "Tarnwick: %s\n", text);
  WriteLog(text, "DATABASE");
}

// ---------------------------------------------------------------------------------------------------
// CTarnwickExtension

CTarnwickExtension::CTarnwickExtension() : CHttpServer('&') {}

// Logging is switched off before the stop is signalled, so nothing is logged after this point.
CTarnwickExtension::~CTarnwickExtension() {
  g_bLogEnabled.store(0);
  SignalStop();
}

// The map is built on the first call and kept in a function-local static, so every later call
// returns the same vector.
const std::vector<ParseMapEntry>& CTarnwickExtension::GetParseMap() const {
  using E = ParseMapEntry;
  // Converts a member function with the raw signature into the entry's stored command type.
  auto raw = [](const char* name, void (CTarnwickExtension::*fn)(CHttpServerContext*, char*, int)) {
    E e{name, E::kRaw};
    e.raw = static_cast<E::RawCommand>(fn);
    return e;
  };
  static const std::vector<ParseMapEntry> kParseMap = [&] {
    std::vector<ParseMapEntry> map;
    E barcode{"DoBarCode", E::kTyped};
    barcode.typed = static_cast<E::TypedCommand>(&CTarnwickExtension::DoBarCodeArgs);
    // Six parameters, each with its default, whose types "shhhhs" match DoBarCodeArgs: text at
    // index 0, four shorts at 1 to 4 (defaults 30, 1, 0 and 0), and text at index 5.
    barcode.paramDecl = "ccode= ih=30 iwz=1 idir=0 ntype=0 cmask=";
    barcode.paramTypes = "shhhhs";
    map.push_back(barcode);
    map.push_back(raw("DoPda", &CTarnwickExtension::DoPda));
    map.push_back(raw("DoChk", &CTarnwickExtension::DoChk));
    map.push_back(raw("DoApi", &CTarnwickExtension::DoApi));
    map.push_back(raw("WeChat", &CTarnwickExtension::WeChat));
    map.push_back(raw("PayWsj", &CTarnwickExtension::PayWsj));
    map.push_back(raw("DoApp", &CTarnwickExtension::DoApp));
    map.push_back(raw("Do", &CTarnwickExtension::Do));
    E about{"Default", E::kEmpty};
    about.empty = static_cast<E::EmptyCommand>(&CTarnwickExtension::Default);
    map.push_back(about);
    // The last entry has no name and is served by Default, like the "Default" entry above it.
    E fallback{nullptr, E::kEmpty};
    fallback.empty = static_cast<E::EmptyCommand>(&CTarnwickExtension::Default);
    map.push_back(fallback);
    return map;
  }();
  return kParseMap;
}

void CTarnwickExtension::DoBarCodeArgs(CHttpServerContext* pCtxt, const CHttpArgs& args) {
  // Turns the parsed arguments into DoBarCode's own parameters, by the index and type of each one.
  DoBarCode(pCtxt, args.Text(0), args.Short(1), args.Short(2), args.Short(3), args.Short(4), args.Text(5));
}

BOOL CTarnwickExtension::GetExtensionVersion(HSE_VERSION_INFO* pVer) {
  CHttpServer::GetExtensionVersion(pVer);
  if (pVer != nullptr) {
    std::snprintf(pVer->lpszExtensionDesc, sizeof pVer->lpszExtensionDesc, "%s", kExtensionDescription);
  }
  // The kind alias table, on a slot taken like any other user's (none when the pool did not open).
  {
    // The slot is released when the guard leaves this block, before the tables below are loaded.
    PoolSlotGuard slot;
    if (slot.ok()) LoadEmsKindAliases(slot.slot());
  }
  OpenNumberLock();
  g_PayWsjLock.SetEvent();
  g_TransBagLock.SetEvent();
  // Logging is enabled only after the aliases, the number lock and both events are set up.
  g_bLogEnabled.store(1);
  // The postcode zone and price tables.
  LoadZipChoiceTables();
  // Reports success even when the pool slot could not be had and no aliases were loaded.
  return TRUE;
}

BOOL CTarnwickExtension::TerminateExtension(DWORD) {
  // Only raises the stop flag; waking the label worker and closing the pool are left to SignalStop
  // and the filter's destructor.
  g_bStopping.store(1);
  return TRUE;
}

// ---------------------------------------------------------------------------------------------------
// CTarnwickFilter

BOOL CTarnwickFilter::GetFilterVersion(HTTP_FILTER_VERSION* pVer) {
  StartupTrace("GetFilterVersion");
  CHttpFilter::GetFilterVersion(pVer);
  if (pVer != nullptr) {
    // Keeps the base class's other flag bits and replaces only the priority bits.
    pVer->dwFlags = (pVer->dwFlags & ~kFilterPriorityMask) | kFilterFlags;
    std::snprintf(pVer->lpszFilterDesc, sizeof pVer->lpszFilterDesc, "%s", kFilterDescription);
  }
  // Each step below needs the one before it. The folders come first, and the registry login is
  // read before ConnectPool is given the data source, user and password. A failure prints its
  // reason and returns FALSE, and no later step runs.
  if (!FindFolders()) return FALSE;
  StartupTrace("registry login");
  if (!ReadRegistryLogin()) {
    std::string why = std::string("the registry key HKEY_LOCAL_MACHINE\\") + kLoginRegistryKey +
                      " or one of its values Item1, Item2, Item5 cannot be read from " + RegistryFilePath();
    StartupFailed(why.c_str());
    return FALSE;
  }
  StartupTrace("database connections");
  DbSetLog(&LogDatabaseEvent);
  // ConnectPool writes its reason for failing into this buffer, which is then printed.
  char why[1024];
  if (!ConnectPool(ExtensionSettings.dataSource.c_str(), ExtensionSettings.user.c_str(),
                   ExtensionSettings.password.c_str(), why, sizeof why)) {
    StartupFailed(why);
    return FALSE;
  }
  OpenPool();
  StartupTrace("configuration");
  theExtension.LoadConfiguration();
  // The stop event is cleared before the worker starts, so a stop signalled earlier does not end
  // it at once.
  g_LabelWorkerStopEvent.ResetEvent();
  StartLabelWorker();
  return TRUE;
}

// Takes no action of its own and passes the notification on to the next filter.
DWORD CTarnwickFilter::OnEndOfNetSession(HTTP_FILTER_CONTEXT*) { return SF_STATUS_REQ_NEXT_NOTIFICATION; }

CTarnwickFilter::~CTarnwickFilter() {
  // Signalled first, so the label worker sees the stop before StopLabelWorker waits for it.
  SignalStop();
  // The worker holds a slot: it ends before the connections close.
  StopLabelWorker();
  ClosePool();
  // The numbering rules and carrier clients are dropped only after the pool is closed.
  g_TransferNumberRules.clear();
  DeleteCarrierClients();
}
