// The "Rivuletrix Default Parameters" dialog through the Control menu of the
// main window, with real widgets, real INI files and real store databases.
#include "../SmallTmpfs.h"
#include "app/ChannelWindow.h"
#include "app/DefaultParametersDlg.h"
#include "app/MainFrame.h"
#include "app/RivuletrixApp.h"
#include "base/CommandIds.h"
#include "base/IniFile.h"
#include "base/Prompter.h"
#include "store/RecordIndex.h"
#include "store/TemplateStore.h"
#include "view/RivuletrixWinView.h"
#include "view/ViewState.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>
#ifndef Q_OS_WIN
#include <unistd.h>
#endif

namespace {

const QString kToleranceMessage = QStringLiteral("Enter Flow Tolerance in the range  0 to 50");
const QString kLineWidthMessage = QStringLiteral("Enter Graph Line Width in the range  1 to 5");

// A prompter that keeps the icons too.
class IconPrompter : public ScriptedPrompter {
public:
    void Message(const QString& text, Icon icon = Icon::Default) override {
        ScriptedPrompter::Message(text, icon);
        icons.append(icon);
    }
    QList<Icon> icons;
};

} // namespace

class TestDefaultParameters : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    IconPrompter m_prompter;
    std::unique_ptr<CRivuletrixApp> m_app;
    std::unique_ptr<CMainFrame> m_frame;
    QStringList m_picks; // what the folder picker answers, in order ("" cancels)
    QStringList m_pickStarts;
    QString m_immutable; // a file made immutable, freed in cleanup()

    QString Path(const QString& name) const { return m_dir->filePath(name); }
    QString SettingsDir() const { return Path(QStringLiteral("settings")); }
    QString SettingsFile() const { return SettingsDir() + QStringLiteral("/RivuletrixApp.ini"); }

    void Start(const QByteArray& extra) {
        QDir().mkpath(SettingsDir());
        QDir().mkpath(Path(QStringLiteral("data")));
        QFile loc(Path(QStringLiteral("RivuletrixIniFilePath.ini")));
        QVERIFY(loc.open(QIODevice::WriteOnly));
        loc.write("[INIFilePath]\r\nINIFilePathWin7=" + SettingsDir().toUtf8() + "\r\n");
        loc.close();
        QFile ini(SettingsFile());
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[Default Parameters]\r\nCustomPath=" + Path("data").toUtf8() +
                  "\r\nDefaultPath=" + Path("data").toUtf8() +
                  "\r\nReportHeader1=Old One\r\nFlowTolerance=5\r\nGraphLineWidth=2\r\n" + extra);
        ini.close();
        m_app = std::make_unique<CRivuletrixApp>(m_dir->path());
        m_app->StartupSettings();
        m_app->Initialised = true;
        m_frame = std::make_unique<CMainFrame>(*m_app);
        m_frame->show();
    }
    QString Setting(const QString& key) const { return m_app->Setting(key); }
    QByteArray IniBytes() const {
        QFile f(SettingsFile());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Opens the dialog through the Control menu entry and runs script on it.
    // Returns true when the dialog ended with Ok.
    bool RunDialog(const std::function<void(CDefaultParameters&)>& script) {
        bool accepted = false;
        bool ran = false;
        auto* timer = new QTimer(this);
        timer->setInterval(20);
        connect(timer, &QTimer::timeout, this, [&, timer] {
            auto* dlg = qobject_cast<CDefaultParameters*>(QApplication::activeModalWidget());
            if (!dlg) return;
            timer->stop();
            timer->deleteLater();
            connect(dlg, &QDialog::accepted, this, [&] { accepted = true; });
            script(*dlg);
            ran = true;
            if (dlg->isVisible()) dlg->CloseButton()->click();
        });
        timer->start();
        m_frame->Action(cmd::RivuletrixParameters)->trigger();
        [&] { QVERIFY(ran); }();
        return accepted;
    }
    static void Type(QLineEdit* field, const QString& text) {
        field->setFocus();
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, text);
    }
    static void Choose(CDefaultParameters& dlg, int kind) {
        QTest::mouseClick(dlg.PathChoice(kind), Qt::LeftButton);
    }

