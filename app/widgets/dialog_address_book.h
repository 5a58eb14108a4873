#pragma once
// The dialogs that edit the address book of the signed-in account: a peer's tags, copying peers into
// a book, a named deletion, renaming, a peer's note and a peer's shared password. They work on the
// window's address-book model through AddressBookDialogModel (the operations they use of it), and
// show on the window's own dialog manager. Esc runs each dialog's cancel action, Enter its submit.

#include "foundation/rx.h"
#include "models/address_book_dialog_model.h"
#include "models/peer_model.h"

#include <QColor>
#include <QList>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

class AppContext;
class FFI;
class QTimer;

// A tag of the current book as a chip. Its look follows the selection list it is given: selected,
// it is filled in the tag's colour with a white dot and label; else it takes the theme's background
// with a dot in the tag's colour. "Untagged" (the peers without tags) has no dot and shows its
// label translated. A tap runs onTap. Given a session (and not for "Untagged"), a right click or a
// long press opens the tag's menu: Rename, Change Color, Delete on the session's current book.
class AddressBookTag : public QWidget {
  Q_OBJECT
public:
  static constexpr int kDotSize = 8;
  static constexpr std::chrono::milliseconds kLongPress{500};

  // The chip reads the selection when it is made and then follows it; it never reads it after the
  // list is gone (a book replaced by a pull takes its list with it).
  AddressBookTag(AppContext& app, QString name, QColor color, Rx<QStringList>& selection, std::function<void()> onTap,
                 FFI* menuSession, QWidget* parent = nullptr);
  bool showsActions() const;
  bool hasDot() const;
  QColor fillColor() const;
  QString label() const { return m_label; }
  QSize sizeHint() const override;

  // The tag's menu at the global position.
  void _showMenu(QPoint globalPos);

protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

private:
  const QString& name() const { return m_name; }
  bool isSelected() const { return m_selected; }

  void follow(const QStringList& selection);

  AppContext& m_app;
  QString m_name;
  QString m_label; // translated once: the chip may be laid out while its window goes
  QColor m_color;
  bool m_selected = false;
  std::function<void()> m_onTap;
  QPointer<FFI> m_menuSession; // none: no menu
  bool m_actionsEnabled;
  QPoint m_menuPos; // the global position of the last press, where the menu opens
  QTimer* m_longPress = nullptr;
  bool m_longPressed = false;

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static const QString& name(const AddressBookTag& self) { return self.name(); }
    static bool isSelected(const AddressBookTag& self) { return self.isSelected(); }
  };
};

// The tag colour picker: the pages "Primary Color" (a palette and its shades) and "HSV Color" (a
// colour wheel), "Cancel" and "OK". Answers the colour picked, none when cancelled.
QCoro::Task<std::optional<QColor>> abTagColorDialog(AppContext& app, QColor initial);

using AbTagsSubmit = std::function<QCoro::Task<void>(QStringList tags)>;
void editAbTagDialog(AppContext& app, AddressBookDialogModel& model, QStringList tags, AbTagsSubmit onSubmit);

// The peers go to the book as their JSON maps (Peer::toJson) without "password" and "hash".
QCoro::Task<void> addPeersToAbDialog(AppContext& app, AddressBookDialogModel& model, std::vector<Peer> peers);

QCoro::Task<void> deleteConfirmDialog(AppContext& app, std::function<QCoro::Task<void>()> onSubmit, QString title);

// The validator answers the error text for a new name, or none when it is fine.
using RenameValidator = std::function<std::optional<QString>(const QString&)>;
QCoro::Task<void> renameDialog(AppContext& app, QString oldName, std::function<void(QString)> onSubmit,
                               RenameValidator validator = {}, std::function<void()> onCancel = {});

void editAbPeerNoteDialog(AppContext& app, AddressBookDialogModel& model, QString id);

// The peer's id and whether it has a shared password yet.
void setSharedAbPasswordDialog(AppContext& app, AddressBookDialogModel& model, QString abName, const Peer& peer);
