#include "NetworkDrive.h"

#include <QDir>

#ifdef Q_OS_WIN
#include <windows.h>
#include <winnetwk.h>
#endif

namespace networkdrive {

namespace {
// Both separators, whichever system reads the setting.
QString Slashed(QString path) {
    return path.replace(QLatin1Char('\\'), QLatin1Char('/'));
}
} // namespace

QString Letter(const QString& drive) {
    const QString d = drive.trimmed();
    if (d.size() < 2 || d.size() > 3 || !d[0].isLetter() || d[0].unicode() > 0x7f ||
        d[1] != QLatin1Char(':'))
        return {};
    if (d.size() == 3 && d[2] != QLatin1Char('/') && d[2] != QLatin1Char('\\')) return {};
    return d.left(1).toUpper() + QLatin1Char(':');
}

bool IsUnc(const QString& path) {
    const QString p = Slashed(path.trimmed());
    return p.size() > 2 && p.startsWith(QLatin1String("//")) && p[2] != QLatin1Char('/');
}

QString OnRemote(const QString& remote, const QString& folder) {
    const QString letter = Letter(folder.left(3));
    if (letter.isEmpty() || remote.trimmed().isEmpty()) return {};
    QString rest = Slashed(folder.mid(2));
    while (rest.startsWith(QLatin1Char('/'))) rest.remove(0, 1);
    QString base = Slashed(remote.trimmed());
    while (base.endsWith(QLatin1Char('/'))) base.chop(1);
    return QDir::toNativeSeparators(rest.isEmpty() ? base : base + QLatin1Char('/') + rest);
}

QString ShareOf(const QString& path) {
    if (!IsUnc(path)) return {};
    const QStringList parts = Slashed(path.trimmed()).mid(2).split(QLatin1Char('/'));
    if (parts.size() < 2 || parts[1].isEmpty()) return {};
    return QDir::toNativeSeparators(QStringLiteral("//") + parts[0] + QLatin1Char('/') + parts[1]);
}

#ifdef Q_OS_WIN

QString RemoteName(const QString& letter) {
    const QString local = Letter(letter);
    if (local.isEmpty()) return {};
    wchar_t name[1024];
    DWORD size = 1024;
    if (WNetGetConnectionW(reinterpret_cast<LPCWSTR>(local.utf16()), name, &size) != NO_ERROR)
        return {};
    return QString::fromWCharArray(name);
}

bool Connect(const QString& letter, const QString& remote) {
    QString local = Letter(letter);
    // Asking for a letter in use would still wait on the share.
    QString share = ShareOf(remote);
    if (local.isEmpty() || share.isEmpty() || !RemoteName(local).isEmpty()) return false;
    NETRESOURCEW resource{};
    resource.dwType = RESOURCETYPE_DISK;
    resource.lpLocalName = reinterpret_cast<LPWSTR>(local.data());
    resource.lpRemoteName = reinterpret_cast<LPWSTR>(share.data());
    return WNetAddConnection2W(&resource, nullptr, nullptr, CONNECT_UPDATE_PROFILE) == NO_ERROR;
}

std::optional<QString> ConnectionDialog(quintptr owner, const QString& remote) {
    QString share = QDir::toNativeSeparators(remote.trimmed());
    NETRESOURCEW resource{};
    resource.dwType = RESOURCETYPE_DISK;
    if (!share.isEmpty()) resource.lpRemoteName = reinterpret_cast<LPWSTR>(share.data());
    CONNECTDLGSTRUCTW dialog{};
    dialog.cbStructure = sizeof dialog;
    dialog.hwndOwner = reinterpret_cast<HWND>(owner);
    dialog.lpConnRes = &resource;
    dialog.dwFlags = CONNDLG_USE_MRU;
    const DWORD rc = WNetConnectionDialog1W(&dialog);
    if (rc == DWORD(-1)) return QString(); // cancelled
    // dwDevNum counts from A: as 1; -1 is a connection without a letter.
    if (rc != NO_ERROR || dialog.dwDevNum < 1 || dialog.dwDevNum > 26) return std::nullopt;
    return QString(QChar(char16_t(u'A' + dialog.dwDevNum - 1))) + QLatin1Char(':');
}

void Disconnect(const QString& letter) {
    const QString local = Letter(letter);
    if (!local.isEmpty())
        WNetCancelConnection2W(reinterpret_cast<LPCWSTR>(local.utf16()), CONNECT_UPDATE_PROFILE,
                               TRUE);
}

#else

QString RemoteName(const QString&) {
    return {};
}

bool Connect(const QString&, const QString&) {
    return false;
}

std::optional<QString> ConnectionDialog(quintptr, const QString&) {
    return std::nullopt;
}

void Disconnect(const QString&) {}

#endif

} // namespace networkdrive
