/*
 * Checks that FlashManagerApplication::createApplication builds a plain QCoreApplication for a
 * command-line run and a QApplication for a desktop run. In both cases the returned object must be
 * what FlashManagerListenerRegister::instance() hands out. The later cases check the two-way
 * bookkeeping between registers and event listeners. A register lists its listeners, and each
 * listener lists the registers it sits in. Destroying either side removes it from the other.
 * main() clears the display variables before any test runs, so the command-line case shows that it
 * needs no display.
 */
#include "engine/FlashManagerApplication.h"
#include "engine/FlashManagerCoreApplication.h"

#include <QApplication>
#include <QtTest>

#include <memory>
#include <type_traits>

// Checked at compile time, so if the two names ever part, the build fails before any test runs.
static_assert(std::is_same<FlashManagerApplication::FlashManagerEventListener, FlashManagerEventListener>::value,
              "the application's listener type is the shared one");

class tst_FlashManagerApplication : public QObject
{
    Q_OBJECT

private slots:
    void commandLineApplicationNeedsNoDisplay();
    void desktopApplicationIsAGuiApplication();
    void registeringTwiceKeepsOneEntry();
    void destroyedListenerLeavesEveryRegister();
    void destroyedRegisterLeavesEveryListenerEmpty();
};

void tst_FlashManagerApplication::commandLineApplicationNeedsNoDisplay()
{
    // main() removed every display and platform setting: a GUI application would abort here.
    QVERIFY(qEnvironmentVariableIsEmpty("DISPLAY"));
    QVERIFY(qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"));
    int argc = 2;
    char program[] = "quillonlite";
    char cli[] = "--cli";
    char* argv[] = {program, cli, nullptr};
    // Declared outside the inner scope so the listener outlives the application, and the last
    // check sees what the application's destruction left behind.
    FlashManagerEventListener listener;
    {
        // false asks for the command-line kind. The unique_ptr ends the application at the closing
        // brace, before the listener is checked.
        std::unique_ptr<QCoreApplication> application(FlashManagerApplication::createApplication(argc, argv, false));
        QVERIFY(application);
        // The cast fails for a bare QCoreApplication, which shows that no GUI kind was built; a
        // GUI kind would have needed a display platform.
        QVERIFY(!qobject_cast<QGuiApplication*>(application.get()));
        QCOMPARE(QCoreApplication::arguments(), QStringList({"quillonlite", "--cli"}));
        FlashManagerListenerRegister* listeners = FlashManagerListenerRegister::instance();
        QVERIFY2(listeners, "the command-line application has no listener register");
        // The register is expected to be the application object itself, here of the core type.
        QVERIFY(dynamic_cast<FlashManagerCoreApplication*>(listeners));
        listeners->registerEventListener(&listener);
        QCOMPARE(listener.getApplications().size(), size_t(1));
    }
    // Destroying the register must unhook it from every listener it held, which leaves this list
    // empty.
    QVERIFY(listener.getApplications().empty());
}

void tst_FlashManagerApplication::desktopApplicationIsAGuiApplication()
{
    int argc = 3;
    char program[] = "quillonlite";
    // -platform offscreen is the standard Qt argument that lets a QApplication start even though
    // main() removed DISPLAY and QT_QPA_PLATFORM.
    char platform[] = "-platform";
    char offscreen[] = "offscreen";
    char* argv[] = {program, platform, offscreen, nullptr};
    FlashManagerEventListener listener;
    {
        std::unique_ptr<QCoreApplication> application(FlashManagerApplication::createApplication(argc, argv, true));
        QVERIFY(qobject_cast<QApplication*>(application.get()));
        FlashManagerListenerRegister* listeners = FlashManagerListenerRegister::instance();
        // For the desktop kind the register is the GUI application type instead.
        QVERIFY(dynamic_cast<FlashManagerApplication*>(listeners));
        listeners->registerEventListener(&listener);
        QCOMPARE(listener.getApplications().size(), size_t(1));
    }
    QVERIFY(listener.getApplications().empty());
}

void tst_FlashManagerApplication::registeringTwiceKeepsOneEntry()
{
    FlashManagerListenerRegister application;
    FlashManagerEventListener listener;
    application.registerEventListener(&listener);
    // The same pointer is not added twice: both sides still count one entry.
    application.registerEventListener(&listener);
    QCOMPARE(application.getEventListeners().size(), 1);
    QCOMPARE(listener.getApplications().size(), size_t(1));
    application.unregisterEventListener(&listener);
    // A second unregister finds nothing and changes nothing.
    application.unregisterEventListener(&listener);
    QVERIFY(application.getEventListeners().isEmpty());
    QVERIFY(listener.getApplications().empty());
}

void tst_FlashManagerApplication::destroyedListenerLeavesEveryRegister()
{
    FlashManagerListenerRegister first;
    FlashManagerListenerRegister second;
    FlashManagerEventListener stays;
    {
        // Registered in two registers; leaving the scope destroys it while both still hold it.
        FlashManagerEventListener leaves;
        first.registerEventListener(&leaves);
        first.registerEventListener(&stays);
        second.registerEventListener(&leaves);
    }
    QCOMPARE(first.getEventListeners(), QList<FlashManagerEventListener*>({&stays}));
    QVERIFY(second.getEventListeners().isEmpty());
}

void tst_FlashManagerApplication::destroyedRegisterLeavesEveryListenerEmpty()
{
    FlashManagerEventListener first;
    FlashManagerEventListener second;
    FlashManagerListenerRegister kept;
    kept.registerEventListener(&first);
    {
        FlashManagerListenerRegister application;
        application.registerEventListener(&first);
        application.registerEventListener(&second);
    }
    // Only kept remains in first's list after application is destroyed.
    QCOMPARE(first.getApplications().size(), size_t(1));
    QVERIFY(second.getApplications().empty());
}

// No application object and no display: the test builds its own application like main() does.
int main(int argc, char** argv)
{
    // Cleared before any test runs, so no application built by a test can find a display.
    qunsetenv("DISPLAY");
    qunsetenv("WAYLAND_DISPLAY");
    qunsetenv("QT_QPA_PLATFORM");
    tst_FlashManagerApplication test;
    // Each test creates and destroys its own application in turn, because only one Q*Application
    // may exist at a time.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_FlashManagerApplication.moc"
