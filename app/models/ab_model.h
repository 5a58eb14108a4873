#pragma once
// The address books of the signed-in account: the personal book and the shared books of a server
// with the per-book API, or the one document of an older server. The model pulls the list of books
// and the current one, keeps the personal and current books as a cache in the core, takes the
// edits of the panel, the peer cards and the dialogs, and (in the main window) copies what recent
// sessions learned into the current book. The app works with the model of the window's app-wide
// session object.

#include "foundation/rx.h"
#include "models/address_book_dialog_model.h"
#include "models/peer_model.h"

#include <QColor>
#include <QHash>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class AbModel;
class AppContext;
class FFI;
class SessionTimer;
struct HttpResponse;

inline const QString kMyAddressBook = QStringLiteral("My address book");
inline const QString kLegacyAddressBook = QStringLiteral("Legacy address book");
inline const QString kUntagged = QStringLiteral("Untagged");
inline constexpr qint64 kUntaggedColor = 0xFF0071FF;

// The access codes of a shared book.
enum class ShareRule { readOnly = 1, readWrite = 2, fullControl = 3 };
// The rule's text, translated; another code as its number.
QString shareRuleDesc(AppContext& app, int code);

struct AbProfile {
  QString guid;
  QString name;
  QString owner;
  std::shared_ptr<const nlohmann::ordered_json> info; // the server's value as it came; null: none
  int rule = 0;

  // One element of the shared-profile list; a value of the wrong kind throws.
  static AbProfile fromJson(const nlohmann::ordered_json& map);
};

struct AbTag {
  QString name;
  qint64 color = 0;
  // "color" must be an integer.
  static AbTag fromJson(const nlohmann::ordered_json& map);
};

// Tag name to ARGB colour, in insertion order (the documents are written in that order).
class TagColors {
public:
  std::optional<qint64> value(const QString& tag) const;
  bool contains(const QString& tag) const { return value(tag).has_value(); }
  void set(const QString& tag, qint64 color); // in place, or appended
  void remove(const QString& tag);
  std::vector<QRgb> values() const;
  bool operator==(const TagColors&) const = default;

  // {"tag": colour, ...}; from such a map, whose values must be integers.
  nlohmann::ordered_json toJson() const;
  static TagColors fromJson(const nlohmann::ordered_json& map);

private:
  const std::vector<std::pair<QString, qint64>>& entries() const { return m_entries; }

  std::vector<std::pair<QString, qint64>> m_entries;

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static const std::vector<std::pair<QString, qint64>>& entries(const TagColors& self) { return self.entries(); }
  };
};

enum class ForcePullAb { listAndCurrent, current };
QString toString(std::optional<ForcePullAb> force); // "ForcePullAb.listAndCurrent", "null"

// One book. The model owns the books through shared pointers; a running operation holds its book.
class BaseAb : public std::enable_shared_from_this<BaseAb> {
public:
  explicit BaseAb(AbModel& model);
  virtual ~BaseAb();
  BaseAb(const BaseAb&) = delete;
  BaseAb& operator=(const BaseAb&) = delete;

  Rx<PeerList> peers;
  Rx<QStringList> tags;
  Rx<TagColors> tagColors;
  Rx<QStringList> selectedTags;
  Rx<QString> pullError;
  Rx<QString> pushError;
  Rx<bool> loading{false};
  bool pulling = false;
  bool initialized = false;

  // Never fails; a second call while one runs returns at once.
  QCoro::Task<void> pullAb(bool quiet);
  bool isPersonal() const;
  // Keeps only the tags of this book in the map's "tags" list; a "tags" that is no list is dropped.
  void removeNonExistentTags(nlohmann::ordered_json& peer) const;
  bool tagContainBy(const QString& tag) const;
  // The first peer with that id, or null.
  PeerPtr findPeer(const QString& id) const;

