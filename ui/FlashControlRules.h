#pragma once

// The main window's flash control decisions as plain functions of what the window reads: what its
// controls show after a refresh, and what a press of the main button starts. The window gathers
// the inputs from its controls and the managers and applies the answers; no state, any thread.

#include "platform/device/DeviceTypes.h"

class FlashControlRules
{
public:
    // Only blankphone (DnX firmware) and fastboot DnX (DnX OS) flash files may flash on demand.
    static bool isDnxStartState(DeviceState state);

    // What a refresh reads.
    struct ControlInputs
    {
        bool hasTabAndManager = false;
        bool hasConfiguration = false;
        DeviceState startState = DeviceState::Unknown; // of the current configuration
        bool onDemandMode = false;
        bool flashingSeen = false;      // a device flashes (a view's, else any of the manager's)
        bool blankphoneRunning = false; // one of those flashes runs a DnX firmware configuration
    };

    enum class FileLabel {
        Clear,
        TabFile,
        Unchanged
    };
    enum class OnDemandBox {
        Unchanged,
        Enabled,
        Disabled,
        DisabledUnchecked
    };

    // What a refresh shows.
    struct Controls
    {
        FileLabel fileLabel = FileLabel::Clear;
        bool viewButtonsEnabled = false;
        OnDemandBox onDemandBox = OnDemandBox::Unchanged;
        bool mainButtonEnabled = false;
        bool mainButtonStarted = false;
    };

    static Controls controlsFor(const ControlInputs& inputs);

    // What a press of the main button starts, with a configuration selected.
    enum class Start {
        OnDemand,            // on-demand mode: the manager flashes devices as they arrive
        OneDevice,           // blankphone: the one attached device
        VirtualDevice,       // blankphone: a virtual device, which waits for a board
        EveryRow,            // every row that shows an attached device
        ConfirmThenEveryRow, // the same, once the user agreed to flash several devices
        NothingToFlash,      // no row shows an attached device: say so, start nothing
    };

    // `attachedDevices` counts the devices attached now (not those lost a moment ago, nor virtual
    // ones); `attachedRows` the shown rows whose device is attached.
    static Start startFor(DeviceState startState, bool onDemandChosen, int attachedDevices, int attachedRows);
};
