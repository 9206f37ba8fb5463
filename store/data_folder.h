#pragma once
// The per-user folder the outbox lives in, created user-only when missing.
//   Linux:   $XDG_STATE_HOME/marivane (an absolute XDG_STATE_HOME only), else ~/.local/state/marivane;
//            created 0700 (its missing parents too, as the XDG rules ask).
//   Windows: %LOCALAPPDATA%\Marivane (an absolute LOCALAPPDATA only), else the known folder
//            LocalAppData\Marivane; it inherits that folder's user-only access.
#include <string>

#include "base/result.h"

namespace marivane {

// The folder's path as UTF-8 (SQLite's file names are UTF-8 on both systems), after making it.
Result<std::string> make_data_folder();

// Creates the empty database file `path` readable and writable by the user only (Linux: 0600 at
// creation; SQLite gives its -wal and -shm files the database file's mode). An existing file is
// left as it is. Windows: nothing to do (the folder's inherited access applies).
Result<Unit> create_user_only_file(const std::string& path);

}  // namespace marivane
