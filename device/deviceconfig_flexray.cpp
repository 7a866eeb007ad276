// The page "FlexRay 1": cluster and node parameters of the FlexRay channel.
#include "deviceconfig.h"

#include "xcmdframe.h"

void DeviceConfig::setupFlexRayTable() {}

void DeviceConfig::fillFlexRayPage() {}

void DeviceConfig::applyFlexRaySettings() {}

void DeviceConfig::handleFlexRayReply(const XCmdFrame &frame)
{
    Q_UNUSED(frame)
}
