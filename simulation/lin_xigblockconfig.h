#pragma once

#include <QDialog>

class IProject;
class XBlock;

// The LIN node's generator window. This stand-in keeps the shape the node
// frame needs (constructor, title); the full window replaces it.
class Lin_XIGBlockConfig : public QDialog
{
    Q_OBJECT

public:
    Lin_XIGBlockConfig(IProject *project, XBlock *block, QWidget *parent = nullptr);

    void setTitle(const QString &title) { setWindowTitle(title); }

private:
    IProject *const m_project;
    XBlock *const m_block;
};
