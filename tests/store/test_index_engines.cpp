#include "PgTestServer.h"
#include "StoreTestEnv.h"
#include "records/RivuletrixDoc.h"
#include "records/Template.h"
#include "store/RecordIndex.h"
#include "store/RecordIndexer.h"
#include "store/ServerRowsLoader.h"
#include "store/TemplateStore.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QSaveFile>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QtTest>

// The records index and the template index on both engines: SQLite files in
// the data folder, and a real PostgreSQL server started for the test.
class TestIndexEngines : public QObject {
    Q_OBJECT

public:
    // A record file as a bench saves it.
    static QByteArray RecordText(const QString& control, const QString& op = QStringLiteral("Op")) {
        return "H1,SN1,2.10\r\nH2,1,T9,1.0\r\nH6," + control.toUtf8() + "\r\nH7," + op.toUtf8() +
               "\r\nH8,Acme\r\nH12,Flow\r\nH13,5.50   \r\nH18,08/12/2026,14:05:09\r\n"
               "D1,:,0,0,0\r\nD2, ,1000,14,20\r\n";
    }

    static bool SaveRecord(const QString& path, const QByteArray& bytes) {
        QSaveFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.commit();
    }

private:
    PgTestServer m_server;
    QString m_serverMissing;

    // The settings line that puts the indexes on the server, or empty for
    // the files; skips the row when the server cannot run here.
    QString EngineSettings(const QString& engine) {
        if (engine != QLatin1String("postgresql")) return {};
        if (!m_serverMissing.isEmpty()) return {};
        m_server.Reset();
        return QStringLiteral("IndexServer=%1\r\n").arg(m_server.Uri());
    }
#define ENGINE_ENV(env)                                                                            \
    QFETCH(QString, engine);                                                                       \
    if (engine == QLatin1String("postgresql") && !m_serverMissing.isEmpty())                       \
        QSKIP(qPrintable(QStringLiteral("no PostgreSQL server: ") + m_serverMissing));             \
    StoreTestEnv env(EngineSettings(engine))

    static void Engines() {
        QTest::addColumn<QString>("engine");
        QTest::newRow("sqlite") << QStringLiteral("sqlite");
        QTest::newRow("postgresql") << QStringLiteral("postgresql");
    }

    static RecordIndexRow Row(const QString& control, const QString& file, const QString& op = {}) {
        RecordIndexRow r;
        r.controlNumber = control;
        r.fileName = file;
        r.operatorName = op;
        r.typeOfTest = QStringLiteral("F");
        r.setFlowRate = QStringLiteral("5.500000");
        return r;
    }

    static QStringList Files(RecordIndex& index) {
        QList<RecordListRow> rows;
        index.ListRows(rows);
        QStringList files;
        for (const RecordListRow& r : rows) files << r.fileName;
        return files;
    }

    static QStringList TemplateNames(TemplateStore& store) {
        QList<TemplateRow> rows;
        store.ListRows(rows);
        QStringList names;
        for (const TemplateRow& r : rows) names << r.name;
        return names;
    }

private Q_SLOTS:
    void initTestCase() {
        m_serverMissing = PgTestServer::Missing();
        if (!m_serverMissing.isEmpty()) return;
        QString error;
        QVERIFY2(m_server.Start(&error), qPrintable(error));
    }
    void cleanupTestCase() {
        m_server.Stop();
    }

    void recordOperations_data() {
        Engines();
    }
    void recordOperations() {
        ENGINE_ENV(env);
        {
            RecordIndex index(*env.settings);
            QVERIFY2(index.Open(), qPrintable(index.LastError()));
            QCOMPARE(index.GetCount(), 0);
            EquipmentDetails d;
            QVERIFY(!index.FindEquipment(QStringLiteral("A12"), d)); // empty index
            QVERIFY(index.AddRow(Row(QStringLiteral("A12"), QStringLiteral("1.p8d"), "first")));
            QVERIFY(index.AddRow(Row(QStringLiteral("O'Brien"), QStringLiteral("2.p8d"), "quote")));
            QVERIFY(index.AddRow(Row(QStringLiteral("A12"), QStringLiteral("3.p8d"), "second")));
            QVERIFY(index.AddRow(Row(QStringLiteral("B7"), QStringLiteral("4.p8d"))));
            QCOMPARE(index.GetCount(), 4);
            QVERIFY(index.FindEquipment(QStringLiteral("A12"), d));
            QCOMPARE(d.operatorName, QStringLiteral("second"));
            QVERIFY(index.FindEquipment(QStringLiteral("O'Brien"), d));
            QCOMPARE(d.operatorName, QStringLiteral("quote"));
            QVERIFY(!index.FindEquipment(QStringLiteral("x' OR '1'='1"), d));
            QVERIFY(!index.FindEquipment(QStringLiteral("a12"), d)); // exact match only
        }
        // What one program wrote, the next one reads, in the order added.
        RecordIndex again(*env.settings);
        QVERIFY2(again.Open(), qPrintable(again.LastError()));
        QCOMPARE(Files(again), (QStringList{"1.p8d", "2.p8d", "3.p8d", "4.p8d"}));
        QVERIFY(again.DeleteRow(QStringLiteral("Filename"), QStringLiteral("3.p8d")));
        EquipmentDetails d;
        QVERIFY(again.FindEquipment(QStringLiteral("A12"), d));
        QCOMPARE(d.operatorName, QStringLiteral("first"));
        QVERIFY(!again.DeleteRow(QStringLiteral("Filename"), QStringLiteral("nope.p8d")));
        {
            RecordIndex third(*env.settings);
            QVERIFY(third.Open());
            QCOMPARE(Files(third), (QStringList{"1.p8d", "2.p8d", "4.p8d"}));
            QVERIFY(third.ClearAll());
            QCOMPARE(third.GetCount(), 0);
        }
        RecordIndex fourth(*env.settings);
        QVERIFY(fourth.Open());
        QCOMPARE(fourth.GetCount(), 0);
    }

