#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// Tells the user what became of the open project's items: entries of the
// file left out while the project opened, and items whose saved settings a
// save wrote back unchanged. A message box that waits for OK; tests put in
// a teller of their own.
namespace ProjectNotice {

using Teller = std::function<void(const QString &title, const QString &text)>;

// An empty teller puts the message box back; returns the teller before.
Teller setTeller(Teller teller);

void tellLeftOutEntries(const QStringList &entries);
void tellKeptItems(const QStringList &items);

} // namespace ProjectNotice
