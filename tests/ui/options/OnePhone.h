#pragma once

// One simulated phone for the backup and restore tests: a home folder of its own, the device
// simulator with the phone "S" on port 1-2, scanned as the program scans, and its engine device;
// and what those tests watch while a dialog's job runs. Header-only; one per test function.

#include "DeviceManagerFixture.h"
#include "OptionsHome.h"

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <QWidget>
#include <QtTest>

class OnePhone
{
public:
    // False when the home, the simulator or the scan failed.
    bool attach(const QString& state = QStringLiteral("mos"))
    {
        if (!home.isValid() || !fixture.isValid()
            || !fixture.sim.addDevice(QStringLiteral("S"), QStringLiteral("1-2"), state) || !fixture.scan())
            return false;
        device = fixture.deviceAt<FlashDevice2>(PortNumber::usbPort(QStringLiteral("1-2")));
        return !device.isNull();
    }

    // The fakes still running, killed: what a run left behind that it should not have.
    QStringList leftTools() const
    {
        const QStringList left = fixture.sim.runningTools();
        fixture.sim.killRunningTools();
        return left;
    }

    // An executable adb whose interpreter does not exist, set as the adb tool: it never starts.
    bool breakAdb() const
    {
        QFile script(home.path(QStringLiteral("adb")));
        if (!script.open(QIODevice::WriteOnly) || script.write("#!/nonexistent/interpreter\n") <= 0)
            return false;
        script.close();
        return script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)
            && FMConst::setTool(FMConst::ADB_TOOL_ID, script.fileName());
    }

    OptionsHome home; // first: the tool paths the fixture sets outlive its reset
    DeviceManagerFixture fixture{FlashDevice2::DeviceAllocator};
    FlashDevice2Ptr device;
};

// The widget of `dialog` with that object name.
template <class T>
T* child(QWidget& dialog, const char* name)
{
    return dialog.findChild<T*>(QLatin1String(name));
}

// How long the GUI thread's event loop went without turning: a timer ticks every 20 ms and the
// longest gap between two ticks is kept. A window that stops handling events stops painting.
class EventLoopGaps
{
public:
    EventLoopGaps()
    {
        QObject::connect(&m_tick, &QTimer::timeout, [this] { m_longestMs = qMax(m_longestMs, m_since.restart()); });
        m_since.start();
        m_tick.start(20);
    }
    qint64 longestMs() const { return qMax(m_longestMs, m_since.elapsed()); }

private:
    QTimer m_tick;
    QElapsedTimer m_since;
    qint64 m_longestMs = 0;
};

// Clicks `button` once a command containing `text` reached the simulator (the step a test makes
// hang), looking every 100 ms while the GUI thread's events go on. `context` owns the watch.
inline void clickWhenReceived(const OnePhone& phone, QAbstractButton* button, const QString& text, QObject* context)
{
    auto* watch = new QTimer(context);
    QObject::connect(watch, &QTimer::timeout, context, [&phone, button, text, watch] {
        if (phone.fixture.sim.hasReceived(text)) {
            watch->stop();
            QTest::mouseClick(button, Qt::LeftButton);
        }
    });
    watch->start(100);
}
