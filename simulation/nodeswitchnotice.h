#pragma once

#include <QLabel>

class QDialog;

// The line a node's generator window shows while the node is switched off
// in its box: the window's Enable boxes still choose which frames the node
// sends, but nothing of the node reaches the bus until its box switches it
// on again.
class NodeSwitchNotice : public QLabel
{
    Q_OBJECT

public:
    // Takes its place under everything else in the window's grid layout.
    explicit NodeSwitchNotice(QDialog *window);

    void showSwitchedOff(bool off);
};
