#pragma once

#include <QGraphicsObject>
#include <QString>

class XBlock;

// The box of one block on a channel's node editor. This is the part the
// project's routing and device reports rely on: the item kind the box was
// built for, whether it is paused, and the device lamp of the root box.
class SimulationFrame : public QGraphicsObject
{
    Q_OBJECT

public:
    // The node editor's item kinds.
    enum ItemType {
        RootItem = 0,
        RealItem = 1,
        CanNodeItem = 2,
        LinNodeItem = 3,
        FlexRayNodeItem = 4,
        CanGeneratorItem = 6,
        LinGeneratorItem = 7,
        FlexRayGeneratorItem = 8,
        ReplayItem = 9,
        PanelItem = 11,
        ScheduleTableItem = 12,
    };

    SimulationFrame(int itemType, XBlock *block, const QString &name, const QString &label,
                    QGraphicsItem *parent = nullptr);

    int itemType() const { return m_itemType; }
    XBlock *block() const { return m_block; }
    QString name() const { return m_name; }
    QString label() const { return m_label; }

    virtual bool isPaused() const { return true; }
    virtual void showDeviceState(bool closed) { Q_UNUSED(closed) }

    QRectF boundingRect() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

private:
    const int m_itemType;
    XBlock *const m_block;
    const QString m_name;
    const QString m_label;
};

// The root box of a channel ("Network"): shows whether a device is open.
class SimulationRootFrame : public SimulationFrame
{
    Q_OBJECT

public:
    SimulationRootFrame(XBlock *block, const QString &name, QGraphicsItem *parent = nullptr);

    void showDeviceState(bool closed) override;
    bool deviceClosed() const { return m_deviceClosed; }

private:
    bool m_deviceClosed = true;
};

// A real ECU seen on the bus; its frames can be paused from its menu.
class SimulationRealFrame : public SimulationFrame
{
    Q_OBJECT

public:
    SimulationRealFrame(XBlock *block, const QString &name, QGraphicsItem *parent = nullptr);

    bool isPaused() const override { return m_paused; }
    void setPaused(bool paused) { m_paused = paused; }

private:
    bool m_paused = false;
};
