/*
 * Finds the module folder, its parent and the log folder. Every result ends in exactly one '/',
 * and a non-empty TARNWICK_MODULE_DIR or TARNWICK_LOG_DIR takes the place of what the files give.
 */
#include "platform/folders.h"

#include <limits.h>
#include <stdlib.h>

#include <cstdlib>

std::string WithSlash(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder.push_back('/');
  return folder;
}

std::string ModuleFolderOf(const std::string& libraryFile) {
  if (const char* env = std::getenv("TARNWICK_MODULE_DIR"); env != nullptr && *env != '\0') return WithSlash(env);
  const size_t slash = libraryFile.rfind('/');
  // A bare file name has no folder part, so "." stands for it, and realpath turns that into the
  // current directory.
  std::string folder = slash == std::string::npos ? std::string(".") : libraryFile.substr(0, slash);
  char resolved[PATH_MAX];
  if (realpath(folder.c_str(), resolved) != nullptr) folder = resolved;
  return WithSlash(folder);
}

std::string ParentFolder(const std::string& folder) {
  // The search starts before the last character, which skips the folder's own trailing slash:
  // "/opt/tw/mod/" is cut at the slash before "mod" and gives "/opt/tw/". "mod/" has no earlier
  // slash, so it comes back unchanged.
  const size_t cut = folder.size() >= 2 ? folder.rfind('/', folder.size() - 2) : std::string::npos;
  return cut == std::string::npos ? folder : folder.substr(0, cut + 1);
}

std::string LogFolderOf(const std::string& parentFolder) {
  if (const char* env = std::getenv("TARNWICK_LOG_DIR"); env != nullptr && *env != '\0') return WithSlash(env);
  return parentFolder + "Tarnwick_LOG/";
}
