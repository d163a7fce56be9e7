#pragma once
// The folders of the library as the system finds them: its module folder (where tarnwick.ini and the
// carrier settings files live), that folder's parent, and the log folder. The library finds them at
// start-up; the host finds the log folder the same way, for its own log.

#include <string>

// WithSlash: `folder` with one '/' at its end.
std::string WithSlash(std::string folder);

// ModuleFolderOf: the module folder of the library file `libraryFile`, with its trailing '/':
// TARNWICK_MODULE_DIR when set, else the file's own folder (its real path when it resolves).
std::string ModuleFolderOf(const std::string& libraryFile);

// ParentFolder: the parent of `folder` (which ends in '/'), with its trailing '/'; `folder` itself
// when it has none.
std::string ParentFolder(const std::string& folder);

// LogFolderOf: the log folder, with its trailing '/': TARNWICK_LOG_DIR when set, else Tarnwick_LOG/
// in `parentFolder` (the module folder's parent).
std::string LogFolderOf(const std::string& parentFolder);
