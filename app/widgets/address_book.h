#pragma once
// The address-book tab of the home window's peer tabs: the selector of the current book, the book's
// tags as a filter of its peers, a line that tells the user's access to the book, the tag menu with
// the book's actions, and the book's peer view. It keeps nothing of its own beyond the menu's
// position: it shows what the window's address-book and account models hold and follows them.
// From the menu it opens the add-ID and add-tag dialogs.

#include "widgets/peers_view.h"
#include "widgets/popup_menu.h"

#include <QPointer>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

class AbModel;
class AddressBookTag;
class AppContext;
class FFI;
class MoreButton;
class QLineEdit;
class QListView;
class QProgressBar;
class QScrollArea;
class QStackedLayout;
class QStandardItemModel;

inline constexpr double kAbMenuElevation = 8;
// The look of the tag menu and the chips' menus: entries 20 high, dividers 3, the accent 0xFF0071FF.
MenuConfig abMenuConfig();

// A menu command: the text (already translated) in the style the menu passes, the action, and the
// menu closes when it is chosen.
std::shared_ptr<MenuEntryButton> getEntry(const QString& text, std::function<void()> action);

// The book selector's items from the book names: "My address book" first, then the others ordered by
// their lower-cased forms (code units); an empty item stands for the divider after "My address
// book" when there are others.
QStringList abDropdownItems(const QStringList& names);

// The book selector. Closed, it shows the current book's translated name and a drop-down arrow;
// open, a search field over the books (an item stays while its name holds the search text, in
// lower case) and the list, the divider disabled. Choosing a book reports it.
class AbDropdown : public QWidget {
  Q_OBJECT
public:
  static constexpr int kItemHeight = 36;
  static constexpr int kDividerHeight = 4;

  AbDropdown(AppContext& app, const AbModel& ab, const QStringList& names, QString current, bool portrait,
             QWidget* parent = nullptr);
  ~AbDropdown() override;

  void showPopup();
  // As a click on the item: closes the list and reports a book (never the divider).
  void choose(const QString& name);
  // Follows the books and the current one; an open list stays open, its search kept.
  void setBooks(const QStringList& names, const QString& current);

signals:
  void chosen(const QString& name);

protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void changeEvent(QEvent* event) override;

private:
  void filter(const QString& text);
  void fillList();

  AppContext& m_app;
  const AbModel& m_ab;
  QStringList m_items;
  QString m_current;
  QPointer<QWidget> m_popup;
  QPointer<QLineEdit> m_search;
  QPointer<QListView> m_list;
  QStandardItemModel* m_model = nullptr;

  const QStringList& items() const { return m_items; }
  QString current() const { return m_current; }
  // The open list; none while closed.
  QWidget* popup() const;
  // The names the open list shows now, the divider as "".
  QStringList visibleItems() const;
  QListView* listView() const;
  QLineEdit* searchField() const;

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static const QStringList& items(const AbDropdown& self) { return self.items(); }
    static QString current(const AbDropdown& self) { return self.current(); }
    static QWidget* popup(const AbDropdown& self) { return self.popup(); }
    static QStringList visibleItems(const AbDropdown& self) { return self.visibleItems(); }
    static QListView* listView(const AbDropdown& self) { return self.listView(); }
    static QLineEdit* searchField(const AbDropdown& self) { return self.searchField(); }
  };
};

class AddressBook : public QWidget {
  Q_OBJECT
public:
  static constexpr int kSideWidth = 200;

  // The session is the window's app-wide one, whose books and account the panel follows.
  explicit AddressBook(FFI& session, PeersView::Options viewOptions = {}, QWidget* parent = nullptr);
  ~AddressBook() override;

  AddressBookPeersView* peersView() const { return m_view; }

  // The tag menu's entries for the current book, and the menu at the stored position.
  std::vector<std::shared_ptr<MenuEntryBase>> tagMenuEntries();
  void _showMenu();

private:
  void followCurrentBook();
  void refreshState();
  void rebuildBody();
  // The side block anew: for the account, the mode, the orientation and the selector's presence.
  void rebuildSide();
  // The side block's parts in place, for a change of the books or the tags.
  void refreshSide();
  bool showsSelector() const;
  QWidget* buildAbDropdown(bool portrait);
  QWidget* buildTagHeader();
  QWidget* buildTags(bool portrait);
  void fillTags(bool portrait);
  QWidget* buildAbPermission();

  FFI& m_session;
  AppContext& m_app;
  QStackedLayout* m_stack = nullptr;
  QWidget* m_login = nullptr;
  QWidget* m_networkError = nullptr;
  QWidget* m_content = nullptr;
  QProgressBar* m_progress = nullptr;
  QWidget* m_body = nullptr;
  QWidget* m_side = nullptr;
  AddressBookPeersView* m_view = nullptr;
  AbDropdown* m_selector = nullptr;
  MoreButton* m_menuButton = nullptr;
  QScrollArea* m_tagsScroll = nullptr;
  QWidget* m_tags = nullptr;
  QWidget* m_access = nullptr;
  QObject* m_bookWatch = nullptr;
  bool m_portraitBody = false;
  QRectF m_menuPos; // where the tag menu opens, in window coordinates
  // What the banners show, kept in step with the model's derived values.
  Rx<QString> m_pullError;
  Rx<QString> m_pushError;
  Rx<bool> m_currentLoading{false};

  // The chips of the tag grid, in grid order.
  QList<AddressBookTag*> tagChips() const;
  // The icons of the access line, left to right; none in portrait.
  QWidget* accessLine() const { return m_access; }
  // None in legacy mode or while the current name is no book's.
  AbDropdown* bookSelector() const { return m_selector; }
  MoreButton* menuButton() const { return m_menuButton; }
  QWidget* networkErrorView() const { return m_networkError; }
  QWidget* sideBlock() const { return m_side; }

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static QList<AddressBookTag*> tagChips(const AddressBook& self) { return self.tagChips(); }
    static QWidget* accessLine(const AddressBook& self) { return self.accessLine(); }
    static AbDropdown* bookSelector(const AddressBook& self) { return self.bookSelector(); }
    static MoreButton* menuButton(const AddressBook& self) { return self.menuButton(); }
    static QWidget* networkErrorView(const AddressBook& self) { return self.networkErrorView(); }
    static QWidget* sideBlock(const AddressBook& self) { return self.sideBlock(); }
  };
};

// The add-ID dialog over the session's current book; nothing opens when the book is full (the model
// says so with a toast). Enter submits, Esc closes; a second submit while one runs is ignored.
void addIdToCurrentAb(AppContext& app, FFI& session);
// The add-tag dialog over the current book: names separated by white space, commas or semicolons.
void abAddTag(AppContext& app, AbModel& ab);
// The add-tag dialog's reading of its text: the trimmed text split at runs of white space, commas
// and semicolons, in order, repeats kept, empty pieces dropped.
QStringList abSplitTagNames(const QString& text);
