#pragma once

#include <QMenu>
#include <QStringList>
#include <QVector>

class QAction;
class UDSClient;
class UdsServiceObject;

// The services a user can add, in menu order with their families apart:
// an empty text is a separator. Each text is a mark ("$" for a standard
// service, "@" for our own jobs), the id in two hex digits, " - " and the
// title; the window reads the id and name back from it.
extern const QStringList standardServiceNames;
extern const QVector<int> standardServiceIds;

// A new job of the class for the id, with the client and no parent; null
// for ids without a class (groups, the placeholder, unknown ids). The caller
// owns it.
UdsServiceObject *createServiceObject(UDSClient *client, quint8 serviceId);

// The standard services as a context menu; callers use triggered(QAction*)
// and the action's data, the entry's text as listed.
class UdsAddServiceMenu : public QMenu
{
    Q_OBJECT

public:
    explicit UdsAddServiceMenu(QWidget *parent = nullptr);

    const QVector<QAction *> &serviceActions() const { return m_actions; }

private:
    QVector<QAction *> m_actions;
};
