#include "framedata.h"

void registerFrameDataMetaTypes()
{
    qRegisterMetaType<FrameDataPtr>("FrameDataPtr");
    qRegisterMetaType<FrameDataWrapper>("FrameDataWrapper");
}
