#pragma once
// Device arrivals and removals of the system, as the program logs them:
// each change becomes an event code and a data word (0x8000 arrival,
// 0x8004 removal complete, 7 device nodes changed) handed to a callback on
// the GUI thread.  Over udev where the build has it; without udev, or
// where the monitor cannot be opened (no netlink in a container), no
// monitor is made and nothing is reported.

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

using DeviceChangeHandler = std::function<void(uint32_t event, uint32_t data)>;

class DeviceChangeMonitor {
public:
    virtual ~DeviceChangeMonitor() = default;
};

// The event code of a udev action ("add", "remove", any other).
uint32_t DeviceChangeEventFor(std::string_view action);

// The monitor of serial and USB devices; null when none can be made.
std::unique_ptr<DeviceChangeMonitor> MakeDeviceChangeMonitor(DeviceChangeHandler handler);
