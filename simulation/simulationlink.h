#pragma once

#include <QGraphicsLineItem>
#include <QPushButton>

class SimulationFrame;

// One line a frame draws on its view's scene: a vertical link from a frame
// to the bus line, or, for the root frame, the bus line itself. The link
// belongs to the frame that drew it and lies under the frames.
class SimulationLink : public QGraphicsLineItem
{
public:
    // From the frame's centre, shifted by offset, to (x, y + offset).
    SimulationLink(SimulationFrame *frame, int x, int y, int offset);
    ~SimulationLink() override;

    SimulationFrame *frame() const { return m_frame; }
    int endX() const { return m_endX; }
    int endY() const { return m_endY; }

private:
    SimulationFrame *m_frame;
    int m_endX;
    int m_endY;
};

// A push button that is flat until the pointer enters it.
class FlatButton : public QPushButton
{
    Q_OBJECT

public:
    explicit FlatButton(QWidget *parent = nullptr);

protected:
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    int m_hover = 1;
};
