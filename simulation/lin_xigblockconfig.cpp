#include "lin_xigblockconfig.h"

Lin_XIGBlockConfig::Lin_XIGBlockConfig(IProject *project, XBlock *block, QWidget *parent)
    : QDialog(parent), m_project(project), m_block(block)
{
    resize(642, 384);
    setWindowTitle(tr("Dialog"));
}
