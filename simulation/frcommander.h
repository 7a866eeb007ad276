#pragma once

class Project;

// Builds and sends the device frames that manage the FlexRay transmit
// buffers of the device.
class FRCommander
{
public:
    // Clears every transmit buffer of the device's FlexRay controller.
    static void resetDeviceBuffers(Project *project);
};
