#pragma once

// Finds devices on a thread of its own: every scan interval, or at once when asked, it collects
// the scan records of its devices through its filters and hands them to the device manager, which
// updates the devices on this same thread. While a device's tool cannot use it (DeviceAccess), it
// scans at least every two seconds: a phone whose user accepts its USB debugging prompt changes
// nothing on USB, and is to be taken at once. It also scans when the quiet time of an offline
// phone ends, so that the phone is named then (DeviceAccessReport). Owns its filters; the device
// manager owns the scanner.
// The control functions may be called from any thread.
//
// The filters' probes run beside the scan (DeviceFilter::Match::Pending). A scan reports what it
// knows at once, and again each time a probe has ended; it is complete once none of its devices
// waits for a probe. A scan asked for meanwhile (the USB tree changed) does not wait for the
// probes still running: it starts at once, and the probes it still needs carry on into it.

#include "platform/device/DeviceFilter.h"
#include "platform/log/LoggedObject.h"

#include <QDeadlineTimer>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QWaitCondition>

class DeviceManager;
class QThread;

class DeviceScanner : public QObject, public LoggedObject
{
    Q_OBJECT

public:
    explicit DeviceScanner(const QString& name);
    // Stops scanning and deletes the filters.
    ~DeviceScanner() override;

    // The scanner owns `filter`; filters are asked in the order they were added.
    void addFilter(DeviceFilter* filter);
    void setScanInterval(unsigned long long intervalMs);
    unsigned long long getScanInterval() const;

    // Starts the scanning thread (its first scan runs at once and counts as asked for, so a
    // waitForScan right after waits for it); nothing when it runs already.
    void startScan();
    // Ends the scanning thread after the scan in progress, and waits for it unless called from it.
    void stopScan();
    bool isScanning() const;

    // Asks for a scan now, without waiting for it; that scan probes every device anew (a flash
    // asks so when a device may have changed without showing it on USB).
    void scan();
    // Asks for a scan now that keeps what each device's enumeration told (the USB tree changed).
    void requestScan();
    // Waits until the scans asked for before the call are complete; true when they are. A scanner
    // that is not running scans once on the calling thread. Above 2147483647 ms: no limit.
    bool waitForScan(unsigned long long timeoutMs);

protected:
    // Collects the records of one pass of a scan. Blocked ports of `context` are neither probed nor
    // reported, Pending devices are kept as they were (ScanContext::keepAsItWas). `again`: a later
    // pass of the same scan, after a probe ended: the devices the first pass found are decided
    // anew, without reading anything again but the probes' answers.
    virtual void collect(const QList<DeviceFilter*>& filters, const DeviceFilter::ScanContext& context, bool again,
                         QList<DummyDevice>& found) = 0;

private:
    friend class DeviceManager;
    void setManager(DeviceManager* manager);
    void run();
    // One scan: true once it is complete; false when it was cut short, by a stop or, when
    // `yields`, by a scan asked for after `target`.
    bool scanOnce(bool isFresh, bool yields, unsigned long long target);
    // Reports one pass of a scan to the manager.
    void report(DeviceManager* manager, const QList<DummyDevice>& found);
    bool isProbing() const;
    // A filter's probe ended (any thread).
    void probeEnded();
    // The scanning thread is asked to end (stopScan).
    bool isStopping() const;
    // Whether a scan was asked for since the last scan began; clears it (the caller holds m_mutex).
    bool takeFreshRequest();

    QList<DeviceFilter*> m_filters; // set before startScan, read by the scanning thread
    DeviceManager* m_manager = nullptr;

    mutable QMutex m_mutex; // guards what follows
    QWaitCondition m_wake;  // scan asked for, probe ended, or stop
    QWaitCondition m_scanDone;
    unsigned long long m_intervalMs = 2000;
    unsigned long long m_requested = 0; // scans asked for
    unsigned long long m_completed = 0; // scans asked for that have completed
    bool m_freshRequested = false;      // scan() since the last scan began
    bool m_awaitsAccess = false;        // the last scan found a device its tool cannot use
    // The manager's heldBackAccessDeadline() after the last scan.
    QDeadlineTimer m_heldBackAccess{QDeadlineTimer::Forever};
    bool m_stopRequested = false;
    unsigned long long m_probesEnded = 0; // probes of the filters that ended
    QThread* m_thread = nullptr;

    QMutex m_scanMutex; // one scan at a time
};
