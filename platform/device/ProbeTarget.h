#pragma once

// The device that a probe addresses, as the library saw it when it asked, with the probe's stop:
// what the library hands its probe callbacks. A callback that runs a program for it lets the stop
// end that program (ProbeStop::attach). Lives for one call of the callback, on the probe's thread.

#include "platform/device/Device.h"

class ProbeStop;

class ProbeTarget : public Device
{
    Q_OBJECT

public:
    // `stop` outlives the target.
    ProbeTarget(const DummyDevice& data, ProbeStop& stop);

    ProbeStop& getProbeStop() const { return m_stop; }

private:
    ProbeStop& m_stop;
};
