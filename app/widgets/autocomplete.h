#pragma once
// The id field's proposals: every peer the window knows (address books, accessible devices,
// discovered, recent) gathered into one list, the options that match the typed text, their online
// state asked of the core while the user types, and the popup list that shows them.

#include "models/peer_model.h"

#include <QFrame>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QStyledItemDelegate>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <utility>

class AppContext;
class CircularProgressIndicator;
class FFI;
class PeerListModel;
class QListView;
class QStackedLayout;
class SessionClock;
class SessionTimer;

// One list of all sources, a record per id in the order ids first appear: the address books'
// peers, the accessible devices, the discovered peers, the recent peers, then the recent ids that
// came without a record. The first record of an id stays; a later online one marks it online. The
// records are copies.
PeerList mergeAutocompletePeers(const PeerList& abPeers, const PeerList& groupPeers, const PeerList& lanPeers,
                                const PeerList& recentPeers, const QStringList& recentIds);
// The ids to ask about: distinct, non-empty, in list order, at most 20.
QStringList autocompleteOnlineQueryIds(const PeerList& peers);
// Marks the named peers online or offline; a peer named in neither keeps its flag. True when a flag changed.
bool updateAutocompletePeerOnlineStates(const PeerList& peers, const QSet<QString>& offlineIds,
                                        const QSet<QString>& onlineIds);
// The popup's height for n options: 52 for one, 146 for three, 193 for four, else 50 each; at most 200.
int autocompleteListHeight(int optionCount);

class AllPeersLoader : public QObject {
  Q_OBJECT
public:
  static constexpr int kMaxQueryIds = 20;
  static constexpr std::chrono::milliseconds kQueryDelay{300};
  static constexpr std::chrono::milliseconds kSameQueryInterval{5000};
  static constexpr const char* kKey = "AllPeersLoader"; // the tag of its listeners and event handler

  using QueryFunction = std::function<QCoro::Task<void>(QStringList ids)>;
  // The page's rebuild: runs the change, then shows the page again from the loader's state.
  using RebuildCallback = std::function<void(const std::function<void()>& change)>;

  struct Options {
    std::shared_ptr<SessionClock> clock; // null: the window's Qt timers
    QueryFunction query; // null: the core's queryOnlines
  };

  // The session is the window's app-wide one, whose lists it offers; a window without one (null)
  // has none to offer.
  AllPeersLoader(AppContext& app, FFI* session, Options options = {}, QObject* parent = nullptr);
  ~AllPeersLoader() override;

  // Binds the loader to the window's peer lists, the address book, the groups and the online
  // answers (dropping an earlier binding); a cleared loader works again.
  void init(RebuildCallback rebuild);
  // Unbinds everything and stops a pending query; from here on nothing of the loader runs.
  void clear();
  // The first load: asks the core for empty lists, then merges what the lists hold now.
  void getAllPeers();
  // Asks for the online state of the options on offer, 300 ms after the last call, and the same
  // ids at most once every 5 seconds.
  void queryOnlines(const PeerList& options);

  const PeerList& peers() const { return m_peers; }
  bool loading() const { return m_loading; }
  bool loaded() const { return m_loaded; }
  bool disposed() const { return m_disposed; }
  // Counts the merges, so that a page tells a new list from an online answer.
  int mergeCount() const { return m_mergeCount; }

private:
  // Run by the sources and the online answers.
  void _mergeAllPeers();
  void _updateOnlineState(const nlohmann::ordered_json& event);
  void rebuild(const std::function<void()>& change);
  void unbind();
  QCoro::Task<void> runQuery(QStringList ids);

  AppContext& m_app;
  const QPointer<FFI> m_session;
  std::shared_ptr<SessionClock> m_clock;
  QueryFunction m_query;
  RebuildCallback m_rebuild;
  QPointer<FFI> m_ffi;
  QList<QMetaObject::Connection> m_listConnections;
  bool m_eventHandlerRegistered = false;
  std::unique_ptr<SessionTimer> m_queryTimer;

  PeerList m_peers;
  bool m_loading = false;
  bool m_loaded = false;
  QSet<QString> m_lastQueriedIds;
  std::chrono::steady_clock::time_point m_lastQueryTime{};
  PeerList m_lastOptions;
  QSet<QString> m_onlineIds;
  QSet<QString> m_offlineIds;
  bool m_disposed = false;
  int m_mergeCount = 0;

