#include "SerialDeviceMap.h"

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace serialdevicemap {

bool IsUsbBridgeDevice(const QString& deviceName) {
    return deviceName.size() > 10 && deviceName[8] == QLatin1Char('V') &&
           deviceName[9] == QLatin1Char('C') && deviceName[10] == QLatin1Char('P');
}

#ifdef Q_OS_WIN

QStringList UsbBridgePorts(int max) {
    QStringList ports;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) !=
        ERROR_SUCCESS)
        return ports;
    for (DWORD index = 0; ports.size() < max; ++index) {
        wchar_t name[256];
        DWORD nameSize = 256;
        wchar_t data[128]; // 256 bytes
        DWORD dataSize = sizeof data;
        DWORD type = 0;
        const LONG rc = RegEnumValueW(key, index, name, &nameSize, nullptr, &type,
                                      reinterpret_cast<BYTE*>(data), &dataSize);
        if (rc == ERROR_NO_MORE_ITEMS) break;
        // One odd value must not hide the bridges listed after it.
        if (rc != ERROR_SUCCESS || type != REG_SZ) continue;
        const QString device = QString::fromWCharArray(name, int(nameSize));
        QString port = QString::fromWCharArray(data, int(dataSize / sizeof(wchar_t)));
        // The stored text may or may not end in its terminator.
        while (port.endsWith(QChar(0))) port.chop(1);
        if (IsUsbBridgeDevice(device) && !port.isEmpty() && !ports.contains(port)) ports << port;
    }
    RegCloseKey(key);
    return ports;
}

#else

QStringList UsbBridgePorts(int) {
    return {};
}

#endif

} // namespace serialdevicemap
