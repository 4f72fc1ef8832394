#pragma once
// Draws a row of the browser's layer list: a check box per role column
// ("Top", "Bottom", "Mech", the two stencils), or one box with the label of
// an extra role or " P&P", then the file's type and role pictures and its
// name.  The column boundaries of every row drawn are kept, so that a click
// turns into the role code of its column.

#include <QStyledItemDelegate>
#include <functional>
#include <map>
#include <vector>

class BrowserLayerTable;

class LayerListDelegate : public QStyledItemDelegate {
public:
    LayerListDelegate(const BrowserLayerTable& table, QObject* parent);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The role code of a click at x in a row (-1 right of the last boundary);
    // a row with an extra role gives that role's code wherever it is clicked.
    int CodeAt(int row, int x) const;

private:
    const BrowserLayerTable& table_;
    mutable std::map<int, std::vector<int>> boundaries_;
};