private Q_SLOTS:
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        m_prompter = IconPrompter();
        SetPrompter(&m_prompter);
        m_picks.clear();
        m_pickStarts.clear();
        CDefaultParameters::SetFolderPicker([this](QWidget*, const QString&, const QString& start) {
            m_pickStarts << start;
            const QString pick = m_picks.isEmpty() ? QString() : m_picks.takeFirst();
            if (pick.contains(QLatin1String("://"))) return QUrl(pick); // a remote location
            return pick.isEmpty() ? QUrl() : QUrl::fromLocalFile(pick);
        });
    }
    void cleanup() {
        if (!m_immutable.isEmpty())
            QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), m_immutable});
        m_immutable.clear();
        m_frame.reset();
        m_app.reset();
        CDefaultParameters::SetFolderPicker({});
        SetPrompter(nullptr);
    }

    void menuEntryIsEnabledAndTicked() {
        Start({});
        m_frame->UpdateCommands();
        QAction* a = m_frame->Action(cmd::RivuletrixParameters);
        QVERIFY(a->isEnabled());
        QVERIFY(a->isChecked());
    }

    void opening_data() {
        QTest::addColumn<QByteArray>("extra");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("path"); // "settings", "data", "missing"
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<bool>("browse");
        QTest::addColumn<bool>("okEnabled");
        QTest::addColumn<bool>("reasonShown");
        QTest::newRow("path type missing: default")
            << QByteArray() << 0 << "settings" << true << false << false << false;
        QTest::newRow("custom") << QByteArray("PathType=2\r\n") << 2 << "data" << false << true
                                << false << false;
        QTest::newRow("network reachable") << QByteArray("PathType=2\r\nNetworkPath=@data\r\n") << 1
                                           << "data" << true << true << true << false;
        QTest::newRow("network not reachable")
            << QByteArray("PathType=2\r\nNetworkPath=@missing\r\n") << 1 << "missing" << false
            << true << false << true;
    }
    void opening() {
        QFETCH(QByteArray, extra);
        QFETCH(int, kind);
        QFETCH(QString, path);
        QFETCH(bool, readOnly);
        QFETCH(bool, browse);
        QFETCH(bool, okEnabled);
        QFETCH(bool, reasonShown);
        const QString folder = path == QLatin1String("settings") ? SettingsDir() : Path(path);
        extra.replace("@data", Path("data").toUtf8()).replace("@missing", Path("missing").toUtf8());
        Start(extra);
        if (extra.isEmpty()) {
            // Start-up wrote the default kind; take it away again.
            QFile f(SettingsFile());
            QVERIFY(f.open(QIODevice::ReadWrite));
            QByteArray text = f.readAll().replace("PathType=0\r\n", "");
            QVERIFY(f.resize(0));
            f.write(text);
            f.close();
            QVERIFY(Setting(QStringLiteral("PathType")).isEmpty());
        }
        // The network kind is chosen after the stores opened on the data folder.
        if (kind == 1)
            QVERIFY(m_app->WriteSetting(settings::kSection, QStringLiteral("PathType"),
                                        QStringLiteral("1")));
        RunDialog([&](CDefaultParameters& dlg) {
            QVERIFY(dlg.PathChoice(kind)->isChecked());
            QCOMPARE(dlg.PathField()->text(), QDir::toNativeSeparators(folder));
            QCOMPARE(dlg.PathField()->isReadOnly(), readOnly);
            QCOMPARE(dlg.BrowseButton()->isEnabled(), browse);
            QCOMPARE(dlg.OkButton()->isEnabled(), okEnabled);
            QCOMPARE(dlg.Reason()->isVisibleTo(&dlg), reasonShown);
            QCOMPARE(dlg.Header(0)->text(), QStringLiteral("Old One"));
            QCOMPARE(dlg.Tolerance()->text(), QStringLiteral("5"));
            QCOMPARE(dlg.LineWidth()->text(), QStringLiteral("2"));
            QCOMPARE(dlg.Unit()->currentText(), QStringLiteral("mmHg"));
        });
        // An empty pressure unit shows mmHg; Close writes nothing.
        QVERIFY(Setting(QStringLiteral("DefaultPressureUnit")).isEmpty());
        QVERIFY(m_prompter.messages.isEmpty());
    }

    // The dialog names the index in use; a server's password is not shown
    // and Ok never writes the server setting.
    void indexInUseShown_data() {
        QTest::addColumn<QByteArray>("extra");
        QTest::addColumn<QString>("shown");
        QTest::newRow("files") << QByteArray()
                               << QStringLiteral("Database files in the data folder");
        QTest::newRow("server")
            << QByteArray("IndexServer=postgresql://rx:secret@127.0.0.1:1/rx\r\n")
            << QStringLiteral("PostgreSQL server postgresql://rx@127.0.0.1:1/rx");
    }
    void indexInUseShown() {
        QFETCH(QByteArray, extra);
        QFETCH(QString, shown);
        Start("PathType=2\r\nDefaultPressureUnit=mmHg\r\n" + extra);
        const bool ok = RunDialog([&](CDefaultParameters& dlg) {
            QCOMPARE(dlg.IndexInUse()->text(), shown);
            QVERIFY(dlg.IndexInUse()->isReadOnly());
            Type(dlg.Header(0), QStringLiteral("City Hospital"));
            QTest::mouseClick(dlg.OkButton(), Qt::LeftButton);
        });
        QVERIFY(ok);
        // Nothing listens on the server's port: saved, and said so (not
        // "Select Valid Path": no folder would help).
        QCOMPARE(
            m_prompter.messages.filter(QStringLiteral("index server could not be reached")).size(),
            extra.isEmpty() ? 0 : 1);
        QVERIFY(m_prompter.messages.filter(QStringLiteral("Select Valid Path")).isEmpty());
        QFile ini(SettingsFile());
        QVERIFY(ini.open(QIODevice::ReadOnly));
        const QByteArray text = ini.readAll();
        QCOMPARE(text.count("IndexServer="), extra.isEmpty() ? 0 : 1);
        if (!extra.isEmpty()) QVERIFY(text.contains(extra));
    }

    void rangeMessages_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("tolerance 51") << "tolerance"
                                      << "51" << QStringList{kToleranceMessage} << false;
        QTest::newRow("tolerance 50") << "tolerance"
                                      << "50" << QStringList() << true;
        QTest::newRow("tolerance 0") << "tolerance"
                                     << "0" << QStringList() << true;
        QTest::newRow("tolerance empty") << "tolerance"
                                         << "" << QStringList() << false;
        QTest::newRow("line width 0") << "lineWidth"
                                      << "0" << QStringList{kLineWidthMessage} << false;
        QTest::newRow("line width 6") << "lineWidth"
                                      << "6" << QStringList{kLineWidthMessage} << false;
        QTest::newRow("line width 51") << "lineWidth"
                                       << "51" << QStringList{kLineWidthMessage} << false;
        QTest::newRow("line width 5") << "lineWidth"
                                      << "5" << QStringList() << true;
        QTest::newRow("line width empty") << "lineWidth"
                                          << "" << QStringList() << false;
        QTest::newRow("letters are not taken") << "tolerance"
                                               << "ab" << QStringList() << false;
    }
    void rangeMessages() {
        QFETCH(QString, field);
        QFETCH(QString, text);
        QFETCH(QStringList, messages);
        QFETCH(bool, accepted);
        Start("PathType=2\r\nDefaultPressureUnit=mmHg\r\n");
        RunDialog([&](CDefaultParameters& dlg) {
            const bool tolerance = field == QLatin1String("tolerance");
            QLineEdit* edit = tolerance ? dlg.Tolerance() : dlg.LineWidth();
            Type(edit, text);
            QCOMPARE(m_prompter.messages, messages);
            const bool taken =
                tolerance ? dlg.Rules().ToleranceAccepted() : dlg.Rules().LineWidthAccepted();
            QCOMPARE(taken, accepted);
            if (accepted) QVERIFY(dlg.OkButton()->isEnabled());
            if (!messages.isEmpty()) QCOMPARE(m_prompter.icons.value(0), Prompter::Icon::Default);
        });
    }

    void okSavesAllButRejectedField_data() {
        QTest::addColumn<QString>("tolerance");
        QTest::addColumn<QString>("lineWidth");
        QTest::addColumn<QString>("savedTolerance");
        QTest::addColumn<QString>("savedLineWidth");
        QTest::newRow("tolerance rejected") << "51"
                                            << "3"
                                            << "5"
                                            << "3";
        QTest::newRow("line width rejected") << "12"
                                             << "0"
                                             << "12"
                                             << "2";
        QTest::newRow("both taken") << "0"
                                    << "5"
                                    << "0"
                                    << "5";
    }
    void okSavesAllButRejectedField() {
        QFETCH(QString, tolerance);
        QFETCH(QString, lineWidth);
        QFETCH(QString, savedTolerance);
        QFETCH(QString, savedLineWidth);
        Start("PathType=2\r\nDefaultPressureUnit=mmHg\r\n");
        const int changes = AppSettings::SettingsChangeCount();
        const bool ok = RunDialog([&](CDefaultParameters& dlg) {
            QVERIFY(!dlg.OkButton()->isEnabled());
            Type(dlg.Header(0), QStringLiteral("City Hospital"));
            Type(dlg.Header(1), QStringLiteral("Biomedical Engineering"));
            Type(dlg.Header(2), QStringLiteral("Bench 3"));
            Type(dlg.Tolerance(), tolerance);
            Type(dlg.LineWidth(), lineWidth);
            dlg.Unit()->setCurrentText(QStringLiteral("psi"));
            QVERIFY(dlg.OkButton()->isEnabled());
            QTest::mouseClick(dlg.OkButton(), Qt::LeftButton);
        });
        QVERIFY(ok);
        QCOMPARE(Setting(QStringLiteral("ReportHeader1")), QStringLiteral("City Hospital"));
        QCOMPARE(Setting(QStringLiteral("ReportHeader2")),
                 QStringLiteral("Biomedical Engineering"));
        QCOMPARE(Setting(QStringLiteral("ReportHeader3")), QStringLiteral("Bench 3"));
        QCOMPARE(Setting(QStringLiteral("FlowTolerance")), savedTolerance);
        QCOMPARE(Setting(QStringLiteral("GraphLineWidth")), savedLineWidth);
        QCOMPARE(Setting(QStringLiteral("DefaultPressureUnit")), QStringLiteral("psi"));
        QCOMPARE(Setting(QStringLiteral("PathType")), QStringLiteral("2"));
        // The flag is up, the next test takes the new headers, windows redraw.
        QVERIFY(m_app->SettingsChanged);
        QCOMPARE(m_app->ReportHeader[0], QStringLiteral("City Hospital"));
        QCOMPARE(AppSettings::SettingsChangeCount(), changes + 1);
    }

    // A unit typed into the file by hand that the list does not hold is
    // shown blank and kept by Ok, not turned into the first entry.
    void unknownStoredUnitIsKept() {
        Start("PathType=2\r\nDefaultPressureUnit=MMHG\r\n");
        const bool ok = RunDialog([&](CDefaultParameters& dlg) {
            QCOMPARE(dlg.Unit()->currentIndex(), -1);
            Type(dlg.Header(0), QStringLiteral("City Hospital"));
            QTest::mouseClick(dlg.OkButton(), Qt::LeftButton);
        });
        QVERIFY(ok);
        QCOMPARE(Setting(QStringLiteral("ReportHeader1")), QStringLiteral("City Hospital"));
        QCOMPARE(Setting(QStringLiteral("DefaultPressureUnit")), QStringLiteral("MMHG"));
    }

    void savedPressureUnitShowsInOpenWindows() {
        Start("PathType=2\r\nDefaultPressureUnit=mmHg\r\n");
        QVERIFY(m_frame->OpenRecordFile(QStringLiteral(RX_TEST_DATA "/records/flow_small.p8d")));
        auto* window = qobject_cast<ChannelWindow*>(m_frame->MdiArea()->subWindowList().value(0));
        QVERIFY(window);
        window->View()->Compose();
        QCOMPARE(window->View()->State().pressureUnit, 0);
        QVERIFY(RunDialog([&](CDefaultParameters& dlg) {
            dlg.Unit()->setCurrentText(QStringLiteral("kPa"));
            QTest::mouseClick(dlg.OkButton(), Qt::LeftButton);
        }));
        // The next drawing takes the unit saved.
        window->View()->Compose();
        QCOMPARE(window->View()->State().pressureUnit, 2);
    }

    void closeAndEnterInFieldSaveNothing() {
        Start("PathType=2\r\nDefaultPressureUnit=mmHg\r\n");
        const bool ok = RunDialog([&](CDefaultParameters& dlg) {
            Type(dlg.Header(0), QStringLiteral("Changed"));
            QTest::keyClick(dlg.Header(0), Qt::Key_Return);
            QTest::keyClick(dlg.Header(0), Qt::Key_Escape);
            QVERIFY(dlg.isVisible());
            dlg.CloseButton()->click();
        });
        QVERIFY(!ok);
        QCOMPARE(Setting(QStringLiteral("ReportHeader1")), QStringLiteral("Old One"));
        QVERIFY(!m_app->SettingsChanged);
    }

    void pathKinds_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("networkPath"); // stored before the dialog opens
        QTest::addColumn<QStringList>("picks");   // folder picker answers
        QTest::addColumn<bool>("readOnly");       // path field after the choice
        QTest::addColumn<QString>("pathType");    // written when Ok ends
        QTest::addColumn<QString>("dataFolder");  // where the stores are afterwards
        QTest::newRow("default") << 0 << "" << QStringList() << true << "0"
                                 << "settings";
        QTest::newRow("custom, browsed") << 2 << "" << QStringList{"custom"} << true << "2"
                                         << "custom";
        QTest::newRow("network reachable") << 1 << "share" << QStringList() << true << "1"
                                           << "share";
        QTest::newRow("network not reachable, folder picked")
            << 1 << "gone" << QStringList{"share"} << true << "1"
            << "share";
    }
    void pathKinds() {
        QFETCH(int, kind);
        QFETCH(QString, networkPath);
        QFETCH(QStringList, picks);
        QFETCH(bool, readOnly);
        QFETCH(QString, pathType);
        QFETCH(QString, dataFolder);
        for (const char* d : {"custom", "share"}) QDir().mkpath(Path(QString::fromLatin1(d)));
        QByteArray extra = "PathType=2\r\nDefaultPressureUnit=mmHg\r\n";
        if (!networkPath.isEmpty()) extra += "NetworkPath=" + Path(networkPath).toUtf8() + "\r\n";
        Start(extra);
        for (const QString& p : picks) m_picks << Path(p);
        const QString expected =
            dataFolder == QLatin1String("settings") ? SettingsDir() : Path(dataFolder);
        const bool ok = RunDialog([&](CDefaultParameters& dlg) {
            Choose(dlg, kind);
            if (kind == 2) {
                QVERIFY(dlg.BrowseButton()->isEnabled());
                QTest::mouseClick(dlg.BrowseButton(), Qt::LeftButton);
            }
            QVERIFY(dlg.PathChoice(kind)->isChecked());
            QCOMPARE(dlg.PathField()->text(), QDir::toNativeSeparators(expected));
            QCOMPARE(dlg.PathField()->isReadOnly(), readOnly);
            QCOMPARE(dlg.BrowseButton()->isEnabled(), kind != 0);
            // Nothing is written before Ok.
            QVERIFY(Setting(QStringLiteral("BuildIndex")).isEmpty());
            QCOMPARE(Setting(QStringLiteral("PathType")), QStringLiteral("2"));
            QVERIFY(dlg.OkButton()->isEnabled());
            QTest::mouseClick(dlg.OkButton(), Qt::LeftButton);
        });
        QVERIFY(ok);
        QCOMPARE(m_picks.size(), 0);
        if (networkPath == QLatin1String("gone")) {
            // The picker opened on the stored folder; the mount point stands
            // in for the drive.
            QCOMPARE(m_pickStarts, QStringList{Path(QStringLiteral("gone"))});
            QCOMPARE(Setting(QStringLiteral("NetworkPathDrive")),
                     QStorageInfo(Path(QStringLiteral("share"))).rootPath());
        }
        QCOMPARE(Setting(QStringLiteral("PathType")), pathType);
        QCOMPARE(Setting(QStringLiteral("BuildIndex")), QStringLiteral("1"));
        QCOMPARE(m_app->GetDataPath(), expected);
        QVERIFY(m_app->Records().IsOpen());
        QVERIFY(m_app->Templates().IsOpen());
        QVERIFY(QFile::exists(expected + QStringLiteral("/RX_Records.accdb")));
        QVERIFY(QFile::exists(expected + QStringLiteral("/RX_Templates.accdb")));
        QVERIFY(m_prompter.messages.isEmpty());
    }

    // A picker that answers with a location the file system cannot reach
    // (a remote share not mounted) is refused with "FAILED"; the path and the
    // stored settings stay as they were.
    void pickedLocationWithoutAFolderFails_data() {
        QTest::addColumn<int>("kind");
        QTest::newRow("custom folder") << 2;
        QTest::newRow("network folder not reachable") << 1;
    }
    void pickedLocationWithoutAFolderFails() {
        QFETCH(int, kind);
        Start("PathType=2\r\nDefaultPressureUnit=mmHg\r\nNetworkPath=" + Path("gone").toUtf8() +
              "\r\n");
        m_picks << QStringLiteral("smb://server/share");
        QString before;
        RunDialog([&](CDefaultParameters& dlg) {
            before = dlg.PathField()->text();
            Choose(dlg, kind);
            if (kind == 2) QTest::mouseClick(dlg.BrowseButton(), Qt::LeftButton);
            QCOMPARE(m_picks.size(), 0);
            if (kind == 2) QCOMPARE(dlg.PathField()->text(), before);
            QVERIFY(!dlg.PathField()->text().contains(QLatin1String("server")));
        });
        QCOMPARE(m_prompter.messages, QStringList{QStringLiteral("FAILED")});
        QCOMPARE(m_prompter.icons, QList<Prompter::Icon>{Prompter::Icon::Error});
        QCOMPARE(Setting(QStringLiteral("PathType")), QStringLiteral("2"));
        QCOMPARE(Setting(QStringLiteral("NetworkPath")), Path(QStringLiteral("gone")));
    }

    void networkNotReachableCancelledChangesNothing() {
        Start("PathType=2\r\nDefaultPressureUnit=mmHg\r\nNetworkPath=" + Path("gone").toUtf8() +
              "\r\n");
        RunDialog([&](CDefaultParameters& dlg) {
            Choose(dlg, 1);
            QCOMPARE(m_pickStarts.size(), 1);
            QVERIFY(dlg.Reason()->text().contains(QStringLiteral("does not exist")));
            QVERIFY(!dlg.PathField()->isReadOnly());
        });
        QCOMPARE(Setting(QStringLiteral("PathType")), QStringLiteral("2"));
        QCOMPARE(Setting(QStringLiteral("NetworkPath")), Path(QStringLiteral("gone")));
    }

    void missingFolderCreatedLevelByLevel() {
        Start("PathType=2\r\nDefaultPressureUnit=mmHg\r\n");
        const QString deep = Path(QStringLiteral("new/level/by/level"));
        const bool ok = RunDialog([&](CDefaultParameters& dlg) {
            Type(dlg.PathField(), deep);
            QTest::mouseClick(dlg.OkButton(), Qt::LeftButton);
        });
        QVERIFY(ok);
        QVERIFY(QFileInfo(deep).isDir());
        QCOMPARE(Setting(QStringLiteral("CustomPath")), deep);
        QVERIFY(QFile::exists(deep + QStringLiteral("/RX_Records.accdb")));
    }

    void readOnlySettingsFileWriteFailed() {
        Start("PathType=2\r\nDefaultPressureUnit=mmHg\r\n");
        QFile::setPermissions(SettingsFile(),
                              QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
#ifndef Q_OS_WIN
        if (geteuid() == 0) {
            // Permissions do not stop root; the immutable flag does.
            if (QProcess::execute(QStringLiteral("chattr"),
                                  {QStringLiteral("+i"), SettingsFile()}) != 0)
                QSKIP("running as root without chattr");
            m_immutable = SettingsFile();
        }
#endif
        const QByteArray before = [&] {
            QFile f(SettingsFile());
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        bool stillOpen = false;
        const bool ok = RunDialog([&](CDefaultParameters& dlg) {
            Type(dlg.Header(0), QStringLiteral("New header"));
            QTest::mouseClick(dlg.OkButton(), Qt::LeftButton);
            stillOpen = dlg.isVisible();
        });
        QVERIFY(!ok);
        QVERIFY(stillOpen);
        QCOMPARE(m_prompter.messages,
                 (QStringList{"Write Failed", "cannot write new PathType to ini File"}));
        QFile f(SettingsFile());
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before);
        QVERIFY(!m_app->SettingsChanged);
    }

    void selectValidPathWhenIndexCannotOpen() {
        Start("PathType=2\r\nDefaultPressureUnit=mmHg\r\n");
        const QString bad = Path(QStringLiteral("bad"));
        QDir().mkpath(bad);
        QFile junk(bad + QStringLiteral("/RX_Records.accdb"));
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write(QByteArray(4096, 'x'));
        junk.close();
        bool stillOpen = false;
        const bool ok = RunDialog([&](CDefaultParameters& dlg) {
            Type(dlg.PathField(), bad);
            QTest::mouseClick(dlg.OkButton(), Qt::LeftButton);
            stillOpen = dlg.isVisible();
        });
        QVERIFY(!ok);
        QVERIFY(stillOpen);
        QCOMPARE(m_prompter.messages, QStringList{"Select Valid Path"});
        QCOMPARE(m_prompter.icons.value(0), Prompter::Icon::Error);
        // Nothing changes; the damaged file is kept.
        QCOMPARE(Setting(QStringLiteral("CustomPath")), Path(QStringLiteral("data")));
        QVERIFY(m_app->Records().IsOpen());
        QCOMPARE(QFileInfo(bad + QStringLiteral("/RX_Records.accdb")).size(), 4096);
        QVERIFY(!m_app->SettingsChanged);
    }

    // Close after any change leaves the settings file as it was, byte for
    // byte, and the stores where they were.
    void closeChangesNothing_data() {
        QTest::addColumn<QString>("change");
        for (const char* c : {"header", "unit", "default", "custom browsed", "custom typed",
                              "network reachable", "network picked", "select valid path"})
            QTest::newRow(c) << QString::fromLatin1(c);
    }
    void closeChangesNothing() {
        QFETCH(QString, change);
        QDir().mkpath(Path(QStringLiteral("share")));
        QDir().mkpath(Path(QStringLiteral("custom")));
        const QByteArray network = change == QLatin1String("network reachable") ? "share" : "gone";
        Start("PathType=2\r\nNetworkPath=" + Path(network).toUtf8() + "\r\n");
        const QByteArray before = IniBytes();
        m_picks << Path(QStringLiteral("share"));
        if (change == QLatin1String("custom browsed")) m_picks = {Path(QStringLiteral("custom"))};
        const bool ok = RunDialog([&](CDefaultParameters& dlg) {
            if (change == QLatin1String("header")) Type(dlg.Header(0), QStringLiteral("New"));
            if (change == QLatin1String("unit")) dlg.Unit()->setCurrentIndex(0);
            if (change == QLatin1String("default")) Choose(dlg, 0);
            if (change == QLatin1String("custom browsed"))
                QTest::mouseClick(dlg.BrowseButton(), Qt::LeftButton);
            if (change == QLatin1String("custom typed"))
                Type(dlg.PathField(), Path(QStringLiteral("typed")));
            if (change.startsWith(QLatin1String("network"))) Choose(dlg, 1);
            if (change == QLatin1String("select valid path")) {
                Choose(dlg, 1);
                QDir(Path(QStringLiteral("share"))).removeRecursively();
                QTest::mouseClick(dlg.OkButton(), Qt::LeftButton);
                QCOMPARE(m_prompter.messages, QStringList{"Select Valid Path"});
            }
            QVERIFY(dlg.isVisible());
        });
        QVERIFY(!ok);
        QCOMPARE(IniBytes(), before);
        QVERIFY(!QFileInfo::exists(Path(QStringLiteral("typed"))));
        QVERIFY(!QFileInfo::exists(Path(QStringLiteral("share/RX_Records.accdb"))));
        QVERIFY(m_app->Records().IsOpen());
        QCOMPARE(m_app->Records().DataFolder(), Path(QStringLiteral("data")));
    }

    // Ok with a network folder that is not there (removed, or a mount point
    // with nothing mounted) makes nothing and changes nothing.
    void okWithUnreachableNetworkFolder_data() {
        QTest::addColumn<bool>("mountPoint");
        QTest::newRow("folder removed") << false;
        QTest::newRow("mount point, nothing mounted") << true;
    }
    void okWithUnreachableNetworkFolder() {
        QFETCH(bool, mountPoint);
        QString share = Path(QStringLiteral("share"));
        std::unique_ptr<SmallTmpfs> fs;
        if (mountPoint) {
            fs = std::make_unique<SmallTmpfs>(256 * 1024);
            if (!fs->Usable()) QSKIP(qPrintable(fs->WhyNot()));
            share = fs->Path();
        } else {
            QDir().mkpath(share);
        }
        Start("PathType=2\r\nDefaultPressureUnit=mmHg\r\n");
        m_picks << share;
        const QByteArray before = IniBytes();
        bool stillOpen = false;
        const bool ok = RunDialog([&](CDefaultParameters& dlg) {
            Choose(dlg, 1); // unreachable stored folder: the picker takes the share
            QCOMPARE(dlg.PathField()->text(), QDir::toNativeSeparators(share));
            // The share goes away before Ok.
            if (mountPoint)
                fs->Unmount();
            else
                QVERIFY(QDir(share).removeRecursively());
            QTest::mouseClick(dlg.OkButton(), Qt::LeftButton);
            stillOpen = dlg.isVisible();
        });
        QVERIFY(!ok);
        QVERIFY(stillOpen);
        QCOMPARE(m_prompter.messages, QStringList{"Select Valid Path"});
        QCOMPARE(IniBytes(), before);
        QCOMPARE(QFileInfo::exists(share), mountPoint);
        QVERIFY(!QFileInfo::exists(share + QStringLiteral("/RX_Records.accdb")));
        QCOMPARE(m_app->Records().DataFolder(), Path(QStringLiteral("data")));
    }

    // Start-up with a data folder or index that cannot be used says so and
    // keeps the setting; nothing is made in place of the folder.
    void startupKeepsBrokenDataFolder_data() {
        QTest::addColumn<QString>("pathType");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("problem"); // "folder" or "index"
        QTest::newRow("network folder removed") << "1"
                                                << "NetworkPath"
                                                << "gone"
                                                << "folder";
        QTest::newRow("custom folder missing") << "2"
                                               << "CustomPath"
                                               << "gone"
                                               << "folder";
        QTest::newRow("damaged index") << "2"
                                       << "CustomPath"
                                       << "bad"
                                       << "index";
    }
    void startupKeepsBrokenDataFolder() {
        QFETCH(QString, pathType);
        QFETCH(QString, key);
        QFETCH(QString, folder);
        QFETCH(QString, problem);
        const QString bad = Path(QStringLiteral("bad"));
        QDir().mkpath(bad);
        QFile junk(bad + QStringLiteral("/RX_Records.accdb"));
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write(QByteArray(4096, 'x'));
        junk.close();
        Start("DefaultPressureUnit=mmHg\r\n");
        QVERIFY(m_app->WriteSetting(settings::kSection, QStringLiteral("PathType"), pathType));
        QVERIFY(m_app->WriteSetting(settings::kSection, key, Path(folder)));
        const QByteArray before = IniBytes();
        m_app->Records().Close();
        const CRivuletrixApp::StartupProblem p = m_app->StartupSettings();
        QCOMPARE(p.folder.isEmpty(), problem != QLatin1String("folder"));
        QCOMPARE(p.index.isEmpty(), problem != QLatin1String("index"));
        if (problem == QLatin1String("folder"))
            QVERIFY(p.folder.contains(QStringLiteral("does not exist or is not mounted")));
        QCOMPARE(IniBytes(), before);
        QVERIFY(!QFileInfo::exists(Path(QStringLiteral("gone"))));
        QCOMPARE(QFileInfo(bad + QStringLiteral("/RX_Records.accdb")).size(), 4096);
        QVERIFY(!m_app->Records().IsOpen());
        QVERIFY(m_prompter.messages.isEmpty());
    }

    void storesReopenedOnNewFolder() {
        Start("PathType=2\r\nDefaultPressureUnit=mmHg\r\n");
        const QString old = Path(QStringLiteral("data"));
        const QString fresh = Path(QStringLiteral("fresh"));
        QVERIFY(m_app->Records().IsOpen());
        const bool ok = RunDialog([&](CDefaultParameters& dlg) {
            Type(dlg.PathField(), fresh);
            QTest::mouseClick(dlg.OkButton(), Qt::LeftButton);
        });
        QVERIFY(ok);
        RecordIndexRow row;
        row.controlNumber = QStringLiteral("PUMP-1");
        row.fileName = QStringLiteral("RXr_test.p8d");
        QVERIFY(m_app->Records().AddRow(row));
        // The row is in the new folder's index, none in the old one.
        RecordIndex freshIndex(*m_app), oldIndex(*m_app);
        freshIndex.SetDataFolder(fresh);
        oldIndex.SetDataFolder(old);
        QVERIFY(freshIndex.Open());
        QVERIFY(oldIndex.Open());
        QCOMPARE(freshIndex.GetCount(), 1);
        QCOMPARE(oldIndex.GetCount(), 0);
        QVERIFY(m_app->Templates().IsOpen());
        QVERIFY(QFile::exists(fresh + QStringLiteral("/RX_Templates.accdb")));
    }
};

QTEST_MAIN(TestDefaultParameters)
#include "test_default_parameters.moc"
