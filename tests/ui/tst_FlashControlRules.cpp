// The main window's flash control decisions as tables: what a refresh shows and what a press of
// the main button starts, for each combination the window can meet.

#include "ui/FlashControlRules.h"

#include <QtTest>

using Rules = FlashControlRules;
// The three rule enums are declared as metatypes so that addColumn and QFETCH can carry them in
// the data tables below.
Q_DECLARE_METATYPE(FlashControlRules::FileLabel)
Q_DECLARE_METATYPE(FlashControlRules::OnDemandBox)
Q_DECLARE_METATYPE(FlashControlRules::Start)

class tst_FlashControlRules : public QObject
{
    Q_OBJECT

private slots:
    void controls_data();
    void controls();
    void start_data();
    void start();
    void onlyDnxStartStatesFlashOnDemand();
};

void tst_FlashControlRules::controls_data()
{
    // The controls test turns each situation into input flags by string matching, so "blankphone
    // flashing" also counts as flashing because it contains that word, while "on-demand" does not.
    QTest::addColumn<QString>("situation");      // "no manager", "idle", "flashing", "blankphone flashing", "on-demand"
    QTest::addColumn<DeviceState>("startState"); // Unknown: no configuration
    QTest::addColumn<Rules::FileLabel>("label");
    QTest::addColumn<bool>("viewButtons");
    QTest::addColumn<Rules::OnDemandBox>("box");
    QTest::addColumn<bool>("mainEnabled");
    QTest::addColumn<bool>("mainStarted");

    using L = Rules::FileLabel;
    using B = Rules::OnDemandBox;
    // Unknown stands for no configuration, because the controls test sets hasConfiguration only
    // when the start state differs from Unknown.
    const DeviceState none = DeviceState::Unknown;
    const DeviceState blank = DeviceState::DnxFirmware;
    const DeviceState dnxOs = DeviceState::DnxOs;
    const DeviceState pos = DeviceState::ProvisioningOs;
    // Without a tab and manager, the label is cleared and the on-demand box is left unchanged even
    // though a start state is given.
    QTest::newRow("no tab or manager") << "no manager" << pos << L::Clear << false << B::Unchanged << false << false;
    // A missing configuration clears the label and unchecks the box, but the box is still not left
    // unchanged.
    QTest::newRow("no configuration") << "idle" << none << L::Clear << false << B::DisabledUnchecked << false << false;
    QTest::newRow("idle, pos") << "idle" << pos << L::TabFile << true << B::Disabled << true << false;
    QTest::newRow("idle, blankphone") << "idle" << blank << L::TabFile << true << B::Enabled << true << false;
    QTest::newRow("idle, fastboot DnX") << "idle" << dnxOs << L::TabFile << true << B::Enabled << true << false;
    QTest::newRow("flashing, fastboot DnX") << "flashing" << dnxOs << L::TabFile << true << B::Disabled << true << true;
    QTest::newRow("flashing, no configuration")
        << "flashing" << none << L::Clear << false << B::DisabledUnchecked << true << true;
    // While a blankphone flash runs, the view buttons are disabled only for a blankphone start
    // state; the next row keeps them enabled for pos.
    QTest::newRow("blankphone while a blankphone flash runs")
        << "blankphone flashing" << blank << L::TabFile << false << B::Disabled << true << true;
    QTest::newRow("pos while a blankphone flash runs")
        << "blankphone flashing" << pos << L::TabFile << true << B::Disabled << true << true;
    // On-demand mode reports the main button as started although flashingSeen is false, and it
    // leaves the file label unchanged.
    QTest::newRow("on-demand, nothing flashing")
        << "on-demand" << dnxOs << L::Unchanged << false << B::Disabled << true << true;
    QTest::newRow("on-demand, no configuration")
        << "on-demand" << none << L::Unchanged << false << B::DisabledUnchecked << true << true;
}

