#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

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

// The share a UNC path lies on: "\\srv\share\records" gives
// "\\srv\share". Empty for anything else.
QString ShareOf(const QString& path);

// Connects letter to the share remote lies on (a drive letter names a share,
// not a folder in it), remembered in the user profile. True only when this
// call made the connection: a letter already connected is left alone.
bool Connect(const QString& letter, const QString& remote);

// The system's dialog that connects a drive letter to a share, owned by the
// window owner, pre-filled with remote and offering the shares used lately.
// The letter connected ("Z:"); empty when the user cancelled. Nothing where
// the system has no such dialog, or a share was connected without a letter:
// a folder picker stands in then.
std::optional<QString> ConnectionDialog(quintptr owner, const QString& remote);

// Cancels letter's connection, in the user profile too, even with files
// still open on it.
void Disconnect(const QString& letter);

} // namespace networkdrive
