#pragma once

#include <QTableView>

// The byte grid with the clipboard keys: Copy puts the first selected block
// as tab-separated lines on the clipboard, Paste writes hex text from the
// clipboard cell by cell from the first selected cell on.
class HexTableView : public QTableView
{
    Q_OBJECT

public:
    explicit HexTableView(QWidget *parent = nullptr);
    ~HexTableView() override;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void copySelection();
    void pasteClipboard();
};
