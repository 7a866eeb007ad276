// The page "Cyclic Message": the sixteen messages the device sends by itself.
#include "deviceconfig.h"

#include "xcmdframe.h"

void DeviceConfig::setupCyclicTable() {}

void DeviceConfig::rebuildCyclicTable() {}

void DeviceConfig::applyCyclicMessages() {}

void DeviceConfig::handleCyclicReply(const XCmdFrame &frame, int kind)
{
    Q_UNUSED(frame)
    Q_UNUSED(kind)
}
