// Network folders named through a drive letter: which texts are letters and
// share names, how a folder on a mapped letter is named through its share,
// and when a network data folder counts as there.
#include "base/DataFolder.h"
#include "base/NetworkDrive.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

class TestNetworkDrive : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void letter_data() {
        QTest::addColumn<QString>("drive");
        QTest::addColumn<QString>("letter");
        QTest::newRow("letter") << "Z:"
                                << "Z:";
        QTest::newRow("lower case, slash") << "z:/"
                                           << "Z:";
        QTest::newRow("backslash, blanks") << " Q:\\ "
                                           << "Q:";
        QTest::newRow("mount point") << "/mnt/share"
                                     << "";
        QTest::newRow("folder on a letter") << "Z:\\records"
                                            << "";
        QTest::newRow("no colon") << "Z"
                                  << "";
        QTest::newRow("digit") << "1:"
                               << "";
        QTest::newRow("not a latin letter") << QStringLiteral("É:") << "";
        QTest::newRow("empty") << ""
                               << "";
    }
    void letter() {
        QFETCH(QString, drive);
        QFETCH(QString, letter);
        QCOMPARE(networkdrive::Letter(drive), letter);
    }

    void unc_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("unc");
        QTest::newRow("backslashes") << "\\\\srv\\share\\records" << true;
        QTest::newRow("slashes") << "//srv/share" << true;
        QTest::newRow("three slashes") << "///srv" << false;
        QTest::newRow("drive") << "Z:\\records" << false;
        QTest::newRow("absolute") << "/srv/share" << false;
        QTest::newRow("two alone") << "\\\\" << false;
    }
    void unc() {
        QFETCH(QString, path);
        QFETCH(bool, unc);
        QCOMPARE(networkdrive::IsUnc(path), unc);
    }

    // A letter is connected to the share a stored folder lies on, not to the
    // folder: Z: stays the drive the technician knew.
    void shareOf_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("share");
        const auto native = [](const char* p) {
            return QDir::toNativeSeparators(QString::fromLatin1(p));
        };
        QTest::newRow("folder in a share")
            << "\\\\srv\\share\\records\\ward 7" << native("//srv/share");
        QTest::newRow("the share") << "//srv/share" << native("//srv/share");
        QTest::newRow("trailing separator") << "\\\\srv\\share\\" << native("//srv/share");
        QTest::newRow("server alone") << "\\\\srv" << QString();
        QTest::newRow("server and separator") << "\\\\srv\\" << QString();
        QTest::newRow("drive") << "Z:\\records" << QString();
        QTest::newRow("mount point") << "/mnt/share/records" << QString();
    }
    void shareOf() {
        QFETCH(QString, path);
        QFETCH(QString, share);
        QCOMPARE(networkdrive::ShareOf(path), share);
    }

    void onRemote_data() {
        QTest::addColumn<QString>("remote");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("named");
        const auto native = [](const char* p) {
            return QDir::toNativeSeparators(QString::fromLatin1(p));
        };
        QTest::newRow("subfolder") << "\\\\srv\\share"
                                   << "Z:/records/ward 7" << native("//srv/share/records/ward 7");
        QTest::newRow("root of the drive") << "\\\\srv\\share"
                                           << "Z:\\" << native("//srv/share");
        QTest::newRow("letter alone") << "\\\\srv\\share\\"
                                      << "Z:" << native("//srv/share");
        QTest::newRow("not on a letter") << "\\\\srv\\share"
                                         << "/mnt/share/records"
                                         << "";
        QTest::newRow("no share") << ""
                                  << "Z:/records"
                                  << "";
    }
    void onRemote() {
        QFETCH(QString, remote);
        QFETCH(QString, folder);
        QFETCH(QString, named);
        QCOMPARE(networkdrive::OnRemote(remote, folder), named);
    }

    // A folder named through its share is reached without the letter; one
    // named through a letter is there only while that letter holds it.
    void folderOnADriveLetter() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QCOMPARE(FolderProblem(dir.path(), QStringLiteral("Z:")),
                 QStringLiteral("%1 is not mounted (Z: is not there).")
                     .arg(QDir::toNativeSeparators(dir.path())));
#ifndef Q_OS_WIN
        // "//tmp/x" is a share's name in form and /tmp/x here.
        QCOMPARE(FolderProblem(QLatin1Char('/') + dir.path(), QStringLiteral("Z:")), QString());
#endif
        const QString gone = QLatin1Char('/') + dir.path() + QStringLiteral("/gone");
        QVERIFY(FolderProblem(gone, QStringLiteral("Z:"))
                    .endsWith(" does not exist or is not mounted."));
    }

    // Where the system has no drive-connection dialog (Wine; any system but
    // Windows) the settings dialog falls back to the folder picker, which it
    // does only when no dialog ran. On Windows itself the dialog would wait
    // for a person.
    void noConnectionDialogMeansTheFolderPicker() {
#ifdef Q_OS_WIN
        const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
        if (!ntdll || !GetProcAddress(ntdll, "wine_get_version"))
            QSKIP("Windows shows its drive-connection dialog, which waits for a person");
#endif
        QCOMPARE(networkdrive::ConnectionDialog(0, QStringLiteral("\\\\srv\\share")),
                 std::optional<QString>());
    }

    // Without a share to reach nothing is connected, and a letter nobody
    // connected has no share.
    void nothingConnectedWithoutANetwork() {
        QVERIFY(!networkdrive::Connect(QStringLiteral("Z:"), QStringLiteral("/mnt/share")));
        QVERIFY(!networkdrive::Connect(QStringLiteral("/mnt"), QStringLiteral("\\\\srv\\share")));
        QCOMPARE(networkdrive::RemoteName(QStringLiteral("/mnt")), QString());
    }
};

QTEST_MAIN(TestNetworkDrive)
#include "test_network_drive.moc"
