/*
 * Supplies the defaults for transports, no practical length limit and an empty configure(), and
 * registers the notification type by name so queued signals can carry it.
 */
#include "udstplayerbase.h"

#include <limits>

namespace {
const int notificationTypeId = qRegisterMetaType<NetworkNotification_t>("NetworkNotification_t");
}

UDSTPLayerBase::UDSTPLayerBase(Project *project, int channel, QObject *parent)
    : QObject(parent)
    , m_project(project)
    , m_channel(channel)
{
    Q_UNUSED(notificationTypeId)
}

int UDSTPLayerBase::maxRequestLength() const
{
    return std::numeric_limits<int>::max();
}

void UDSTPLayerBase::configure() {}
