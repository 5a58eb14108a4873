#pragma once
// The connection manager's side page for a file-transfer client: the log of what the client did to
// this computer's files, as a list over the selected client's rows (one model, one delegate; a
// client's log grows to thousands of rows).

#include <QAbstractListModel>
#include <QStyledItemDelegate>
#include <QWidget>

#include <memory>

class AppContext;
class CmFileModel;
class CmFileTable;
class QListView;
class QStackedLayout;

// The rows of the client whose tab is selected, followed as they change and as the selection moves.
class CmFileLogListModel : public QAbstractListModel {
  Q_OBJECT
public:
  enum Role {
    ActionRole = Qt::UserRole + 1, // int of CmFileAction
    KindLabelRole, // "Send", "Receive", "Delete", ...: under the kind's icon
    LinesRole, // QStringList: the name, then total, speed and status as the row has them
    ProgressRole, // int percent while a transfer runs, else -1
  };

  CmFileLogListModel(AppContext& app, CmFileModel& files, QObject* parent = nullptr);
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

private:
  void follow(std::shared_ptr<CmFileTable> table);
  void onTableChanged(const CmFileTable* table);

  AppContext& m_app;
  std::shared_ptr<CmFileTable> m_table;
  QObject* m_tableSubscription = nullptr; // the shown table's listener lives as long as this
  int m_shownRows = 0;
};

// Paints a row as a card: the kind's icon and label, then the lines and a progress bar.
class CmFileLogDelegate : public QStyledItemDelegate {
public:
  CmFileLogDelegate(AppContext& app, QObject* parent = nullptr);
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
  AppContext& m_app;
};

class FileTransferLogPage : public QWidget {
  Q_OBJECT
public:
  FileTransferLogPage(AppContext& app, CmFileModel& files, QWidget* parent = nullptr);

private:
  void showCurrent();

  CmFileLogListModel* m_model;
  QListView* m_list;
  QWidget* m_empty;
  QStackedLayout* m_stack;

  // The notice shown while there are no rows.
  QWidget& emptyNotice() const { return *m_empty; }

  QListView& list() const { return *m_list; }
  CmFileLogListModel& model() const { return *m_model; }

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static QWidget& emptyNotice(const FileTransferLogPage& self) { return self.emptyNotice(); }
    static QListView& list(const FileTransferLogPage& self) { return self.list(); }
    static CmFileLogListModel& model(const FileTransferLogPage& self) { return self.model(); }
  };
};
