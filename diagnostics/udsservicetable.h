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
