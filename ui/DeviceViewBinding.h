#pragma once

// Which of the window's device views a detected device gets, and the binding itself: the view
// that held the device's port, else its OS serial, else its SoC serial, else the first free view.
// A device that finds no view waits, named in a WARNING, and takes the first view that frees,
// oldest waiting device first. The main window owns one and feeds it the device manager's
// detections and losses; GUI thread.

#include "engine/FlashDevice2.h"
#include "platform/log/LoggedObject.h"

#include <QList>

class QPhoneWidget;

class DeviceViewBinding : public LoggedObject
{
public:
    enum class Outcome {
        NoView,
        AlreadyShown,
        Bound
    };

    // `views` is the window's list, read at each call: it must outlive the binding.
    explicit DeviceViewBinding(const QList<QPhoneWidget*>& views);

    // The index in `views` (in creation order) of the view for `device`; -1 when none is free.
    static int chooseView(const QList<QPhoneWidget*>& views, const FlashDevice2& device);

    // Shows the view that holds `device` already, or binds it to the chosen view with a property
    // reader of its platform. Bound: the caller refreshes its own controls.
    static Outcome bindDevice(const QList<QPhoneWidget*>& views, const DevicePtr& device);

    // bindDevice over the window's views; a device left without a view waits for one.
    Outcome onDeviceDetected(const DevicePtr& device);
    // A waiting device that goes waits no more.
    void onDeviceLost(const DevicePtr& device);
    // Gives the views that freed to the waiting devices, oldest first; the number bound.
    int bindWaitingDevices();
    // The attached devices that wait for a view, oldest first.
    QList<FlashDevice2Ptr> waitingDevices() const;

private:
    static void createPropertyReader(FlashDevice2& device);

    const QList<QPhoneWidget*>& m_views;
    QList<FlashDevice2Ptr> m_waiting; // in the order they were first left without a view
};