  // None on success, else the error text.
  virtual QCoro::Task<std::optional<QString>> addPeers(std::vector<nlohmann::ordered_json> peers) = 0;
  virtual QCoro::Task<bool> changeTagForPeers(QStringList ids, QStringList tags) = 0;
  virtual QCoro::Task<bool> changeAlias(QString id, QString alias) = 0;
  virtual QCoro::Task<bool> changeNote(QString id, QString note) = 0;
  virtual QCoro::Task<bool> changeSharedPassword(QString id, QString password) = 0;
  virtual QCoro::Task<bool> deletePeers(QStringList ids) = 0;
  virtual QCoro::Task<bool> addTags(QStringList tags, std::map<QString, qint64> colors) = 0;
  virtual QCoro::Task<bool> renameTag(QString oldName, QString newName) = 0;
  virtual QCoro::Task<bool> setTagColor(QString tag, QColor color) = 0;
  virtual QCoro::Task<bool> deleteTag(QString tag) = 0;
  virtual void setSharedProfile(const AbProfile&) {}
  virtual QCoro::Task<void> syncFromRecent(PeerList recent) = 0;
  virtual QString name() const = 0;
  virtual QCoro::Task<bool> changePersonalHashPassword(QString id, QString hash) = 0;
  virtual bool canWrite() const = 0;
  // A per-book book's profile; null for the others.
  virtual const AbProfile* profile() const { return nullptr; }

protected:
  // One pull's work, as pullAb runs it: answers whether the book is now loaded.
  virtual QCoro::Task<bool> pullAbImpl(bool quiet) = 0;
  // The failure text of a pull, unless quiet: "pull_ab_failed_tip: <error>", translated.
  void setPullErrorText(const QString& error, bool quiet);
  // Fills a colour for every tag that has none, each new one counted for the next.
  void fillMissingTagColors();
  AppContext& app() const;
  // The model the book belongs to. A book's pending work can outlive it (a pull holds the book):
  // once the model is gone this ends that work as its window's end does, by WindowEndedSignal.
  AbModel& model() const;

private:
  AbModel* m_model;
  std::weak_ptr<const int> m_modelAlive;
};

// A book of a server with the per-book API: requests per change.
class Ab final : public BaseAb {
public:
  Ab(AbModel& model, AbProfile profile, bool personal);

  AbProfile abProfile;
  const bool personal;

  QCoro::Task<std::optional<QString>> addPeers(std::vector<nlohmann::ordered_json> peers) override;
  QCoro::Task<bool> changeTagForPeers(QStringList ids, QStringList tags) override;
  QCoro::Task<bool> changeAlias(QString id, QString alias) override;
  QCoro::Task<bool> changeNote(QString id, QString note) override;
  QCoro::Task<bool> changeSharedPassword(QString id, QString password) override;
  QCoro::Task<bool> deletePeers(QStringList ids) override;
  QCoro::Task<bool> addTags(QStringList tags, std::map<QString, qint64> colors) override;
  QCoro::Task<bool> renameTag(QString oldName, QString newName) override;
  QCoro::Task<bool> setTagColor(QString tag, QColor color) override;
  QCoro::Task<bool> deleteTag(QString tag) override;
  void setSharedProfile(const AbProfile& profile) override { abProfile = profile; }
  QCoro::Task<void> syncFromRecent(PeerList recent) override;
  QString name() const override;
  QCoro::Task<bool> changePersonalHashPassword(QString id, QString hash) override;
  bool canWrite() const override;
  const AbProfile* profile() const override { return &abProfile; }

private:
  QCoro::Task<bool> pullAbImpl(bool quiet) override;
  QCoro::Task<bool> fetchPeers(PeerList& list, bool quiet);
  QCoro::Task<bool> fetchTags(std::vector<AbTag>& list, bool quiet);
  // One change request; a refusal is shown as a red toast. False for any failure.
  QCoro::Task<bool> sendChange(QString operation, int method, QString path, QString body);
  QCoro::Task<bool> trySyncOnePeer(Peer& peer, const Peer& recent, QString url, bool& hashChanged);
};

