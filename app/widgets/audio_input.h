#pragma once
// The audio input device chooser shared by the settings, the session's voice-call menu and the
// connection manager, and its operations on the stored device. The empty text stored means the
// default device, shown as "System Sound" when the core can capture the machine's own sound.

#include <QPoint>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <qcorotask.h>

#include <functional>

class AppContext;
class FFI;
class QMenu;

struct AudioDevicesInfo {
  QStringList devices;
  QString current;
};

// Shows what the builder makes of the device list once the core answers; nothing while waiting,
// with no device or when the query fails. isCm: for the connection-manager process; isVoiceCall:
// the voice-call input instead of the main option "audio-input".
class AudioInput : public QWidget {
  Q_OBJECT
public:
  using SetDevice = std::function<void(const QString& device)>;
  using Builder = std::function<QWidget*(const QStringList& devices, const QString& current, SetDevice setDevice)>;

  AudioInput(AppContext& app, Builder builder, bool isCm, bool isVoiceCall, QWidget* parent = nullptr);

  static QCoro::Task<AudioDevicesInfo> getDevicesInfo(AppContext& app, bool isCm, bool isVoiceCall);
  // The stored device, or the default device when none is stored.
  static QCoro::Task<QString> getValue(AppContext& app, bool isCm, bool isVoiceCall);
  // "System Sound" (translated) with loopback capture, else the empty text.
  static QString getDefault(AppContext& app);
  static QCoro::Task<QString> getAudioInput(AppContext& app, bool isCm, bool isVoiceCall);
  // Stores the device; the default device is stored as the empty text.
  static QCoro::Task<void> setDevice(AppContext& app, QString device, bool isCm, bool isVoiceCall);

signals:
  // The answer came (content() may still be null).
  void settled();

private:
  // What the builder made, null before the answer or when nothing is shown.
  QWidget* content() const { return m_content; }
  bool isSettled() const { return m_settled; }

  QCoro::Task<void> load();

  AppContext& m_app;
  Builder m_builder;
  bool m_isCm;
  bool m_isVoiceCall;
  QPointer<QWidget> m_content;
  bool m_settled = false;

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static QWidget* content(const AudioInput& self) { return self.content(); }
    static bool isSettled(const AudioInput& self) { return self.isSettled(); }
  };
};

// The connection manager's voice-call input chooser, opened at a global position: a pop-up menu of
// the devices with the current one checked, or the "no_audio_input_device_tip" prompt on the
// session object (the app-wide one) when there is none. Answers the menu, null when none was shown.
QCoro::Task<QPointer<QMenu>> showCmAudioInputChooser(AppContext& app, FFI& session, QPoint globalPos,
                                                     QWidget* menuParent = nullptr);