    // On a server, a program sees the rows others add without reopening.
    void othersRowsSeenOnServer() {
        if (!m_serverMissing.isEmpty())
            QSKIP(qPrintable(QStringLiteral("no PostgreSQL server: ") + m_serverMissing));
        m_server.Reset();
        StoreTestEnv env(QStringLiteral("IndexServer=%1\r\n").arg(m_server.Uri()));
        RecordIndex mine(*env.settings), theirs(*env.settings);
        QVERIFY(mine.Open());
        QVERIFY(theirs.Open());
        QVERIFY(mine.AddRow(Row(QStringLiteral("P1"), QStringLiteral("1.p8d"), "mine")));
        QVERIFY(theirs.AddRow(Row(QStringLiteral("P1"), QStringLiteral("2.p8d"), "theirs")));
        EquipmentDetails d;
        QVERIFY(mine.FindEquipment(QStringLiteral("P1"), d));
        QCOMPARE(d.operatorName, QStringLiteral("theirs"));
        QCOMPARE(Files(mine), (QStringList{"1.p8d", "2.p8d"}));
        QCOMPARE(mine.GetCount(), 2);
        QVERIFY(mine.DeleteRow(QStringLiteral("Filename"), QStringLiteral("2.p8d")));
        QVERIFY(!theirs.DeleteRow(QStringLiteral("Filename\" = '' OR true --"),
                                  QStringLiteral("1.p8d")));
        QCOMPARE(Files(theirs), QStringList{QStringLiteral("1.p8d")});
    }

    // Every column keeps its value and its kind: texts, 16-bit numbers, the
    // start as a date-time, empty texts as nothing.
    void everyColumnRoundTrips_data() {
        Engines();
    }
    void everyColumnRoundTrips() {
        ENGINE_ENV(env);
        RecordIndexRow r = Row(QStringLiteral("C1"), QStringLiteral("c1.p8d"), "Smith, J.<x");
        r.startDate = QStringLiteral("08-Dec-26");
        r.startTime = QStringLiteral("14:05:09");
        r.dateTime = QDateTime(QDate(2026, 12, 8), QTime(14, 5, 9), Qt::UTC);
        r.manufacture = QStringLiteral("Acmé ünïcode");
        r.channelNo = 3;
        r.tolerance = -32768;
        r.comments = QString(); // stays empty
        r.setPcaVolume = QStringLiteral("1.250000");
        {
            RecordIndex index(*env.settings);
            QVERIFY(index.Open());
            QVERIFY(index.AddRow(r));
        }
        RecordIndex index(*env.settings);
        QVERIFY(index.Open());
        // A cursor over every row (the server's index keeps none of its own).
        auto all = std::make_unique<CADORecordset>(&index.Table().Database());
        CADORecordset* rs = all.get();
        QVERIFY(rs->Open(QStringLiteral("RivuletrixRecords"), CADORecordset::openTable));
        rs->MoveFirst();
        QString text;
        int number = 0;
        QVERIFY(rs->GetFieldValue(QStringLiteral("DateTime"), text));
        QCOMPARE(text, QStringLiteral("2026-12-08 14:05:09"));
        QVERIFY(rs->GetFieldValue(QStringLiteral("DateTime"), text, QStringLiteral("%d/%m/%Y")));
        QCOMPARE(text, QStringLiteral("08/12/2026"));
        QVERIFY(rs->GetFieldValue(QStringLiteral("ChannelNo"), number));
        QCOMPARE(number, 3);
        QVERIFY(rs->GetFieldValue(QStringLiteral("Tolerance"), number));
        QCOMPARE(number, -32768);
        QVERIFY(rs->GetFieldValue(QStringLiteral("Manufacture"), text));
        QCOMPARE(text, r.manufacture);
        QVERIFY(rs->GetFieldValue(QStringLiteral("Operator"), text));
        QCOMPARE(text, r.operatorName);
        QVERIFY(rs->GetFieldValue(QStringLiteral("Comments"), text));
        QCOMPARE(text, QString());
        QVERIFY(rs->GetFieldValue(QStringLiteral("SetPcaVolume"), text));
        QCOMPARE(text, r.setPcaVolume);
        QCOMPARE(rs->Columns(), store::ColumnNames(store::DbKind::Records));
        // A 16-bit column refuses a wider number on both.
        QVERIFY(rs->AddNew());
        QVERIFY(!rs->PutFieldValue(QStringLiteral("Tolerance"), 40000));
        QVERIFY(rs->CancelUpdate());
        // Searching an empty value of a number column finds the NULL one.
        QVERIFY(index.AddRow(Row(QStringLiteral("C2"), QStringLiteral("c2.p8d"))));
        QVERIFY(rs->Open(QStringLiteral("RivuletrixRecords"), CADORecordset::openTable));
        rs->MoveFirst();
        QVERIFY(rs->Find(QStringLiteral("Filename"), QStringLiteral("c2.p8d"),
                         CADORecordset::searchForward));
        rs->MoveFirst();
        QVERIFY(rs->Find(QStringLiteral("ChannelNo"), QStringLiteral("3"),
                         CADORecordset::searchForward));
        QVERIFY(rs->GetFieldValue(QStringLiteral("Filename"), text));
        QCOMPARE(text, QStringLiteral("c1.p8d"));
    }