void tst_FlashControlRules::controls()
{
    QFETCH(QString, situation);
    QFETCH(DeviceState, startState);
    QFETCH(Rules::FileLabel, label);
    QFETCH(bool, viewButtons);
    QFETCH(Rules::OnDemandBox, box);
    QFETCH(bool, mainEnabled);
    QFETCH(bool, mainStarted);
    Rules::ControlInputs inputs;
    // Each flag comes from the situation text alone, except hasConfiguration, which comes from the
    // start state; for example "blankphone flashing" gives flashingSeen and blankphoneRunning true
    // and onDemandMode false.
    inputs.hasTabAndManager = situation != "no manager";
    inputs.hasConfiguration = startState != DeviceState::Unknown;
    inputs.startState = startState;
    inputs.onDemandMode = situation == "on-demand";
    inputs.flashingSeen = situation.contains("flashing");
    inputs.blankphoneRunning = situation == "blankphone flashing";

    const Rules::Controls controls = Rules::controlsFor(inputs);
    QCOMPARE(controls.fileLabel, label);
    QCOMPARE(controls.viewButtonsEnabled, viewButtons);
    QCOMPARE(controls.onDemandBox, box);
    QCOMPARE(controls.mainButtonEnabled, mainEnabled);
    QCOMPARE(controls.mainButtonStarted, mainStarted);
}

void tst_FlashControlRules::start_data()
{
    QTest::addColumn<DeviceState>("startState");
    QTest::addColumn<bool>("onDemandChosen");
    QTest::addColumn<int>("attachedDevices");
    QTest::addColumn<int>("attachedRows");
    QTest::addColumn<Rules::Start>("start");

    using S = Rules::Start;
    const DeviceState blank = DeviceState::DnxFirmware;
    const DeviceState dnxOs = DeviceState::DnxOs;
    const DeviceState pos = DeviceState::ProvisioningOs;
    const DeviceState mos = DeviceState::MainOs;
    // On demand wins only for DnX start states, even with no device attached, as the blankphone
    // row with 0 devices shows.
    QTest::newRow("fastboot DnX on demand") << dnxOs << true << 3 << 3 << S::OnDemand;
    QTest::newRow("blankphone on demand") << blank << true << 0 << 0 << S::OnDemand;
    // On demand asked for a non-DnX state is ignored, and the start falls through to the row
    // count: one row gives EveryRow.
    QTest::newRow("on demand asked for pos") << pos << true << 1 << 1 << S::EveryRow;
    // Blankphone without on demand flashes one device only when exactly one is attached; 0 or 2
    // devices give VirtualDevice.
    QTest::newRow("blankphone, one device") << blank << false << 1 << 1 << S::OneDevice;
    QTest::newRow("blankphone, no device") << blank << false << 0 << 0 << S::VirtualDevice;
    QTest::newRow("blankphone, two devices") << blank << false << 2 << 2 << S::VirtualDevice;
    QTest::newRow("pos, one device") << pos << false << 1 << 1 << S::EveryRow;
    QTest::newRow("pos, two devices") << pos << false << 2 << 2 << S::ConfirmThenEveryRow;
    QTest::newRow("fastboot DnX without on demand, two devices") << dnxOs << false << 2 << 2 << S::ConfirmThenEveryRow;
    // For other states the rows decide, not the devices: 10 devices with 8 rows still asks for
    // confirmation, and more than one row always does here.
    QTest::newRow("ten devices, eight rows") << mos << false << 10 << 8 << S::ConfirmThenEveryRow;
    // Devices the manager keeps for a while after they went are not counted by the window.
    QTest::newRow("nothing attached") << mos << false << 0 << 0 << S::NothingToFlash;
    // Two attached devices with no rows give NothingToFlash, so the row count alone decides
    // whether there is anything to flash.
    QTest::newRow("attached devices without rows") << mos << false << 2 << 0 << S::NothingToFlash;
}

void tst_FlashControlRules::start()
{
    QFETCH(DeviceState, startState);
    QFETCH(bool, onDemandChosen);
    QFETCH(int, attachedDevices);
    QFETCH(int, attachedRows);
    QFETCH(Rules::Start, start);
    QCOMPARE(Rules::startFor(startState, onDemandChosen, attachedDevices, attachedRows), start);
}

void tst_FlashControlRules::onlyDnxStartStatesFlashOnDemand()
{
    // Every DeviceState value from 0 to 7 is built from its integer, and only 1 and 2 may report a
    // DnX start state.
    for (int state = 0; state <= 7; ++state)
        QCOMPARE(Rules::isDnxStartState(DeviceState(state)), state == 1 || state == 2);
}

// No application object is created, because the tests call only static functions of the rules.
QTEST_APPLESS_MAIN(tst_FlashControlRules)
#include "tst_FlashControlRules.moc"
