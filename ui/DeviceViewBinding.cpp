/*
 * Binds detected devices to the window's QPhoneWidget views. chooseView ranks the disconnected
 * views, and bindDevice attaches the device to the winner and gives it a property reader.
 * onDeviceDetected queues a connected device that found no view in m_waiting. bindWaitingDevices
 * retries the queue in order when views free up, and onDeviceLost drops a device from it.
 */
#include "ui/DeviceViewBinding.h"

#include "core/FlashUtils.h"
#include "platform/device/AndroidDevicePropertyManager.h"
#include "ui/QPhoneWidget.h"

#include <QDebug>

namespace {

// The ranks of a disconnected view, each view counting for the first it passes.
enum Match {
    SocSerialMatch,
    PlatformSerialMatch,
    PortMatch,
    FreeView,
    // MatchCount sizes the array of candidates, one slot per rank.
    MatchCount
};

} // namespace

DeviceViewBinding::DeviceViewBinding(const QList<QPhoneWidget*>& views)
    : m_views(views)
{ }

int DeviceViewBinding::chooseView(const QList<QPhoneWidget*>& views, const FlashDevice2& device)
{
    const QString socSerial = device.getSocSerial();
    const QString platformSerial = device.getPlatformSerial();
    const PortNumber port = device.getPort();
    // A slot of -1 means no view of that rank was seen.
    int chosen[MatchCount] = {-1, -1, -1, -1};
    for (int index = 0; index < views.size(); ++index) {
        const QPhoneWidget* view = views.at(index);
        if (!view->isDisconnected())
            continue;
        // The checks run in order, so a view holding the SoC serial counts as SocSerialMatch even
        // when its port matches too; an empty serial on the view never matches.
        if (!view->getSocSerial().isEmpty() && view->getSocSerial() == socSerial)
            chosen[SocSerialMatch] = index; // the last one wins
        else if (!view->getPlatformSerial().isEmpty() && view->getPlatformSerial() == platformSerial)
            chosen[PlatformSerialMatch] = index;
        else if (view->getPort() == port)
            chosen[PortMatch] = index;
        else if (!view->isVisible() && chosen[FreeView] < 0)
            chosen[FreeView] = index; // the first one wins
    }
    // The preference differs from the per-view order: a port match beats an OS serial match, which
    // beats a SoC serial match. Example: view 0 matches the SoC serial and view 2 the port, so 2
    // is returned.
    for (int rank : {PortMatch, PlatformSerialMatch, SocSerialMatch, FreeView}) {
        if (chosen[rank] >= 0)
            return chosen[rank];
    }
    return -1;
}

DeviceViewBinding::Outcome DeviceViewBinding::bindDevice(const QList<QPhoneWidget*>& views, const DevicePtr& device)
{
    const FlashDevice2Ptr flashDevice = device.dynamicCast<FlashDevice2>();
    if (!flashDevice)
        return Outcome::NoView;
    qDebug() << "do_new_device for QPhoneWidget";
    for (QPhoneWidget* view : views) {
        // Compared by pointer: the same device object coming back just shows its view again,
        // without a new reader.
        if (view->getDevice().data() == flashDevice.data()) {
            view->show();
            return Outcome::AlreadyShown;
        }
    }
    const int chosen = chooseView(views, *flashDevice);
    if (chosen < 0)
        return Outcome::NoView;
    // The reader is created before the view receives the device.
    createPropertyReader(*flashDevice);
    QPhoneWidget* view = views.at(chosen);
    view->setDevice(flashDevice);
    view->setDeviceVisible(true);
    view->update();
    return Outcome::Bound;
}

DeviceViewBinding::Outcome DeviceViewBinding::onDeviceDetected(const DevicePtr& device)
{
    const Outcome outcome = bindDevice(m_views, device);
    const FlashDevice2Ptr flashDevice = device.dynamicCast<FlashDevice2>();
    if (!flashDevice)
        return outcome;
    // Only an attached device waits, and keeps its place while it waits: one that went is found
    // again when it comes back.
    const bool waits = outcome == Outcome::NoView && flashDevice->isConnected();
    // A device that was bound or shown leaves the queue. Detecting one that already waits keeps
    // its position and logs no second warning.
    if (!waits) {
        m_waiting.removeAll(flashDevice);
    } else if (!m_waiting.contains(flashDevice)) {
        m_waiting.append(flashDevice);
        logMessage(Logger::WARNING,
                   QStringLiteral("Device %1 on port %2 has no view: every row is taken. It gets the first "
                                  "row that frees (\"Clear devices\" frees those of disconnected devices)")
                       .arg(flashDevice->getSerial(), flashDevice->getPort().toString()));
    }
    return outcome;
}

void DeviceViewBinding::onDeviceLost(const DevicePtr& device)
{
    m_waiting.removeAll(device.dynamicCast<FlashDevice2>());
}

int DeviceViewBinding::bindWaitingDevices()
{
    int bound = 0;
    // The loop walks a copy of the attached waiting devices, so removing from m_waiting does not
    // disturb it; detached ones keep their place but are skipped.
    for (const FlashDevice2Ptr& device : waitingDevices()) {
        const Outcome outcome = bindDevice(m_views, device);
        if (outcome == Outcome::NoView)
            continue;
        m_waiting.removeOne(device);
        // AlreadyShown also leaves the queue, but only Bound is counted.
        bound += outcome == Outcome::Bound ? 1 : 0;
    }
    return bound;
}

QList<FlashDevice2Ptr> DeviceViewBinding::waitingDevices() const
{
    QList<FlashDevice2Ptr> attached;
    for (const FlashDevice2Ptr& device : m_waiting) {
        if (device->isConnected())
            attached.append(device);
    }
    return attached;
}

void DeviceViewBinding::createPropertyReader(FlashDevice2& device)
{
    // Each reader registers with the device, which owns it (and keeps one of a kind).
    switch (device.getPlatform()) {
    case DevicePlatform::ZorvikAndroid:
    case DevicePlatform::SamsungAndroid:
    case DevicePlatform::GenericAndroid:
        // Android platforms get the adb and fastboot command runners.
        new AndroidDevicePropertyManager(&device, nullptr, FlashUtils::executeAdbCmd, FlashUtils::executeFastbootCmd);
        break;
    case DevicePlatform::ZorvikSoc:
    case DevicePlatform::ZorvikWindows:
    case DevicePlatform::GenericWindows:
    case DevicePlatform::Generic:
        // The other known platforms get a reader with no command runners; Unknown gets none.
        new AndroidDevicePropertyManager(&device, nullptr, nullptr, nullptr);
        break;
    case DevicePlatform::Unknown:
        break;
    }
}
