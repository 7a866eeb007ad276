// The page "IP Settings": the device's Ethernet address, mask, gateway and port.
#include "deviceconfig.h"

#include "xcmdframe.h"

void DeviceConfig::showIpSettings() {}

void DeviceConfig::applyIpSettings() {}

void DeviceConfig::handleIpReply(const XCmdFrame &frame, int kind)
{
    Q_UNUSED(frame)
    Q_UNUSED(kind)
}
