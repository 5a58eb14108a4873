#pragma once
// The dialogs that edit the address book of the signed-in account: a peer's tags, copying peers into
// a book, a named deletion, renaming, a peer's note and a peer's shared password. They work on the
// window's address-book model through AddressBookDialogModel (the operations they use of it), and
// show on the window's own dialog manager. Esc runs each dialog's cancel action, Enter its submit.

#include "models/address_book_dialog_model.h"
#include "models/peer_model.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

class AppContext;

// A tag chip: the name, filled in its colour when selected, outlined otherwise; a tap runs onTap.
class AddressBookTag : public QWidget {
  Q_OBJECT
public:
  AddressBookTag(QString name, QColor color, bool selected, std::function<void()> onTap, QWidget* parent = nullptr);
  const QString& name() const { return m_name; }
  bool isSelected() const { return m_selected; }
  void setSelected(bool selected);
  QSize sizeHint() const override;

protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

private:
  QString m_name;
  QColor m_color;
  bool m_selected;
  std::function<void()> m_onTap;
};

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
