// The page "Filter": the device's eight receive filters and its filter mode.
#include "deviceconfig.h"

#include "xcmdframe.h"

void DeviceConfig::setupFilterTable() {}

void DeviceConfig::rebuildFilterTable() {}

void DeviceConfig::applyFilters() {}

void DeviceConfig::handleFilterReply(const XCmdFrame &frame)
{
    Q_UNUSED(frame)
}
