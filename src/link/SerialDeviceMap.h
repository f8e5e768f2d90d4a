#pragma once

#include <QString>
#include <QStringList>

// The system's serial device map (Windows: HKEY_LOCAL_MACHINE
// "HARDWARE\DEVICEMAP\SERIALCOMM"), each value a device name with its port
// name as data. Analyzers hang on USB serial bridges, whose device names read
// "\Device\VCP0", "\Device\VCP1"...; built-in ports, modems and Bluetooth
// ports are never probed.
namespace serialdevicemap {

// True for a device name with "VCP" at characters 8 to 10.
bool IsUsbBridgeDevice(const QString& deviceName);

// The ports of the map's USB bridges in the map's order, at most max. A value
// that cannot be read (a name or port name over 255 characters, data that is
// not text) is passed over. Empty where there is no map (not Windows, or the
// key cannot be opened).
QStringList UsbBridgePorts(int max);

} // namespace serialdevicemap
