/*
 * Keeps a session's quality values and the panel's visibility in one struct, and hands a copy of
 * the whole struct to the observable whenever either part changes. Status events overwrite only
 * the fields they carry, so a value missing from an event keeps its last reading. The visibility
 * comes from a session option that is asked for asynchronously. Both paths set the observable
 * before emitting the signal, so a slot that reads it sees the new values.
 */
#include "models/quality_monitor_model.h"

#include "generated_bridge/tavrisol_impl.h"
#include "context/app_context.h"
#include "models/ffi.h"
#include "models/ffi_model.h"
#include "context/platform_ffi.h"

#include <nlohmann/json.hpp>

#include <QStringList>

#include <stdexcept>

using Json = nlohmann::ordered_json;

namespace quality_monitor_detail {

// A present, non-empty text; none when absent or empty; throws for another kind.
std::optional<QString> textOf(const Json& evt, const char* key) {
  auto it = evt.find(key);
  if (it == evt.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) throw std::invalid_argument(std::string(key) + " is not a text");
  QString v = QString::fromStdString(it->get<std::string>());
  if (v.isEmpty()) return std::nullopt;
  return v;
}

QString fpsText(const Json& v) {
  if (v.is_number_integer()) return QString::number(v.get<int64_t>());
  if (v.is_number_float()) return QString::number(v.get<double>());
  if (v.is_string()) return QString::fromStdString(v.get<std::string>());
  return QString::fromStdString(v.dump());
}

} // namespace quality_monitor_detail

using namespace quality_monitor_detail;

QualityMonitorModel::QualityMonitorModel(FFI& parent) : m_parent(&parent) {}

QCoro::Task<void> QualityMonitorModel::checkShowQualityMonitor(QUuid sessionId) {
  QPointer<QualityMonitorModel> self(this);
  FFI* o = m_parent.data();
  if (!o) co_return;
  const std::optional<bool> on =
      co_await o->app().platformFFI().ffiBind().sessionGetToggleOption(sessionId, QString::fromUtf8("show-quality-monitor"));
  // The model may be destroyed during the await, so no member is touched before this check.
  if (!self) co_return;
  const bool value = on.value_or(false);
  if (value == m_values.show) co_return;
  m_values.show = value;
  // This publishes the whole struct, so fields kept from an update that ended early go out here
  // too.
  data.set(m_values);
  emit changed();
}

void QualityMonitorModel::updateQualityStatus(const Json& evt) {
  // Fields set before a bad value stay set; only the notification is lost.
  QualityMonitorData& d = m_values;
  try {
    if (auto v = textOf(evt, "speed")) d.speed = v;
    if (auto v = textOf(evt, "fps")) {
      // The fps value is itself JSON text, keyed by display index. With currentDisplay -1 and
      // three displays, {"0":30,"1":25} becomes "30 25 0"; with currentDisplay 1 it becomes "25".
      const Json map = Json::parse(v->toStdString());
      if (!map.is_object()) throw std::invalid_argument("fps is not a JSON object");
      FFI* o = m_parent.data();
      if (!o) {
        d.fps.reset();
      } else {
        PeerInfo& pi = o->ffiModel().peerInfo();
        if (pi.currentDisplay == -1 && !map.empty()) {
          QStringList all;
          for (size_t i = 0; i < pi.displays().size(); ++i) {
            auto it = map.find(std::to_string(i));
            all << (it == map.end() ? QStringLiteral("0") : fpsText(*it));
          }
          // When the map has no entry for the current display, neither branch runs and the earlier
          // fps stays.
          d.fps = all.join(QLatin1Char(' '));
        } else if (auto it = map.find(std::to_string(pi.currentDisplay)); it != map.end()) {
          d.fps = fpsText(*it);
        }
      }
    }
    if (auto v = textOf(evt, "delay")) d.delay = v;
    if (auto v = textOf(evt, "target_bitrate")) d.targetBitrate = v;
    if (auto v = textOf(evt, "codec_format")) d.codecFormat = v;
    if (auto v = textOf(evt, "chroma")) d.chroma = v;
  } catch (const std::exception&) {
    return; // what was set stays; nobody hears of a half update
  }
  data.set(m_values);
  emit changed();
}

#include "moc_quality_monitor_model.cpp"
