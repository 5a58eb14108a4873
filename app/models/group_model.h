#pragma once
// What the API server reports as accessible to the signed-in user: device groups, users and their
// devices, pulled page by page and kept as a cache in the core between runs. The app works with the
// model of the window's app-wide session object.

#include "common/account_records.h"
#include "foundation/rx.h"
#include "models/peer_model.h"

#include <QString>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class AppContext;
class FFI;

struct DeviceGroupPayload {
  QString name;
  bool operator==(const DeviceGroupPayload&) const = default;
  nlohmann::ordered_json toGroupCacheJson() const;
};

// One device of "/api/peers".
struct PeerPayload {
  QString id;
  std::shared_ptr<const nlohmann::ordered_json> info; // a map; never null after fromJson
  QString userName;
  QString deviceGroupName;
  QString note;

  // A value of the wrong kind throws.
  static PeerPayload fromJson(const nlohmann::ordered_json& map);
  Peer toPeer() const;
};

// The platform named by an "os" value: Windows, Linux, Mac OS, Android, or none.
std::optional<QString> groupPlatformOf(const std::optional<QString>& os);

class GroupModel {
public:
  explicit GroupModel(FFI& ffi);
  ~GroupModel();
  GroupModel(const GroupModel&) = delete;
  GroupModel& operator=(const GroupModel&) = delete;

  Rx<bool> groupLoading{false};
  Rx<QString> groupLoadError;
  Rx<std::vector<DeviceGroupPayload>> deviceGroups;
  Rx<std::vector<UserPayload>> users;
  Rx<PeerList> peers;
  Rx<bool> isSelectedDeviceGroup{false};
  Rx<QString> selectedAccessibleItemName;
  Rx<QString> searchAccessibleItemNameText;
  bool groupPulled = false;
  bool cacheLoadOnceFlag = false;
  int lastStatusCode = 200;

  Peers& peersModel() { return *m_peersModel; }

  QCoro::Task<void> pull(bool force = true);
  QCoro::Task<void> loadCache();
  QCoro::Task<void> reset();
  void addPeerUpdateListener(std::function<void()> callback);
  void removePeerUpdateListener();

private:
  QCoro::Task<void> _pull();
  QCoro::Task<bool> _getDeviceGroups(std::vector<DeviceGroupPayload>& list);
  QCoro::Task<bool> _getUsers(std::vector<UserPayload>& list);
  QCoro::Task<bool> _getPeers(PeerList& list);
  void _tryHandlePullError();
  void _saveCache();
  void _callbackPeerUpdate();

  FFI& m_ffi;
  std::unique_ptr<Peers> m_peersModel;
  std::map<QString, std::function<void()>> m_peerUpdateListeners;
};
