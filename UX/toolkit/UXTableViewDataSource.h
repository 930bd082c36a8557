// UXTableViewDataSource: what a table's model adopts to learn that rows
// dragged out of a UXTableView were released outside it (and so are to
// go). A model adopts it alongside QAbstractItemModel:
//
//   class UXRulesModel : public QAbstractTableModel, public UXTableViewDataSource
//   {
//       void tableViewDropRows(UXTableView &tableView) override { removeDraggedRows(); }
//   };
//
// The rows are the ones the model handed out in mimeData() when the drag
// began.
#pragma once

class UXTableView;

class UXTableViewDataSource
{
public:
    virtual ~UXTableViewDataSource();
    virtual void tableViewDropRows(UXTableView &tableView) = 0;
};
