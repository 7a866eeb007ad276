#pragma once

#include <QString>

// The display name and prefix of every standard service class, by service
// id: the classes and whatever lists them read the same row.
namespace UdsServiceTable {

struct Entry
{
    int serviceId;
    const char *prefix;
    const char *name;
};

// Null for an id without a class of its own.
const Entry *find(int serviceId);
QString prefix(int serviceId);
QString name(int serviceId);

} // namespace UdsServiceTable

// The base-class arguments of a standard service class's constructor,
// taken from its row.
#define UDS_STANDARD_SERVICE_BASE(Base, id) \
    Base(client, UdsServiceTable::prefix(id), UdsServiceTable::name(id), id, parent)