    void rebuildKinds_data() {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QStringList>("files");
        const QStringList all{"a.p8d", "bad.p8d", "c.p8d", "old.p7d"};
        for (const char* e : {"sqlite", "postgresql"}) {
            QTest::addRow("%s build", e)
                << QString::fromLatin1(e) << int(RecordIndex::RebuildKind::IndexBuild) << all;
            QTest::addRow("%s browser", e)
                << QString::fromLatin1(e) << int(RecordIndex::RebuildKind::Browser)
                << QStringList{"a.p8d", "c.p8d", "old.p7d"};
            QTest::addRow("%s import", e)
                << QString::fromLatin1(e) << int(RecordIndex::RebuildKind::Import)
                << QStringList{"a.p8d", "c.p8d"};
        }
    }
    void rebuildKinds() {
        QFETCH(int, kind);
        QFETCH(QStringList, files);
        ENGINE_ENV(env);
        StoreTestEnv::Write(env.dataDir + QStringLiteral("/a.p8d"), RecordText("A"));
        // A link that leads nowhere: listed, and unreadable.
        QVERIFY(QFile::link(env.dataDir + QStringLiteral("/nowhere"),
                            env.dataDir + QStringLiteral("/bad.p8d")));
        StoreTestEnv::Write(env.dataDir + QStringLiteral("/c.p8d"), RecordText("C"));
        StoreTestEnv::Write(env.dataDir + QStringLiteral("/old.p7d"), RecordText("OLD"));
        RecordIndex index(*env.settings);
        index.SetStartupFinished(true);
        QVERIFY(index.Open());
        QVERIFY(index.AddRow(Row(QStringLiteral("GONE"), QStringLiteral("gone.p8d"))));
        const RebuildResult r = index.Rebuild(RecordIndex::RebuildKind(kind));
        QVERIFY2(r.stored, qPrintable(r.error));
        QCOMPARE(r.rowsAdded, files.size());
        QCOMPARE(Files(index), files);
        RecordIndex other(*env.settings);
        QVERIFY(other.Open());
        QCOMPARE(Files(other), files);
        EquipmentDetails d;
        QVERIFY(other.FindEquipment(QStringLiteral("C"), d));
        QCOMPARE(d.manufacture, QStringLiteral("Acme"));
        QVERIFY(!other.FindEquipment(QStringLiteral("GONE"), d));
    }

    // Rows another program adds while a rebuild runs stay, unless the
    // rebuild made a row for the same file; a cancelled rebuild keeps all.
    void rebuildKeepsRowsAddedMeanwhile_data() {
        Engines();
    }
    void rebuildKeepsRowsAddedMeanwhile() {
        ENGINE_ENV(env);
        for (const char* f : {"a.p8d", "b.p8d", "c.p8d"})
            StoreTestEnv::Write(env.dataDir + QLatin1Char('/') + QLatin1String(f), RecordText(f));
        RecordIndex index(*env.settings);
        index.SetStartupFinished(true);
        QVERIFY(index.Open());
        QVERIFY(index.AddRow(Row(QStringLiteral("X"), QStringLiteral("a.p8d"))));
        RecordIndex other(*env.settings);
        other.SetStartupFinished(true);
        QVERIFY(other.Open());
        RebuildCallbacks cb;
        cb.onFile = [&](int n, const QString&) {
            if (n != 2) return;
            // Read while the rebuild runs: the old rows, whole.
            RecordIndex reader(*env.settings);
            QVERIFY(reader.Open());
            QCOMPARE(Files(reader), QStringList{QStringLiteral("a.p8d")});
            QVERIFY(other.AddRow(Row(QStringLiteral("L"), QStringLiteral("late.p8d"))));
            QVERIFY(other.AddRow(Row(QStringLiteral("B"), QStringLiteral("b.p8d"))));
        };
        const RebuildResult r = index.Rebuild(RecordIndex::RebuildKind::IndexBuild, cb);
        QVERIFY2(r.stored, qPrintable(r.error));
        QCOMPARE(Files(index), (QStringList{"a.p8d", "b.p8d", "c.p8d", "late.p8d"}));

        RebuildCallbacks cancel;
        cancel.cancelRequested = [] { return true; };
        QVERIFY(index.Rebuild(RecordIndex::RebuildKind::IndexBuild, cancel).cancelled);
        RecordIndex after(*env.settings);
        QVERIFY(after.Open());
        QCOMPARE(Files(after), (QStringList{"a.p8d", "b.p8d", "c.p8d", "late.p8d"}));
    }

    void templateOperations_data() {
        Engines();
    }
    void templateOperations() {
        ENGINE_ENV(env);
        auto row = [](const QString& name, int steps) {
            TemplateRow r;
            r.name = name;
            r.instSerialNumber = QStringLiteral("0000");
            r.deviceComments = name + QStringLiteral(" comments");
            r.fileName = QStringLiteral("RXt_") + name + QStringLiteral(".p8t");
            r.stepCount = steps;
            return r;
        };
        {
            TemplateStore store(*env.settings);
            QVERIFY2(store.Open(), qPrintable(store.LastError()));
            QCOMPARE(store.GetCount(), 0);
            QVERIFY(store.AddRow(row(QStringLiteral("One"), 3)));
            QVERIFY(store.AddRow(row(QStringLiteral("Two's"), 6)));
            QVERIFY(store.AddRow(row(QStringLiteral("Three"), 1)));
        }
        TemplateStore store(*env.settings);
        QVERIFY(store.Open());
        QList<TemplateRow> rows;
        QVERIFY(store.ListRows(rows));
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows[1].name, QStringLiteral("Two's"));
        QCOMPARE(rows[1].stepCount, 6);
        QCOMPARE(rows[1].deviceComments, QStringLiteral("Two's comments"));
        QCOMPARE(rows[1].fileName, QStringLiteral("RXt_Two's.p8t"));
        QVERIFY(store.DeleteRow(QStringLiteral("TemplateName"), QStringLiteral("Two's")));
        QCOMPARE(TemplateNames(store), (QStringList{"One", "Three"}));
        QVERIFY(store.ClearAll());
        QCOMPARE(store.GetCount(), 0);

