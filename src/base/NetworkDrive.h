#pragma once

#include <QString>

// Drive letters mapped to network shares (Windows). Elsewhere a network
// folder is one the system has mounted: a drive is never a letter there, and
// nothing is connected or cancelled.
namespace networkdrive {

// "Z:" for a drive letter written "Z:", "z:/" or "Z:\"; empty for anything
// else (a mount point, a folder).
QString Letter(const QString& drive);

// "\\server\share\..." or "//server/share/...".
bool IsUnc(const QString& path);

// folder, on a drive connected to remote, named through remote instead:
// ("\\srv\share", "Z:/records") gives "\\srv\share\records". Empty when
// folder is not on a drive letter.
QString OnRemote(const QString& remote, const QString& folder);

// The share a drive letter is connected to; empty when it is not a network
// drive.
QString RemoteName(const QString& letter);

// Connects letter to remote, remembered in the user profile. True only when
// this call made the connection: a letter already connected is left alone.
bool Connect(const QString& letter, const QString& remote);

// Cancels letter's connection, in the user profile too, even with files
// still open on it.
void Disconnect(const QString& letter);

} // namespace networkdrive
