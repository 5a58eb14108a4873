#pragma once
// The dialogs that edit the address book of the signed-in account: a peer's tags, copying peers into
// a book, a named deletion, renaming, a peer's note and a peer's shared password. They work on the
// window's address-book model through AddressBookDialogModel (the operations they use of it), and
// show on the window's own dialog manager. Esc runs each dialog's cancel action, Enter its submit.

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

// What the dialogs use of the address-book model and of the peer tabs.
class AddressBookDialogModel {
public:
  static constexpr int kAddressBookTab = 3;

  virtual ~AddressBookDialogModel() = default;
  virtual int bookCount() const = 0;
  virtual QString currentName() const = 0;
  virtual QStringList currentTags() const = 0; // in book order
  virtual bool currentIsPersonal() const = 0;
  virtual QStringList addressBooksCanWrite() const = 0;
  virtual QString translatedName(const QString& name) const = 0;
  // None on success, else the error text.
  virtual QCoro::Task<std::optional<QString>> addPeersTo(std::vector<nlohmann::ordered_json> peers, QString name) = 0;
  virtual QString getPeerNote(const QString& id) const = 0;
  virtual QCoro::Task<bool> changeNote(QString id, QString note) = 0;
  virtual QCoro::Task<bool> changeSharedPassword(QString name, QString id, QString password) = 0;
  virtual QColor tagColor(const QString& tag) const;
  // The index of the peer tab shown now.
  virtual int currentPeerTab() const = 0;
};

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
