#pragma once

#include "platform/PlatformTypes.h"

#include <QString>

// The tokens that tie a history entry to one boot, login, process, application and display, so
// that numbers the system hands out again (window, process and display numbers) are not taken
// for the source they once named.

/// "BOOT/SESSION": the boot id and the login session of this process, read once per installed
/// platform (so once per run of the application); "" when either cannot be read.
QString LoginToken();

/// "SECONDS:MICROSECONDS" of the process's start since boot, which a later process with the same
/// id does not share; "" for an id of 0 or less, or when the start cannot be read.
QString ProcessToken(ProcessID pid);

/// The file the process runs, with links resolved; "" when there is none or it cannot be read.
QString ApplicationPath(ProcessID pid);

/// The display's UUID in upper-case text (the `uuid` that --list-sources prints); "" when the
/// window server gives none.
QString DisplayUUID(DisplayID display);
