// Which ports are probed for analyzers: on Windows the USB serial bridges of
// the system's serial device map, never its built-in ports, modems or
// Bluetooth ports, then the ports named in RIVULETRIX_PORTS; at most 10.
#include "link/PortScanner.h"
#include "link/SerialDeviceMap.h"

#include <QTest>

#include <string>
#include <vector>

#ifdef Q_OS_WIN
#include <windows.h>

namespace {

// Values added to the serial device map for one test and removed after it.
// The key lies under HARDWARE, which lives only while the system runs, so
// it is made volatile where it is missing.
class DeviceMapValues {
public:
    DeviceMapValues() {
        ok = RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, nullptr,
                             REG_OPTION_VOLATILE, KEY_READ | KEY_WRITE, nullptr, &m_key,
                             nullptr) == ERROR_SUCCESS;
    }
    ~DeviceMapValues() {
        if (!ok) return;
        for (const std::wstring& name : m_names) RegDeleteValueW(m_key, name.c_str());
        RegCloseKey(m_key);
    }
    bool AddPort(const QString& device, const QString& port) {
        const std::wstring data = port.toStdWString();
        return Add(device, REG_SZ, data.c_str(), DWORD((data.size() + 1) * sizeof(wchar_t)));
    }
    bool AddNumber(const QString& device, DWORD number) {
        return Add(device, REG_DWORD, &number, sizeof number);
    }
    bool ok = false;

private:
    bool Add(const QString& device, DWORD type, const void* data, DWORD size) {
        const std::wstring name = device.toStdWString();
        if (RegSetValueExW(m_key, name.c_str(), 0, type, static_cast<const BYTE*>(data), size) !=
            ERROR_SUCCESS)
            return false;
        m_names.push_back(name);
        return true;
    }
    HKEY m_key = nullptr;
    std::vector<std::wstring> m_names;
};

} // namespace
#endif

class TestPortList : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void usbBridgeDevice_data() {
        QTest::addColumn<QString>("device");
        QTest::addColumn<bool>("bridge");
        QTest::newRow("bridge") << "\\Device\\VCP0" << true;
        QTest::newRow("bridge, two digits") << "\\Device\\VCP12" << true;
        QTest::newRow("built-in port") << "\\Device\\Serial0" << false;
        QTest::newRow("Bluetooth") << "\\Device\\BthModem0" << false;
        QTest::newRow("USB modem class") << "\\Device\\USBSER000" << false;
        QTest::newRow("lower case") << "\\Device\\vcp0" << false;
        QTest::newRow("VCP elsewhere") << "\\Device\\XVCP0" << false;
        QTest::newRow("ends at P") << "\\Device\\VCP" << true;
        QTest::newRow("too short") << "VCP0" << false;
        QTest::newRow("empty") << "" << false;
    }
    void usbBridgeDevice() {
        QFETCH(QString, device);
        QFETCH(bool, bridge);
        QCOMPARE(serialdevicemap::IsUsbBridgeDevice(device), bridge);
    }

    // Bridges in the map's order; other devices and values that cannot be
    // read are passed over, and the ones after them still count. (Windows
    // lists values in the order written, Wine by name: the names keep both
    // orders the same.)
    void deviceMapListsItsUsbBridges() {
#ifndef Q_OS_WIN
        QSKIP("the serial device map is a Windows registry key");
#else
        const QStringList before = serialdevicemap::UsbBridgePorts(100);
        DeviceMapValues map;
        if (!map.ok) QSKIP("the serial device map cannot be written here (administrators only)");
        QVERIFY(map.AddPort("\\Device\\Serial97", "COM91"));
        QVERIFY(map.AddPort("\\Device\\VCP90", "COM92"));
        QVERIFY(map.AddPort("\\Device\\BthModem97", "COM93"));
        QVERIFY(map.AddPort("\\Device\\VCP91" + QString(300, QLatin1Char('9')), "COM94"));
        QVERIFY(map.AddNumber("\\Device\\VCP92", 95));
        QVERIFY(map.AddPort("\\Device\\VCP93", "COM96"));
        const QStringList both = before + QStringList{"COM92", "COM96"};
        QCOMPARE(serialdevicemap::UsbBridgePorts(100), both);
        QCOMPARE(serialdevicemap::UsbBridgePorts(int(before.size()) + 1),
                 both.mid(0, before.size() + 1));
#endif
    }

    // The scanner's list: the map's bridges, then RIVULETRIX_PORTS without
    // repeats, ten at most.
    void scannerListsBridgesThenNamedPorts() {
#ifndef Q_OS_WIN
        QSKIP("the serial device map is a Windows registry key");
#else
        const QStringList before = serialdevicemap::UsbBridgePorts(100);
        if (before.size() > 4) QSKIP("this machine has too many USB serial bridges for this test");
        DeviceMapValues map;
        if (!map.ok) QSKIP("the serial device map cannot be written here (administrators only)");
        QVERIFY(map.AddPort("\\Device\\VCP97", "COM92"));
        qputenv("RIVULETRIX_PORTS", "COM7;COM92;\\\\.\\COM12");
        PortScanner scanner;
        QStringList expected = before + QStringList{"COM92", "COM7", "\\\\.\\COM12"};
        QCOMPARE(scanner.EnumerateAnalyzerPorts(), int(expected.size()));
        QCOMPARE(scanner.Ports(), expected);

        for (int i = 0; i < 10; ++i)
            QVERIFY(map.AddPort(QStringLiteral("\\Device\\VCP98%1").arg(i),
                                QStringLiteral("COM%1").arg(100 + i)));
        QCOMPARE(scanner.EnumerateAnalyzerPorts(), PortScanner::kMaxPorts);
        expected = before + QStringList{"COM92"};
        for (int i = 0; expected.size() < PortScanner::kMaxPorts; ++i)
            expected << QStringLiteral("COM%1").arg(100 + i);
        QCOMPARE(scanner.Ports(), expected);
        qunsetenv("RIVULETRIX_PORTS");
#endif
    }
};

QTEST_GUILESS_MAIN(TestPortList)
#include "test_port_list.moc"
