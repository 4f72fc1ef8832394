/*
 * Listens to udev and reports each change of a serial or USB device as an event code with the
 * device number. MakeDeviceChangeMonitor opens the udev context and monitor and passes both
 * references to the object, whose socket notifier then runs ReadOne from the event loop. A build
 * without udev returns null, as a failed setup does, so callers must expect it.
 */
#include "app/core/qt/DeviceChangeMonitor.h"

#include <QSocketNotifier>

#include "app/core/DebugLog.h"

#ifdef MIVRA_HAVE_UDEV
#include <libudev.h>
#endif

uint32_t DeviceChangeEventFor(std::string_view action) {
    if (action == "add") return 0x8000;
    if (action == "remove") return 0x8004;
    return 7;
}

#ifdef MIVRA_HAVE_UDEV

namespace {

// A udev monitor of the "tty" and "usb" subsystems read when its socket is
// readable; the notifier lives on the thread that made it.
class UdevDeviceMonitor final : public DeviceChangeMonitor {
public:
    UdevDeviceMonitor(udev* context, udev_monitor* monitor, DeviceChangeHandler handler)
        : udev_(context),
          monitor_(monitor),
          handler_(std::move(handler)),
          notifier_(udev_monitor_get_fd(monitor), QSocketNotifier::Read) {
        QObject::connect(&notifier_, &QSocketNotifier::activated, [this] { ReadOne(); });
    }
    ~UdevDeviceMonitor() override {
        // Members are destroyed only after this body, so the notifier is silenced first; otherwise
        // it would still watch a descriptor that the next call may close.
        notifier_.setEnabled(false);
        udev_monitor_unref(monitor_);
        udev_unref(udev_);
    }

private:
    void ReadOne() {
        // Takes one change per activation; the notifier fires again while more are waiting. Null
        // means that nothing could be read.
        udev_device* device = udev_monitor_receive_device(monitor_);
        if (!device) return;
        const char* action = udev_device_get_action(device);
        const uint32_t data = static_cast<uint32_t>(udev_device_get_devnum(device));
        // The action can be null, from which a string_view must not be built; the empty text falls
        // to code 7.
        if (handler_) handler_(DeviceChangeEventFor(action ? action : ""), data);
        udev_device_unref(device);
    }

    udev* udev_;
    udev_monitor* monitor_;
    DeviceChangeHandler handler_;
    QSocketNotifier notifier_;
};

}  // namespace

std::unique_ptr<DeviceChangeMonitor> MakeDeviceChangeMonitor(DeviceChangeHandler handler) {
    udev* context = udev_new();
    if (!context) return nullptr;
    udev_monitor* monitor = udev_monitor_new_from_netlink(context, "udev");
    if (!monitor) {
        DebugPrintf("Device monitor: no udev netlink\r\n");
        udev_unref(context);
        return nullptr;
    }
    // Filters have to be in place before receiving is enabled. The "usb_device" type leaves out
    // the separate events of a device's interfaces.
    udev_monitor_filter_add_match_subsystem_devtype(monitor, "tty", nullptr);
    udev_monitor_filter_add_match_subsystem_devtype(monitor, "usb", "usb_device");
    if (udev_monitor_enable_receiving(monitor) < 0) {
        DebugPrintf("Device monitor: udev monitor refused\r\n");
        udev_monitor_unref(monitor);
        udev_unref(context);
        return nullptr;
    }
    return std::make_unique<UdevDeviceMonitor>(context, monitor, std::move(handler));
}

#else

std::unique_ptr<DeviceChangeMonitor> MakeDeviceChangeMonitor(DeviceChangeHandler) {
    return nullptr;
}

#endif