        // The rebuild makes one row per template file.
        Template t;
        t.name = QStringLiteral("Flow");
        t.stepCount = 2;
        t.instSerialNumber = QStringLiteral("SN9");
        QVERIFY(store.WriteTemplateFile(QStringLiteral("RXt_Flow.p8t"), t));
        const RebuildResult r = store.RebuildTemplateIndex();
        QVERIFY2(r.stored, qPrintable(r.error));
        TemplateStore other(*env.settings);
        QVERIFY(other.Open());
        QVERIFY(other.ListRows(rows));
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].name, QStringLiteral("Flow"));
        QCOMPARE(rows[0].stepCount, 2);
        QCOMPARE(rows[0].instSerialNumber, QStringLiteral("SN9"));
    }

    // A server that cannot be reached, or an address that is not one,
    // fails with a message naming the server; nothing is written in its
    // place in the data folder.
    void unusableServer_data() {
        QTest::addColumn<QString>("uri");
        QTest::addColumn<QString>("message");
        QTest::newRow("nothing listens") << QStringLiteral("postgresql://rx@127.0.0.1:1/rx")
                                         << QStringLiteral("could not be reached");
        QTest::newRow("no database") << QStringLiteral("postgresql://rx@127.0.0.1:1")
                                     << QStringLiteral("is not a server address");
        QTest::newRow("password hidden") << QStringLiteral("postgresql://rx:secret@127.0.0.1:1/rx")
                                         << QStringLiteral("postgresql://rx@127.0.0.1:1/rx");
        QTest::newRow("password option hidden")
            << QStringLiteral("postgresql://rx@127.0.0.1:1/rx?sslmode=disable&password=secret")
            << QStringLiteral("postgresql://rx@127.0.0.1:1/rx?sslmode=disable");
        QTest::newRow("password option alone")
            << QStringLiteral("postgresql://rx@127.0.0.1:1/rx?password=secret")
            << QStringLiteral("postgresql://rx@127.0.0.1:1/rx could not");
        QTest::newRow("password option first, in capitals, encoded")
            << QStringLiteral("postgresql://rx@127.0.0.1:1/rx?PASS%57ORD=se%20secret&sslmode=allow")
            << QStringLiteral("postgresql://rx@127.0.0.1:1/rx?sslmode=allow could not");
        QTest::newRow("password after a wrong separator")
            << QStringLiteral("postgresql://rx@127.0.0.1:1/rx?sslmode=disable;password=secret")
            << QStringLiteral("postgresql://rx@127.0.0.1:1/rx could not");
        QTest::newRow("password in both places")
            << QStringLiteral("postgresql://rx:secret@127.0.0.1:1/rx?password=secret")
            << QStringLiteral("postgresql://rx@127.0.0.1:1/rx could not");
        QTest::newRow("password after a fragment mark")
            << QStringLiteral("postgresql://rx@127.0.0.1:1/rx#password=secret")
            << QStringLiteral("could not be reached");
        QTest::newRow("password in an unreadable address")
            << QStringLiteral("postgresql://rx:secret@[::1:1/rx?password=secret")
            << QStringLiteral("unreadable server address");
    }
    void unusableServer() {
        QFETCH(QString, uri);
        QFETCH(QString, message);
        if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL")))
            QSKIP("Qt's PostgreSQL driver is not installed (libqt6sql6-psql)");
        StoreTestEnv env(QStringLiteral("IndexServer=%1\r\n").arg(uri));
        RecordIndex index(*env.settings);
        QVERIFY(!index.Open());
        QVERIFY2(index.LastError().contains(message), qPrintable(index.LastError()));
        QVERIFY(!index.LastError().contains(QLatin1String("secret")));
        TemplateStore store(*env.settings);
        QVERIFY(!store.Open());
        QVERIFY(!store.LastError().contains(QLatin1String("secret")));
        QVERIFY(QDir(env.dataDir).entryList(QDir::Files).isEmpty());
        // The command line says the same, and no password either.
        for (const QStringList& args :
             {QStringList{QStringLiteral("index"), QStringLiteral("list")},
              QStringList{QStringLiteral("index"), QStringLiteral("rebuild"),
                          QStringLiteral("--records")}}) {
            QProcess cli;
            cli.setWorkingDirectory(env.work);
            cli.start(QStringLiteral(RX_CLI), args);
            QVERIFY(cli.waitForFinished(60000));
            const QByteArray said = cli.readAllStandardOutput() + cli.readAllStandardError();
            QVERIFY2(cli.exitCode() != 0, said.constData());
            QVERIFY2(said.contains(message.toUtf8()), said.constData());
            QVERIFY2(!said.contains("secret"), said.constData());
        }
    }

    // The server stops between two saves and comes back: the record saved
    // meanwhile is noted, reported as waiting for the server, and its row
    // is added once the server answers again.
    void serverLostDuringSave() {
        if (!m_serverMissing.isEmpty())
            QSKIP(qPrintable(QStringLiteral("no PostgreSQL server: ") + m_serverMissing));
        m_server.Reset();
        StoreTestEnv env(QStringLiteral("IndexServer=%1\r\n").arg(m_server.Uri()));
        RecordIndex index(*env.settings);
        index.SetStartupFinished(true);
        QVERIFY(index.Open());
        auto save = [&](const QString& name) {
            const QString path = env.dataDir + QLatin1Char('/') + name;
            if (!SaveRecord(path, RecordText(name))) return false;
            CRivuletrixDoc doc;
            return doc.ReadRecordFile(path) && index.IndexRecord(doc, name, QStringLiteral("LVP"));
        };
        QVERIFY(save(QStringLiteral("one.p8d")));
        m_server.Stop();
        QVERIFY(!save(QStringLiteral("two.p8d")));
        QVERIFY(index.LastRowQueued());
        QVERIFY2(index.LastError().contains(QLatin1String("did not answer")),
                 qPrintable(index.LastError()));
        QVERIFY(QFile::exists(env.dataDir + QStringLiteral("/two.p8d")));
        QCOMPARE(index.QueuedFiles(), QStringList{QStringLiteral("two.p8d")});
        QString error;
        QVERIFY2(m_server.Start(&error), qPrintable(error));
        QVERIFY2(save(QStringLiteral("three.p8d")), qPrintable(index.LastError()));
        QVERIFY(!index.LastRowQueued());
        QVERIFY(index.QueuedFiles().isEmpty());
        QVERIFY(!QFile::exists(env.dataDir + QStringLiteral("/RX_Records.unindexed")));
        RecordIndex other(*env.settings);
        QVERIFY(other.Open());
        // The noted row is added first, when the server is found again.
        QCOMPARE(Files(other), (QStringList{"one.p8d", "two.p8d", "three.p8d"}));
        QCOMPARE(m_server
                     .Value(QStringLiteral("SELECT \"DeviceType\" FROM \"RivuletrixRecords\" "
                                           "WHERE \"Filename\" = 'two.p8d'"))
                     .toString(),
                 QStringLiteral("LVP"));
    }

    // The server freezes (SIGSTOP) with the index open: the save's row
    // runs out of time instead of waiting for ever, the record file stays,
    // its name is noted, and once the server answers again the file has
    // exactly one row, even when the server had taken the row just before
    // it froze (simulated by adding that row behind the program's back).
    void serverFrozenDuringSave_data() {
        QTest::addColumn<bool>("rowTakenBeforeFreeze");
        QTest::newRow("row lost") << false;
        QTest::newRow("row taken") << true;
    }
    void serverFrozenDuringSave() {
        QFETCH(bool, rowTakenBeforeFreeze);
        if (!m_serverMissing.isEmpty())
            QSKIP(qPrintable(QStringLiteral("no PostgreSQL server: ") + m_serverMissing));
        m_server.Reset();
        StoreTestEnv env(QStringLiteral("IndexServer=%1\r\n").arg(m_server.Uri()));
        RecordIndex index(*env.settings);
        index.SetStartupFinished(true);
        QVERIFY(index.Open());
        const QString path = env.dataDir + QStringLiteral("/frozen.p8d");
        QVERIFY(SaveRecord(path, RecordText(QStringLiteral("F1"))));
        CRivuletrixDoc doc;
        QVERIFY(doc.ReadRecordFile(path));
        RecordIndex browser(*env.settings);
        QVERIFY(browser.Open());
        QVERIFY(m_server.Freeze(true));
        auto thaw = qScopeGuard([this] { m_server.Freeze(false); });
        QVERIFY(!index.IndexRecord(doc, QStringLiteral("frozen.p8d"), QStringLiteral("LVP")));
        QVERIFY(index.LastRowQueued());
        QVERIFY2(index.LastError().contains(QLatin1String("did not answer")),
                 qPrintable(index.LastError()));
        QVERIFY(QFile::exists(path));
        QCOMPARE(index.QueuedFiles(), QStringList{QStringLiteral("frozen.p8d")});
        // Another connection's list on the frozen server: it says why.
        QList<RecordListRow> rows;
        QVERIFY(!browser.ListRows(rows));
        QVERIFY2(browser.LastError().contains(QLatin1String("did not answer")),
                 qPrintable(browser.LastError()));
        QVERIFY(m_server.Freeze(false));
        thaw.dismiss();
        if (rowTakenBeforeFreeze)
            QVERIFY(m_server.Exec(QStringLiteral("INSERT INTO \"RivuletrixRecords\" "
                                                 "(\"Filename\") VALUES ('frozen.p8d')")));
        RecordIndex other(*env.settings);
        other.SetStartupFinished(true);
        QVERIFY2(other.Open(), qPrintable(other.LastError()));
        QVERIFY(other.QueuedFiles().isEmpty());
        QVERIFY(!QFile::exists(env.dataDir + QStringLiteral("/RX_Records.unindexed")));
        QCOMPARE(m_server
                     .Value(QStringLiteral("SELECT count(*) FROM \"RivuletrixRecords\" WHERE "
                                           "\"Filename\" = 'frozen.p8d'"))
                     .toInt(),
                 1);
        // The first index comes back on a new connection.
        QVERIFY(index.Open());
        QCOMPARE(Files(index), QStringList{QStringLiteral("frozen.p8d")});
    }

    // The server freezes while the browser reads the rest of the rows on
    // its worker: the reading ends with a message instead of waiting.
    void serverFrozenDuringBrowserLoad() {
        if (!m_serverMissing.isEmpty())
            QSKIP(qPrintable(QStringLiteral("no PostgreSQL server: ") + m_serverMissing));
        m_server.Reset();
        StoreTestEnv env(QStringLiteral("IndexServer=%1\r\n").arg(m_server.Uri()));
        RecordIndex index(*env.settings);
        QVERIFY(index.Open());
        QVERIFY(m_server.Exec(QStringLiteral(
            "INSERT INTO \"RivuletrixRecords\" (\"Filename\") SELECT 'f' || g || '.p8d' FROM "
            "generate_series(1, 50) g")));
        QVERIFY(m_server.Freeze(true));
        auto thaw = qScopeGuard([this] { m_server.Freeze(false); });
        ServerRowsLoader loader(index.Table().Database().ConnectionName(), 0);
        QSignalSpy finished(&loader, &ServerRowsLoader::Finished);
        QVERIFY(finished.wait(60000));
        QVERIFY2(finished.first().first().toString().contains(QLatin1String("did not answer")),
                 qPrintable(finished.first().first().toString()));
    }

    // A catch-up of many noted files killed twice part way, then run to the
    // end: exactly one row per file, and only a note written meanwhile stays.
    void catchUpKilledMidway() {
        if (!m_serverMissing.isEmpty())
            QSKIP(qPrintable(QStringLiteral("no PostgreSQL server: ") + m_serverMissing));
        m_server.Reset();
        StoreTestEnv env(QStringLiteral("IndexServer=%1\r\n").arg(m_server.Uri()));
        {
            RecordIndex index(*env.settings);
            QVERIFY(index.Open()); // the table exists
        }
        const int files = 3000;
        QByteArray noted;
        for (int i = 0; i < files; ++i) {
            const QString name = QStringLiteral("q%1.p8d").arg(i, 5, 10, QChar('0'));
            QVERIFY(SaveRecord(env.dataDir + QLatin1Char('/') + name,
                               RecordText(QStringLiteral("Q%1").arg(i))));
            noted += name.toUtf8() + "\tLVP\n";
        }
        QVERIFY(SaveRecord(env.dataDir + QStringLiteral("/RX_Records.unindexed"), noted));
        const auto rows = [this] {
            return m_server.Value(QStringLiteral("SELECT count(*) FROM \"RivuletrixRecords\""))
                .toInt();
        };
        for (const int killAt : {400, 1500}) {
            QProcess p;
            p.setProcessChannelMode(QProcess::ForwardedChannels);
            p.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--catch-up-worker"), env.work});
            QVERIFY(p.waitForStarted());
            QTRY_VERIFY_WITH_TIMEOUT(rows() >= killAt || p.state() == QProcess::NotRunning, 120000);
            p.kill();
            QVERIFY(p.waitForFinished(30000));
            QVERIFY2(rows() < files, "the catch-up ended before it could be killed");
            QVERIFY(QFile::exists(env.dataDir + QStringLiteral("/RX_Records.unindexed")));
        }
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        p.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--catch-up-worker"), env.work});
        QVERIFY(p.waitForStarted());
        // A save that cannot reach its server while the catch-up runs: its
        // note is kept for the next catch-up.
        QTRY_VERIFY_WITH_TIMEOUT(rows() >= 1700 || p.state() == QProcess::NotRunning, 120000);
        StoreTestEnv unreachable(QStringLiteral("IndexServer=postgresql://rx@127.0.0.1:1/rx\r\n"));
        RecordIndex late(*unreachable.settings);
        late.SetDataFolder(env.dataDir);
        late.SetStartupFinished(true);
        QVERIFY(SaveRecord(env.dataDir + QStringLiteral("/late.p8d"), RecordText("L")));
        CRivuletrixDoc doc;
        QVERIFY(doc.ReadRecordFile(env.dataDir + QStringLiteral("/late.p8d")));
        QVERIFY(!late.IndexRecord(doc, QStringLiteral("late.p8d")));
        QVERIFY(late.LastRowQueued());
        QVERIFY2(rows() < files, "the catch-up ended before the late save");
        QVERIFY(p.waitForFinished(240000));
        QCOMPARE(rows(), files);
        QCOMPARE(late.QueuedFiles(), QStringList{QStringLiteral("late.p8d")});
        QCOMPARE(m_server
                     .Value(QStringLiteral("SELECT count(DISTINCT \"Filename\") FROM "
                                           "\"RivuletrixRecords\""))
                     .toInt(),
                 files);
    }

    // Rows handed to the indexer are added on its thread, each outcome is
    // sent once, and the rows handed over before it is destroyed are not
    // lost.
    void indexerAddsRowsOffThread_data() {
        Engines();
    }
    void indexerAddsRowsOffThread() {
        ENGINE_ENV(env);
        {
            RecordIndex index(*env.settings);
            QVERIFY(index.Open()); // the table exists
        }
        {
            RecordIndexer indexer(*env.settings);
            // Received on this thread, as a run controller does.
            QObject receiver;
            QStringList added, failed;
            connect(&indexer, &RecordIndexer::Indexed, &receiver,
                    [&](const QString& file, bool ok, bool, const QString& error) {
                        (ok ? added : failed) << file + QLatin1Char(' ') + error;
                    });
            for (int i = 0; i < 20; ++i)
                indexer.Add(Row(QStringLiteral("X%1").arg(i), QStringLiteral("x%1.p8d").arg(i)),
                            env.dataDir);
            QVERIFY(indexer.WaitIdle(60000));
            QTRY_COMPARE_WITH_TIMEOUT(added.size() + failed.size(), 20, 10000);
            QVERIFY2(failed.isEmpty(), qPrintable(failed.join('|')));
            indexer.Add(Row(QStringLiteral("LAST"), QStringLiteral("last.p8d")), env.dataDir);
        } // destroyed with a row still handed over
        RecordIndex index(*env.settings);
        QVERIFY(index.Open());
        QCOMPARE(index.GetCount(), 21);
        QCOMPARE(Files(index).last(), QStringLiteral("last.p8d"));
    }

    // A rebuild makes the rows of the noted files, and forgets them.
    void rebuildTakesNotedFiles() {
        if (!m_serverMissing.isEmpty())
            QSKIP(qPrintable(QStringLiteral("no PostgreSQL server: ") + m_serverMissing));
        m_server.Reset();
        StoreTestEnv env(QStringLiteral("IndexServer=%1\r\n").arg(m_server.Uri()));
        RecordIndex index(*env.settings);
        index.SetStartupFinished(true);
        QVERIFY(index.Open());
        m_server.Stop();
        QVERIFY(SaveRecord(env.dataDir + QStringLiteral("/n.p8d"), RecordText("N")));
        CRivuletrixDoc doc;
        QVERIFY(doc.ReadRecordFile(env.dataDir + QStringLiteral("/n.p8d")));
        QVERIFY(!index.IndexRecord(doc, QStringLiteral("n.p8d")));
        QVERIFY(index.LastRowQueued());
        QString error;
        QVERIFY2(m_server.Start(&error), qPrintable(error));
        RecordIndex builder(*env.settings);
        builder.SetStartupFinished(false); // opening adds nothing
        QVERIFY(builder.Open());
        QCOMPARE(builder.QueuedFiles(), QStringList{QStringLiteral("n.p8d")});
        builder.SetStartupFinished(true);
        QVERIFY(builder.Rebuild(RecordIndex::RebuildKind::IndexBuild).stored);
        QVERIFY(builder.QueuedFiles().isEmpty());
        RecordIndex other(*env.settings);
        other.SetStartupFinished(true);
        QVERIFY(other.Open());
        QCOMPARE(Files(other), QStringList{QStringLiteral("n.p8d")});
    }

    // rivuletrix-cli index migrate copies a data folder's index files to
    // the server, in order, once.
    void migrateCopiesTheFiles() {
        if (!m_serverMissing.isEmpty())
            QSKIP(qPrintable(QStringLiteral("no PostgreSQL server: ") + m_serverMissing));
        m_server.Reset();
        StoreTestEnv env;
        {
            RecordIndex index(*env.settings);
            QVERIFY(index.Open());
            RecordIndexRow r = Row(QStringLiteral("M1"), QStringLiteral("m1.p8d"), "first");
            r.dateTime = QDateTime(QDate(2026, 12, 8), QTime(14, 5, 9), Qt::UTC);
            r.channelNo = 2;
            QVERIFY(index.AddRow(r));
            QVERIFY(index.AddRow(Row(QStringLiteral("M'2"), QStringLiteral("m2.p8d"))));
            QVERIFY(index.AddRow(Row(QStringLiteral("M1"), QStringLiteral("m3.p8d"), "last")));
            TemplateStore templates(*env.settings);
            QVERIFY(templates.Open());
            TemplateRow t;
            t.name = QStringLiteral("Tpl");
            t.fileName = QStringLiteral("RXt_Tpl.p8t");
            t.stepCount = 4;
            QVERIFY(templates.AddRow(t));
        }
        const QString ini = env.settingsDir + QStringLiteral("/RivuletrixApp.ini");
        StoreTestEnv::Write(ini, StoreTestEnv::Read(ini) +
                                     "IndexServer=" + m_server.Uri().toUtf8() + "\r\n");
        auto migrate = [&](const QStringList& extra) {
            QProcess p;
            p.setWorkingDirectory(env.work);
            p.start(QStringLiteral(RX_CLI),
                    QStringList{QStringLiteral("index"), QStringLiteral("migrate"),
                                QStringLiteral("--from-data-folder"), env.dataDir} +
                        extra);
            p.waitForFinished(60000);
            return std::make_pair(p.exitCode(),
                                  p.readAllStandardOutput() + p.readAllStandardError());
        };
        auto [code, out] = migrate({});
        QVERIFY2(code == 0, out.constData());
        QVERIFY2(out.contains("Copied 3 record rows and 1 template rows"), out.constData());
        RecordIndex server(*env.settings);
        QVERIFY(server.Open());
        QCOMPARE(Files(server), (QStringList{"m1.p8d", "m2.p8d", "m3.p8d"}));
        EquipmentDetails d;
        QVERIFY(server.FindEquipment(QStringLiteral("M1"), d));
        QCOMPARE(d.operatorName, QStringLiteral("last"));
        QCOMPARE(m_server
                     .Value(QStringLiteral("SELECT \"DateTime\"::text || ' ' || "
                                           "\"ChannelNo\" FROM \"RivuletrixRecords\" "
                                           "ORDER BY rowid LIMIT 1"))
                     .toString(),
                 QStringLiteral("2026-12-08 14:05:09 2"));
        TemplateStore templates(*env.settings);
        QVERIFY(templates.Open());
        QCOMPARE(TemplateNames(templates), QStringList{QStringLiteral("Tpl")});
        // A second copy is refused and changes nothing, unless asked for.
        std::tie(code, out) = migrate({});
        QCOMPARE(code, 1);
        QVERIFY2(out.contains("holds 3 rows already"), out.constData());
        QCOMPARE(server.GetCount(), 3);
        std::tie(code, out) = migrate({QStringLiteral("--append")});
        QVERIFY2(code == 0, out.constData());
        QCOMPARE(server.GetCount(), 6);
        // A folder without index files.
        QTemporaryDir empty;
        QProcess p;
        p.setWorkingDirectory(env.work);
        p.start(QStringLiteral(RX_CLI), {QStringLiteral("index"), QStringLiteral("migrate"),
                                         QStringLiteral("--from-data-folder"), empty.path()});
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitCode(), 1);
        QVERIFY(p.readAllStandardError().contains("holds neither"));
    }

    // Four programs save and index records while a fifth rebuilds the
    // index from the record files: at the end every file has one row.
    void concurrentSavesAndRebuild() {
        if (!m_serverMissing.isEmpty())
            QSKIP(qPrintable(QStringLiteral("no PostgreSQL server: ") + m_serverMissing));
        m_server.Reset();
        StoreTestEnv env(QStringLiteral("IndexServer=%1\r\n").arg(m_server.Uri()));
        const int existing = 3000, perWorker = 150, workers = 4;
        for (int i = 0; i < existing; ++i)
            QVERIFY(SaveRecord(env.dataDir + QStringLiteral("/r%1.p8d").arg(i, 5, 10, QChar('0')),
                               RecordText(QStringLiteral("C%1").arg(i))));
        {
            RecordIndex index(*env.settings);
            QVERIFY(index.Open()); // the table exists before they all start
        }
        QProcess rebuild;
        rebuild.setWorkingDirectory(env.work);
        rebuild.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        rebuild.start(QStringLiteral(RX_CLI), {QStringLiteral("index"), QStringLiteral("rebuild"),
                                               QStringLiteral("--records")});
        QVERIFY(rebuild.waitForStarted());
        QByteArray out;
        QElapsedTimer t;
        t.start();
        while (!out.contains("Adding file 300 ") && t.elapsed() < 60000) {
            rebuild.waitForReadyRead(1000);
            out += rebuild.readAllStandardOutput();
        }
        QVERIFY2(out.contains("Adding file 300 "), "the rebuild did not get going");
        std::vector<std::unique_ptr<QProcess>> saving;
        for (int w = 0; w < workers; ++w) {
            auto p = std::make_unique<QProcess>();
            p->setProcessChannelMode(QProcess::ForwardedChannels);
            p->start(QCoreApplication::applicationFilePath(),
                     {QStringLiteral("--save-worker"), env.work, QStringLiteral("w%1_").arg(w),
                      QString::number(perWorker)});
            QVERIFY(p->waitForStarted());
            saving.push_back(std::move(p));
        }
        for (auto& p : saving) {
            QVERIFY(p->waitForFinished(240000));
            QCOMPARE(p->exitCode(), 0);
        }
        QVERIFY(rebuild.waitForFinished(240000));
        out += rebuild.readAllStandardOutput();
        QCOMPARE(rebuild.exitCode(), 0);
        QVERIFY(out.contains("Index Operation Complete"));
        const int files = existing + workers * perWorker;
        QCOMPARE(m_server
                     .Value(QStringLiteral("SELECT count(DISTINCT \"Filename\") FROM "
                                           "\"RivuletrixRecords\""))
                     .toInt(),
                 files);
        QCOMPARE(
            m_server.Value(QStringLiteral("SELECT count(*) FROM \"RivuletrixRecords\"")).toInt(),
            files);
        RecordIndex index(*env.settings);
        QVERIFY(index.Open());
        EquipmentDetails d;
        QVERIFY(index.FindEquipment(QStringLiteral("w3_149"), d));
    }
};

