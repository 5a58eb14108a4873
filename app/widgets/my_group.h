#pragma once
// The accessible-devices tab of the home window's peer tabs: at the left a searchable list of the
// device groups and users whose devices the account may reach, at the right the view of those
// devices narrowed to the selected group or user. The selection, the search text and the lists live
// in the window's group model, the search field's text in the window's peer-view state, so all of
// them outlive the panel.

#include "common/account_records.h"
#include "widgets/peers_view.h"

#include <QAbstractListModel>
#include <QStyledItemDelegate>
#include <QWidget>

#include <functional>
#include <vector>

class AppContext;
class FFI;
class GroupModel;
class QLineEdit;
class QListView;
class QStackedLayout;

// A user's label in the list: the display name or, when it is blank, the name; a display name that
// more than one shown user has becomes "<display name> (@<name>)".
QString myGroupUserLabel(const UserPayload& user, int labelCount);
// The label's first character as one grapheme, in upper case: what the avatar shows.
QString myGroupInitial(const QString& label);

// The rows of the list: the device groups the search keeps, then the users it keeps, in the model's
// order. Rows are data only; the view paints the ones on screen, so long lists cost nothing until
// shown.
class MyGroupListModel : public QAbstractListModel {
  Q_OBJECT
public:
  enum Role { kindRole = Qt::UserRole + 1, nameRole, labelRole, meRole };
  struct Row {
    bool isGroup = false;
    QString name;
    QString label;
  };

  // ownName: the signed-in user's name, whose row carries "Me".
  MyGroupListModel(GroupModel& group, std::function<QString()> ownName, QObject* parent = nullptr);
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  const std::vector<Row>& rows() const { return m_rows; }
  // Made again from the model's lists and search text.
  void reload();

private:
  GroupModel& m_group;
  std::function<QString()> m_ownName;
  std::vector<Row> m_rows;
};

// Paints a row: the highlight of the selection, the group icon or the user's avatar, the label, the
// "Me" badge of the signed-in user, a divider under it.
class MyGroupRowDelegate : public QStyledItemDelegate {
  Q_OBJECT
public:
  static constexpr int kRowHeight = 32;
  MyGroupRowDelegate(AppContext& app, GroupModel& group, QObject* parent = nullptr);
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
  AppContext& m_app;
  GroupModel& m_group;
};

class MyGroup : public QWidget {
  Q_OBJECT
public:
  static constexpr int kLeftWidth = 150;

  // The session is the window's app-wide one, whose groups and account the panel follows.
  explicit MyGroup(FFI& session, PeersView::Options viewOptions = {}, QWidget* parent = nullptr);
  ~MyGroup() override;

  MyGroupPeerView* peersView() const { return m_view; }

  // A tap on a row: selects it, or clears the selection when the tapped name is the selected one.
  void tapRow(int row);

private:
  QWidget* content() const { return m_content; }
  QWidget* errorBanner() const { return m_banner; }
  MyGroupListModel* listModel() const { return m_rows; }
  QListView* listView() const { return m_list; }
  QWidget* loginButton() const { return m_login; }
  QWidget* networkErrorView() const { return m_networkError; }
  QLineEdit* searchField() const { return m_search; }
  QWidget* spinner() const { return m_spinner; }

  void refreshState();
  QWidget* buildLeftColumn();
  void followModels();
  void rebuildBody();

  FFI& m_session;
  AppContext& m_app;
  GroupModel& m_group;
  QStackedLayout* m_stack = nullptr;
  QWidget* m_login = nullptr;
  QWidget* m_networkError = nullptr;
  QWidget* m_spinner = nullptr;
  QWidget* m_content = nullptr;
  QWidget* m_banner = nullptr;
  QWidget* m_body = nullptr;
  QWidget* m_left = nullptr;
  QLineEdit* m_search = nullptr;
  QListView* m_list = nullptr;
  MyGroupListModel* m_rows = nullptr;
  MyGroupPeerView* m_view = nullptr;
  bool m_portraitBody = false;

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static QWidget* content(const MyGroup& self) { return self.content(); }
    static QWidget* errorBanner(const MyGroup& self) { return self.errorBanner(); }
    static MyGroupListModel* listModel(const MyGroup& self) { return self.listModel(); }
    static QListView* listView(const MyGroup& self) { return self.listView(); }
    static QWidget* loginButton(const MyGroup& self) { return self.loginButton(); }
    static QWidget* networkErrorView(const MyGroup& self) { return self.networkErrorView(); }
    static QLineEdit* searchField(const MyGroup& self) { return self.searchField(); }
    static QWidget* spinner(const MyGroup& self) { return self.spinner(); }
  };
};