  bool queryPending() const;

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static bool queryPending(const AllPeersLoader& self) { return self.queryPending(); }
    static const QSet<QString>& lastQueriedIds(const AllPeersLoader& self) { return self.m_lastQueriedIds; }
    static void mergeAllPeers(AllPeersLoader& self) { self._mergeAllPeers(); }
    static void updateOnlineState(AllPeersLoader& self, const nlohmann::ordered_json& event) { self._updateOnlineState(event); }
  };
};

// The options for the field's text: none for no text; the loaded peers whose id, user name, host
// name or alias holds the text (blanks dropped from a number, any case), whose online state is
// then asked for; before anything is loaded, one empty placeholder that opens the list on its
// spinner.
PeerList autocompleteOptions(AllPeersLoader& loader, const QString& text);

// Paints one option per row of the popup list: the platform square, the online dot, the name (and
// the stored id beside an alias), the user and host, the tag dots; a click on the tile runs the
// select callback with the row's peer.
class AutocompletePeerTile : public QStyledItemDelegate {
  Q_OBJECT
public:
  static constexpr int kTileHeight = 42;
  static constexpr int kSideMargin = 5;
  static constexpr int kGapBelow = 5;
  static constexpr int kSquare = 42;
  static constexpr int kDotRadius = 3;
  // The online dot's "Online" or "Offline" waits as long as a card's; the tags' hint waits the style's.
  static constexpr int kOnlineTipWaitMs = 1000;

  using SelectCallback = std::function<void(const PeerPtr& peer)>;

  // The tag dots take their colours from the session's current book (by the tag's name without one).
  AutocompletePeerTile(AppContext& app, FFI* session, SelectCallback onSelect, QObject* parent = nullptr);

  // Where the parts of a row sit, from the row's rectangle in the list.
  static QRect tileRect(const QRect& row);
  QPointF dotCentre(const QRect& row) const;
  // "Online" or "Offline" (translated) where the point of the list's viewport is over a row's dot;
  // empty elsewhere.
  QString onlineTipAt(const QAbstractItemView& view, QPoint at) const;

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override;
  void refreshTheme();

protected:
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

private:
  struct Look;

  AppContext& m_app;
  const QPointer<FFI> m_session;
  SelectCallback m_onSelect;
  std::shared_ptr<Look> m_look;
};

// The popup under the id field: the options as tiles, or a spinner until the peers are loaded. It
// lies over the field's window and never takes the keyboard from the field.
class AutocompleteOptionsView : public QFrame {
  Q_OBJECT
public:
  static constexpr int kMaxWidth = 319;
  static constexpr int kRadius = 5;
  static constexpr int kListTop = 5;
  static constexpr int kLoadingBoxHeight = 80;

  AutocompleteOptionsView(AppContext& app, FFI* session, QWidget* field, AutocompletePeerTile::SelectCallback onSelect);
  ~AutocompleteOptionsView() override;

  // Shows these options (the list when `loaded`, else the spinner) under the field; hides for none.
  void showOptions(const PeerList& options, bool loaded);
  // Paints the rows again (online flags changed in place).
  void refreshRows();
  void dismiss();

  bool showsList() const;
  // The row the arrows chose; -1 for none.
  int currentRow() const;
  // Moves the chosen row by `step`, within the rows.
  void moveCurrent(int step);
  // The chosen row's peer, or null.
  PeerPtr currentPeer() const;
  // Lays the popup under the field again (the window was resized).
  void place();

protected:
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  PeerListModel& model() const { return *m_model; }
  CircularProgressIndicator* spinner() const { return m_spinner; }
  QListView* listView() const { return m_list; }

  AppContext& m_app;
  QPointer<QWidget> m_field;
  PeerListModel* m_model = nullptr;
  AutocompletePeerTile* m_tile = nullptr;
  QListView* m_list = nullptr;
  CircularProgressIndicator* m_spinner = nullptr;
  QStackedLayout* m_stack = nullptr;
  int m_optionCount = 0;

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static PeerListModel& model(const AutocompleteOptionsView& self) { return self.model(); }
    static CircularProgressIndicator* spinner(const AutocompleteOptionsView& self) { return self.spinner(); }
    static QListView* listView(const AutocompleteOptionsView& self) { return self.listView(); }
  };
};
