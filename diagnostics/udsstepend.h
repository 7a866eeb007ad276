#pragma once

#include "serviceobject.h"
#include "udsreply.h"

// Ends the run of a job of several requests at a step that did not succeed:
// a step that Stop cut short leaves the job stopped, any other failed.
// Returns the step's status.
inline int endRunAt(ServiceObject &job, int status)
{
    job.setState(status == UDSReply::RequestStopped ? ServiceObject::Stopped : ServiceObject::Failed);
    return status;
}
