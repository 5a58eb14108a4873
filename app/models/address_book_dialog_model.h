#pragma once
// What the address-book dialogs use of the address-book model and of the peer tabs. It lives on the
// models' floor so that the model itself can implement it; the dialogs take it by reference.

#include <QColor>
#include <QHash>
#include <QString>
#include <QStringList>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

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
  // A stable colour per name, for a model that keeps none of its own.
  virtual QColor tagColor(const QString& tag) const { return QColor::fromHsv(int(qHash(tag) % 360), 160, 200); }
  // The index of the peer tab shown now.
  virtual int currentPeerTab() const = 0;
};
