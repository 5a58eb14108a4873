#include "widgets/audio_input.h"

#include "common/options.h"
#include "widgets/dialog_manager.h"
#include "widgets/msgbox.h"
#include "widgets/option_write.h"
#include "context/app_context.h"
#include "generated_bridge/detached_task.h"
#include "generated_bridge/tavrisol_impl.h"
#include "models/ffi.h"

#include <QActionEvent>
#include <QActionGroup>
#include <QApplication>
#include <QLoggingCategory>
#include <QMenu>
#include <QVBoxLayout>

#include <stdexcept>

Q_LOGGING_CATEGORY(lcAudioInput, "brisen.audio_input")

namespace {

constexpr int kCmChooserTextWidth = 220;

void throwIfAudioInputGone(const QPointer<AppContext>& app) {
  if (!app) throw std::runtime_error("the window closed while asking for the audio inputs");
}

// A menu that already shows measured its rows before the content came: any action event makes it
// measure them again.
void remeasureEnclosingMenus(QWidget* widget) {
  for (QWidget* w = widget->parentWidget(); w; w = w->parentWidget()) {
    auto* menu = qobject_cast<QMenu*>(w);
    if (!menu || menu->actions().isEmpty()) continue;
    QActionEvent changed(QEvent::ActionChanged, menu->actions().constFirst());
    QApplication::sendEvent(menu, &changed);
  }
}

} // namespace

AudioInput::AudioInput(AppContext& app, Builder builder, bool isCm, bool isVoiceCall, QWidget* parent)
    : QWidget(parent), m_app(app), m_builder(std::move(builder)), m_isCm(isCm), m_isVoiceCall(isVoiceCall) {
  setObjectName(QStringLiteral("audioInput"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  load();
}

QCoro::Task<void> AudioInput::load() {
  const QPointer<AudioInput> self(this);
  AudioDevicesInfo info;
  try {
    info = co_await getDevicesInfo(m_app, m_isCm, m_isVoiceCall);
  } catch (const std::exception& e) {
    qCDebug(lcAudioInput).noquote() << "the audio inputs are unknown:" << e.what();
    if (self) {
      self->m_settled = true;
      emit self->settled();
    }
    co_return;
  }
  if (!self) co_return;
  if (!info.devices.isEmpty() && m_builder) {
    const QPointer<AppContext> app(&m_app);
    const bool isCm = m_isCm;
    const bool isVoiceCall = m_isVoiceCall;
    SetDevice set = [app, isCm, isVoiceCall](const QString& device) {
      if (!app) return;
      // Not awaited: the next query reads the stored device back.
      startDetached(AudioInput::setDevice(*app, device, isCm, isVoiceCall), lcAudioInput(), "storing the audio input");
    };
    m_content = m_builder(info.devices, info.current, std::move(set));
    if (m_content) {
      layout()->addWidget(m_content);
      // Shown now (not when the layout gets to it), so that an open menu measures it below.
      m_content->show();
      updateGeometry();
      remeasureEnclosingMenus(this);
    }
  }
  m_settled = true;
  emit settled();
}

QCoro::Task<AudioDevicesInfo> AudioInput::getDevicesInfo(AppContext& app, bool isCm, bool isVoiceCall) {
  const QPointer<AppContext> alive(&app);
  AudioDevicesInfo info;
  info.devices = (co_await core(app).mainGetSoundInputs()).toStringList();
  throwIfAudioInputGone(alive);
  if (core(app).mainAudioSupportLoopback()) info.devices.prepend(translate(app, QStringLiteral("System Sound")));
  info.current = co_await getValue(app, isCm, isVoiceCall);
  co_return info;
}

QCoro::Task<QString> AudioInput::getValue(AppContext& app, bool isCm, bool isVoiceCall) {
  const QPointer<AppContext> alive(&app);
  const QString stored = co_await getAudioInput(app, isCm, isVoiceCall);
  throwIfAudioInputGone(alive);
  co_return stored.isEmpty() ? getDefault(app) : stored;
}

QString AudioInput::getDefault(AppContext& app) {
  return core(app).mainAudioSupportLoopback() ? translate(app, QStringLiteral("System Sound")) : QString();
}

QCoro::Task<QString> AudioInput::getAudioInput(AppContext& app, bool isCm, bool isVoiceCall) {
  if (isVoiceCall) co_return co_await core(app).getVoiceCallInputDevice(isCm);
  co_return co_await core(app).mainGetOption(QStringLiteral("audio-input"));
}

QCoro::Task<void> AudioInput::setDevice(AppContext& app, QString device, bool isCm, bool isVoiceCall) {
  // The default follows the machine: it is never stored by name.
  if (device == getDefault(app)) device.clear();
  // The user's choice: refused, it is said; whoever shows the device reads the store again.
  co_await writeOrShowStored(app, isVoiceCall ? core(app).setVoiceCallInputDevice(isCm, device)
                                              : core(app).mainSetOption(QStringLiteral("audio-input"), device));
}

QCoro::Task<QPointer<QMenu>> showCmAudioInputChooser(AppContext& app, FFI& session, QPoint globalPos, QWidget* menuParent) {
  const QPointer<AppContext> alive(&app);
  const QUuid sessionId = session.sessionId;
  const QPointer<QWidget> parent(menuParent);
  AudioDevicesInfo info;
  try {
    info = co_await AudioInput::getDevicesInfo(app, true, true);
  } catch (const std::exception& e) {
    qCDebug(lcAudioInput).noquote() << "the audio inputs are unknown:" << e.what();
    co_return QPointer<QMenu>();
  }
  if (!alive || (menuParent && !parent)) co_return QPointer<QMenu>();
  if (info.devices.isEmpty()) {
    msgBox(app, sessionId, QStringLiteral("custom-nocancel-info"), QStringLiteral("Prompt"),
           QStringLiteral("no_audio_input_device_tip"), QString(), windowDialogManager(app));
    co_return QPointer<QMenu>();
  }
  auto* menu = new QMenu(parent);
  menu->setObjectName(QStringLiteral("cmAudioInputMenu"));
  menu->setAttribute(Qt::WA_DeleteOnClose);
  auto* group = new QActionGroup(menu);
  group->setExclusive(true);
  const QFontMetrics metrics(menu->font());
  for (const QString& device : info.devices) {
    QAction* action = menu->addAction(metrics.elidedText(device, Qt::ElideRight, kCmChooserTextWidth));
    action->setData(device);
    action->setCheckable(true);
    action->setChecked(device == info.current);
    if (action->text() != device) action->setToolTip(device);
    group->addAction(action);
    QObject::connect(action, &QAction::triggered, menu, [alive, device] {
      if (!alive) return;
      startDetached(AudioInput::setDevice(*alive, device, true, true), lcAudioInput(), "storing the voice-call input");
    });
  }
  QObject::connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater);
  menu->popup(globalPos);
  co_return QPointer<QMenu>(menu);
}

#include "moc_audio_input.cpp"
