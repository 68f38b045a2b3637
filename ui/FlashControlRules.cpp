#include "ui/FlashControlRules.h"

bool FlashControlRules::isDnxStartState(DeviceState state)
{
    return state == DeviceState::DnxFirmware || state == DeviceState::DnxOs;
}

FlashControlRules::Controls FlashControlRules::controlsFor(const ControlInputs& inputs)
{
    Controls controls;
    if (!inputs.hasTabAndManager)
        return controls; // label cleared, every button disabled, the box as it is

    // In on-demand mode the label keeps naming the file the mode was started with.
    controls.fileLabel = inputs.onDemandMode ? FileLabel::Unchanged
        : inputs.hasConfiguration            ? FileLabel::TabFile
                                             : FileLabel::Clear;
    // Two blankphone flashes never run at once: the boards share one downloader.
    const bool blankphoneBlocked = inputs.startState == DeviceState::DnxFirmware && inputs.blankphoneRunning;
    controls.viewButtonsEnabled = inputs.hasConfiguration && !inputs.onDemandMode && !blankphoneBlocked;

    if (!inputs.hasConfiguration)
        controls.onDemandBox = OnDemandBox::DisabledUnchecked;
    else if (isDnxStartState(inputs.startState) && !inputs.flashingSeen && !inputs.onDemandMode)
        controls.onDemandBox = OnDemandBox::Enabled;
    else
        controls.onDemandBox = OnDemandBox::Disabled;

    controls.mainButtonStarted = inputs.onDemandMode || inputs.flashingSeen;
    controls.mainButtonEnabled = controls.mainButtonStarted || inputs.hasConfiguration;
    return controls;
}

FlashControlRules::Start FlashControlRules::startFor(DeviceState startState, bool onDemandChosen, int attachedDevices,
                                                     int attachedRows)
{
    if (onDemandChosen && isDnxStartState(startState))
        return Start::OnDemand;
    if (startState == DeviceState::DnxFirmware)
        return attachedDevices == 1 ? Start::OneDevice : Start::VirtualDevice;
    if (attachedRows == 0)
        return Start::NothingToFlash;
    return attachedDevices < 2 ? Start::EveryRow : Start::ConfirmThenEveryRow;
}