// The single document of an older server: edits change the lists, then the whole book is sent.
class LegacyAb final : public BaseAb {
public:
  explicit LegacyAb(AbModel& model);

  QCoro::Task<std::optional<QString>> addPeers(std::vector<nlohmann::ordered_json> peers) override;
  QCoro::Task<bool> changeTagForPeers(QStringList ids, QStringList tags) override;
  QCoro::Task<bool> changeAlias(QString id, QString alias) override;
  QCoro::Task<bool> changeNote(QString, QString) override { co_return false; }
  QCoro::Task<bool> changeSharedPassword(QString, QString) override { co_return false; }
  QCoro::Task<bool> deletePeers(QStringList ids) override;
  QCoro::Task<bool> addTags(QStringList tags, std::map<QString, qint64> colors) override;
  QCoro::Task<bool> renameTag(QString oldName, QString newName) override;
  QCoro::Task<bool> setTagColor(QString tag, QColor color) override;
  QCoro::Task<bool> deleteTag(QString tag) override;
  QCoro::Task<void> syncFromRecent(PeerList recent) override;
  QString name() const override { return kLegacyAddressBook; }
  QCoro::Task<bool> changePersonalHashPassword(QString id, QString hash) override;
  bool canWrite() const override { return true; }

  // Sends the book; answers whether it was written.
  QCoro::Task<bool> pushAb(bool toastIfFail = true, bool toastIfSucc = true);
  nlohmann::ordered_json serialize();
  void deserialize(const nlohmann::ordered_json& document);

private:
  QCoro::Task<bool> pullAbImpl(bool quiet) override;
  QCoro::Task<bool> sendPush();
  void mergePeerFromGroup(Peer& peer) const;

  bool m_pushing = false;
  bool m_pushAgain = false;
  bool m_lastPushResult = false;
  std::vector<std::function<void(bool)>> m_pushWaiters;

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static QCoro::Task<bool> pullAbImpl(LegacyAb& self, bool quiet) { return self.pullAbImpl(quiet); }
  };
};

// What the model answers as its current book while no book has the current name.
class DummyAb final : public BaseAb {
public:
  using BaseAb::BaseAb;
  QCoro::Task<std::optional<QString>> addPeers(std::vector<nlohmann::ordered_json> peers) override;
  QCoro::Task<bool> changeTagForPeers(QStringList, QStringList) override { co_return false; }
  QCoro::Task<bool> changeAlias(QString, QString) override { co_return false; }
  QCoro::Task<bool> changeNote(QString, QString) override { co_return false; }
  QCoro::Task<bool> changeSharedPassword(QString, QString) override { co_return false; }
  QCoro::Task<bool> deletePeers(QStringList) override { co_return false; }
  QCoro::Task<bool> addTags(QStringList, std::map<QString, qint64>) override { co_return false; }
  QCoro::Task<bool> renameTag(QString, QString) override { co_return false; }
  QCoro::Task<bool> setTagColor(QString, QColor) override { co_return false; }
  QCoro::Task<bool> deleteTag(QString) override { co_return false; }
  QCoro::Task<void> syncFromRecent(PeerList) override { co_return; }
  QString name() const override { return QStringLiteral("dummpy"); }
  QCoro::Task<bool> changePersonalHashPassword(QString, QString) override { co_return false; }
  bool canWrite() const override { return false; }

private:
  QCoro::Task<bool> pullAbImpl(bool) override { co_return false; }
};

// Books by name in insertion order.
class AbBooks {
public:
  std::shared_ptr<BaseAb> find(const QString& name) const;
  bool contains(const QString& name) const { return find(name) != nullptr; }
  void set(const QString& name, std::shared_ptr<BaseAb> book); // in place, or appended
  void removeIf(const std::function<bool(const QString& name)>& drop);
  void clear() { m_entries.clear(); }
  const std::vector<std::pair<QString, std::shared_ptr<BaseAb>>>& entries() const { return m_entries; }
  bool operator==(const AbBooks&) const = default;

private:
  std::vector<std::pair<QString, std::shared_ptr<BaseAb>>> m_entries;
};

