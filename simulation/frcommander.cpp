#include "frcommander.h"

#include <project/project.h>

void FRCommander::resetDeviceBuffers(Project *project)
{
    if (project)
        project->sendRawData(QByteArray::fromHex("e410010000" "30"));
}