// One of the programs of concurrentSavesAndRebuild: saves count records
// and indexes each as a bench does after a test.
static int SaveWorker(const QString& work, const QString& prefix, int count) {
    AppSettings settings(work);
    RecordIndex index(settings);
    index.SetStartupFinished(true);
    if (!index.Open()) {
        std::fprintf(stderr, "worker: %s\n", qPrintable(index.LastError()));
        return 2;
    }
    const QDir data(settings.GetDataPath());
    for (int i = 0; i < count; ++i) {
        const QString name = prefix + QString::number(i) + QStringLiteral(".p8d");
        if (!TestIndexEngines::SaveRecord(
                data.filePath(name), TestIndexEngines::RecordText(prefix + QString::number(i))))
            return 3;
        CRivuletrixDoc doc;
        if (!doc.ReadRecordFile(data.filePath(name)) || !index.IndexRecord(doc, name)) {
            std::fprintf(stderr, "worker: %s not indexed: %s\n", qPrintable(name),
                         qPrintable(index.LastError()));
            return 1;
        }
    }
    return 0;
}

// Opens the index as the program does once started, which adds the rows of
// the noted files.
static int CatchUpWorker(const QString& work) {
    AppSettings settings(work);
    RecordIndex index(settings);
    index.SetStartupFinished(true);
    if (!index.Open()) {
        std::fprintf(stderr, "catch-up: %s\n", qPrintable(index.LastError()));
        return 2;
    }
    return index.QueuedFiles().isEmpty() ? 0 : 1;
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc == 3 && qstrcmp(argv[1], "--catch-up-worker") == 0)
        return CatchUpWorker(QString::fromLocal8Bit(argv[2]));
    if (argc == 5 && qstrcmp(argv[1], "--save-worker") == 0)
        return SaveWorker(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                          QByteArray(argv[4]).toInt());
    TestIndexEngines test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_index_engines.moc"