class AbModel final : public AddressBookDialogModel {
public:
  explicit AbModel(FFI& ffi);
  ~AbModel() override;
  AbModel(const AbModel&) = delete;
  AbModel& operator=(const AbModel&) = delete;

  static constexpr std::chrono::milliseconds kTick{500};
  static constexpr int kTicksPerSync = 6;
  static constexpr std::chrono::milliseconds kReaddedCheckDelay{2000};

  Rx<AbBooks> addressBooks;
  Rx<QString> currentName_;
  Rx<QString> listPullError;
  std::optional<QString> personalAbGuid;
  Rx<bool> legacyMode{false};
  Rx<bool> sortTags{false};
  Rx<bool> filterByIntersection{false};
  Rx<bool> currentAbLoading{false}; // the current book's loading flag, followed from book to book
  bool syncAllFromRecent = true;
  bool syncFromRecentLock = false;
  int timerCounter = 0;
  bool cacheLoadOnceFlag = false;
  bool pulledOnce = false;
  bool listInitialized = false;
  int maxPeerOneAb = 0;
  bool abPulling = false;

  // Expires with the model; its books hold it to tell whether the model is still there.
  std::weak_ptr<const int> aliveToken() const { return m_alive; }
  AppContext& app() const;
  Peers& peersModel() { return *m_peersModel; }

  // The book under currentName, else the placeholder.
  BaseAb& current() const;
  std::shared_ptr<BaseAb> currentShared() const;
  const PeerList& currentAbPeers() const { return current().peers(); }
  QString abPullError() const;
  bool currentAbEmpty() const;

  QCoro::Task<void> pullAb(std::optional<ForcePullAb> force = std::nullopt, bool quiet = false);
  QCoro::Task<void> setCurrentName(QString name);
  void trySetCurrentToLast();
  void clearPullErrors();
  QCoro::Task<void> reset();

  void addPeerUpdateListener(std::function<void()> callback);
  void removePeerUpdateListener();

  // Edits (each hands the work to one book, then brings the model back in step).
  QCoro::Task<std::optional<QString>> addIdToCurrent(QString id, QString alias, QString password, QStringList tags,
                                                     QString note);
  QCoro::Task<std::optional<QString>> addPeersTo(std::vector<nlohmann::ordered_json> peers, QString name) override;
  QCoro::Task<bool> addTags(QStringList tags);
  QCoro::Task<bool> changeTagForPeers(QStringList ids, QStringList tags);
  QCoro::Task<bool> changeAlias(QString id, QString alias);
  QCoro::Task<bool> changeNote(QString id, QString note) override;
  QCoro::Task<bool> changePersonalHashPassword(QString id, QString hash);
  QCoro::Task<bool> changeSharedPassword(QString name, QString id, QString password) override;
  QCoro::Task<bool> deletePeers(QStringList ids);
  QCoro::Task<bool> deleteTag(QString tag);
  QCoro::Task<bool> setTagColor(QString tag, QColor color);
  QCoro::Task<bool> renameTag(QString oldName, QString newName);
  void unsetSelectedTags();

  // Queries.
  PeerPtr find(const QString& id) const { return current().findPeer(id); }
  bool idContainByCurrent(const QString& id) const { return find(id) != nullptr; }
  QStringList idExistIn(const QString& id) const;
  QStringList getPeerTags(const QString& id) const;
  PeerList allPeers() const;
  QStringList addressBookNames() const;
  QColor getCurrentAbTagColor(const QString& tag) const;
  std::optional<QString> getdefaultSharedPassword() const;
  bool isCurrentAbFull() const;

