/*
 * Copies the device data with no parent and holds the stop by reference.
 */
#include "platform/device/ProbeTarget.h"

ProbeTarget::ProbeTarget(const DummyDevice& data, ProbeStop& stop)
    : Device(data, nullptr)
    , m_stop(stop)
{ }