  // The dialogs' view of the model.
  int bookCount() const override { return int(addressBooks().entries().size()); }
  QString currentName() const override { return currentName_(); }
  QStringList currentTags() const override { return current().tags(); }
  bool currentIsPersonal() const override { return current().isPersonal(); }
  QStringList addressBooksCanWrite() const override;
  QString translatedName(const QString& name) const override;
  QString getPeerNote(const QString& id) const override;
  QColor tagColor(const QString& tag) const override { return getCurrentAbTagColor(tag); }
  int currentPeerTab() const override;

  // Its session object is closed: nothing of it fires any more.
  void stopTimers();

  // Cache and sync.
  QCoro::Task<void> loadCache();
  void _saveCache();
  QCoro::Task<void> setShouldAsync(bool value);
  void tick();
  QCoro::Task<void> _syncFromRecent();

  // Used by the books.
  void _refreshTab();
  void _callbackPeerUpdate();
  void _setListPullError(const QString& error, bool quiet, std::optional<int> statusCode = std::nullopt);
  // Logs the user out and clears the caches (a 401).
  void logOutForUnauthorized();
  bool isLoggedIn() const;
  QString userName() const;
  // The accessible devices, for the legacy book's missing details.
  PeerList groupPeers() const;
  // A red toast (2 s) and a plain one, through the session object's window services.
  void showErrorToast(const QString& text) const;
  void showInfoToast(const QString& translated) const;

private:
  QCoro::Task<void> _pullAb(std::optional<ForcePullAb> force, bool quiet);
  QCoro::Task<bool> _getPersonalAbGuid(bool quiet);
  QCoro::Task<bool> _getAbSettings(bool quiet);
  QCoro::Task<bool> _getSharedAbProfiles(std::vector<AbProfile>& list, bool quiet);
  QCoro::Task<void> pullNonLegacyAfterChange(std::optional<QString> name = std::nullopt);
  enum class AbChangeTouches { tags, peers, peersRemoved, note };
  template <class... Params, class... Args>
  QCoro::Task<bool> changeCurrent(AbChangeTouches touches, std::function<void()> beforeSave,
                                  QCoro::Task<bool> (BaseAb::*change)(Params...), Args... args);
  QCoro::Task<void> _syncFromRecentWithoutLock();
  QCoro::Task<PeerList> getRecentPeers();
  QCoro::Task<void> checkReadded(QStringList ids);
  void followCurrentBook();
  nlohmann::ordered_json _serializeCache() const;
  void _deserializeCache(const nlohmann::ordered_json& document);

  FFI& m_ffi;
  std::shared_ptr<const int> m_alive = std::make_shared<const int>(0); // before the books that watch it
  std::shared_ptr<DummyAb> m_dummyAb;
  std::unique_ptr<Peers> m_peersModel;
  std::map<QString, std::function<void()>> m_peerUpdateListeners;
  std::unique_ptr<SessionTimer> m_timer;
  std::vector<std::unique_ptr<SessionTimer>> m_readdedChecks; // one per deletion still waiting
  QPointer<QObject> m_bookWatch; // the current book's peers are watched while it lives
  std::weak_ptr<const BaseAb> m_followedBook;
};

// The local options behind the panel's switches.
bool shouldSortTags(AppContext& app);
bool filterAbTagByIntersection(AppContext& app);
bool shouldSyncAb(AppContext& app);

// The answers of the book requests. A map (or list) body, or the failure: the body itself when it
// has 1 to 127 characters, else the decoder's text; "HTTP <status>, " in front unless the status
// is 200. The decoder's text never quotes the body.
nlohmann::ordered_json jsonDecodeRespMap(const QString& body, int statusCode);
nlohmann::ordered_json jsonDecodeRespList(const QString& body, int statusCode);
// "" for success (200 and no body), else the failure text.
QString jsonDecodeActionResp(const HttpResponse& response);
// Reads the "data" of one page of a book's peers into the list, a later id replacing the earlier
// peer in place; `index` maps the list's ids to their places and goes with it from page to page.
// A malformed peer throws.
void mergeAbPeerPage(const nlohmann::ordered_json& page, PeerList& list, QHash<QString, size_t>& index);
